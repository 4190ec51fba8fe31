// Finding and loading the face module once per process.
#include "control/face_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>

#ifndef KORVANE_FACE_MODULE_INSTALLED
#define KORVANE_FACE_MODULE_INSTALLED "../lib/korvane/libkorvane_face_opencv.so"
#endif
#ifndef KORVANE_FACE_MODULE_IN_BUILD_TREE
#define KORVANE_FACE_MODULE_IN_BUILD_TREE ""
#endif

namespace korvane::control {

namespace {

// How many folders above a program the top of its build tree may lie (tests sit two deep).
constexpr int kBuildTreeDepth = 4;

}  // namespace

std::string buildTreeOf(const std::string& program) {
    std::filesystem::path folder = std::filesystem::path(program).parent_path();
    for (int up = 0; up <= kBuildTreeDepth && !folder.empty(); ++up) {
        // The top of a CMake build tree holds its cache; an installed program's folders do not.
        if (::access((folder / "CMakeCache.txt").c_str(), R_OK) == 0) {
            return folder.string();
        }
        if (folder == folder.parent_path()) {
            break;
        }
        folder = folder.parent_path();
    }
    return {};
}

std::string faceModuleFile(const std::string& program, const std::string& installed,
                           const std::string& inBuildTree) {
    const std::filesystem::path folder = std::filesystem::path(program).parent_path();
    const std::string beside = (folder / installed).lexically_normal().string();
    if (::access(beside.c_str(), R_OK) == 0 || inBuildTree.empty()) {
        return beside;
    }
    const std::string tree = buildTreeOf(program);
    if (tree.empty()) {
        return beside;
    }
    const std::string built = (std::filesystem::path(tree) / inBuildTree).string();
    return ::access(built.c_str(), R_OK) == 0 ? built : beside;
}

std::string faceModuleFile() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return faceModuleFile(error ? std::string("/usr/bin/korvane") : program.string(),
                          KORVANE_FACE_MODULE_INSTALLED, KORVANE_FACE_MODULE_IN_BUILD_TREE);
}

FaceModule::FaceModule(std::string file) : file_(std::move(file)) {}

FaceModule& FaceModule::shared() {
    static FaceModule module(faceModuleFile());
    return module;
}

const void* FaceModule::entries(const char* name) {
    if (!tried_) {
        tried_ = true;
        library_ = ::dlopen(file_.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    return library_ != nullptr ? ::dlsym(library_, name) : nullptr;
}

}  // namespace korvane::control
