// Finding the subject's face and eyes in a live frame with OpenCV's cascade detectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "control/face_module.h"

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

// How the picture searched is turned from the live frame, as the preview shows it.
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
// Nothing of OpenCV is loaded until the finder is first used (loaded() or find()): then the face
// module (control/face_module.h, which links OpenCV) is loaded, the cascades are read and OpenCV
// is told to run on the calling thread only (the station has one thread), so a station that
// never looks for a face never holds OpenCV, its libraries or the cascades. Working images are kept
// between calls, so a steady stream of frames allocates nothing new.
class FaceFinder {
  public:
    // Remembers the two cascade files; they are read on first use, with `module`.
    FaceFinder(const std::string& faceCascadeFile = defaultFaceCascadeFile(),
               const std::string& eyeCascadeFile = defaultEyeCascadeFile(),
               FaceModule& module = FaceModule::shared());
    ~FaceFinder();
    FaceFinder(const FaceFinder&) = delete;
    FaceFinder& operator=(const FaceFinder&) = delete;

    // Other cascade files, as long as the finder has not been used yet. Returns whether they
    // were taken.
    bool useCascadeFiles(const std::string& faceCascadeFile, const std::string& eyeCascadeFile);

    // Whether both cascades loaded (reading them on the first call); without them find() finds
    // nothing.
    bool loaded() const;
    // The first file the finder needs that could not be loaded (its module, or a cascade file
    // that is missing, unreadable or not a cascade), after loading; empty when all loaded.
    const std::string& missingFile() const;

    // The face in a frame of `width` × `height` 24-bit pixels (blue, green, red), rows stored
    // bottom-up `rowBytes` apart, seen turned by `turn`. Nothing when there is no face, the
    // cascades are missing or the frame is unusable (null, not positive, rows too short).
    std::optional<FoundFace> find(const std::uint8_t* bits, int width, int height,
                                  std::size_t rowBytes, FrameTurn turn = FrameTurn::kUpright);

  private:
    struct Impl;
    // Reads the cascades on the first call; the working state from then on.
    Impl& impl() const;

    FaceModule& module_;
    std::string faceFile_;
    std::string eyeFile_;
    mutable std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::control
