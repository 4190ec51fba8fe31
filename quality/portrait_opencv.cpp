// The portrait check's OpenCV part, in the face module: faces and eyes by OpenCV's cascades, the
// other measures by plain image statistics over the face and the background.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "control/cascades.h"
#include "control/eye_band.h"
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

// The luminance share of each channel, as ITU-R BT.601 weighs them.
double luma(double b, double g, double r) {
    return 0.114 * b + 0.587 * g + 0.299 * r;
}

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

// The cascades and the working images, kept between checks.
struct PortraitSearch {
    std::shared_ptr<korvane::control::Cascades> cascades;
    cv::Mat gray, reduced, eyeBand, laplacian, smooth;
    std::vector<cv::Rect> hits;

    std::vector<cv::Rect> faces(const cv::Mat& picture, double scale);
    void findEyes(const cv::Mat& picture, FaceGeometry& g);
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

void PortraitSearch::findEyes(const cv::Mat& picture, FaceGeometry& g) {
    const cv::Rect box(g.x, g.y, g.width, g.height);
    korvane::control::EyeBand where;
    if (!korvane::control::searchEyeBand(cascades->eye, picture, box, eyeBand, hits, where)) {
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

void PortraitSearch::measure(const ImageView& image, bool live, PortraitMeasures& out) {
    auto set = [&](MeasureId id, double value) {
        out.value[static_cast<int>(id)] = value;
        out.state[static_cast<int>(id)] = MeasureState::kMeasured;
    };
    auto unmeasured = [&](MeasureId id, MeasureState why) {
        out.value[static_cast<int>(id)] = std::numeric_limits<double>::quiet_NaN();
        out.state[static_cast<int>(id)] = why;
    };
    {
        const cv::Mat bgr(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.bgr),
                          image.rowBytes);
        cv::cvtColor(bgr, this->gray, cv::COLOR_BGR2GRAY);
        const cv::Mat& gray = this->gray;
        const double w = image.width;
        const double h = image.height;

        const std::vector<cv::Rect> faces = this->faces(gray, live ? kLiveFaceScale : kFaceScale);
        set(MeasureId::kFaceCount, static_cast<double>(faces.size()));
        if (faces.empty()) {
            for (int i = 1; i < kMeasureCount; ++i) {
                unmeasured(static_cast<MeasureId>(i), MeasureState::kNoFace);
            }
            return;
        }
        FaceGeometry& g = out.geometry;
        const cv::Rect box = faces.front() & cv::Rect(0, 0, image.width, image.height);
        g.face = true;
        g.x = box.x;
        g.y = box.y;
        g.width = box.width;
        g.height = box.height;
        findEyes(gray, g);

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
                unmeasured(id, MeasureState::kNoEyes);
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

        if (live) {
            for (const MeasureId id :
                 {MeasureId::kBackgroundUniformity, MeasureId::kBackgroundLightness,
                  MeasureId::kSharpness, MeasureId::kColourCast, MeasureId::kYaw,
                  MeasureId::kClipping, MeasureId::kDynamicRange, MeasureId::kIllumination}) {
                unmeasured(id, MeasureState::kNotLive);
            }
            return;
        }

        // Sharpness: the Laplacian's variance on the inner face, lightly smoothed first so that
        // the sensor's pixel noise does not count as detail.
        cv::GaussianBlur(face, this->smooth, cv::Size(3, 3), 0.8);
        cv::Laplacian(this->smooth, this->laplacian, CV_16S, 3);
        {
            cv::Scalar mean, dev;
            cv::meanStdDev(this->laplacian, mean, dev);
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
}

void* openCheck(const char* faceCascadeFile, const char* eyeCascadeFile, int* failedFile) {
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
    return search.release();
}

void measureStill(void* handle, const ImageView* image, int live, PortraitMeasures* out) {
    *out = PortraitMeasures{};
    try {
        static_cast<PortraitSearch*>(handle)->measure(*image, live != 0, *out);
    } catch (const cv::Exception&) {
        // Nothing OpenCV cannot handle may reach the station's window thread.
        out->failed = 1;
    }
}

void closeCheck(void* handle) {
    delete static_cast<PortraitSearch*>(handle);
}

}  // namespace

}  // namespace korvane::quality

// The portrait check's entry table, which the station finds with dlsym (quality/portrait_module.h).
extern "C" [[gnu::visibility(
    "default")]] const korvane::quality::PortraitEntries korvane_portrait_entries = {
    korvane::quality::kPortraitEntriesVersion, korvane::quality::openCheck,
    korvane::quality::measureStill, korvane::quality::closeCheck};
