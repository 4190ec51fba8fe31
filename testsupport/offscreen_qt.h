// Qt for tests on the offscreen platform: no display is needed, and Qt's own raster engine
// paints every pixel, the same on every machine.
#pragma once

#include <gtest/gtest.h>

#include <memory>

namespace korvane::testsupport {

// Selects the offscreen platform for the Qt application made next.
void selectOffscreenPlatform();

// One Qt application object of type App (QGuiApplication or QApplication) for the whole test
// program, on the platform the environment names (QT_QPA_PLATFORM), for tests that need a real
// display server: made before the first test, gone after the last.
template <typename App>
class PlatformQt : public ::testing::Environment {
  public:
    explicit PlatformQt(const char* programName) : name_(programName) {}

    void SetUp() override {
        argv_[0] = const_cast<char*>(name_);
        app_ = std::make_unique<App>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

  private:
    const char* name_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<App> app_;
};

// The same on the offscreen platform. Registered once per program:
//   [[maybe_unused]] auto* const kQt =
//       ::testing::AddGlobalTestEnvironment(new OffscreenQt<QApplication>("my_tests"));
template <typename App>
class OffscreenQt : public PlatformQt<App> {
  public:
    using PlatformQt<App>::PlatformQt;

    void SetUp() override {
        selectOffscreenPlatform();
        PlatformQt<App>::SetUp();
    }
};

}  // namespace korvane::testsupport
