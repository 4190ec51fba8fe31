// The station's command line, read with QCommandLineParser.
#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <iostream>

#include "platform/registry_file.h"

namespace korvane::app {

namespace {

// Reads the command line twice with QCommandLineParser, both times with the same set of options.
// The first pass runs before the application object exists and does no more than choose Qt's
// offscreen platform for help and version requests. The second pass checks the values and returns
// the settings path and the simulated camera flag. The device folder and the camera name are not
// in that result: they travel through environment variables, so the second pass has to come before
// the code that reads them.
struct Options {
    QCommandLineOption deviceDir{
        QStringLiteral("device-dir"),
        QStringLiteral("Folder of the camera's device interfaces (overrides KORVANE_DEVICE_DIR)."),
        QStringLiteral("DIR")};
    QCommandLineOption settings{
        QStringLiteral("settings"),
        QStringLiteral("Settings file (default: $XDG_CONFIG_HOME/Korvane/Korvane.reg)."),
        QStringLiteral("FILE")};
    QCommandLineOption camera{
        QStringLiteral("camera"),
        QStringLiteral("The camera to use when several are served: its socket's name in the "
                       "device folder (else a PTZ camera, else the first)."),
        QStringLiteral("NAME")};
    QCommandLineOption simulatedCamera{
        QStringLiteral("simulated-camera"),
        QStringLiteral("Start the simulated camera (korvane-camsim) in a device folder of its own "
                       "for as long as the station runs, and use it.")};

    // Registers the options with the given parser. The members stay available afterwards, as the
    // callers look up values through them.
    explicit Options(QCommandLineParser& parser) {
        parser.setApplicationDescription(
            QStringLiteral("The operator program of a photo-identification camera station."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(deviceDir);
        parser.addOption(settings);
        parser.addOption(camera);
        parser.addOption(simulatedCamera);
    }
};

}  // namespace

// Has to run before the application object is constructed, because Qt reads QT_QPA_PLATFORM at
// that point. parse() neither prints nor exits, unlike process(), so a faulty command line changes
// nothing here and is reported in the second pass.
void preferOffscreenForInformation(int argc, char** argv) {
    QCommandLineParser parser;
    const Options options(parser);
    QStringList args;
    for (int i = 0; i < argc; ++i) {
        // The program name in argv[0] goes in too, since parse() expects it as the first entry and
        // skips it.
        args << QString::fromLocal8Bit(argv[i]);
    }
    // A command line with Qt's own options does not parse here; the toolkit takes those.
    if (parser.parse(args) &&
        (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")) ||
         parser.isSet(QStringLiteral("version")))) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

// The refusals come before the environment is written, so a rejected command line leaves the
// variables as they were.
std::optional<StationCommandLine> parseStationCommandLine(QCoreApplication& app) {
    QCommandLineParser parser;
    const Options options(parser);
    parser.process(app);  // --help, --version and wrong options end the process here
    for (const QCommandLineOption* option :
         {&options.deviceDir, &options.settings, &options.camera}) {
        // Catches an option that is present with an empty value, such as "--settings=". An option
        // left out passes.
        if (parser.isSet(*option) && parser.value(*option).isEmpty()) {
            std::cerr << "korvane: --" << option->names().constFirst().toStdString()
                      << " needs a value\n";
            return std::nullopt;
        }
    }
    if (parser.isSet(options.simulatedCamera) && parser.isSet(options.deviceDir)) {
        std::cerr << "korvane: --simulated-camera makes its own device folder; leave out "
                     "--device-dir\n";
        return std::nullopt;
    }
    if (parser.isSet(options.deviceDir)) {
        // The camera link finds its device folder through the environment.
        qputenv("KORVANE_DEVICE_DIR", parser.value(options.deviceDir).toLocal8Bit());
    }
    if (parser.isSet(options.camera)) {
        // The camera link takes the camera's socket through the environment, as the folder.
        qputenv("KORVANE_CAMERA", parser.value(options.camera).toLocal8Bit());
    }
    StationCommandLine result;
    // A relative path is resolved against the current directory now, so a later change of
    // directory cannot redirect it: "a.reg" given in /srv becomes /srv/a.reg.
    result.settingsPath = parser.isSet(options.settings) ? QFileInfo(parser.value(options.settings))
                                                               .absoluteFilePath()
                                                               .toLocal8Bit()
                                                               .toStdString()
                                                         : platform::defaultRegistryFilePath();
    result.simulatedCamera = parser.isSet(options.simulatedCamera);
    return result;
}

}  // namespace korvane::app
