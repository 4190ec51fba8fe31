// The portrait check's OpenCV part, in the face module: faces by OpenCV's cascade, the face's
// points by dlib's 68-point landmark model, the head's outline by a segmentation seeded by those
// points and the still's border, and the rest by plain image statistics.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "control/cascades.h"
#include "quality/landmark_model.h"
#include "quality/portrait_module.h"
#include "quality/portrait_quality.h"

namespace korvane::quality {

namespace {

constexpr double kDegrees = 180.0 / 3.14159265358979323846;

// Faces are searched on the still at 0.4 of its size; a face must be at least the cascade's
// window there (24 pixels, so 60 in the still) to count. The live check looks only for the
// subject's face, at a quarter of the size (faces from 96 pixels).
constexpr double kFaceScale = 0.4;
constexpr double kLiveFaceScale = 0.25;
constexpr int kFaceWindow = 24;
constexpr double kFaceScaleStep = 1.1;

// dlib's chin point sits on the jaw's outline a little above the chin's lowest edge: on real
// faces by about a twentieth of the eyes-to-chin distance.
constexpr double kChinBelowPoint = 0.05;
// Where the crown cannot be seen against the background (cut off, or hair the colour of the
// backdrop): eyes to crown in eyes-to-chin distances, as on adult faces (1.10 on the fixture's
// real face, whose crown is seen).
constexpr double kCrownPerEyeChin = 1.10;
// A crown seen closer to the eyes than this, or further, is not believed (a fringe that matches
// the backdrop, something standing behind the head).
constexpr double kCrownSeenMin = 0.75;
constexpr double kCrownSeenMax = 1.60;

// The segmentation works on the still at half its size, smoothed so that the backdrop's grain and
// the sensor's noise do not count as edges. A pixel is background when its colour is within
// kBackgroundDistance (or, on a grainy backdrop, four of the backdrop's own spreads) of the
// backdrop's colour in the still's top corners or at the same row's edge.
constexpr double kBackgroundDistance = 22.0;
constexpr int kSegmentScale = 2;

// Sharpness is judged on the face brought to this distance between the eyes, so that the measure
// does not follow the face's size in the still.
constexpr double kSharpnessEyeDistance = 90.0;

// Luminance levels that count as clipped.
constexpr int kClipDark = 8;
constexpr int kClipBright = 247;

// The luminance share of each channel, as ITU-R BT.601 weighs them.
double luma(double b, double g, double r) {
    return 0.114 * b + 0.587 * g + 0.299 * r;
}

// A generic adult face for the pose solve, in millimetres: x to the picture's right, y down, z away
// from the camera, the nose tip at the origin. Its points: the chin (8), the outer corners of the
// eyes (36, 45), the corners of the mouth (48, 54) and the nose tip (30).
constexpr int kPosePoints[] = {8, 36, 45, 48, 54, 30};
const cv::Point3d kPoseModel[] = {{0.0, 73.0, 14.0},   {-43.3, -35.0, 26.0}, {43.3, -35.0, 26.0},
                                  {-25.0, 22.0, 24.0}, {25.0, 22.0, 24.0},   {0.0, 0.0, 0.0}};

double distance(const cv::Point2d& a, const cv::Point2d& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

cv::Point2d meanOf(const Landmarks& p, int first, int last) {
    cv::Point2d sum(0, 0);
    for (int i = first; i <= last; ++i) {
        sum += p[i];
    }
    return sum * (1.0 / (last - first + 1));
}

// An eye's opening: the lids' gap (two measures) over the corners' distance.
double eyeOpening(const Landmarks& p, int first) {
    const double width = distance(p[first], p[first + 3]);
    if (width <= 0) {
        return 0;
    }
    return (distance(p[first + 1], p[first + 5]) + distance(p[first + 2], p[first + 4])) /
           (2.0 * width);
}

// The mouth's opening: the inner lips' gap (three measures) over the mouth's corners' distance.
double mouthOpening(const Landmarks& p) {
    const double width = distance(p[48], p[54]);
    if (width <= 0) {
        return 0;
    }
    return (distance(p[61], p[67]) + distance(p[62], p[66]) + distance(p[63], p[65])) /
           (3.0 * width);
}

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

// The subject against the backdrop, at half the still's size: the pixels that differ from the
// backdrop and are joined to the face.
struct Silhouette {
    cv::Mat subject;    // 255 on the subject, at half size
    bool seen = false;  // whether the backdrop could be told at all
    int crownRow = -1;  // the head's top in still rows; -1 when it reaches the still's top
    int leftCol = 0;    // the head's sides at the eyes, in still columns
    int rightCol = 0;
    bool sidesSeen = false;
};

// The cascades, the landmark model and the working images, kept between checks.
struct PortraitSearch {
    std::shared_ptr<korvane::control::Cascades> cascades;
    std::shared_ptr<LandmarkModel> model;
    cv::Mat gray, reduced, level, fine, coarse, half, backgroundLike, labels, scaled;
    std::vector<cv::Rect> hits;

    std::vector<cv::Rect> faces(const cv::Mat& picture, double scale);
    Silhouette outline(const cv::Mat& bgr, const Landmarks& p, double eyeDistance);
    void measure(const ImageView& image, bool live, PortraitMeasures& out);
};

std::vector<cv::Rect> PortraitSearch::faces(const cv::Mat& picture, double scale) {
    const cv::Size size(static_cast<int>(picture.cols * scale),
                        static_cast<int>(picture.rows * scale));
    std::vector<cv::Rect> found;
    if (size.width < kFaceWindow || size.height < kFaceWindow) {
        return found;
    }
    cv::resize(picture, reduced, size, 0, 0, cv::INTER_AREA);
    hits.clear();
    cascades->face.detectMultiScale(reduced, hits, kFaceScaleStep, 3, 0,
                                    cv::Size(kFaceWindow, kFaceWindow));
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

Silhouette PortraitSearch::outline(const cv::Mat& bgr, const Landmarks& p, double eyeDistance) {
    Silhouette s;
    const cv::Size size(std::max(1, bgr.cols / kSegmentScale),
                        std::max(1, bgr.rows / kSegmentScale));
    cv::resize(bgr, half, size, 0, 0, cv::INTER_AREA);
    cv::GaussianBlur(half, half, cv::Size(5, 5), 1.2);
    const int w = half.cols;
    const int h = half.rows;
    if (w < 16 || h < 16) {
        return s;
    }
    // The backdrop's colour: the commonest colour along the still's top and its sides down to the
    // mouth, where the backdrop shows most (a poster or the hair may take part of the border, not
    // most of it).
    const int band = std::max(2, std::min(w, h) / 16);
    const int mouthRow = std::clamp(static_cast<int>(p[51].y / kSegmentScale), band, h);
    std::vector<cv::Vec3b> border;
    for (int y = 0; y < mouthRow; ++y) {
        const cv::Vec3b* row = half.ptr<cv::Vec3b>(y);
        for (int x = 0; x < w; ++x) {
            if (y < band || x < band || x >= w - band) {
                border.push_back(row[x]);
            }
        }
    }
    std::vector<int> bins(512, 0);
    auto binOf = [](const cv::Vec3b& c) {
        return (c[0] >> 5) * 64 + (c[1] >> 5) * 8 + (c[2] >> 5);
    };
    for (const cv::Vec3b& c : border) {
        ++bins[binOf(c)];
    }
    const int common = static_cast<int>(std::max_element(bins.begin(), bins.end()) - bins.begin());
    cv::Vec3d paper(0, 0, 0);
    for (const cv::Vec3b& c : border) {
        if (binOf(c) == common) {
            paper += cv::Vec3d(c);
        }
    }
    paper *= 1.0 / std::max(1, bins[common]);
    auto far = [](const cv::Vec3b& a, const cv::Vec3d& b) {
        const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
        return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
    };
    // The backdrop's own spread (its grain, its light falling off) from the border pixels near
    // its colour.
    std::vector<double> spread;
    for (const cv::Vec3b& c : border) {
        const double d = far(c, paper);
        if (d < 2.0 * kBackgroundDistance) {
            spread.push_back(d);
        }
    }
    double typical = 0;
    if (!spread.empty()) {
        std::nth_element(spread.begin(), spread.begin() + static_cast<long>(spread.size() / 2),
                         spread.end());
        typical = spread[spread.size() / 2];
    }
    const double limit = std::max(kBackgroundDistance, 4.0 * 1.48 * typical);

    // Rows down to the mouth also take their own edges' colour as backdrop's (a backdrop lit
    // unevenly from top to bottom); lower, the shoulders reach the edges.
    backgroundLike.create(size, CV_8U);
    for (int y = 0; y < h; ++y) {
        const cv::Vec3b* row = half.ptr<cv::Vec3b>(y);
        std::uint8_t* out = backgroundLike.ptr<std::uint8_t>(y);
        const cv::Vec3d left(row[0]);
        const cv::Vec3d right(row[w - 1]);
        // An edge whose colour is far from the backdrop's is the subject's (hair at the edge of a
        // still framed off-centre), not backdrop in another light.
        const bool leftEdge = y < mouthRow && far(row[0], paper) < 2.0 * limit;
        const bool rightEdge = y < mouthRow && far(row[w - 1], paper) < 2.0 * limit;
        for (int x = 0; x < w; ++x) {
            const bool like = far(row[x], paper) < limit ||
                              (leftEdge && far(row[x], left) < limit) ||
                              (rightEdge && far(row[x], right) < limit);
            out[x] = like ? 0 : 255;
        }
    }
    // The subject: what differs from the backdrop and is joined to the face's inner points.
    cv::connectedComponents(backgroundLike, labels, 4, CV_32S);
    std::vector<int> mine;
    for (const int i : {27, 28, 29, 30, 33, 8, 19, 24}) {
        const int x = static_cast<int>(p[i].x / kSegmentScale);
        const int y = static_cast<int>(p[i].y / kSegmentScale);
        if (x >= 0 && x < w && y >= 0 && y < h) {
            const int label = labels.at<int>(y, x);
            if (label != 0 && std::find(mine.begin(), mine.end(), label) == mine.end()) {
                mine.push_back(label);
            }
        }
    }
    // The subject is what those parts enclose too (skin as light as the backdrop, teeth, the
    // eyes' whites): whatever the backdrop does not reach from the still's border.
    cv::Mat framed(h + 2, w + 2, CV_8U, cv::Scalar(0));
    for (int y = 0; y < h; ++y) {
        const int* l = labels.ptr<int>(y);
        std::uint8_t* out = framed.ptr<std::uint8_t>(y + 1) + 1;
        for (int x = 0; x < w; ++x) {
            out[x] = l[x] != 0 && std::find(mine.begin(), mine.end(), l[x]) != mine.end() ? 255 : 0;
        }
    }
    // The face itself, within its outline and brows, is the subject whatever its colour; and the
    // subject's parts are closed over a pixel's gap, so the backdrop does not leak in between
    // hair and cheek.
    {
        std::vector<cv::Point> outline;
        for (int i = 0; i <= 26; ++i) {
            outline.emplace_back(static_cast<int>(p[i].x / kSegmentScale) + 1,
                                 static_cast<int>(p[i].y / kSegmentScale) + 1);
        }
        std::vector<cv::Point> hull;
        cv::convexHull(outline, hull);
        cv::fillConvexPoly(framed, hull, cv::Scalar(255));
        cv::dilate(framed, framed, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
        framed.row(0).setTo(0);
        framed.row(h + 1).setTo(0);
        framed.col(0).setTo(0);
        framed.col(w + 1).setTo(0);
    }
    cv::floodFill(framed, cv::Point(0, 0), cv::Scalar(128), nullptr, cv::Scalar(0), cv::Scalar(0),
                  4);
    s.subject = framed(cv::Rect(1, 1, w, h)) != 128;
    if (mine.empty()) {
        return s;
    }
    s.seen = true;
    // The crown: the subject's top over the middle of the head (the brows' span).
    const int from = std::clamp(static_cast<int>((p[19].x) / kSegmentScale), 0, w - 1);
    const int to = std::clamp(static_cast<int>((p[24].x) / kSegmentScale), from, w - 1);
    int top = -1;
    for (int y = 0; y < h && top < 0; ++y) {
        const std::uint8_t* row = s.subject.ptr<std::uint8_t>(y);
        int on = 0;
        for (int x = from; x <= to; ++x) {
            on += row[x] != 0 ? 1 : 0;
        }
        if (on * 3 >= (to - from + 1)) {
            top = y;
        }
    }
    s.crownRow = top > 0 ? top * kSegmentScale : -1;
    // The head's sides on the eyes' line: the subject's run through the eyes' midpoint.
    const cv::Point2d eyes = (meanOf(p, 36, 41) + meanOf(p, 42, 47)) * 0.5;
    const int ey = std::clamp(static_cast<int>(eyes.y / kSegmentScale), 0, h - 1);
    const int ex = std::clamp(static_cast<int>(eyes.x / kSegmentScale), 0, w - 1);
    const std::uint8_t* row = s.subject.ptr<std::uint8_t>(ey);
    // Within the eyes' distance of the face's outline, so that a shoulder or an arm raised beside
    // the head does not count as the head.
    const int reach = static_cast<int>(eyeDistance * 1.6 / kSegmentScale);
    int l = ex;
    while (l > 0 && l > ex - reach && row[l - 1] != 0) {
        --l;
    }
    int r = ex;
    while (r < w - 1 && r < ex + reach && row[r + 1] != 0) {
        ++r;
    }
    s.leftCol = l * kSegmentScale;
    s.rightCol = (r + 1) * kSegmentScale;
    s.sidesSeen = l > 0 && r < w - 1;
    return s;
}

void PortraitSearch::measure(const ImageView& image, bool live, PortraitMeasures& out) {
    auto set = [&](MeasureId id, double value) {
        out.value[static_cast<int>(id)] = value;
        out.state[static_cast<int>(id)] = MeasureState::kMeasured;
    };
    auto unmeasured = [&](MeasureId id, MeasureState why) {
        out.value[static_cast<int>(id)] = std::numeric_limits<double>::quiet_NaN();
        out.state[static_cast<int>(id)] = why;
    };
    const cv::Mat bgr(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.bgr),
                      image.rowBytes);
    cv::cvtColor(bgr, this->gray, cv::COLOR_BGR2GRAY);
    const cv::Mat& gray = this->gray;
    const double w = image.width;
    const double h = image.height;
    const cv::Rect still(0, 0, image.width, image.height);

    const std::vector<cv::Rect> faces = this->faces(gray, live ? kLiveFaceScale : kFaceScale);
    set(MeasureId::kFaceCount, static_cast<double>(faces.size()));
    // The model's reading began when the module was loaded; a check waits for what is left of it.
    if (faces.empty() || !model->ready()) {
        const MeasureState why = faces.empty() ? MeasureState::kNoFace : MeasureState::kNoModel;
        for (int i = 1; i < kMeasureCount; ++i) {
            unmeasured(static_cast<MeasureId>(i), why);
        }
        return;
    }
    const cv::Rect box = faces.front() & still;
    const Landmarks p = model->fit(gray, box);

    FaceGeometry& g = out.geometry;
    g.face = true;
    g.x = box.x;
    g.y = box.y;
    g.width = box.width;
    g.height = box.height;
    const cv::Point2d leftEye = meanOf(p, 36, 41);
    const cv::Point2d rightEye = meanOf(p, 42, 47);
    g.eyes = true;
    g.leftEyeX = leftEye.x;
    g.leftEyeY = leftEye.y;
    g.rightEyeX = rightEye.x;
    g.rightEyeY = rightEye.y;
    const cv::Point2d eyes = (leftEye + rightEye) * 0.5;
    const double eyeDistance = distance(leftEye, rightEye);
    const cv::Point2d chin = p[8] + (p[8] - eyes) * kChinBelowPoint;
    const double eyeToChin = std::max(1.0, chin.y - eyes.y);

    set(MeasureId::kEyeLine, (h - eyes.y) / h);
    set(MeasureId::kEyeDistance, eyeDistance);
    set(MeasureId::kRoll, std::atan2(rightEye.y - leftEye.y, rightEye.x - leftEye.x) * kDegrees);
    set(MeasureId::kCentring, (eyes.x - w / 2.0) / w);
    set(MeasureId::kEyesOpen, std::min(eyeOpening(p, 36), eyeOpening(p, 42)));
    set(MeasureId::kMouthClosed, mouthOpening(p));
    // The face's width at the ears (ears and hair left out), from the jaw's ends.
    set(MeasureId::kHeadWidth, distance(p[0], p[16]) / w);

    // The head pose from the points against a generic face; the focal length of a portrait lens
    // (about three times the still's width). The live indicator leaves it out.
    if (!live) {
        std::vector<cv::Point2d> seen;
        std::vector<cv::Point3d> model3d;
        for (std::size_t i = 0; i < std::size(kPosePoints); ++i) {
            seen.push_back(p[kPosePoints[i]]);
            model3d.push_back(kPoseModel[i]);
        }
        const double focal = 3.0 * w;
        const cv::Matx33d camera(focal, 0, w / 2.0, 0, focal, h / 2.0, 0, 0, 1);
        cv::Vec3d rotation, translation;
        // Started from a face turned to the camera at the distance its eye corners give, so that
        // the solve does not settle on the mirror pose (the face turned away).
        const double depth = focal * 86.6 / std::max(1.0, distance(p[36], p[45]));
        rotation = cv::Vec3d(0, 0, 0);
        translation = cv::Vec3d((p[30].x - w / 2.0) * depth / focal,
                                (p[30].y - h / 2.0) * depth / focal, depth);
        if (cv::solvePnP(model3d, seen, camera, cv::noArray(), rotation, translation, true,
                         cv::SOLVEPNP_ITERATIVE)) {
            cv::Matx33d r;
            cv::Rodrigues(rotation, r);
            // Where the face looks: its forward axis (toward the camera, -z) in the camera's frame,
            // against the line of sight from the camera to the face.
            const cv::Vec3d forward = r * cv::Vec3d(0, 0, -1);
            const cv::Vec3d sight = -cv::normalize(translation);
            const double yaw =
                std::atan2(forward[0], -forward[2]) - std::atan2(sight[0], -sight[2]);
            const double pitch = std::atan2(-forward[1], std::hypot(forward[0], forward[2])) -
                                 std::atan2(-sight[1], std::hypot(sight[0], sight[2]));
            set(MeasureId::kYaw, yaw * kDegrees);
            set(MeasureId::kPitch, pitch * kDegrees);
        } else {
            unmeasured(MeasureId::kYaw, MeasureState::kNoEyes);
            unmeasured(MeasureId::kPitch, MeasureState::kNoEyes);
        }
    }

    // The head's extent: the crown and the sides from the subject's outline where the backdrop
    // shows them, else the crown from the face's proportions.
    Silhouette outline;
    if (!live) {
        outline = this->outline(bgr, p, eyeDistance);
    }
    const double crownFromFace = eyes.y - kCrownPerEyeChin * eyeToChin;
    double crown = crownFromFace;
    if (outline.seen && outline.crownRow >= 0) {
        const double seenAbove = (eyes.y - outline.crownRow) / eyeToChin;
        if (seenAbove >= kCrownSeenMin && seenAbove <= kCrownSeenMax) {
            crown = outline.crownRow;
        }
    } else if (outline.seen) {
        // The head reaches the still's top.
        crown = std::min(crown, 0.0);
    }
    set(MeasureId::kHeadHeight, (chin.y - crown) / h);
    {
        // The head's sides: as seen, or the jaw's width with the ears and some hair.
        const double jaw = distance(p[0], p[16]);
        const double left = outline.sidesSeen ? outline.leftCol : eyes.x - 0.62 * jaw;
        const double right = outline.sidesSeen ? outline.rightCol : eyes.x + 0.62 * jaw;
        set(MeasureId::kCrop, std::min({crown / h, left / w, (w - right) / w}));
    }

    // The face's skin: between the outer eye corners, from the brows to the upper lip.
    const double browTop = std::min({p[19].y, p[24].y, p[21].y, p[22].y});
    const cv::Rect inner =
        cv::Rect(cv::Point(static_cast<int>(p[36].x), static_cast<int>(browTop)),
                 cv::Point(static_cast<int>(p[45].x) + 1, static_cast<int>(p[51].y) + 1)) &
        still;
    if (inner.width < 4 || inner.height < 4) {
        for (int i = 1; i < kMeasureCount; ++i) {
            unmeasured(static_cast<MeasureId>(i), MeasureState::kNoFace);
        }
        return;
    }
    const cv::Mat face = gray(inner);
    set(MeasureId::kExposure, cv::mean(face)[0]);
    {
        int histogram[256] = {};
        for (int y = 0; y < face.rows; ++y) {
            const std::uint8_t* q = face.ptr<std::uint8_t>(y);
            for (int x = 0; x < face.cols; ++x) {
                ++histogram[q[x]];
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
        // Either side of the nose's line.
        const int split = std::clamp(static_cast<int>(p[30].x) - inner.x, 1, inner.width - 1);
        const double l = cv::mean(face(cv::Rect(0, 0, split, inner.height)))[0];
        const double r = cv::mean(face(cv::Rect(split, 0, inner.width - split, inner.height)))[0];
        set(MeasureId::kIllumination, std::max(l, r) > 0 ? std::abs(l - r) / std::max(l, r) : 0.0);
    }

    if (live) {
        for (const MeasureId id :
             {MeasureId::kBackgroundUniformity, MeasureId::kBackgroundLightness,
              MeasureId::kSharpness, MeasureId::kColourCast, MeasureId::kYaw, MeasureId::kPitch,
              MeasureId::kEyesOpen, MeasureId::kMouthClosed, MeasureId::kClipping,
              MeasureId::kDynamicRange, MeasureId::kIllumination}) {
            unmeasured(id, MeasureState::kNotLive);
        }
        return;
    }

    // Sharpness: the detail a blur removes first (a band-pass, the difference of Gaussians of one
    // and two pixels) against the face's whole luminance spread, so that neither the light's
    // strength nor the face's contrast counts; on the face brought to 90 pixels between the eyes,
    // so that neither does its size. A Laplacian would count the sensor's noise as detail.
    {
        const double scale = kSharpnessEyeDistance / std::max(1.0, eyeDistance);
        cv::resize(face, this->scaled, cv::Size(), scale, scale,
                   scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
        this->scaled.convertTo(this->level, CV_32F);
        cv::GaussianBlur(this->level, this->fine, cv::Size(), 1.0);
        cv::GaussianBlur(this->level, this->coarse, cv::Size(), 2.0);
        cv::subtract(this->fine, this->coarse, this->fine);
        cv::Scalar mean, detail, spread;
        cv::meanStdDev(this->fine, mean, detail);
        cv::meanStdDev(this->level, mean, spread);
        set(MeasureId::kSharpness, spread[0] > 0 ? 100.0 * detail[0] / spread[0] : 0.0);
    }

    // The background: what is not the subject, above the chin (the shoulders below reach the
    // still's edges and are left out), clear of the subject's outline by a few pixels.
    cv::Mat mask(image.height, image.width, CV_8U, cv::Scalar(0));
    if (outline.seen) {
        cv::Mat grown;
        cv::dilate(outline.subject, grown,
                   cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7)));
        cv::Mat full;
        cv::resize(grown, full, mask.size(), 0, 0, cv::INTER_NEAREST);
        cv::bitwise_not(full, mask);
        const int chinRow = std::clamp(static_cast<int>(chin.y), 0, image.height);
        mask(cv::Rect(0, chinRow, image.width, image.height - chinRow)).setTo(0);
    }
    const RegionStats bg = statsOf(bgr, gray, mask);
    if (bg.count < 0.02 * w * h) {
        for (const MeasureId id : {MeasureId::kBackgroundUniformity,
                                   MeasureId::kBackgroundLightness, MeasureId::kColourCast}) {
            unmeasured(id, MeasureState::kTooLittleBackground);
        }
    } else {
        set(MeasureId::kBackgroundUniformity, bg.spread);
        set(MeasureId::kBackgroundLightness, luma(bg.b, bg.g, bg.r));
        const double most = std::max({bg.b, bg.g, bg.r});
        const double least = std::min({bg.b, bg.g, bg.r});
        set(MeasureId::kColourCast, most > 0 ? (most - least) / most : 0.0);
    }
}

void* openCheck(const char* faceCascadeFile, const char* eyeCascadeFile,
                const char* landmarkModelFile, int* failedFile) {
    // Detection runs on the calling thread, as every other step of the station does. 0 turns
    // OpenCV's threading off; 1 would run on this thread too, but in a task arena of TBB's, which
    // costs close to a megabyte of its own.
    cv::setNumThreads(0);
    auto search = std::make_unique<PortraitSearch>();
    search->cascades =
        korvane::control::sharedCascades(faceCascadeFile, eyeCascadeFile, failedFile);
    if (search->cascades == nullptr) {
        return nullptr;
    }
    // The model is about 100 MB: read on a thread of its own from now, so that a face search or
    // the live guide that opened the module has it ready by the first still.
    if (::access(landmarkModelFile, R_OK) != 0) {
        *failedFile = 3;
        return nullptr;
    }
    search->model = LandmarkModel::shared(landmarkModelFile);
    return search.release();
}

void measureStill(void* handle, const ImageView* image, int live, PortraitMeasures* out) {
    *out = PortraitMeasures{};
    try {
        static_cast<PortraitSearch*>(handle)->measure(*image, live != 0, *out);
    } catch (const std::exception&) {
        // Nothing OpenCV or dlib cannot handle may reach the station's window thread.
        out->failed = 1;
    }
}

void closeCheck(void* handle) {
    delete static_cast<PortraitSearch*>(handle);
}

// The station's model begins to be read as soon as the module is loaded (by the first face
// search, the framing guide's first check or the first still), on a thread of its own, so that
// the one to three seconds it takes are mostly over when a check first needs it. It is kept for
// the process's life, as the module is.
const std::shared_ptr<LandmarkModel> kStationModel = LandmarkModel::shared(KORVANE_LANDMARK_MODEL);

}  // namespace

}  // namespace korvane::quality

// The portrait check's entry table, which the station finds with dlsym (quality/portrait_module.h).
extern "C" [[gnu::visibility(
    "default")]] const korvane::quality::PortraitEntries korvane_portrait_entries = {
    korvane::quality::kPortraitEntriesVersion, korvane::quality::openCheck,
    korvane::quality::measureStill, korvane::quality::closeCheck};
