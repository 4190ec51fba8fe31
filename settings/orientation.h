// The live picture's orientation, and everything that follows from it.
#pragma once

#include <cstdint>
#include <optional>

#include "camera/camera_properties.h"
#include "platform/geometry.h"

namespace korvane::settings {

// A motion of the camera head by an arrow key.
enum class HeadMove : std::uint8_t { TiltUp, TiltDown, PanLeft, PanRight };

// Pan and tilt steps for a motion seen on the picture, and the order the head is told them in.
struct HeadSteps {
    std::int32_t pan = 0;
    std::int32_t tilt = 0;
    bool panFirst = true;
    bool operator==(const HeadSteps&) const = default;
};

// How the live picture is turned: upright, turned 90 degrees clockwise, or turned 90 degrees
// counter-clockwise (a rotation of 270). The stored value is a code, 0, 1 or 2 in that order; a
// value loaded with any other code is kept as it is, so that saving writes back what was read,
// and it turns nothing (Turn::Unknown): the preview paints nothing, the arrow keys and clicks
// move nothing, and the still is not turned. Its frame and display window are the turned ones,
// as for every code but upright's.
class Orientation {
  public:
    enum class Turn : std::uint8_t { Upright, Clockwise, CounterClockwise, Unknown };

    constexpr Orientation() = default;
    static constexpr Orientation upright() { return Orientation(kUprightCode); }
    static constexpr Orientation clockwise() { return Orientation(kClockwiseCode); }
    static constexpr Orientation counterClockwise() { return Orientation(kCounterClockwiseCode); }

    // The value as the settings file stores it, and back.
    static constexpr Orientation fromCode(std::int32_t code) { return Orientation(code); }
    constexpr std::int32_t code() const { return code_; }

    constexpr Turn turn() const {
        switch (code_) {
            case kUprightCode:
                return Turn::Upright;
            case kClockwiseCode:
                return Turn::Clockwise;
            case kCounterClockwiseCode:
                return Turn::CounterClockwise;
            default:
                return Turn::Unknown;
        }
    }
    constexpr bool known() const { return turn() != Turn::Unknown; }
    constexpr bool isUpright() const { return code_ == kUprightCode; }
    // Whether the stored code lies above upright's: the two turned values and the unknown codes
    // above them, not the negative ones (the Crop page disables its landscape presets for these).
    constexpr bool codeAboveUpright() const { return code_ > kUprightCode; }

    // The frame the crop rectangle lies in: the 640 × 480 live frame upright, 480 × 640 for any
    // other value.
    constexpr geometry::Size frame() const {
        return isUpright() ? geometry::Size{kFrameWidth, kFrameHeight}
                           : geometry::Size{kFrameHeight, kFrameWidth};
    }

    // The display window's size when it is made: 640 × 480 upright, else 480 × 600.
    constexpr geometry::Size displayWindow() const {
        return isUpright() ? geometry::Size{kFrameWidth, kFrameHeight} : kTurnedDisplayWindow;
    }

    // A point of the picture as turned (x to the right, y down, in frame() pixels) as the point
    // of the upright live frame it shows. An unknown value turns nothing.
    constexpr geometry::Point framePoint(geometry::Point turned) const {
        switch (turn()) {
            case Turn::Clockwise:
                return {turned.y, kFrameHeight - 1 - turned.x};
            case Turn::CounterClockwise:
                return {kFrameWidth - 1 - turned.y, turned.x};
            default:
                return turned;
        }
    }

    // The head's motion for an arrow key pressing toward `onPicture` on the turned picture;
    // nothing for an unknown value.
    constexpr std::optional<HeadMove> headMove(HeadMove onPicture) const {
        using enum HeadMove;
        switch (turn()) {
            case Turn::Upright:
                return onPicture;
            case Turn::Clockwise:
                switch (onPicture) {
                    case TiltUp:
                        return PanLeft;
                    case TiltDown:
                        return PanRight;
                    case PanLeft:
                        return TiltDown;
                    case PanRight:
                        return TiltUp;
                }
                break;
            case Turn::CounterClockwise:
                switch (onPicture) {
                    case TiltUp:
                        return PanRight;
                    case TiltDown:
                        return PanLeft;
                    case PanLeft:
                        return TiltUp;
                    case PanRight:
                        return TiltDown;
                }
                break;
            case Turn::Unknown:
                break;
        }
        return std::nullopt;
    }

    // The head's steps for a motion of `across` steps to the right and `up` steps up the
    // picture: upright pan then tilt, turned the axes swapped and tilt told first; nothing for an
    // unknown value.
    constexpr std::optional<HeadSteps> headSteps(std::int32_t across, std::int32_t up) const {
        switch (turn()) {
            case Turn::Upright:
                return HeadSteps{across, up, true};
            case Turn::Clockwise:
                return HeadSteps{-up, across, false};
            case Turn::CounterClockwise:
                return HeadSteps{up, -across, false};
            case Turn::Unknown:
                break;
        }
        return std::nullopt;
    }

    // The still's turn in hundredths of a degree, counter-clockwise positive: +9000 for the
    // clockwise picture, −9000 for the counter-clockwise one, 0 otherwise.
    constexpr int stillTurn() const {
        switch (turn()) {
            case Turn::Clockwise:
                return 9000;
            case Turn::CounterClockwise:
                return -9000;
            default:
                return 0;
        }
    }

    // The value once a still has been taken with it: an unknown value is repaired to upright.
    constexpr Orientation afterStill() const { return known() ? *this : upright(); }

    constexpr bool operator==(const Orientation&) const = default;

  private:
    static constexpr std::int32_t kUprightCode = 0;
    static constexpr std::int32_t kClockwiseCode = 1;
    static constexpr std::int32_t kCounterClockwiseCode = 2;
    static constexpr int kFrameWidth = camera::kLiveWidth;
    static constexpr int kFrameHeight = camera::kLiveHeight;
    static constexpr geometry::Size kTurnedDisplayWindow{480, 600};

    constexpr explicit Orientation(std::int32_t code) : code_(code) {}

    std::int32_t code_ = kUprightCode;
};

}  // namespace korvane::settings
