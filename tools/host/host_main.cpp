// korvane-host: a command-line host for the Korvane station (see --help).
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>

#include "korvane_version.h"
#include "tools/host/host_options.h"
#include "tools/host/host_session.h"

namespace {

bool envSet(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as not set.
    return value && *value;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace korvane::host;

    // Parsing comes before a Qt application exists, so help, version and usage errors need no
    // display. Bad usage exits with 2, a missing display with 1.
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParsedHostOptions parsed = parseHostOptions(args);
    if (!parsed.options) {
        std::cerr << "korvane-host: " << parsed.error << "\n\n" << hostUsage();
        return 2;
    }
    const HostOptions& options = *parsed.options;
    if (options.help) {
        std::cout << hostUsage();
        return 0;
    }
    if (options.version) {
        std::cout << "korvane-host " << korvane::kVersion << "\n";
        return 0;
    }

    // Only saving stills needs a clipboard, and with it a display.
    std::unique_ptr<QCoreApplication> app;
    HostSession::ClipboardImage clipboardImage;
    if (options.stillsDir) {
        const std::string platform =
            envSet("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
        // Tested up front because QGuiApplication aborts the process when it cannot reach a
        // display. A platform named explicitly skips the test, as it may need neither variable.
        if (platform.empty() && !envSet("DISPLAY") && !envSet("WAYLAND_DISPLAY")) {
            std::cerr << "korvane-host: --save-stills needs the display the station runs on "
                         "(DISPLAY or WAYLAND_DISPLAY is not set)\n";
            return 1;
        }
        // Matches the prefix, so a platform name followed by parameters, as in "offscreen:...",
        // counts too. The run goes on after the note.
        if (platform.rfind("offscreen", 0) == 0) {
            std::cerr << "korvane-host: note: on the offscreen platform the clipboard is private "
                         "to this process; stills copied by the station are not seen here\n";
        }
        app = std::make_unique<QGuiApplication>(argc, argv);
        // The clipboard is fetched at each call, not here, and needs the application object to be
        // alive.
        clipboardImage = [] { return QGuiApplication::clipboard()->image(); };
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }

    // Made after `app`, and so destroyed before it: the application outlasts the session's use of
    // the bus and the clipboard. Without a stills directory, clipboardImage is passed as
    // default-constructed.
    HostSession session(QDBusConnection::sessionBus(), options, std::cout, std::cerr,
                        clipboardImage);
    return session.run();
}
