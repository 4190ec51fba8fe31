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
#ifndef KORVANE_FACE_MODULE_BUILT
#define KORVANE_FACE_MODULE_BUILT ""
#endif

namespace korvane::control {

std::string faceModuleFile(const std::string& program, const std::string& installed,
                           const std::string& built) {
    const std::filesystem::path folder = std::filesystem::path(program).parent_path();
    const std::string beside = (folder / installed).lexically_normal().string();
    if (::access(beside.c_str(), R_OK) == 0 || built.empty() ||
        ::access(built.c_str(), R_OK) != 0) {
        return beside;
    }
    return built;
}

std::string faceModuleFile() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return faceModuleFile(error ? std::string("/usr/bin/korvane") : program.string(),
                          KORVANE_FACE_MODULE_INSTALLED, KORVANE_FACE_MODULE_BUILT);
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
