// The face finder: loads the face module and the cascades on first use, then searches with them.
#include "control/face_finder.h"

#include "control/face_finder_module.h"

#ifndef KORVANE_CASCADE_DIR
// Used only when the build does not define the folder itself; the face cascade then defaults to
// /usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml.
#define KORVANE_CASCADE_DIR "/usr/share/opencv4/haarcascades"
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

// The module's entry table and the search state it made with the cascades.
struct FaceFinder::Impl {
    const FaceFinderEntries* entries = nullptr;
    void* state = nullptr;
    bool loaded = false;
    std::string missing;

    ~Impl() {
        // A state exists only after entries was set, so the table can be used here without its own
        // null check.
        if (state != nullptr) {
            entries->close(state);
        }
    }
};

FaceFinder::FaceFinder(const std::string& faceCascadeFile, const std::string& eyeCascadeFile,
                       FaceModule& module)
    : module_(module), faceFile_(faceCascadeFile), eyeFile_(eyeCascadeFile) {}

// Defined here because destroying impl_ needs the complete Impl, which the header only declares.
FaceFinder::~FaceFinder() = default;

bool FaceFinder::useCascadeFiles(const std::string& faceCascadeFile,
                                 const std::string& eyeCascadeFile) {
    // A failed load also sets impl_, so the file names are fixed from the first attempt on,
    // whether or not it succeeded.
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
    // Stored before anything is loaded, so a failure is kept as well: later calls return this same
    // Impl with loaded false and do not try again.
    impl_ = std::make_unique<Impl>();
    Impl& made = *impl_;
    const auto* entries =
        static_cast<const FaceFinderEntries*>(module_.entries(kFaceFinderEntries));
    // The version is compared before any function of the table is called, as another version may
    // lay its entries out differently.
    if (entries == nullptr || entries->version != kFaceFinderEntriesVersion) {
        made.missing = module_.file();
        return made;
    }
    made.entries = entries;
    int failed = 0;
    made.state = entries->open(faceFile_.c_str(), eyeFile_.c_str(), &failed);
    if (made.state == nullptr) {
        // Only the code 2 names the eye cascade; any other value, including an untouched 0, names
        // the face cascade.
        made.missing = failed == 2 ? eyeFile_ : faceFile_;
        return made;
    }
    // Set last, so loaded implies that both entries and state are usable, which find() relies on.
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
    // impl() runs first, so even an unusable frame triggers loading, and impl_ is non-null below.
    // Width is known to be positive before the cast to size_t; a 640-pixel row needs at least 1920
    // bytes.
    if (!impl().loaded || bits == nullptr || width <= 0 || height <= 0 ||
        rowBytes < static_cast<std::size_t>(width) * 3) {
        return std::nullopt;
    }
    FoundFace found;
    if (impl_->entries->find(impl_->state, bits, width, height, rowBytes, static_cast<int>(turn),
                             &found) == 0) {
        return std::nullopt;
    }
    return found;
}

}  // namespace korvane::control
