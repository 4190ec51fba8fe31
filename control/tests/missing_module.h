// Face modules that cannot serve, for the tests of what the face finder and the portrait check do
// without one: none in the folder, a file that is no shared object, a shared object without the
// entry tables.
#pragma once

#include <dlfcn.h>

#include <cmath>
#include <fstream>
#include <ostream>
#include <string>

#include "testsupport/temp_dir.h"

namespace korvane::control::testing {

enum class MissingModule { kNoFile, kNotSharedObject, kNoEntries };

inline void PrintTo(MissingModule m, std::ostream* os) {
    *os << (m == MissingModule::kNoFile            ? "no file"
            : m == MissingModule::kNotSharedObject ? "not a shared object"
                                                   : "no entry tables");
}

// The module's file for `kind` in `dir` (an empty folder until then).
inline std::string missingModuleFile(MissingModule kind, const testsupport::TempDir& dir) {
    switch (kind) {
        case MissingModule::kNoFile:
            return dir.file("libkorvane_face_opencv.so");
        case MissingModule::kNotSharedObject: {
            const std::string file = dir.file("libkorvane_face_opencv.so");
            std::ofstream(file) << "not a shared object\n";
            return file;
        }
        case MissingModule::kNoEntries: {
            // The maths library: a real shared object, which has neither table.
            Dl_info info{};
            double (*cosine)(double) = &std::cos;
            ::dladdr(reinterpret_cast<void*>(cosine), &info);
            return info.dli_fname != nullptr ? info.dli_fname : "";
        }
    }
    return "";
}

}  // namespace korvane::control::testing
