// An up-down control with an integer buddy edit, as the settings pages' spins behave.
#pragma once

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::sheet {

// The whole of `text` as a decimal integer (an optional sign, digits), or nothing.
inline std::optional<int> parseInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end) {
        return std::nullopt;
    }
    return value;
}

// An up-down control with an integer buddy edit, as the platform's control behaves:
// - before each step it reads its position back from the edit, when the edit holds a number
//   within the range (so what the page last showed is where the step starts);
// - the step is reported with its direction (-1 down, +1 up) and that position, before the
//   control moves; at the ends of the range it is reported too;
// - the control then moves within its range and writes its new position into the edit; a step
//   that cannot move (the end of the range) leaves the edit alone;
// - setting the position keeps it within the range and writes it into the edit;
// - a disabled control does not step.
class SpinControl {
  public:
    SpinControl(int lower = 0, int upper = 100) : lower_(lower), upper_(upper) {}

    void setRange(int lower, int upper) {
        lower_ = lower;
        upper_ = upper;
    }
    int lower() const { return lower_; }
    int upper() const { return upper_; }
    int position() const { return position_; }

    void setPosition(int position, std::string& buddy) {
        position_ = std::clamp(position, lower_, upper_);
        buddy = std::to_string(position_);
    }

    // One step; `report(direction, positionBefore)` runs before the control moves.
    template <class Report>
    void step(int direction, std::string& buddy, Report&& report) {
        if (!enabled_) {
            return;
        }
        if (const auto shown = parseInteger(buddy); shown && *shown >= lower_ && *shown <= upper_) {
            position_ = *shown;
        }
        const int dir = direction < 0 ? -1 : 1;
        report(dir, position_);
        const int next = std::clamp(position_ + dir, lower_, upper_);
        if (next != position_) {
            position_ = next;
            buddy = std::to_string(position_);
        }
    }

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

  private:
    bool enabled_ = true;
    int lower_;
    int upper_;
    int position_ = 0;
};

}  // namespace korvane::sheet
