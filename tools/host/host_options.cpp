// korvane-host's command line and requests-file lines, parsed, and its help text.
#include "tools/host/host_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace korvane::host {

namespace {

// Turns text into the host's requests and settings, and requests back into text. Two number
// readers serve the parsers and give nothing when a text is not wholly a number in range, so a
// typo is refused and not sent to the station. The command line is walked once from left to right
// and its requests are gathered in that order; combinations are checked after the walk, because
// options may come in any order. A line of a requests file has its own parser but yields the same
// request type, which can be written back as text for answers and error messages.
std::optional<std::uint32_t> parseId(const std::string& text) {
    // Ten digits are enough for 4294967295. The limit also keeps the sum below from overflowing,
    // as 9999999999 fits easily in 64 bits. An eleventh character is refused even when it is a
    // leading zero.
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        // Digits alone pass: "-1", "+5" and "0x10" are refused here.
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Ten digits can still exceed 32 bits: 4294967296 is refused here, where the cast below would
    // turn it into 0.
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Reads the whole text as seconds above 0 and up to 1000000, fractions allowed. HostSession::run
// relies on the upper bound when it turns the value into milliseconds in an int: 1000000 s gives
// 1000000000, below 2147483647.
std::optional<double> parseSeconds(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // strtod reports a range error through errno but does not clear it on success, so an old error
    // would make a good number fail.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Each test catches what the others let through: "1e400" sets errno, "30s" stops before the
    // end of the text, "inf" and "nan" are read without an error but are not finite.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) || value <= 0 ||
        value > 1e6) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// Splits at blanks, then matches the words exactly, case included: "  command   7" and "command 7"
// give the same request, while "show 5" and "Show" give nothing.
std::optional<HostAction> parseRequestLine(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : line) {
        // '\r' counts as a blank so that lines ended with "\r\n" match: the caller cuts at '\n'
        // and leaves the '\r' on.
        if (c == ' ' || c == '\t' || c == '\r') {
            if (!word.empty()) {
                words.push_back(std::move(word));
                // A moved-from string holds an unspecified value; clearing it makes the next word
                // start empty.
                word.clear();
            }
        } else {
            word += c;
        }
    }
    // The last word has no blank behind it to push it, unless the line ends in one.
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    if (words.size() == 1) {
        if (words[0] == "show") {
            return HostAction{HostAction::Kind::Show, 0};
        }
        if (words[0] == "hide") {
            return HostAction{HostAction::Kind::Hide, 0};
        }
        if (words[0] == "close") {
            return HostAction{HostAction::Kind::Close, 0};
        }
        if (words[0] == "quality") {
            return HostAction{HostAction::Kind::Quality, 0};
        }
    }
    if (words.size() == 2 && words[0] == "command") {
        if (const auto id = parseId(words[1])) {
            return HostAction{HostAction::Kind::Command, *id};
        }
    }
    return std::nullopt;
}

// The inverse of parseRequestLine. HostSession also puts "--" in front of the result to name a
// request in its error messages, so the words have to match the option names too.
std::string requestText(const HostAction& action) {
    switch (action.kind) {
        case HostAction::Kind::Show:
            return "show";
        case HostAction::Kind::Hide:
            return "hide";
        case HostAction::Kind::Close:
            return "close";
        case HostAction::Kind::Quality:
            return "quality";
        case HostAction::Kind::Command:
            break;
    }
    return "command " + std::to_string(action.id);
}

// Stops at the first wrong argument and returns its message with `options` empty. A repeated
// --command adds another request, while a repeated --timeout, --save-stills or --requests replaces
// the earlier value.
ParsedHostOptions parseHostOptions(const std::vector<std::string>& args) {
    HostOptions options;
    bool closed = false;
    auto fail = [](std::string message) { return ParsedHostOptions{std::nullopt, message}; };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Cut at the first '=', so "--save-stills=a=b" gives the folder "a=b". An argument without
        // the leading "--" is left whole.
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        // The value of an option that takes one: after '=' or as the next argument.
        auto value = [&]() -> std::optional<std::string> {
            // An empty text after '=' counts as given: "--timeout=" does not fall back to the next
            // argument, and parseSeconds then refuses it.
            if (inlineValue) {
                return inlineValue;
            }
            if (i + 1 < args.size()) {
                // Moving `i` on makes the outer loop pass over the value, so this must be called
                // at most once for an option. The argument is taken as it stands, even when it
                // begins with "--".
                return args[++i];
            }
            return std::nullopt;
        };
        const bool takesValue = name == "--command" || name == "--save-stills" ||
                                name == "--timeout" || name == "--requests";
        // The branches below look at `name` alone, so without this "--show=no" would pass as
        // "--show".
        if (inlineValue && !takesValue) {
            return fail(name + " takes no value");
        }
        const bool isAction = name == "--show" || name == "--hide" || name == "--command" ||
                              name == "--close" || name == "--quality";
        // A second --close is refused as well. Options that send no request, such as --listen, may
        // still follow.
        if (isAction && closed) {
            return fail(name + " after --close: the station is gone by then");
        }

        if (name == "-h" || name == "--help") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (name == "--register") {
            options.registerHost = true;
        } else if (name == "--show") {
            options.actions.push_back({HostAction::Kind::Show, 0});
        } else if (name == "--hide") {
            options.actions.push_back({HostAction::Kind::Hide, 0});
        } else if (name == "--quality") {
            options.actions.push_back({HostAction::Kind::Quality, 0});
        } else if (name == "--close") {
            options.actions.push_back({HostAction::Kind::Close, 0});
            closed = true;
        } else if (name == "--command") {
            const auto text = value();
            if (!text) {
                return fail("--command needs a command id");
            }
            const auto id = parseId(*text);
            if (!id) {
                return fail("--command: '" + *text + "' is not a command id (0 to 4294967295)");
            }
            options.actions.push_back({HostAction::Kind::Command, *id});
        } else if (name == "--listen") {
            options.listen = true;
        } else if (name == "--save-stills") {
            const auto dir = value();
            // An empty path is refused like a missing one, since QDir would take it for the
            // current folder.
            if (!dir || dir->empty()) {
                return fail("--save-stills needs a folder");
            }
            options.stillsDir = *dir;
            options.listen = true;
        } else if (name == "--requests") {
            const auto path = value();
            if (!path || path->empty()) {
                return fail("--requests needs a file (a named pipe) or - for standard input");
            }
            options.requestsPath = *path;
            options.listen = true;
        } else if (name == "--timeout") {
            const auto text = value();
            if (!text) {
                return fail("--timeout needs a number of seconds");
            }
            const auto seconds = parseSeconds(*text);
            if (!seconds) {
                return fail("--timeout: '" + *text + "' is not a positive number of seconds");
            }
            options.timeoutSeconds = *seconds;
        } else {
            return fail("unknown argument '" + args[i] + "'");
        }
    }
    // Reached after the whole line has been walked, so a wrong argument is reported even next to
    // --help. The checks below are passed over, or --help alone would be "nothing to do".
    if (options.help || options.version) {
        return {options, {}};
    }
    // --register alone is enough to go on. "--timeout 5" alone ends here, not at the timeout check
    // below.
    if (!options.registerHost && options.actions.empty() && !options.listen) {
        return fail("nothing to do");
    }
    if (options.listen && !options.registerHost) {
        // `listen` may have been set by an option that implies it, so the message names one that
        // was really typed; --requests comes first when several were.
        return fail(std::string(options.requestsPath ? "--requests"
                                : options.stillsDir  ? "--save-stills"
                                                     : "--listen") +
                    " needs --register: the station notifies only its registered host");
    }
    // The timeout limits the listening loop alone; requests sent before it have their own limits
    // in HostSession.
    if (options.timeoutSeconds && !options.listen) {
        return fail("--timeout applies to listening: add --listen");
    }
    return {options, {}};
}

// Nothing ties this text to parseHostOptions: an option added or changed there has to be changed
// here by hand.
std::string hostUsage() {
    return "Usage: korvane-host [--register] [--show] [--hide] [--command ID]... [--quality]\n"
           "                    [--close] [--listen] [--save-stills DIR] [--requests FILE]\n"
           "                    [--timeout S]\n"
           "\n"
           "Drives the Korvane station over the D-Bus session bus.\n"
           "\n"
           "  --register          become the station's host (done first): the station forces\n"
           "                      clipboard output and sends notifications here\n"
           "  --show, --hide      show or hide the station's window (streaming stops while "
           "hidden)\n"
           "  --command ID        run command ID as if its control had been used; repeatable\n"
           "  --quality           print the portrait check of the station's last still: "
           "'overall',\n"
           "                      'reason' lines, then each measure's name, value and verdict\n"
           "  --close             close the station; returns when its close sequence has finished\n"
           "  --listen            after the requests, wait for notifications until the station\n"
           "                      closes (notification 1325) or the timeout ends\n"
           "  --save-stills DIR   after each 1324, save the clipboard's image as "
           "DIR/still-NNNN.png\n"
           "                      (implies --listen)\n"
           "  --requests FILE     while listening, read further requests from FILE (a named pipe,\n"
           "                      or - for standard input), one a line: show, hide, close,\n"
           "                      quality or command ID; each is answered on standard output as\n"
           "                      'done REQUEST' or 'failed REQUEST' (implies --listen)\n"
           "  --timeout S         stop listening after S seconds\n"
           "  --help, --version   show this text or the version and exit\n"
           "\n"
           "The requests run in the order given. Each notification is printed as one line,\n"
           "'notify 1324' (a still has been handled) or 'notify 1325' (the station closed); each\n"
           "saved still as 'saved PATH'. Messages go to standard error.\n"
           "\n"
           "While a host is registered, the station takes show, hide, command and register\n"
           "requests only from that host: another caller is refused (AccessDenied) until the host\n"
           "has gone. To drive a station that has a host, send the requests through that host's\n"
           "--requests. Close is taken from anyone.\n"
           "\n"
           "The clipboard: --save-stills reads the clipboard of the display the station runs on\n"
           "(DISPLAY or WAYLAND_DISPLAY). Qt's offscreen platform (QT_QPA_PLATFORM=offscreen) has\n"
           "a clipboard private to each process, so there it never sees the station's stills.\n"
           "\n"
           "Exit status: 0 done; 1 the bus, the station or a request failed, or a still could not\n"
           "be saved; 2 wrong arguments.\n";
}

}  // namespace korvane::host
