// A camera link for tests: passes every call on to another link (the process-wide one unless
// told) and notes it; frame reads and opens can be made to fail without reaching that link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "camera/camera_link.h"
#include "camera/camera_properties.h"

namespace korvane::testing {

class RecordingLink final : public camera::CameraLink {
  public:
    explicit RecordingLink(camera::CameraLink& inner = camera::processLink()) : inner_(inner) {}

    int open() override {
        calls.push_back("open");
        return opensFail ? camera::kFailed : inner_.open();
    }
    int close() override {
        calls.push_back("close");
        return inner_.close();
    }
    int getProperty(unsigned id, void* buffer, unsigned size, unsigned* outLen) override {
        calls.push_back("get " + std::to_string(id));
        return inner_.getProperty(id, buffer, size, outLen);
    }
    int setProperty(unsigned id, std::int32_t value, unsigned size) override {
        calls.push_back("set " + std::to_string(id) + " " + std::to_string(value));
        return inner_.setProperty(id, value, size);
    }
    int readFrame(void* buffer, unsigned size, int* outLen) override {
        calls.push_back("frame");
        return readsFail ? camera::kFailed : inner_.readFrame(buffer, size, outLen);
    }
    // A frame read as the device sees it, whichever form the station takes it in.
    int readPicture(camera::PictureFrame& frame, int* outLen) override {
        calls.push_back("frame");
        return readsFail ? camera::kFailed : inner_.readPicture(frame, outLen);
    }
    bool deviceLost() override { return inner_.deviceLost(); }

    // How many calls began with `what`.
    int count(const std::string& what) const {
        int n = 0;
        for (const std::string& c : calls) {
            n += c.rfind(what, 0) == 0 ? 1 : 0;
        }
        return n;
    }

    bool readsFail = false;
    bool opensFail = false;
    std::vector<std::string> calls;

  private:
    camera::CameraLink& inner_;
};

}  // namespace korvane::testing
