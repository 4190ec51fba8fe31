// The simulated device's request log: entries kept in memory and written as JSON lines.
#include "sim/request_log.h"

#include <cmath>
#include <ostream>

namespace korvane::sim {

namespace {

void appendEscaped(std::string& out, const std::string& text) {
    static const char* const kHex = "0123456789abcdef";
    for (const char ch : text) {
        // Plain char may be signed, so bytes from 0x80 up, as in UTF-8 text, could compare below
        // 0x20; as unsigned char they reach the default branch and pass unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
}

// Milliseconds with up to three decimals, trailing zeros dropped: 0.4, 2.125, 40.
std::string formatMs(double ms) {
    // JSON has no notation for NaN or infinity, and llround gives no usable result for them.
    if (!std::isfinite(ms)) {
        return "0";
    }
    long long micros = std::llround(ms * 1000.0);
    std::string out;
    // The sign goes out first: -400 / 1000 is 0, which would lose the minus of -0.4.
    if (micros < 0) {
        out += '-';
        micros = -micros;
    }
    out += std::to_string(micros / 1000);
    long long frac = micros % 1000;
    if (frac != 0) {
        std::string digits = std::to_string(frac);
        // 1.05 ms is 1050 microseconds; the remainder 50 is padded to 050 before its trailing zero
        // goes, giving 1.05 and not 1.5.
        digits.insert(0, 3 - digits.size(), '0');
        while (digits.back() == '0') {
            digits.pop_back();
        }
        out += '.';
        out += digits;
    }
    return out;
}

// Writes its own leading comma, so a member must already stand in the object; an empty optional
// adds nothing.
template <typename T>
void member(std::string& out, const char* key, const std::optional<T>& value) {
    if (value) {
        out += ",\"";
        out += key;
        out += "\":";
        out += std::to_string(*value);
    }
}

}  // namespace

std::string LogEntry::toJson() const {
    std::string out = "{\"t_ms\":";
    out += formatMs(tMs);
    out += ",\"op\":\"";
    appendEscaped(out, op);
    out += '"';
    member(out, "reg", reg);
    member(out, "sel", sel);
    member(out, "id", id);
    member(out, "value", value);
    member(out, "asked", asked);
    member(out, "bytes", bytes);
    // Copied in verbatim, so the caller must have escaped it and left off the outer commas.
    if (!extra.empty()) {
        out += ',';
        out += extra;
    }
    if (ok) {
        out += *ok ? ",\"ok\":true" : ",\"ok\":false";
    }
    out += '}';
    return out;
}

RequestLog::RequestLog(platform::Clock& clock, std::ostream* sink, bool keepEntries)
    : clock_(clock), origin_(clock.now()), sink_(sink), keepEntries_(keepEntries) {}

void RequestLog::add(LogEntry entry) {
    // Dividing by 1000 to get milliseconds takes the clock's ticks as microseconds; a tMs set by
    // the caller is overwritten.
    entry.tMs = static_cast<double>((clock_.now() - origin_).count()) / 1000.0;
    if (sink_ != nullptr) {
        *sink_ << entry.toJson() << '\n';
        sink_->flush();
    }
    // The move comes last because the sink's line is built from the same entry.
    if (keepEntries_) {
        entries_.push_back(std::move(entry));
    }
}

}  // namespace korvane::sim
