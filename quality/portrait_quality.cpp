// The portrait-quality measures on a still: faces and eyes by OpenCV's cascades, the rest by
// plain image statistics over the face and the background.
#include "quality/portrait_quality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "control/eye_band.h"

#ifndef KORVANE_CASCADE_DIR
#define KORVANE_CASCADE_DIR "/usr/share/opencv4/haarcascades"
#endif

namespace korvane::quality {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDegrees = 180.0 / 3.14159265358979323846;

// Faces are searched on the still at 0.4 of its size; a face must be at least the cascade's
// window there (24 pixels, so 60 in the still) to count. The live check looks only for the
// subject's face, at a quarter of the size (faces from 96 pixels).
constexpr double kFaceScale = 0.4;
constexpr double kLiveFaceScale = 0.25;
constexpr int kFaceWindow = 24;
constexpr double kFaceScaleStep = 1.1;
constexpr double kEyeGapMin = 0.2;
constexpr double kEyeGapMax = 0.75;

// The head's extent from the face box and the eyes, measured on the simulated subject (whose
// proportions are an adult's): crown and chin from the eye line in face-box heights, the head's
// width (ears included) in face-box widths.
// The eyes' distance measures the head more finely than the face box (whose size the cascade
// finds in steps of a fifth): crown, chin and head width in distances between the centres of the
// eye cascade's boxes (which lie a little outside the pupils), measured on the simulated subject.
constexpr double kCrownAboveEyes = 0.70;
constexpr double kChinBelowEyes = 0.62;
constexpr double kHeadPerBoxWidth = 1.09;
constexpr double kCrownEyeDistances = 1.82;
constexpr double kChinEyeDistances = 1.38;
constexpr double kHeadWidthEyeDistances = 2.51;

// The cheeks' asymmetry under-reads the turn (the ears and the far cheek's curve stay in view): a
// head turned 22° on the simulator reads about 11°, so the estimate is doubled.
constexpr double kYawPerAsymmetry = 2.0;

// Luminance levels that count as clipped.
constexpr int kClipDark = 8;
constexpr int kClipBright = 247;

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
    // At least 60 pixels between the eyes' centres (ISO/IEC 19794-5 token image; a full-frontal
    // image asks for 90, which a 364 × 468 passport crop cannot give; ISO/IEC 29794-5 inter-eye
    // distance); 45 is left to check.
    t.eyeDistance = {45, 60, kInf, kInf};
    // The face's centre within 45 to 55 % of the width (ISO/IEC 19794-5, Mx).
    t.centring = {-0.08, -0.05, 0.05, 0.08};
    // Roll within ±5° passes, up to ±8° (the ISO/IEC 19794-5 pose tolerance) asks for a look.
    t.roll = {-8, -5, 5, 8};
    // Yaw within ±5° in ISO/IEC 19794-5; the estimate here is rough, so ±8° passes, ±15° checks.
    t.yaw = {-15, -8, 8, 15};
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
    // Sharp focus on the face (ICAO 9303 Part 3; ISO/IEC 29794-5 sharpness): variance of the
    // Laplacian, calibrated on the simulator's focused and defocused stills.
    t.sharpness = {400, 1000, kInf, kInf};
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
    std::vector<std::string> out;
    for (const Verdict wanted : {Verdict::kFail, Verdict::kCheck}) {
        if (wanted == Verdict::kCheck && !withChecks) {
            break;
        }
        for (const Measure& m : measures) {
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

// The luminance share of each channel, as ITU-R BT.601 weighs them.
double luma(double b, double g, double r) {
    return 0.114 * b + 0.587 * g + 0.299 * r;
}

}  // namespace

struct PortraitChecker::Impl {
    bool tried = false;
    bool loaded = false;
    cv::CascadeClassifier face;
    cv::CascadeClassifier eye;
    cv::Mat gray, reduced, eyeBand, laplacian, smooth;
    std::vector<cv::Rect> hits;

    bool load() {
        if (!tried) {
            tried = true;
            cv::setNumThreads(1);
            try {
                loaded = face.load(faceCascadeFile()) && eye.load(eyeCascadeFile());
            } catch (const cv::Exception&) {
                loaded = false;
            }
        }
        return loaded;
    }

    std::vector<cv::Rect> faces(const cv::Mat& picture, double scale);
    void findEyes(const cv::Mat& picture, FaceGeometry& g);
};

std::vector<cv::Rect> PortraitChecker::Impl::faces(const cv::Mat& picture, double scale) {
    const cv::Size size(static_cast<int>(picture.cols * scale),
                        static_cast<int>(picture.rows * scale));
    std::vector<cv::Rect> found;
    if (size.width < kFaceWindow || size.height < kFaceWindow) {
        return found;
    }
    cv::resize(picture, reduced, size, 0, 0, cv::INTER_AREA);
    hits.clear();
    face.detectMultiScale(reduced, hits, kFaceScaleStep, 3, 0, cv::Size(kFaceWindow, kFaceWindow));
    for (const cv::Rect& h : hits) {
        found.emplace_back(static_cast<int>(std::lround(h.x / scale)),
                           static_cast<int>(std::lround(h.y / scale)),
                           static_cast<int>(std::lround(h.width / scale)),
                           static_cast<int>(std::lround(h.height / scale)));
    }
    // The subject's face first: the largest.
    std::sort(found.begin(), found.end(),
              [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
    return found;
}

void PortraitChecker::Impl::findEyes(const cv::Mat& picture, FaceGeometry& g) {
    const cv::Rect box(g.x, g.y, g.width, g.height);
    control::EyeBand where;
    if (!control::searchEyeBand(eye, picture, box, eyeBand, hits, where)) {
        return;
    }
    const cv::Rect& band = where.band;
    const double scale = where.scale;
    // On each side of the face's middle, the largest eye found.
    const double middle = box.x + box.width / 2.0;
    std::optional<cv::Point2d> chosen[2];
    int area[2] = {0, 0};
    for (const cv::Rect& h : hits) {
        const cv::Point2d c(band.x + (h.x + h.width / 2.0) / scale,
                            band.y + (h.y + h.height / 2.0) / scale);
        const int side = c.x < middle ? 0 : 1;
        if (h.area() > area[side]) {
            area[side] = h.area();
            chosen[side] = c;
        }
    }
    if (!chosen[0] || !chosen[1]) {
        return;
    }
    const double gap = std::hypot(chosen[1]->x - chosen[0]->x, chosen[1]->y - chosen[0]->y);
    if (gap < kEyeGapMin * box.width || gap > kEyeGapMax * box.width) {
        return;
    }
    g.eyes = true;
    g.leftEyeX = chosen[0]->x;
    g.leftEyeY = chosen[0]->y;
    g.rightEyeX = chosen[1]->x;
    g.rightEyeY = chosen[1]->y;
}

PortraitChecker::PortraitChecker(Thresholds thresholds)
    : thresholds_(thresholds), impl_(std::make_unique<Impl>()) {}

PortraitChecker::~PortraitChecker() = default;

bool PortraitChecker::ready() {
    return impl_->load();
}

namespace {

// Mean luminance and colour over the pixels of `mask` (non-zero) in a BGR picture.
struct RegionStats {
    double count = 0;
    double luma = 0;
    double spread = 0;  // standard deviation of luminance
    double b = 0, g = 0, r = 0;
};

RegionStats statsOf(const cv::Mat& bgr, const cv::Mat& gray, const cv::Mat& mask) {
    RegionStats s;
    s.count = cv::countNonZero(mask);
    if (s.count == 0) {
        return s;
    }
    cv::Scalar mean, dev;
    cv::meanStdDev(gray, mean, dev, mask);
    s.luma = mean[0];
    s.spread = dev[0];
    const cv::Scalar colour = cv::mean(bgr, mask);
    s.b = colour[0];
    s.g = colour[1];
    s.r = colour[2];
    return s;
}

}  // namespace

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
    if (!usable || !impl_->load()) {
        for (int i = 0; i < kMeasureCount; ++i) {
            unmeasured(static_cast<MeasureId>(i),
                       usable ? "Face detector missing — cannot check" : "No picture to check");
        }
        return finish();
    }
    try {
        const cv::Mat bgr(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.bgr),
                          image.rowBytes);
        cv::cvtColor(bgr, impl_->gray, cv::COLOR_BGR2GRAY);
        const cv::Mat& gray = impl_->gray;
        const double w = image.width;
        const double h = image.height;

        const std::vector<cv::Rect> faces =
            impl_->faces(gray, scope == Scope::kLive ? kLiveFaceScale : kFaceScale);
        set(MeasureId::kFaceCount, static_cast<double>(faces.size()));
        if (faces.empty()) {
            for (int i = 1; i < kMeasureCount; ++i) {
                unmeasured(static_cast<MeasureId>(i), "");
            }
            return finish();
        }
        FaceGeometry& g = a.geometry;
        const cv::Rect box = faces.front() & cv::Rect(0, 0, image.width, image.height);
        g.face = true;
        g.x = box.x;
        g.y = box.y;
        g.width = box.width;
        g.height = box.height;
        impl_->findEyes(gray, g);

        // The eye line: the eyes' midpoint, or where the eyes sit in a face box without them.
        const double eyeX = g.eyes ? (g.leftEyeX + g.rightEyeX) / 2.0 : box.x + box.width / 2.0;
        const double eyeY = g.eyes ? (g.leftEyeY + g.rightEyeY) / 2.0 : box.y + 0.38 * box.height;
        const double eyeDistance =
            g.eyes ? std::hypot(g.rightEyeX - g.leftEyeX, g.rightEyeY - g.leftEyeY) : 0.0;
        const double crown =
            g.eyes ? eyeY - kCrownEyeDistances * eyeDistance : eyeY - kCrownAboveEyes * box.height;
        const double chin =
            g.eyes ? eyeY + kChinEyeDistances * eyeDistance : eyeY + kChinBelowEyes * box.height;
        const double headWidth =
            g.eyes ? kHeadWidthEyeDistances * eyeDistance : kHeadPerBoxWidth * box.width;
        const double centreX = g.eyes ? eyeX : box.x + box.width / 2.0;
        set(MeasureId::kHeadHeight, (chin - crown) / h);
        set(MeasureId::kHeadWidth, headWidth / w);
        set(MeasureId::kCentring, (centreX - w / 2.0) / w);
        const double margin = std::min(
            {crown / h, (centreX - headWidth / 2.0) / w, (w - centreX - headWidth / 2.0) / w});
        set(MeasureId::kCrop, margin);
        if (g.eyes) {
            set(MeasureId::kEyeLine, (h - eyeY) / h);
            const double dx = g.rightEyeX - g.leftEyeX;
            const double dy = g.rightEyeY - g.leftEyeY;
            set(MeasureId::kEyeDistance, std::hypot(dx, dy));
            set(MeasureId::kRoll, std::atan2(dy, dx) * kDegrees);
        } else {
            for (const MeasureId id :
                 {MeasureId::kEyeLine, MeasureId::kEyeDistance, MeasureId::kRoll}) {
                unmeasured(id, "Eyes not found — look at the camera, eyes open");
            }
        }

        // The face's inner region: the box's middle from the brows to the mouth, clear of hair
        // and background.
        const cv::Rect inner = cv::Rect(box.x + box.width / 5, box.y + box.height / 5,
                                        box.width * 3 / 5, box.height * 7 / 10) &
                               cv::Rect(0, 0, image.width, image.height);
        const cv::Mat face = gray(inner);
        set(MeasureId::kExposure, cv::mean(face)[0]);
        {
            int histogram[256] = {};
            for (int y = 0; y < face.rows; ++y) {
                const std::uint8_t* p = face.ptr<std::uint8_t>(y);
                for (int x = 0; x < face.cols; ++x) {
                    ++histogram[p[x]];
                }
            }
            const double total = static_cast<double>(face.total());
            double clipped = 0;
            for (int v = 0; v < 256; ++v) {
                if (v <= kClipDark || v >= kClipBright) {
                    clipped += histogram[v];
                }
            }
            set(MeasureId::kClipping, clipped / total);
            int low = 0, high = 255;
            for (double seen = 0; low < 255 && (seen += histogram[low]) < 0.01 * total;) {
                ++low;
            }
            for (double seen = 0; high > 0 && (seen += histogram[high]) < 0.01 * total;) {
                --high;
            }
            set(MeasureId::kDynamicRange, std::max(0, high - low));
        }
        {
            const cv::Rect left(inner.x, inner.y, inner.width / 2, inner.height);
            const cv::Rect right(inner.x + inner.width - inner.width / 2, inner.y, inner.width / 2,
                                 inner.height);
            const double l = cv::mean(gray(left))[0];
            const double r = cv::mean(gray(right))[0];
            set(MeasureId::kIllumination,
                std::max(l, r) > 0 ? std::abs(l - r) / std::max(l, r) : 0.0);
        }

        {
            // Rough yaw: how far skin reaches on either side of the eyes' midpoint across the
            // cheeks; a turned head shows more cheek on one side than on the other.
            const int row = static_cast<int>(std::lround(eyeY));
            const int mid = static_cast<int>(std::lround(eyeX));
            const cv::Rect ref =
                cv::Rect(mid - box.width / 20, row + box.height / 10, std::max(2, box.width / 10),
                         std::max(2, box.height / 10)) &
                cv::Rect(0, 0, image.width, image.height);
            // Skin is told by its chromaticity (so that side light does not end it early) and by
            // being not much darker than the reference (hair is).
            const cv::Scalar skin = cv::mean(bgr(ref));
            const double skinSum = std::max(1.0, skin[0] + skin[1] + skin[2]);
            const int reach = box.width;
            auto extent = [&](int step) {
                int misses = 0;
                int last = 0;
                // Cheek rows between the eyes and the nostrils.
                const int rows[3] = {row + box.height * 12 / 100, row + box.height * 18 / 100,
                                     row + box.height * 24 / 100};
                for (int d = 1; d <= reach; ++d) {
                    const int x = mid + step * d;
                    if (x < 0 || x >= image.width) {
                        break;
                    }
                    int skinHere = 0;
                    for (const int y : rows) {
                        if (y < 0 || y >= image.height) {
                            continue;
                        }
                        const std::uint8_t* p = bgr.ptr<std::uint8_t>(y) + 3 * x;
                        const double sum = std::max(1.0, static_cast<double>(p[0]) + p[1] + p[2]);
                        double chroma = 0;
                        for (int k = 0; k < 3; ++k) {
                            chroma += std::abs(p[k] / sum - skin[k] / skinSum);
                        }
                        skinHere += chroma < 0.10 && sum > 0.45 * skinSum ? 1 : 0;
                    }
                    if (skinHere >= 2) {
                        last = d;
                        misses = 0;
                    } else if (++misses > box.width / 40 + 2) {
                        break;
                    }
                }
                return static_cast<double>(last);
            };
            const double l = extent(-1);
            const double r = extent(1);
            const double asymmetry = l + r > 0 ? (l - r) / (l + r) : 0.0;
            set(MeasureId::kYaw,
                kYawPerAsymmetry * std::asin(std::clamp(asymmetry, -1.0, 1.0)) * kDegrees);
        }

        if (scope == Scope::kLive) {
            for (const MeasureId id :
                 {MeasureId::kBackgroundUniformity, MeasureId::kBackgroundLightness,
                  MeasureId::kSharpness, MeasureId::kColourCast, MeasureId::kYaw,
                  MeasureId::kClipping, MeasureId::kDynamicRange, MeasureId::kIllumination}) {
                Measure& m = a.measures[static_cast<int>(id)];
                m = Measure{id, false, std::numeric_limits<double>::quiet_NaN(), Verdict::kPass,
                            ""};
            }
            return finish();
        }

        // Sharpness: the Laplacian's variance on the inner face, lightly smoothed first so that
        // the sensor's pixel noise does not count as detail.
        cv::GaussianBlur(face, impl_->smooth, cv::Size(3, 3), 0.8);
        cv::Laplacian(impl_->smooth, impl_->laplacian, CV_16S, 3);
        {
            cv::Scalar mean, dev;
            cv::meanStdDev(impl_->laplacian, mean, dev);
            set(MeasureId::kSharpness, dev[0] * dev[0]);
        }

        // The background: above the head and beside it down to the chin, clear of the head by a
        // tenth of its width; the shoulders below are left out.
        cv::Mat mask(image.height, image.width, CV_8U, cv::Scalar(0));
        const int chinRow = std::clamp(static_cast<int>(chin), 0, image.height);
        cv::rectangle(mask, cv::Rect(0, 0, image.width, chinRow), cv::Scalar(255), cv::FILLED);
        const double clear = headWidth * 0.1;
        cv::ellipse(mask, cv::Point2d(centreX, (crown + chin) / 2.0),
                    cv::Size2d(headWidth / 2.0 + clear, (chin - crown) / 2.0 + clear), 0, 0, 360,
                    cv::Scalar(0), cv::FILLED);
        cv::rectangle(mask,
                      cv::Rect(static_cast<int>(centreX - headWidth / 2.0 - clear),
                               static_cast<int>((crown + chin) / 2.0),
                               static_cast<int>(headWidth + 2 * clear), image.height),
                      cv::Scalar(0), cv::FILLED);
        const RegionStats bg = statsOf(bgr, gray, mask);
        if (bg.count < 0.02 * w * h) {
            for (const MeasureId id : {MeasureId::kBackgroundUniformity,
                                       MeasureId::kBackgroundLightness, MeasureId::kColourCast}) {
                unmeasured(id, "Too little background to judge — zoom out");
            }
        } else {
            set(MeasureId::kBackgroundUniformity, bg.spread);
            set(MeasureId::kBackgroundLightness, luma(bg.b, bg.g, bg.r));
            const double most = std::max({bg.b, bg.g, bg.r});
            const double least = std::min({bg.b, bg.g, bg.r});
            set(MeasureId::kColourCast, most > 0 ? (most - least) / most : 0.0);
        }
    } catch (const cv::Exception&) {
        for (int i = 0; i < kMeasureCount; ++i) {
            unmeasured(static_cast<MeasureId>(i), "The picture could not be checked");
        }
    }
    return finish();
}

}  // namespace korvane::quality
