// Every request the simulated device receives, logged so that tests and scripts can check them.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace korvane::sim {

// One request the simulated device received, as written to the request log.
struct LogEntry {
    double tMs = 0;  // milliseconds since the log (the daemon) started
    std::string op;  // open, close, identity, read, write, upload, raw_read, raw_write,
                     // command, frame, invalid (a request the device could not classify)
    std::optional<std::uint32_t> reg;    // register number (read, write)
    std::optional<std::uint32_t> sel;    // table selector (upload)
    std::optional<std::uint32_t> id;     // raw property id (raw_read, raw_write)
    std::optional<std::int64_t> value;   // value written or read
    std::optional<std::uint32_t> bytes;  // payload or delivered byte count
    std::optional<std::uint32_t> asked;  // frame: bytes asked for
    std::optional<bool> ok;              // whether the device accepted it
    std::vector<std::uint8_t> payload;   // upload: the 256 payload bytes (not written as JSON)
    std::string extra;                   // further JSON members, already formatted ("\"a\":1,...")

    // One line, without the newline. Members in the order t_ms, op, reg, sel, id, value, asked,
    // bytes, the extra members, ok; absent ones are left out. t_ms has at most three decimals and
    // never depends on the process locale.
    std::string toJson() const;
};

// Keeps every request in memory and, when given a stream, writes each as one JSON line at once
// (flushed, so the file is complete even if the process is killed).
class RequestLog {
  public:
    // `keepEntries` false: only the sink receives the requests (a long-running daemon must not
    // grow without bound); entries() then stays empty.
    explicit RequestLog(platform::Clock& clock, std::ostream* sink = nullptr,
                        bool keepEntries = true);

    void add(LogEntry entry);  // stamps tMs from the clock
    const std::vector<LogEntry>& entries() const { return entries_; }
    void clear() { entries_.clear(); }

  private:
    platform::Clock& clock_;
    platform::Clock::Duration origin_;
    std::ostream* sink_;
    bool keepEntries_;
    std::vector<LogEntry> entries_;
};

}  // namespace korvane::sim
