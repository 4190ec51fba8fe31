// The face finder's entry table in the face module (control/face_module.h), loaded on first use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "control/face_finder.h"

namespace korvane::control {

// Plain C function pointers, so that the station needs nothing of OpenCV to call them.
struct FaceFinderEntries {
    // kFaceFinderEntriesVersion of the module's build; a table of another layout is not used.
    int version;
    // Reads the two cascades. Returns the search state, or nullptr with *failedFile 1 (the face
    // cascade) or 2 (the eye cascade) naming the file that could not be read.
    void* (*open)(const char* faceCascadeFile, const char* eyeCascadeFile, int* failedFile);
    // FaceFinder::find on the state: 1 with *found filled, or 0 when there is no face.
    int (*find)(void* state, const std::uint8_t* bits, int width, int height, std::size_t rowBytes,
                int turn, FoundFace* found);
    void (*close)(void* state);
};

inline constexpr int kFaceFinderEntriesVersion = 1;
// The table's name in the module.
inline constexpr const char* kFaceFinderEntries = "korvane_face_finder_entries";

}  // namespace korvane::control
