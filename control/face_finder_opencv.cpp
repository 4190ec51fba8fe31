// The face finder's OpenCV part, a module loaded on first use: a coarse search at reduced size,
// the box measured again at full size, the eyes.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "control/cascades.h"
#include "control/eye_band.h"
#include "control/face_finder.h"
#include "control/face_finder_module.h"

namespace korvane::control {

namespace {

// The coarse search runs on the picture at a quarter of its size, where a face must be at least
// the face cascade's window (20 pixels), so 80 pixels wide in the frame; when it finds nothing
// there, faces of 40 to 80 pixels are looked for at half size.
constexpr int kCascadeWindow = 20;
constexpr double kQuarter = 0.25;
constexpr double kHalf = 0.5;
constexpr double kCoarseScaleStep = 1.2;
constexpr int kCoarseNeighbours = 3;
// The full-size search looks around the coarse box (a quarter of its width more on each side)
// for boxes from 4/5 to 5/4 of its size, in finer steps.
constexpr double kRefineMargin = 0.25;
constexpr double kRefineLow = 0.8;
constexpr double kRefineHigh = 1.25;
constexpr double kRefineScaleStep = 1.05;
constexpr int kRefineNeighbours = 2;
// Where the eyes are expected in a face box, and how far apart two eyes may be.
constexpr double kEyeExpectedX = 0.3;
constexpr double kEyeExpectedY = 0.38;
constexpr double kEyeGapMin = 0.25;
constexpr double kEyeGapMax = 0.7;
constexpr double kEyeTiltMax = 0.2;

FaceRect toFaceRect(const cv::Rect& r) {
    return {r.x, r.y, r.width, r.height};
}

double overlap(const cv::Rect& a, const cv::Rect& b) {
    const double both = (a & b).area();
    const double either = a.area() + b.area() - both;
    return either > 0 ? both / either : 0.0;
}

cv::Point2d centre(const cv::Rect& r) {
    return {r.x + r.width / 2.0, r.y + r.height / 2.0};
}

}  // namespace

struct CascadeSearch {
    std::shared_ptr<Cascades> cascades_;

    // Working images, kept so that frames of one size reuse their memory.
    cv::Mat gray_;     // the frame in grey, rows as stored (bottom-up)
    cv::Mat upright_;  // the same, top row first
    cv::Mat turned_;   // the upright_ picture turned_ as the preview shows it
    cv::Mat reduced_;  // the searched picture made smaller
    cv::Mat eyeBand_;  // the face's eye band, scaled for the eye search
    std::vector<cv::Rect> hits_;

    std::optional<cv::Rect> search(const cv::Mat& picture, double scale, int largest);
    std::optional<cv::Rect> coarse(const cv::Mat& picture);
    std::optional<cv::Rect> refine(const cv::Mat& picture, const cv::Rect& rough);
    void findEyes(const cv::Mat& picture, FoundFace& found);
    std::optional<FoundFace> find(const std::uint8_t* bits, int width, int height,
                                  std::size_t rowBytes, FrameTurn turn);
};

std::optional<cv::Rect> CascadeSearch::search(const cv::Mat& picture, double scale, int largest) {
    const cv::Size size(static_cast<int>(picture.cols * scale),
                        static_cast<int>(picture.rows * scale));
    const int top = std::min({largest, size.width, size.height});
    if (top < kCascadeWindow) {
        return std::nullopt;
    }
    cv::resize(picture, reduced_, size, 0, 0, cv::INTER_AREA);
    hits_.clear();
    cascades_->face.detectMultiScale(reduced_, hits_, kCoarseScaleStep, kCoarseNeighbours, 0,
                                     cv::Size(kCascadeWindow, kCascadeWindow), cv::Size(top, top));
    if (hits_.empty()) {
        return std::nullopt;
    }
    // The largest face is the subject's; a face further back or a false find is smaller.
    const cv::Rect best =
        *std::max_element(hits_.begin(), hits_.end(),
                          [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
    const cv::Rect scaled(static_cast<int>(std::lround(best.x / scale)),
                          static_cast<int>(std::lround(best.y / scale)),
                          static_cast<int>(std::lround(best.width / scale)),
                          static_cast<int>(std::lround(best.height / scale)));
    return scaled & cv::Rect(0, 0, picture.cols, picture.rows);
}

std::optional<cv::Rect> CascadeSearch::coarse(const cv::Mat& picture) {
    if (auto found = search(picture, kQuarter, std::numeric_limits<int>::max())) {
        return found;
    }
    // Faces too small for the quarter-size search, up to twice the cascade's window at half size.
    return search(picture, kHalf, 2 * kCascadeWindow);
}

std::optional<cv::Rect> CascadeSearch::refine(const cv::Mat& picture, const cv::Rect& rough) {
    const int margin = static_cast<int>(std::lround(rough.width * kRefineMargin));
    const cv::Rect around = cv::Rect(rough.x - margin, rough.y - margin, rough.width + 2 * margin,
                                     rough.height + 2 * margin) &
                            cv::Rect(0, 0, picture.cols, picture.rows);
    const int low = static_cast<int>(rough.width * kRefineLow);
    const int high = static_cast<int>(std::ceil(rough.width * kRefineHigh));
    hits_.clear();
    cascades_->face.detectMultiScale(picture(around), hits_, kRefineScaleStep, kRefineNeighbours, 0,
                                     cv::Size(low, low), cv::Size(high, high));
    std::optional<cv::Rect> best;
    double bestOverlap = 0.0;
    for (cv::Rect hit : hits_) {
        hit.x += around.x;
        hit.y += around.y;
        const double o = overlap(hit, rough);
        if (o > bestOverlap) {
            bestOverlap = o;
            best = hit;
        }
    }
    return best;
}

void CascadeSearch::findEyes(const cv::Mat& picture, FoundFace& found) {
    const cv::Rect box(found.box.x, found.box.y, found.box.width, found.box.height);
    EyeBand where;
    if (!searchEyeBand(cascades_->eye, picture, box, eyeBand_, hits_, where)) {
        return;
    }
    const cv::Rect& band = where.band;
    const double scale = where.scale;
    // On each side of the face's middle, the eye nearest where an eye is expected.
    const double w = box.width;
    const cv::Point2d expected[2] = {
        {box.x + kEyeExpectedX * w, box.y + kEyeExpectedY * box.height},
        {box.x + (1.0 - kEyeExpectedX) * w, box.y + kEyeExpectedY * box.height}};
    const double middle = box.x + w / 2.0;
    std::optional<cv::Rect> chosen[2];
    double distance[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    for (const cv::Rect& hit : hits_) {
        const cv::Rect inPicture(band.x + static_cast<int>(std::lround(hit.x / scale)),
                                 band.y + static_cast<int>(std::lround(hit.y / scale)),
                                 static_cast<int>(std::lround(hit.width / scale)),
                                 static_cast<int>(std::lround(hit.height / scale)));
        const cv::Point2d c = centre(inPicture);
        const int side = c.x < middle ? 0 : 1;
        const double d = std::hypot(c.x - expected[side].x, c.y - expected[side].y);
        if (d < distance[side]) {
            distance[side] = d;
            chosen[side] = inPicture;
        }
    }
    if (!chosen[0] || !chosen[1]) {
        return;
    }
    const cv::Point2d a = centre(*chosen[0]);
    const cv::Point2d b = centre(*chosen[1]);
    const double gap = b.x - a.x;
    if (gap < kEyeGapMin * w || gap > kEyeGapMax * w || std::abs(b.y - a.y) > kEyeTiltMax * w) {
        return;
    }
    found.eyesFound = true;
    found.leftEye = toFaceRect(*chosen[0]);
    found.rightEye = toFaceRect(*chosen[1]);
    found.pointX = (a.x + b.x) / 2.0;
    found.pointY = (a.y + b.y) / 2.0;
}

std::optional<FoundFace> CascadeSearch::find(const std::uint8_t* bits, int width, int height,
                                             std::size_t rowBytes, FrameTurn turn) {
    // The frame's memory as it is (OpenCV only reads it), then grey, top row first.
    const cv::Mat stored(height, width, CV_8UC3, const_cast<std::uint8_t*>(bits), rowBytes);
    cv::cvtColor(stored, gray_, cv::COLOR_BGR2GRAY);
    cv::flip(gray_, upright_, 0);
    const cv::Mat* picture = &upright_;
    if (turn == FrameTurn::kClockwise) {
        cv::rotate(upright_, turned_, cv::ROTATE_90_CLOCKWISE);
        picture = &turned_;
    } else if (turn == FrameTurn::kCounterClockwise) {
        cv::rotate(upright_, turned_, cv::ROTATE_90_COUNTERCLOCKWISE);
        picture = &turned_;
    }

    const std::optional<cv::Rect> rough = coarse(*picture);
    if (!rough || rough->empty()) {
        return std::nullopt;
    }
    // A face is taken only when the full-size search finds it again where the coarse one did.
    const std::optional<cv::Rect> refined = refine(*picture, *rough);
    if (!refined) {
        return std::nullopt;
    }
    const cv::Rect box = *refined;

    FoundFace found;
    found.box = toFaceRect(box);
    found.pictureWidth = picture->cols;
    found.pictureHeight = picture->rows;
    found.pointX = box.x + box.width / 2.0;
    found.pointY = box.y + box.height / 3.0;
    findEyes(*picture, found);
    return found;
}

}  // namespace korvane::control

// The face finder's entry table, which the station finds with dlsym (control/face_finder_module.h).
namespace {

void* openSearch(const char* faceCascadeFile, const char* eyeCascadeFile, int* failedFile) {
    using korvane::control::CascadeSearch;
    // Detection runs on the calling thread, as every other step of the station does. 0 turns
    // OpenCV's threading off; 1 would run on this thread too, but in a task arena of TBB's, which
    // costs close to a megabyte of its own.
    cv::setNumThreads(0);
    auto search = std::make_unique<CascadeSearch>();
    search->cascades_ =
        korvane::control::sharedCascades(faceCascadeFile, eyeCascadeFile, failedFile);
    if (search->cascades_ == nullptr) {
        return nullptr;
    }
    return search.release();
}

int findFace(void* handle, const std::uint8_t* bits, int width, int height, std::size_t rowBytes,
             int turn, korvane::control::FoundFace* found) {
    try {
        const auto result = static_cast<korvane::control::CascadeSearch*>(handle)->find(
            bits, width, height, rowBytes, static_cast<korvane::control::FrameTurn>(turn));
        if (!result) {
            return 0;
        }
        *found = *result;
        return 1;
    } catch (const cv::Exception&) {
        // Nothing OpenCV cannot handle may reach the station's window thread.
        return 0;
    }
}

void closeSearch(void* handle) {
    delete static_cast<korvane::control::CascadeSearch*>(handle);
}

}  // namespace

extern "C" [[gnu::visibility(
    "default")]] const korvane::control::FaceFinderEntries korvane_face_finder_entries = {
    korvane::control::kFaceFinderEntriesVersion, openSearch, findFace, closeSearch};
