// A recording timer and window maker for the preview-loop tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "preview/preview_loop.h"

namespace korvane::preview {

// Timer 1 that only records what it was told; a test runs the ticks itself.
class FakeTimer final : public PreviewTimer {
  public:
    void start(unsigned periodMs) override {
        running = true;
        period = periodMs;
        events.push_back("start " + std::to_string(periodMs));
    }
    void stop() override {
        running = false;
        events.push_back("stop");
    }

    bool running = false;
    unsigned period = 0;
    std::vector<std::string> events;
};

class FakeWindow final : public DisplayWindow {
  public:
    void invalidate() override { ++invalidations; }
    int invalidations = 0;
};

// Makes recording windows (or none, when told to fail).
class FakeWindowMaker final : public DisplayWindowMaker {
  public:
    DisplayWindow* createDisplayWindow(const DisplayWindowRequest& request) override {
        sizes.push_back(request.size);
        pictures.push_back(&request.picture);
        sources.push_back(&request.source);
        if (fail) {
            return nullptr;
        }
        windows.push_back(std::make_unique<FakeWindow>());
        return windows.back().get();
    }

    FakeWindow* last() const { return windows.empty() ? nullptr : windows.back().get(); }

    bool fail = false;
    std::vector<geometry::Size> sizes;
    std::vector<const DisplayPicture*> pictures;
    std::vector<const DisplaySource*> sources;
    std::vector<std::unique_ptr<FakeWindow>> windows;
};

}  // namespace korvane::preview
