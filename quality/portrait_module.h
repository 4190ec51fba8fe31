// The portrait check's entry table in the face module (control/face_module.h): the measures of a
// still as numbers, which the station judges against its thresholds.
#pragma once

#include <cstdint>

#include "quality/portrait_quality.h"

namespace korvane::quality {

// How a measure came out of the module.
enum class MeasureState : int {
    kMeasured = 0,
    kNoFace,               // no face in the still: nothing but the face count is measured
    kNoEyes,               // the eyes were not found, which this measure needs
    kNotLive,              // left out of a live check
    kTooLittleBackground,  // too little background to judge
    kNoModel,              // the landmark model could not be read
};

// The module's measures of one still.
struct PortraitMeasures {
    // 1 when OpenCV could not process the picture; nothing else is then valid.
    int failed = 0;
    FaceGeometry geometry;
    double value[kMeasureCount] = {};
    MeasureState state[kMeasureCount] = {};
};

// Plain C function pointers, so that the station needs nothing of OpenCV to call them.
struct PortraitEntries {
    // kPortraitEntriesVersion of the module's build; a table of another layout is not used.
    int version;
    // Reads the two cascades and begins reading the landmark model on a thread of its own.
    // Returns the check's state, or nullptr with *failedFile 1 (the face cascade), 2 (the eye
    // cascade) or 3 (the landmark model, which is not there to read) naming the file.
    void* (*open)(const char* faceCascadeFile, const char* eyeCascadeFile,
                  const char* landmarkModelFile, int* failedFile);
    // Measures a usable still (ImageView's rules; `live` 1 for Scope::kLive) into *out.
    void (*measure)(void* state, const ImageView* image, int live, PortraitMeasures* out);
    void (*close)(void* state);
};

inline constexpr int kPortraitEntriesVersion = 2;
// The table's name in the module.
inline constexpr const char* kPortraitEntries = "korvane_portrait_entries";

}  // namespace korvane::quality
