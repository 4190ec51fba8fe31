// The request log: each entry's JSON line, its time stamps, and a log that only writes.
#include "sim/request_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

namespace korvane::sim {
namespace {

using std::chrono::microseconds;

// Sets only the time and operation. The other members keep their defaults, and the expected lines
// below show that unset ones are left out of the JSON.
LogEntry entry(double tMs, std::string op) {
    LogEntry e;
    e.tMs = tMs;
    e.op = std::move(op);
    return e;
}

struct JsonCase {
    LogEntry entry;
    std::string json;
};

class LogEntryJson : public ::testing::TestWithParam<JsonCase> {};

// Compares whole strings, so member order, spacing and number format are all part of the contract.
TEST_P(LogEntryJson, IsOneObjectWithTheMembersInOrder) {
    EXPECT_EQ(GetParam().entry.toJson(), GetParam().json);
}

std::vector<JsonCase> jsonCases() {
    std::vector<JsonCase> cases;
    cases.push_back({entry(0.4, "open"), R"({"t_ms":0.4,"op":"open"})"});
    {
        auto e = entry(0.6, "identity");
        e.ok = true;
        cases.push_back({e, R"({"t_ms":0.6,"op":"identity","ok":true})"});
    }
    {
        auto e = entry(0.9, "read");
        e.reg = 33;
        e.value = 640;
        e.ok = true;
        cases.push_back({e, R"({"t_ms":0.9,"op":"read","reg":33,"value":640,"ok":true})"});
    }
    {
        auto e = entry(1.5, "upload");
        e.sel = 25;
        e.bytes = 256;
        e.ok = true;
        e.payload.assign(256, 7);  // kept in memory only
        cases.push_back({e, R"({"t_ms":1.5,"op":"upload","sel":25,"bytes":256,"ok":true})"});
    }
    {
        auto e = entry(2.1, "raw_write");
        e.id = 300;
        e.value = 5;
        e.bytes = 4;
        // A false result is still written; only an unset one is omitted, as in the "open" case.
        e.ok = false;
        cases.push_back(
            {e, R"({"t_ms":2.1,"op":"raw_write","id":300,"value":5,"bytes":4,"ok":false})"});
    }
    {
        auto e = entry(2.3, "command");
        // `extra` holds ready-made JSON members without braces. It is inserted as it stands, so
        // whoever fills it must do the quoting.
        e.extra = R"("code":137,"a":125,"b":125,"answer_a":125,"answer_b":175)";
        cases.push_back(
            {e,
             R"({"t_ms":2.3,"op":"command","code":137,"a":125,"b":125,"answer_a":125,"answer_b":175})"});
    }
    {
        // Whole milliseconds print without a decimal point: 40.0 becomes 40.
        auto e = entry(40.0, "frame");
        e.asked = 921600;
        e.bytes = 48213;
        e.ok = true;
        cases.push_back({e, R"({"t_ms":40,"op":"frame","asked":921600,"bytes":48213,"ok":true})"});
    }
    {
        // Milliseconds keep three decimals at most; negative values stay numbers.
        auto e = entry(33.3333333, "write");
        e.reg = 7;
        e.value = -1;
        cases.push_back({e, R"({"t_ms":33.333,"op":"write","reg":7,"value":-1})"});
    }
    // Half a thousandth rounds up to 0.001 instead of vanishing to 0.
    cases.push_back({entry(0.0005, "close"), R"({"t_ms":0.001,"op":"close"})"});
    // The quote, backslash and newline in the name must come out escaped, which also keeps each
    // entry on a single line.
    cases.push_back({entry(12.05, "a\"b\\c\n"), R"({"t_ms":12.05,"op":"a\"b\\c\n"})"});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Entries, LogEntryJson, ::testing::ValuesIn(jsonCases()));

TEST(RequestLog, StampsTimeSinceItsCreationAndWritesEachLineAtOnce) {
    // This clock moves only when advanced, so the stamps can be compared exactly.
    platform::VirtualClock clock;
    clock.advance(microseconds(5000));  // the log starts later than the clock
    std::ostringstream sink;
    RequestLog log(clock, &sink);
    clock.advance(microseconds(1250));
    // The 999 is discarded: add() replaces the caller's time with the 1250 µs since the log was
    // created, 1.25 ms.
    log.add(entry(999, "open"));
    EXPECT_EQ(sink.str(), "{\"t_ms\":1.25,\"op\":\"open\"}\n");
    // 1250 + 38750 = 40000 µs, so the next entry is stamped 40.
    clock.advance(microseconds(38750));
    auto frame = entry(0, "frame");
    frame.ok = true;
    log.add(frame);
    EXPECT_EQ(sink.str(),
              "{\"t_ms\":1.25,\"op\":\"open\"}\n{\"t_ms\":40,\"op\":\"frame\",\"ok\":true}\n");
    ASSERT_EQ(log.entries().size(), 2u);
    EXPECT_DOUBLE_EQ(log.entries()[0].tMs, 1.25);
    EXPECT_DOUBLE_EQ(log.entries()[1].tMs, 40.0);
    log.clear();
    EXPECT_TRUE(log.entries().empty());
}

TEST(RequestLog, CanLeaveTheEntriesToTheSinkAlone) {
    platform::VirtualClock clock;
    std::ostringstream sink;
    // With false as the third argument, entries are written but not kept, so memory does not grow
    // with them. The sink is declared first because the log writes through its pointer and must
    // not outlive it.
    RequestLog log(clock, &sink, false);
    log.add(entry(0, "open"));
    log.add(entry(0, "close"));
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(sink.str(), "{\"t_ms\":0,\"op\":\"open\"}\n{\"t_ms\":0,\"op\":\"close\"}\n");
}

}  // namespace
}  // namespace korvane::sim
