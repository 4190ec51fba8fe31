// The face and eye cascades, read once in the face module and shared by the face finder and the
// portrait checks.
#pragma once

#include <opencv2/objdetect.hpp>

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace korvane::control {

// A face cascade and an eye cascade. Each holds, besides the trained stages, working buffers as
// large as the pictures it searches; the users share them, which is safe because the station
// runs every search on one thread, one at a time, and each search sets them up anew.
struct Cascades {
    cv::CascadeClassifier face;
    cv::CascadeClassifier eye;
};

// The cascades read from the two files, read now or shared with whoever already holds them; they
// go when their last holder lets go. nullptr with *failedFile 1 (the face cascade) or 2 (the eye
// cascade) naming the file that could not be read, which is read again by the next call.
inline std::shared_ptr<Cascades> sharedCascades(const char* faceFile, const char* eyeFile,
                                                int* failedFile) {
    static std::map<std::pair<std::string, std::string>, std::weak_ptr<Cascades>> read;
    const auto key = std::make_pair(std::string(faceFile), std::string(eyeFile));
    if (auto held = read[key].lock()) {
        *failedFile = 0;
        return held;
    }
    const auto load = [](cv::CascadeClassifier& cascade, const char* file) {
        try {
            return cascade.load(file);
        } catch (const cv::Exception&) {
            return false;
        }
    };
    auto cascades = std::make_shared<Cascades>();
    if (!load(cascades->face, faceFile)) {
        *failedFile = 1;
        return nullptr;
    }
    if (!load(cascades->eye, eyeFile)) {
        *failedFile = 2;
        return nullptr;
    }
    *failedFile = 0;
    read[key] = cascades;
    return cascades;
}

}  // namespace korvane::control
