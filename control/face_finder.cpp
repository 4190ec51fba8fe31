// The face finder: loads its OpenCV module and the cascades on first use, then searches with them.
#include "control/face_finder.h"

#include <dlfcn.h>
#include <unistd.h>

#include "control/face_finder_module.h"

#ifndef KORVANE_CASCADE_DIR
#define KORVANE_CASCADE_DIR "/usr/share/opencv4/haarcascades"
#endif
#ifndef KORVANE_FACE_MODULE_INSTALLED
#define KORVANE_FACE_MODULE_INSTALLED "/usr/lib/korvane/libkorvane_face_opencv.so"
#endif
#ifndef KORVANE_FACE_MODULE_BUILT
#define KORVANE_FACE_MODULE_BUILT ""
#endif

namespace korvane::control {

std::string cascadeDirectory() {
    return KORVANE_CASCADE_DIR;
}

std::string defaultFaceCascadeFile() {
    return cascadeDirectory() + "/haarcascade_frontalface_alt2.xml";
}

std::string defaultEyeCascadeFile() {
    return cascadeDirectory() + "/haarcascade_eye.xml";
}

std::string faceModuleFile() {
    // Where the module is installed, else where this build made it.
    const std::string installed = KORVANE_FACE_MODULE_INSTALLED;
    const std::string built = KORVANE_FACE_MODULE_BUILT;
    if (::access(installed.c_str(), R_OK) == 0 || built.empty()) {
        return installed;
    }
    return ::access(built.c_str(), R_OK) == 0 ? built : installed;
}

// The module (held open for the rest of the process: OpenCV keeps threads and caches of its own)
// and the cascades read with it.
struct FaceFinder::Impl {
    void* state = nullptr;
    FaceModuleFind find = nullptr;
    FaceModuleClose close = nullptr;
    bool loaded = false;
    std::string missing;

    ~Impl() {
        if (state != nullptr && close != nullptr) {
            close(state);
        }
    }
};

FaceFinder::FaceFinder(const std::string& faceCascadeFile, const std::string& eyeCascadeFile)
    : faceFile_(faceCascadeFile), eyeFile_(eyeCascadeFile) {}

FaceFinder::~FaceFinder() = default;

bool FaceFinder::useCascadeFiles(const std::string& faceCascadeFile,
                                 const std::string& eyeCascadeFile) {
    if (impl_ != nullptr) {
        return false;
    }
    faceFile_ = faceCascadeFile;
    eyeFile_ = eyeCascadeFile;
    return true;
}

FaceFinder::Impl& FaceFinder::impl() const {
    if (impl_ != nullptr) {
        return *impl_;
    }
    impl_ = std::make_unique<Impl>();
    Impl& made = *impl_;
    const std::string module = faceModuleFile();
    void* library = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto open = library != nullptr
                          ? reinterpret_cast<FaceModuleOpen>(::dlsym(library, kFaceModuleOpen))
                          : nullptr;
    made.find = library != nullptr
                    ? reinterpret_cast<FaceModuleFind>(::dlsym(library, kFaceModuleFind))
                    : nullptr;
    made.close = library != nullptr
                     ? reinterpret_cast<FaceModuleClose>(::dlsym(library, kFaceModuleClose))
                     : nullptr;
    if (open == nullptr || made.find == nullptr || made.close == nullptr) {
        made.missing = module;
        return made;
    }
    int failed = 0;
    made.state = open(faceFile_.c_str(), eyeFile_.c_str(), &failed);
    if (made.state == nullptr) {
        made.missing = failed == 2 ? eyeFile_ : faceFile_;
        return made;
    }
    made.loaded = true;
    return made;
}

bool FaceFinder::loaded() const {
    return impl().loaded;
}

const std::string& FaceFinder::missingFile() const {
    return impl().missing;
}

std::optional<FoundFace> FaceFinder::find(const std::uint8_t* bits, int width, int height,
                                          std::size_t rowBytes, FrameTurn turn) {
    if (!impl().loaded || bits == nullptr || width <= 0 || height <= 0 ||
        rowBytes < static_cast<std::size_t>(width) * 3) {
        return std::nullopt;
    }
    FoundFace found;
    if (impl_->find(impl_->state, bits, width, height, rowBytes, static_cast<int>(turn), &found) ==
        0) {
        return std::nullopt;
    }
    return found;
}

}  // namespace korvane::control
