// Finding the subject's face and eyes in a live frame with OpenCV's cascade detectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace korvane::control {

// A rectangle in picture pixels: x to the right, y down from the picture's top row.
struct FaceRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const FaceRect&) const = default;
};

// A face found in a live frame, in pixels of the picture as shown: the upright frame, or for a
// turned preview the frame turned the same way (480 wide, 640 high).
struct FoundFace {
    FaceRect box;            // the face
    double pointX = 0.0;     // the aiming point: between the eyes, or when the eyes were not
    double pointY = 0.0;     // found, the box's centre line a third of the way down
    bool eyesFound = false;  // whether the point is the eyes' midpoint
    FaceRect leftEye;        // the eye on the picture's left (valid with eyesFound)
    FaceRect rightEye;       // the eye on the picture's right
    int pictureWidth = 0;    // the size of the picture searched
    int pictureHeight = 0;
};

// How the preview turns the frame, as the display window's m_Rotation.
enum class FrameTurn : int {
    kUpright = 0,
    kClockwise = 1,         // 90 degrees clockwise
    kCounterClockwise = 2,  // 90 degrees counter-clockwise (a rotation of 270)
};

// The folder of the cascade files this build was made with, and the two it uses.
std::string cascadeDirectory();
std::string defaultFaceCascadeFile();
std::string defaultEyeCascadeFile();

// Finds the most prominent frontal face in a live frame with OpenCV's cascade detectors: the
// face is searched on the picture at half size, then its box is measured again on the full
// picture around where it was found, and the eyes are looked for in the box's upper half.
// Working images are kept between calls, so a steady stream of frames allocates nothing new.
// OpenCV is told to run on the calling thread only (the station has one thread).
class FaceFinder {
  public:
    // Loads the two cascades; see loaded().
    FaceFinder(const std::string& faceCascadeFile = defaultFaceCascadeFile(),
               const std::string& eyeCascadeFile = defaultEyeCascadeFile());
    ~FaceFinder();
    FaceFinder(const FaceFinder&) = delete;
    FaceFinder& operator=(const FaceFinder&) = delete;

    // Whether both cascades loaded; without them find() finds nothing.
    bool loaded() const;

    // The face in a frame of `width` × `height` 24-bit pixels (blue, green, red), rows stored
    // bottom-up `rowBytes` apart, seen turned by `turn`. Nothing when there is no face, the
    // cascades are missing or the frame is unusable (null, not positive, rows too short).
    std::optional<FoundFace> find(const std::uint8_t* bits, int width, int height,
                                  std::size_t rowBytes, FrameTurn turn = FrameTurn::kUpright);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::control
