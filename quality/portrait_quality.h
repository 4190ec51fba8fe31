// The portrait-quality check of a still: the measures an authority applies to an identity photo,
// each with its value, its thresholds and a verdict, and an overall verdict with plain reasons.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/face_module.h"

namespace korvane::quality {

enum class Verdict : int { kPass = 0, kCheck = 1, kFail = 2 };

// "pass", "check" or "fail".
const char* verdictName(Verdict v);

// The measures, in the order they are reported.
enum class MeasureId : int {
    kFaceCount = 0,         // faces found in the still
    kHeadHeight,            // chin to crown as a share of the still's height
    kHeadWidth,             // head width as a share of the still's width
    kEyeLine,               // eyes' centre line above the bottom, as a share of the height
    kEyeDistance,           // pixels between the eyes' centres
    kCentring,              // face centre's horizontal offset from the middle, share of the width
    kRoll,                  // eye line's angle, degrees (positive: the picture's right eye lower)
    kYaw,                   // head turned, degrees (positive: the face toward the picture's right)
    kPitch,                 // head nodded, degrees (positive: the chin raised)
    kEyesOpen,              // the narrower eye's opening: lid gap over eye width
    kMouthClosed,           // the lips' gap over the mouth's width
    kCrop,                  // least margin of the head to the still's top and sides, share
    kExposure,              // face-region luminance mean, 0..255
    kClipping,              // share of face pixels clipped dark or bright
    kDynamicRange,          // face-region luminance range (1st to 99th percentile), levels
    kIllumination,          // left against right half of the face: |L - R| / max(L, R)
    kBackgroundUniformity,  // luminance spread of the background outside head and shoulders
    kBackgroundLightness,   // background luminance mean, 0..255
    kSharpness,             // variance of the Laplacian on the face
    kColourCast,            // background saturation: (max - min) / max of its mean colour
};
inline constexpr int kMeasureCount = 20;

// The name a measure has in every report ("head_height", "roll", ...).
const char* measureKey(MeasureId id);

// A band of values: inside [passLow, passHigh] passes, inside [checkLow, checkHigh] asks to be
// checked, anything else fails. checkLow <= passLow and passHigh <= checkHigh.
struct Band {
    double checkLow;
    double passLow;
    double passHigh;
    double checkHigh;
    Verdict judge(double value) const;
};

// The thresholds of every measure. The defaults follow a passport photo (35 × 45 mm) as ICAO
// Doc 9303 Part 3 and ISO/IEC 19794-5 frame it; badge() a looser crop for staff badges.
struct Thresholds {
    Band faceCount;
    Band headHeight;
    Band headWidth;
    Band eyeLine;
    Band eyeDistance;
    Band centring;
    Band roll;
    Band yaw;
    Band pitch;
    Band eyesOpen;
    Band mouthClosed;
    Band crop;
    Band exposure;
    Band clipping;
    Band dynamicRange;
    Band illumination;
    Band backgroundUniformity;
    Band backgroundLightness;
    Band sharpness;
    Band colourCast;

    static Thresholds passport();
    static Thresholds badge();
    const Band& band(MeasureId id) const;
    Band& band(MeasureId id);
};

struct Measure {
    MeasureId id = MeasureId::kFaceCount;
    bool measured = false;  // false when what it needs (a face, the eyes, a background) is absent
    double value = 0.0;
    Verdict verdict = Verdict::kCheck;
    std::string reason;  // plain words for a check or a fail; empty for a pass
};

// Where the face and eyes were found, in still pixels (x right, y down from the top row).
struct FaceGeometry {
    bool face = false;
    int x = 0, y = 0, width = 0, height = 0;  // the face box
    bool eyes = false;
    double leftEyeX = 0, leftEyeY = 0;    // the eye on the picture's left
    double rightEyeX = 0, rightEyeY = 0;  // the eye on the picture's right
};

struct Assessment {
    std::array<Measure, kMeasureCount> measures{};
    Verdict overall = Verdict::kCheck;
    FaceGeometry geometry;
    int width = 0;
    int height = 0;

    const Measure& operator[](MeasureId id) const { return measures[static_cast<int>(id)]; }
    // The reasons of the failing measures, then of the ones to check, in report order.
    std::vector<std::string> reasons(bool withChecks = false) const;
    // One line: "fail: Head tilted 12° — level the head; Face too small — zoom in".
    std::string summary() const;
};

// A 24-bit picture, rows top-down `rowBytes` apart, blue, green, red per pixel.
struct ImageView {
    const std::uint8_t* bgr = nullptr;
    int width = 0;
    int height = 0;
    std::size_t rowBytes = 0;
};

// What a check covers: everything, or only what a live indicator needs at a modest rate (the
// subject's face, from 96 pixels wide, with head size, eye line, centring, roll and exposure; a
// second face, the background, the light's evenness and the focus are left out).
enum class Scope { kFull, kLive };

// The face and eye cascade files and the 68-point landmark model this build uses.
std::string faceCascadeFile();
std::string eyeCascadeFile();
std::string landmarkModelFile();

// Runs the check. Its OpenCV and dlib part is in the face module (control/face_module.h), which
// is loaded with the cascades at the first check or face search, not before; the landmark model
// begins to be read then, on a thread of the module's own, and the first check waits for what is
// left of it. The working images are kept between checks. Runs on the calling thread only.
class PortraitChecker {
  public:
    explicit PortraitChecker(Thresholds thresholds = Thresholds::passport(),
                             control::FaceModule& module = control::FaceModule::shared(),
                             std::string landmarkModel = landmarkModelFile());
    ~PortraitChecker();
    PortraitChecker(const PortraitChecker&) = delete;
    PortraitChecker& operator=(const PortraitChecker&) = delete;

    void setThresholds(const Thresholds& t) { thresholds_ = t; }
    const Thresholds& thresholds() const { return thresholds_; }

    // Whether the module, the cascades and the landmark model's file could be opened (opens them
    // when not tried yet; the model is then read in the background).
    bool ready();
    // The first file the check needs that could not be loaded (the module, a cascade or the
    // landmark model), after loading; empty when all loaded.
    const std::string& missingFile();

    // Checks a still. An unusable image (null, not positive, short rows), a missing module,
    // missing cascades or a missing landmark model give an assessment whose face count is not
    // measured and whose overall verdict is "check".
    Assessment check(const ImageView& image, Scope scope = Scope::kFull);

  private:
    struct Impl;
    control::FaceModule& module_;
    std::string landmarkModel_;
    Thresholds thresholds_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::quality
