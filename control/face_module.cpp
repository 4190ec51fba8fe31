// Finding and loading the face module once per process.
#include "control/face_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <utility>

#ifndef KORVANE_FACE_MODULE_INSTALLED
#define KORVANE_FACE_MODULE_INSTALLED "/usr/lib/korvane/libkorvane_face_opencv.so"
#endif
#ifndef KORVANE_FACE_MODULE_BUILT
#define KORVANE_FACE_MODULE_BUILT ""
#endif

namespace korvane::control {

std::string faceModuleFile() {
    // Where the module is installed, else where this build made it.
    const std::string installed = KORVANE_FACE_MODULE_INSTALLED;
    const std::string built = KORVANE_FACE_MODULE_BUILT;
    if (::access(installed.c_str(), R_OK) == 0 || built.empty()) {
        return installed;
    }
    return ::access(built.c_str(), R_OK) == 0 ? built : installed;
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
