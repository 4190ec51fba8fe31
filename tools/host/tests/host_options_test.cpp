// korvane-host's command lines, accepted or refused with a reason, and its requests-file lines.
#include "tools/host/host_options.h"

#include <gtest/gtest.h>

namespace korvane::host {
namespace {

using Kind = HostAction::Kind;

// What a command line must parse to. An empty stillsDir or timeout means that the option must stay
// unset, not that it is ignored.
struct GoodCase {
    std::vector<std::string> args;
    bool registerHost;
    std::vector<HostAction> actions;
    bool listen;
    std::optional<std::string> stillsDir;
    std::optional<double> timeout;
};

TEST(HostOptions, AcceptedCommandLines) {
    // Actions without an id carry 0, which has to match for the comparison to hold. 4294967295 is
    // the largest value of 32 unsigned bits and so the upper end of the accepted ids.
    const GoodCase cases[] = {
        {{"--register"}, true, {}, false, {}, {}},
        {{"--hide"}, false, {{Kind::Hide, 0}}, false, {}, {}},
        // The portrait check of the last still, in its place among the requests.
        {{"--command", "1023", "--quality"},
         false,
         {{Kind::Command, 1023}, {Kind::Quality, 0}},
         false,
         {},
         {}},
        // Requests keep their order; --command repeats; both value spellings.
        {{"--show", "--command", "1018", "--hide", "--command=4294967295", "--close"},
         false,
         {{Kind::Show, 0},
          {Kind::Command, 1018},
          {Kind::Hide, 0},
          {Kind::Command, 4294967295u},
          {Kind::Close, 0}},
         false,
         {},
         {}},
        // --register may stand anywhere; it is always done first.
        {{"--listen", "--timeout", "2.5", "--register"}, true, {}, true, {}, 2.5},
        // Saving stills means listening for them.
        {{"--register", "--save-stills=/tmp/stills"}, true, {}, true, "/tmp/stills", {}},
        {{"--register", "--save-stills", "d", "--command", "0"},
         true,
         {{Kind::Command, 0}},
         true,
         "d",
         {}},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ParsedHostOptions parsed = parseHostOptions(c.args);
        // ASSERT, because the lines below dereference the options. One refused command line
        // therefore ends the test, and the rows after it are not tried.
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(parsed.options->registerHost, c.registerHost);
        EXPECT_EQ(parsed.options->actions, c.actions);
        EXPECT_EQ(parsed.options->listen, c.listen);
        EXPECT_EQ(parsed.options->stillsDir, c.stillsDir);
        EXPECT_EQ(parsed.options->timeoutSeconds, c.timeout);
    }
}

struct BadCase {
    std::vector<std::string> args;
    // Only a part of the message, so the words around it may change without breaking the row.
    const char* errorPart;
};

TEST(HostOptions, RejectedCommandLinesSayWhy) {
    // The values sit at the edges of the number checks: 4294967296 is one more than 32 bits hold,
    // -1 would wrap to a large id if read as unsigned, and nan compares false with everything, so
    // a plain "is it <= 0" test would let it pass. After --close only further requests are
    // refused; --listen may still follow, as the end-to-end test does.
    const BadCase cases[] = {
        {{}, "nothing to do"},
        {{"--frobnicate"}, "unknown argument '--frobnicate'"},
        {{"--command"}, "needs a command id"},
        {{"--command", "-1"}, "not a command id"},
        {{"--command", "12ab"}, "not a command id"},
        {{"--command", "4294967296"}, "not a command id"},
        {{"--command="}, "not a command id"},
        {{"--show=1"}, "takes no value"},
        {{"--close", "--hide"}, "after --close"},
        {{"--close", "--quality"}, "after --close"},
        {{"--quality=1"}, "takes no value"},
        {{"--listen"}, "--listen needs --register"},
        {{"--save-stills", "d"}, "--save-stills needs --register"},
        {{"--register", "--save-stills"}, "needs a folder"},
        {{"--register", "--listen", "--timeout", "0"}, "not a positive number"},
        {{"--register", "--listen", "--timeout", "nan"}, "not a positive number"},
        {{"--register", "--listen", "--timeout", "5s"}, "not a positive number"},
        {{"--register", "--timeout", "5"}, "add --listen"},
        {{"--requests", "/tmp/r"}, "--requests needs --register"},
        {{"--register", "--requests"}, "needs a file"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ParsedHostOptions parsed = parseHostOptions(c.args);
        EXPECT_FALSE(parsed.options);
        EXPECT_NE(parsed.error.find(c.errorPart), std::string::npos) << parsed.error;
    }
}

TEST(HostOptions, ARequestsFileMeansListening) {
    // "-" is handed on as the path just as it was written, and --listen is left out to show that
    // --requests alone turns listening on.
    const ParsedHostOptions parsed = parseHostOptions({"--register", "--requests=-"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_TRUE(parsed.options->listen);
    EXPECT_EQ(parsed.options->requestsPath, "-");
}

TEST(HostOptions, RequestLines) {
    // Blanks, tabs and a carriage return around the words are accepted, so lines with CR LF ends
    // work. The words are case-sensitive, and a surplus word refuses the whole line instead of
    // being dropped.
    const struct {
        const char* line;
        std::optional<HostAction> action;
    } cases[] = {
        {"show", HostAction{Kind::Show, 0}},
        {"hide", HostAction{Kind::Hide, 0}},
        {"close", HostAction{Kind::Close, 0}},
        {"quality", HostAction{Kind::Quality, 0}},
        {"command 1023", HostAction{Kind::Command, 1023}},
        {"  command\t4294967295 \r", HostAction{Kind::Command, 4294967295u}},
        {"", std::nullopt},
        {"command", std::nullopt},
        {"command 4294967296", std::nullopt},
        {"command -1", std::nullopt},
        {"command 12 13", std::nullopt},
        {"show now", std::nullopt},
        {"Show", std::nullopt},
        {"register", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Two empty optionals compare equal, so this one check covers accepted and refused lines.
        EXPECT_EQ(parseRequestLine(c.line), c.action);
        if (c.action) {
            // The written text need not equal the line it came from, only parse to the same
            // action: the row with the tab and the carriage return must come back as Command
            // 4294967295.
            EXPECT_EQ(parseRequestLine(requestText(*c.action)), c.action) << "written back";
        }
    }
}

// With no request on it, this line would otherwise be refused with "nothing to do".
TEST(HostOptions, HelpWinsOverMissingRequests) {
    const ParsedHostOptions parsed = parseHostOptions({"--help"});
    ASSERT_TRUE(parsed.options);
    EXPECT_TRUE(parsed.options->help);
    EXPECT_NE(hostUsage().find("--save-stills DIR"), std::string::npos);
}

}  // namespace
}  // namespace korvane::host
