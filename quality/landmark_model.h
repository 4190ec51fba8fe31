// dlib's 68-point face landmark model in the face module: read once per process on a thread of
// its own, and fitted to a face box the cascade found.
#pragma once

#include <array>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

namespace korvane::quality {

// The 68 points in the iBUG 300-W order: jaw 0-16 (8 the chin), brows 17-26, nose 27-35 (30 its
// tip), the eye on the picture's left 36-41, the other 42-47, the lips' outline 48-59 and their
// inner edge 60-67.
using Landmarks = std::array<cv::Point2d, 68>;

class LandmarkModel {
  public:
    // The model at `file`, shared with whoever already holds it, its reading begun on a thread of
    // its own when nobody does (the model is about 100 MB on disk and takes a second or two).
    static std::shared_ptr<LandmarkModel> shared(const std::string& file);
    ~LandmarkModel();
    LandmarkModel(const LandmarkModel&) = delete;
    LandmarkModel& operator=(const LandmarkModel&) = delete;

    // Waits for the reading; false when the file could not be read as a 68-point model.
    bool ready();
    // Fits the points to the face in `box` of the grey picture. The model was trained on boxes of
    // dlib's own face detector, which sit a little lower and tighter than the cascade's: the fit
    // is seeded with the cascade's box moved to that framing.
    Landmarks fit(const cv::Mat& gray, const cv::Rect& box);

  private:
    struct Impl;
    explicit LandmarkModel(const std::string& file);
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::quality
