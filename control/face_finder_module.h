// The entry points of the face finder's OpenCV module, which the station loads on first use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "control/face_finder.h"

namespace korvane::control {

// Reads the two cascades. Returns the module's search state, or nullptr with *failedFile 1 (the
// face cascade) or 2 (the eye cascade) naming the file that could not be read.
using FaceModuleOpen = void* (*)(const char* faceCascadeFile, const char* eyeCascadeFile,
                                 int* failedFile);
// FaceFinder::find on the state: 1 with *found filled, or 0 when there is no face.
using FaceModuleFind = int (*)(void* state, const std::uint8_t* bits, int width, int height,
                               std::size_t rowBytes, int turn, FoundFace* found);
using FaceModuleClose = void (*)(void* state);

inline constexpr const char* kFaceModuleOpen = "korvane_face_open";
inline constexpr const char* kFaceModuleFind = "korvane_face_find";
inline constexpr const char* kFaceModuleClose = "korvane_face_close";

}  // namespace korvane::control
