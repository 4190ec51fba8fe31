// The face module: the OpenCV part of the face finder and of the portrait check, one shared object
// loaded once, on first use.
#pragma once

#include <string>

namespace korvane::control {

// Where the module is installed beside the running program (its folder's ../lib/korvane, as the
// package lays them out), else, for a program run from a build tree, where that build made it.
std::string faceModuleFile();
// The same for a program at `program`: `installed` (a path relative to the program's folder) when
// that file exists; else, when the program lies in a build tree (see buildTreeOf), the file at
// `inBuildTree` (a path relative to the tree's top) if it exists; else `installed`.
std::string faceModuleFile(const std::string& program, const std::string& installed,
                           const std::string& inBuildTree);
// The top of the CMake build tree that `program` lies in (a folder at most a few levels above it
// holding CMakeCache.txt); empty for a program outside one, as an installed program is.
std::string buildTreeOf(const std::string& program);

// Loads the face module (the only part of the station that links OpenCV) when an entry table of
// it is first asked for, so that a station that never looks for a face nor checks a still does
// not map OpenCV, its libraries or the cascades. Each part of the module (the face finder's,
// the portrait check's) exports one table of plain C function pointers under its own name. The
// module stays loaded for the rest of the process: OpenCV keeps threads and caches of its own.
class FaceModule {
  public:
    // The module at `file` (faceModuleFile() for the station's own).
    explicit FaceModule(std::string file);
    FaceModule(const FaceModule&) = delete;
    FaceModule& operator=(const FaceModule&) = delete;

    // The process's one module at faceModuleFile(), which the face finder and the portrait
    // check share.
    static FaceModule& shared();

    // The entry table exported as `name`, loading the module on the first call; nullptr when the
    // module is missing, cannot be loaded or lacks the table.
    const void* entries(const char* name);
    // The module's file, which a message names when it could not be loaded.
    const std::string& file() const { return file_; }

  private:
    std::string file_;
    bool tried_ = false;
    void* library_ = nullptr;
};

}  // namespace korvane::control
