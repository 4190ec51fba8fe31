// The eye search that the face finder and the portrait check share: the eye cascade run over the
// band of a face box where the eyes lie.
#pragma once

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <vector>

namespace korvane::control {

// The eyes lie in this band of the face box (fractions of its height). It is searched scaled so
// that the face is at most kEyeFaceWidth pixels wide, for eyes from the cascade's window (20
// pixels) to kEyeMax of the face's width.
inline constexpr double kEyeBandTop = 0.15;
inline constexpr double kEyeBandBottom = 0.6;
inline constexpr double kEyeFaceWidth = 120.0;
inline constexpr double kEyeMax = 0.4;
inline constexpr int kEyeWindow = 20;

// Where the eye search ran: a hit's point p lies at (band.x + p.x / scale, band.y + p.y / scale)
// in the picture.
struct EyeBand {
    cv::Rect band;
    double scale = 1.0;
};

// Runs `eyeCascade` over the eye band of `face` in `picture` and leaves what it found in `hits`,
// in the scaled band's pixels. False, with no hits, when the band lies outside the picture or is
// too small to hold an eye. `scaled` and `hits` are the caller's, so that a warm search allocates
// nothing.
inline bool searchEyeBand(cv::CascadeClassifier& eyeCascade, const cv::Mat& picture,
                          const cv::Rect& face, cv::Mat& scaled, std::vector<cv::Rect>& hits,
                          EyeBand& where) {
    hits.clear();
    const int top = face.y + static_cast<int>(face.height * kEyeBandTop);
    const int bottom = face.y + static_cast<int>(face.height * kEyeBandBottom);
    where.band = cv::Rect(face.x, top, face.width, bottom - top) &
                 cv::Rect(0, 0, picture.cols, picture.rows);
    if (where.band.empty()) {
        return false;
    }
    where.scale = std::min(1.0, kEyeFaceWidth / face.width);
    cv::resize(picture(where.band), scaled, cv::Size(), where.scale, where.scale, cv::INTER_AREA);
    const int largest = static_cast<int>(face.width * where.scale * kEyeMax);
    if (largest < kEyeWindow) {
        return false;
    }
    eyeCascade.detectMultiScale(scaled, hits, 1.1, 3, 0, cv::Size(kEyeWindow, kEyeWindow),
                                cv::Size(largest, largest));
    return true;
}

}  // namespace korvane::control
