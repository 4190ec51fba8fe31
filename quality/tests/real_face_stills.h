// Passport stills of a real face: NASA's public-domain portrait of Eileen Collins
// (fixture/astronaut_head.png, cut from scikit-image's data/astronaut.png by
// fixture/make_fixture.sh), framed as 364 × 468 stills and varied in roll, head size, offset,
// exposure and focus. What each variation should measure is known from how it is made: the face's
// crown, chin and eyes were read off the original once (the crown and chin by eye, the eyes' line
// by dlib's landmarks, as a reference), and the framing moves them by a known transform.
#pragma once

#include <cmath>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "quality/portrait_quality.h"

namespace korvane::quality::testing {

// The cut's truth, in its own pixels (the original's x less 75).
struct RealFace {
    static constexpr double kEyesX = 150.0;  // the eyes' midpoint
    static constexpr double kEyesY = 102.7;
    static constexpr double kRoll = 3.2;     // the eyes' line in the original, degrees
    static constexpr double kCrownY = 16.0;  // the hair's top above the eyes' midpoint
    static constexpr double kChinY = 183.0;  // the chin's lowest edge
    static constexpr double kEyeDistance = 43.1;
};

// How a still is framed and formed from the cut.
struct Framing {
    double roll = 0.0;      // degrees, positive: the picture's right eye lower
    double head = 0.75;     // crown to chin over the still's height
    double offset = 0.0;    // the eyes' midpoint right of the middle, share of the width
    double exposure = 1.0;  // light times this
    double blur = 0.0;      // Gaussian blur's sigma, still pixels
};

inline constexpr int kStillWidth = 364;
inline constexpr int kStillHeight = 468;

inline const cv::Mat& realFaceCut() {
    static const cv::Mat cut = cv::imread(
        std::string(KORVANE_QUALITY_FIXTURE_DIR) + "/astronaut_head.png", cv::IMREAD_COLOR);
    return cut;
}

// The scale of a framing: still pixels per pixel of the cut.
inline double scaleOf(const Framing& f) {
    return f.head * kStillHeight / (RealFace::kChinY - RealFace::kCrownY);
}

// The transform from the cut to the still: levelled, turned by the framing's roll, scaled and moved
// so that the head's middle (halfway from crown to chin) sits at 44 % of the height.
inline cv::Matx23d framingTransform(const Framing& f) {
    const double s = scaleOf(f);
    const cv::Point2d eyes(RealFace::kEyesX, RealFace::kEyesY);
    cv::Mat m = cv::getRotationMatrix2D(eyes, RealFace::kRoll - f.roll, s);
    const double headMiddle = (RealFace::kCrownY + RealFace::kChinY) / 2.0;
    const cv::Point2d target(kStillWidth / 2.0 + f.offset * kStillWidth,
                             0.44 * kStillHeight + (RealFace::kEyesY - headMiddle) * s);
    m.at<double>(0, 2) += target.x - eyes.x;
    m.at<double>(1, 2) += target.y - eyes.y;
    return cv::Matx23d(m);
}

inline cv::Point2d framed(const Framing& f, cv::Point2d p) {
    const cv::Matx23d m = framingTransform(f);
    return {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2), m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)};
}

// The still, 24-bit BGR, rows top-down. Outside the cut the top row and the sides are carried on,
// as plain backdrop.
inline cv::Mat realFaceStill(const Framing& f) {
    cv::Mat still;
    cv::warpAffine(realFaceCut(), still, cv::Mat(framingTransform(f)),
                   cv::Size(kStillWidth, kStillHeight), cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    if (f.exposure != 1.0) {
        still.convertTo(still, CV_8UC3, f.exposure);
    }
    if (f.blur > 0.0) {
        cv::GaussianBlur(still, still, cv::Size(), f.blur);
    }
    return still;
}

inline ImageView viewOf(const cv::Mat& still) {
    return ImageView{still.data, still.cols, still.rows, still.step[0]};
}

// The skin between the eyes' outer corners from the brows to the upper lip, and the backdrop
// beside and above the head, in the cut's pixels: where the truth of exposure and background is
// read.
inline const cv::Rect2d kFaceTruth{120.0, 90.0, 60.0, 50.0};
inline const cv::Rect2d kBackdropTruth[] = {
    {25.0, 20.0, 45.0, 90.0}, {230.0, 20.0, 45.0, 90.0}, {80.0, 0.0, 140.0, 10.0}};

// The grey levels of a region of the cut as it lands in the still (whole pixels inside the still).
inline cv::Mat truthMask(const Framing& f, const cv::Rect2d& r) {
    cv::Mat mask(kStillHeight, kStillWidth, CV_8U, cv::Scalar(0));
    const cv::Point2d corners[] = {framed(f, r.tl()), framed(f, {r.x + r.width, r.y}),
                                   framed(f, r.br()), framed(f, {r.x, r.y + r.height})};
    cv::Point poly[4];
    for (int i = 0; i < 4; ++i) {
        poly[i] = cv::Point(static_cast<int>(std::lround(corners[i].x)),
                            static_cast<int>(std::lround(corners[i].y)));
    }
    cv::fillConvexPoly(mask, poly, 4, cv::Scalar(255));
    return mask;
}

}  // namespace korvane::quality::testing
