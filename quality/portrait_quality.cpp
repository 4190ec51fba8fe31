// The portrait-quality check on a still: the thresholds, the verdicts and their reasons, over the
// measures that the face module's OpenCV part takes.
#include "quality/portrait_quality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>

#include "quality/portrait_module.h"

#ifndef KORVANE_CASCADE_DIR
#define KORVANE_CASCADE_DIR "/usr/share/opencv4/haarcascades"
#endif
#ifndef KORVANE_LANDMARK_MODEL
#define KORVANE_LANDMARK_MODEL "/usr/share/dlib/shape_predictor_68_face_landmarks.dat"
#endif

namespace korvane::quality {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr const char* kModelMissing = "Landmark model missing — cannot check";
}  // namespace

const char* verdictName(Verdict v) {
    switch (v) {
        case Verdict::kPass:
            return "pass";
        case Verdict::kCheck:
            return "check";
        case Verdict::kFail:
            return "fail";
    }
    return "check";
}

const char* measureKey(MeasureId id) {
    static constexpr const char* kKeys[kMeasureCount] = {"face_count",
                                                         "head_height",
                                                         "head_width",
                                                         "eye_line",
                                                         "eye_distance",
                                                         "centring",
                                                         "roll",
                                                         "yaw",
                                                         "pitch",
                                                         "eyes_open",
                                                         "mouth_closed",
                                                         "crop",
                                                         "exposure",
                                                         "clipping",
                                                         "dynamic_range",
                                                         "illumination",
                                                         "background_uniformity",
                                                         "background_lightness",
                                                         "sharpness",
                                                         "colour_cast"};
    const int i = static_cast<int>(id);
    return i >= 0 && i < kMeasureCount ? kKeys[i] : "";
}

Verdict Band::judge(double value) const {
    if (!std::isfinite(value) && !std::isinf(value)) {
        return Verdict::kCheck;
    }
    if (value >= passLow && value <= passHigh) {
        return Verdict::kPass;
    }
    if (value >= checkLow && value <= checkHigh) {
        return Verdict::kCheck;
    }
    return Verdict::kFail;
}

Thresholds Thresholds::passport() {
    Thresholds t{};
    // Exactly one face (ICAO 9303 Part 3: the subject alone in the picture; ISO/IEC 29794-5
    // "single face present").
    t.faceCount = {1, 1, 1, 1};
    // Chin to crown 70 to 80 % of the photo's height (ICAO 9303 Part 3, 35 × 45 mm passport
    // photo: 32 to 36 mm of 45); the check band is ISO/IEC 19794-5's wider full-frontal range.
    t.headHeight = {0.60, 0.70, 0.80, 0.90};
    // Head width from half the photo's width (ISO/IEC 19794-5 full frontal); ears included, so the
    // upper end follows a head whose chin to crown fills 80 % of a 35 × 45 photo.
    t.headWidth = {0.42, 0.50, 0.80, 0.88};
    // The eyes' line 50 to 70 % of the height above the bottom (ISO/IEC 19794-5 full frontal).
    t.eyeLine = {0.45, 0.50, 0.70, 0.75};
    // At least 90 pixels between the eyes' centres (ISO/IEC 19794-5 full frontal; ISO/IEC 29794-5
    // inter-eye distance); 60, the token image's, is left to check. A 364 × 468 passport still
    // with chin to crown 75 % of its height holds about 90 to 95 on real faces, so a head at the
    // small end of the passport's band asks for a check here.
    t.eyeDistance = {60, 90, kInf, kInf};
    // The face's centre within 45 to 55 % of the width (ISO/IEC 19794-5, Mx).
    t.centring = {-0.08, -0.05, 0.05, 0.08};
    // Roll within ±5° passes, up to ±8° (the ISO/IEC 19794-5 pose tolerance) asks for a look.
    t.roll = {-8, -5, 5, 8};
    // Yaw within ±5° in ISO/IEC 19794-5; the estimate here is rough, so ±8° passes, ±15° checks.
    t.yaw = {-15, -8, 8, 15};
    // Pitch within ±5° in ISO/IEC 19794-5; the estimate against a generic face differs from one
    // face's proportions to another's by up to about ±15° (the simulated face reads -10 to -17),
    // so only a plain nod fails.
    t.pitch = {-30, -20, 20, 30};
    // Both eyes open (ICAO 9303 Part 3): the narrower eye's lid gap over its width; open eyes read
    // 0.30-0.35 on real faces, closed ones below 0.18.
    t.eyesOpen = {0.19, 0.22, kInf, kInf};
    // Mouth closed, a neutral expression (ICAO 9303 Part 3): the inner lips' gap over the mouth's
    // width; closed lips read below 0.05, a smile showing the teeth 0.13-0.16, an open mouth 0.3.
    t.mouthClosed = {-kInf, -kInf, 0.12, 0.22};
    // The head whole, with a little room above and beside it (ISO/IEC 29794-5 crop measures).
    t.crop = {0.0, 0.01, kInf, kInf};
    // Face luminance neither dark nor washed out (ISO/IEC 29794-5 luminance mean), 0..255.
    t.exposure = {70, 90, 200, 220};
    // Share of clipped face pixels (ISO/IEC 29794-5 under- and over-exposure prevention).
    t.clipping = {-kInf, -kInf, 0.05, 0.10};
    // Face luminance spread, 1st to 99th percentile (ISO/IEC 29794-5 dynamic range), levels.
    t.dynamicRange = {70, 100, kInf, kInf};
    // Left against right half of the face (ICAO 9303 Part 3: even light, no shadows on the face;
    // ISO/IEC 29794-5 illumination uniformity).
    t.illumination = {-kInf, -kInf, 0.15, 0.25};
    // A plain background: luminance spread outside head and shoulders (ICAO 9303 Part 3, plain
    // light background; ISO/IEC 29794-5 background uniformity), levels.
    t.backgroundUniformity = {-kInf, -kInf, 14, 22};
    // A light background (ICAO 9303 Part 3), mean luminance 0..255.
    t.backgroundLightness = {110, 140, kInf, kInf};
    // Sharp focus on the face (ICAO 9303 Part 3; ISO/IEC 29794-5 sharpness): the fine detail's
    // spread over the luminance's, on the face brought to 90 pixels between the eyes. In-focus
    // real faces read 12.6-17 at any exposure; a Gaussian blur of one pixel 11.4, of two 8.
    t.sharpness = {9.0, 12.3, kInf, kInf};
    // A neutral background after correction: saturation of its mean colour.
    t.colourCast = {-kInf, -kInf, 0.25, 0.35};
    return t;
}

Thresholds Thresholds::badge() {
    Thresholds t = passport();
    // A badge crop shows more of the shoulders and is looser about size and place.
    t.headHeight = {0.45, 0.50, 0.85, 0.92};
    t.headWidth = {0.30, 0.35, 0.80, 0.90};
    t.eyeLine = {0.40, 0.45, 0.75, 0.80};
    t.centring = {-0.12, -0.08, 0.08, 0.12};
    t.eyeDistance = {30, 45, kInf, kInf};
    return t;
}

const Band& Thresholds::band(MeasureId id) const {
    return const_cast<Thresholds*>(this)->band(id);
}

Band& Thresholds::band(MeasureId id) {
    switch (id) {
        case MeasureId::kFaceCount:
            return faceCount;
        case MeasureId::kHeadHeight:
            return headHeight;
        case MeasureId::kHeadWidth:
            return headWidth;
        case MeasureId::kEyeLine:
            return eyeLine;
        case MeasureId::kEyeDistance:
            return eyeDistance;
        case MeasureId::kCentring:
            return centring;
        case MeasureId::kRoll:
            return roll;
        case MeasureId::kYaw:
            return yaw;
        case MeasureId::kPitch:
            return pitch;
        case MeasureId::kEyesOpen:
            return eyesOpen;
        case MeasureId::kMouthClosed:
            return mouthClosed;
        case MeasureId::kCrop:
            return crop;
        case MeasureId::kExposure:
            return exposure;
        case MeasureId::kClipping:
            return clipping;
        case MeasureId::kDynamicRange:
            return dynamicRange;
        case MeasureId::kIllumination:
            return illumination;
        case MeasureId::kBackgroundUniformity:
            return backgroundUniformity;
        case MeasureId::kBackgroundLightness:
            return backgroundLightness;
        case MeasureId::kSharpness:
            return sharpness;
        case MeasureId::kColourCast:
            return colourCast;
    }
    return faceCount;
}

std::vector<std::string> Assessment::reasons(bool withChecks) const {
    // What the operator can act on and an authority rejects most often comes first: the person
    // (one face, eyes, mouth, pose), then the framing, then the light, the focus and the backdrop.
    static constexpr MeasureId kOrder[kMeasureCount] = {MeasureId::kFaceCount,
                                                        MeasureId::kEyesOpen,
                                                        MeasureId::kMouthClosed,
                                                        MeasureId::kRoll,
                                                        MeasureId::kYaw,
                                                        MeasureId::kPitch,
                                                        MeasureId::kHeadHeight,
                                                        MeasureId::kCrop,
                                                        MeasureId::kCentring,
                                                        MeasureId::kEyeLine,
                                                        MeasureId::kHeadWidth,
                                                        MeasureId::kEyeDistance,
                                                        MeasureId::kExposure,
                                                        MeasureId::kSharpness,
                                                        MeasureId::kClipping,
                                                        MeasureId::kIllumination,
                                                        MeasureId::kDynamicRange,
                                                        MeasureId::kBackgroundUniformity,
                                                        MeasureId::kBackgroundLightness,
                                                        MeasureId::kColourCast};
    std::vector<std::string> out;
    for (const Verdict wanted : {Verdict::kFail, Verdict::kCheck}) {
        if (wanted == Verdict::kCheck && !withChecks) {
            break;
        }
        for (const MeasureId id : kOrder) {
            const Measure& m = (*this)[id];
            // Head height and width say the same when the face is too small: once is enough.
            if (m.verdict == wanted && !m.reason.empty() &&
                std::find(out.begin(), out.end(), m.reason) == out.end()) {
                out.push_back(m.reason);
            }
        }
    }
    return out;
}

std::string Assessment::summary() const {
    std::string s = verdictName(overall);
    const std::vector<std::string> r = reasons(overall != Verdict::kFail);
    for (std::size_t i = 0; i < r.size(); ++i) {
        s += (i == 0 ? ": " : "; ") + r[i];
    }
    return s;
}

std::string faceCascadeFile() {
    return std::string(KORVANE_CASCADE_DIR) + "/haarcascade_frontalface_alt2.xml";
}

std::string eyeCascadeFile() {
    return std::string(KORVANE_CASCADE_DIR) + "/haarcascade_eye.xml";
}

std::string landmarkModelFile() {
    return KORVANE_LANDMARK_MODEL;
}

namespace {

std::string format(const char* pattern, double value) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// The plain words for a measure that does not pass, from its value and band.
std::string reasonFor(MeasureId id, double v, const Band& b) {
    const bool low = v < b.passLow;
    switch (id) {
        case MeasureId::kFaceCount:
            return v < 1 ? "No face found — face the camera"
                         : format("%.0f faces in the picture — one person only", v);
        case MeasureId::kHeadHeight:
        case MeasureId::kHeadWidth:
            return low ? "Face too small — zoom in" : "Face too large — zoom out";
        case MeasureId::kEyeLine:
            return low ? "Eyes too low — tilt down" : "Eyes too high — tilt up";
        case MeasureId::kEyeDistance:
            return "Too few pixels between the eyes — zoom in";
        case MeasureId::kCentring:
            return low ? "Face off-centre — pan left" : "Face off-centre — pan right";
        case MeasureId::kRoll:
            return format("Head tilted %.0f° — level the head", std::abs(v));
        case MeasureId::kYaw:
            return "Head turned — face the camera";
        case MeasureId::kPitch:
            return low ? "Chin down — raise the chin a little"
                       : "Chin up — lower the chin a little";
        case MeasureId::kEyesOpen:
            return "Eyes closed — keep them open";
        case MeasureId::kMouthClosed:
            return "Mouth open — close the mouth";
        case MeasureId::kCrop:
            return "Head cut off — zoom out";
        case MeasureId::kExposure:
            return low ? "Too dark — open the iris" : "Too bright — close the iris";
        case MeasureId::kClipping:
            return "Clipped shadows or highlights — adjust the exposure";
        case MeasureId::kDynamicRange:
            return "Flat, low-contrast face — check the light";
        case MeasureId::kIllumination:
            return "Uneven light on the face — light both sides";
        case MeasureId::kBackgroundUniformity:
            return "Background uneven";
        case MeasureId::kBackgroundLightness:
            return "Background too dark";
        case MeasureId::kSharpness:
            return "Out of focus — focus on the face";
        case MeasureId::kColourCast:
            return "Background colour cast";
    }
    return "";
}

}  // namespace

// The module's entry table and the check's state it made with the cascades.
struct PortraitChecker::Impl {
    bool tried = false;
    const PortraitEntries* entries = nullptr;
    void* state = nullptr;
    std::string missing;
    bool missingModel = false;

    ~Impl() {
        if (state != nullptr) {
            entries->close(state);
        }
    }

    bool load(control::FaceModule& module, const std::string& model) {
        if (tried) {
            return state != nullptr;
        }
        tried = true;
        entries = static_cast<const PortraitEntries*>(module.entries(kPortraitEntries));
        if (entries == nullptr || entries->version != kPortraitEntriesVersion) {
            missing = module.file();
            return false;
        }
        const std::string face = faceCascadeFile();
        const std::string eye = eyeCascadeFile();
        int failed = 0;
        state = entries->open(face.c_str(), eye.c_str(), model.c_str(), &failed);
        if (state == nullptr) {
            missing = failed == 3 ? model : failed == 2 ? eye : face;
            missingModel = failed == 3;
        }
        return state != nullptr;
    }
};

PortraitChecker::PortraitChecker(Thresholds thresholds, control::FaceModule& module,
                                 std::string landmarkModel)
    : module_(module),
      landmarkModel_(std::move(landmarkModel)),
      thresholds_(thresholds),
      impl_(std::make_unique<Impl>()) {}

PortraitChecker::~PortraitChecker() = default;

bool PortraitChecker::ready() {
    return impl_->load(module_, landmarkModel_);
}

const std::string& PortraitChecker::missingFile() {
    impl_->load(module_, landmarkModel_);
    return impl_->missing;
}

Assessment PortraitChecker::check(const ImageView& image, Scope scope) {
    Assessment a;
    for (int i = 0; i < kMeasureCount; ++i) {
        a.measures[i].id = static_cast<MeasureId>(i);
    }
    a.width = image.width;
    a.height = image.height;
    const Thresholds& t = thresholds_;

    auto set = [&](MeasureId id, double value) {
        Measure& m = a.measures[static_cast<int>(id)];
        m.measured = true;
        m.value = value;
        m.verdict = t.band(id).judge(value);
        m.reason = m.verdict == Verdict::kPass ? "" : reasonFor(id, value, t.band(id));
    };
    auto unmeasured = [&](MeasureId id, const char* why) {
        Measure& m = a.measures[static_cast<int>(id)];
        m.measured = false;
        m.value = std::numeric_limits<double>::quiet_NaN();
        m.verdict = Verdict::kCheck;
        m.reason = why;
    };
    auto finish = [&]() {
        a.overall = Verdict::kPass;
        for (const Measure& m : a.measures) {
            a.overall = std::max(a.overall, m.verdict);
        }
        return a;
    };

    const bool usable = image.bgr != nullptr && image.width > 0 && image.height > 0 &&
                        image.rowBytes >= static_cast<std::size_t>(image.width) * 3;
    if (!usable || !impl_->load(module_, landmarkModel_)) {
        for (int i = 0; i < kMeasureCount; ++i) {
            unmeasured(static_cast<MeasureId>(i), !usable ? "No picture to check"
                                                  : impl_->missingModel
                                                      ? kModelMissing
                                                      : "Face detector missing — cannot check");
        }
        return finish();
    }
    PortraitMeasures measured;
    impl_->entries->measure(impl_->state, &image, scope == Scope::kLive ? 1 : 0, &measured);
    if (measured.failed != 0) {
        for (int i = 0; i < kMeasureCount; ++i) {
            unmeasured(static_cast<MeasureId>(i), "The picture could not be checked");
        }
        return finish();
    }
    a.geometry = measured.geometry;
    for (int i = 0; i < kMeasureCount; ++i) {
        const auto id = static_cast<MeasureId>(i);
        switch (measured.state[i]) {
            case MeasureState::kMeasured:
                set(id, measured.value[i]);
                break;
            case MeasureState::kNoFace:
                unmeasured(id, "");
                break;
            case MeasureState::kNoEyes:
                unmeasured(id, "Eyes not found — look at the camera, eyes open");
                break;
            case MeasureState::kNotLive:
                // Left out of the live indicator, so no reason to show.
                a.measures[i] = Measure{id, false, std::numeric_limits<double>::quiet_NaN(),
                                        Verdict::kPass, ""};
                break;
            case MeasureState::kTooLittleBackground:
                unmeasured(id, "Too little background to judge — zoom out");
                break;
            case MeasureState::kNoModel:
                unmeasured(id, kModelMissing);
                break;
        }
    }
    return finish();
}

}  // namespace korvane::quality
