// Qt for tests on the offscreen platform: no display is needed, and Qt's own raster engine
// paints every pixel, the same on every machine.
#pragma once

#include <gtest/gtest.h>

#include <memory>

namespace korvane::testsupport {

// Selects the offscreen platform for the Qt application made next.
void selectOffscreenPlatform();

// One Qt application object of type App (QGuiApplication or QApplication) on the offscreen
// platform for the whole test program: made before the first test, gone after the last.
// Registered once per program:
//   [[maybe_unused]] auto* const kQt =
//       ::testing::AddGlobalTestEnvironment(new OffscreenQt<QApplication>("my_tests"));
template <typename App>
class OffscreenQt : public ::testing::Environment {
  public:
    explicit OffscreenQt(const char* programName) : name_(programName) {}

    void SetUp() override {
        selectOffscreenPlatform();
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

}  // namespace korvane::testsupport
