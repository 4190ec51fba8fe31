// A camera model's geometry for the head's units: how far one head step turns it, which way,
// where Home is and how the head's zoom maps onto its zoom control. Kept in small JSON files,
// one a model, matched by USB id or card name; the user's own (in the config folder) before the
// shipped ones. Without a profile the head's ranges are spread over the controls' ranges.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "uvc/json_io.h"

namespace korvane::uvc {

struct CameraProfile {
    std::string file;  // where it was read from
    std::string usb;   // "vvvv:pppp" it matches ("" none)
    std::string card;  // the card name it matches ("" none)
    // Degrees the camera turns for one of the head's pan or tilt steps (the pan and tilt
    // controls count arc seconds, as UVC defines them); nothing: spread over the range.
    std::optional<double> panDegreesPerStep, tiltDegreesPerStep;
    bool panInverted = false, tiltInverted = false;
    // The pan and tilt controls' values at the head's centre (Home at 0, 0).
    std::int32_t panHome = 0, tiltHome = 0;
    // Head zoom (0..15100) -> zoom control value, in rising head order; empty: spread.
    std::vector<std::pair<double, double>> zoom;
};

// Reads one profile; nothing with the reason in `error` when it is not one.
std::optional<CameraProfile> parseProfile(const Json& json, std::string& error);

// The profile for a camera: the first file (*.json) in `folders`, in order, whose USB id or card
// name matches. Files that cannot be read are named in `warnings` and passed over.
std::optional<CameraProfile> findProfile(const std::vector<std::string>& folders,
                                         const std::string& usb, const std::string& card,
                                         std::vector<std::string>& warnings);

// The folders profiles are looked for in: $XDG_CONFIG_HOME/Korvane/cameras (else
// ~/.config/Korvane/cameras), then the shipped /usr/share/korvane/cameras.
std::vector<std::string> profileFolders();

// The USB id ("046d:0853") of a video node's device, read from sysfs; "" when not USB.
std::string usbIdOf(const std::string& node);

// The station's steps per pixel at zoom 0 on the head type the bridge answers as ("PTZ Rev 2"):
// click-to-aim turns a head by this many steps for each pixel from the target.
inline constexpr double kStepsPerPixelAtWidest = 1.4285;

// A profile from what a calibration measured: the horizontal field of view at the widest zoom
// (degrees across the picture's 640 pixels) and which ways the camera turns. Tilt takes the same
// degrees a step (square pixels).
CameraProfile measuredProfile(double fieldOfViewDegrees, bool panInverted, bool tiltInverted,
                              const std::string& usb, const std::string& card);

// The profile as its file holds it.
Json profileJson(const CameraProfile& profile);

// The head's units onto a camera's absolute control and back, by the profile where it says,
// else spread linearly over the control's range.
class AxisMap {
  public:
    // low..high: the head's range of the axis; the control's minimum..maximum.
    AxisMap(double low, double high, double minimum, double maximum);
    // A linear map: control = home + perStep * head.
    void setScale(double perStep, double home);
    // A piecewise map through points (head, control), rising in head.
    void setPoints(std::vector<std::pair<double, double>> points);

    double toControl(double head) const;
    double toHead(double control) const;

  private:
    double low_, high_, minimum_, maximum_;
    std::vector<std::pair<double, double>> points_;
};

}  // namespace korvane::uvc
