// Fuzz target for the whole way from a settings file to the camera: arbitrary file text is loaded
// by LoadSettings into the record, then the station's first camera requests run on it (the
// module's start-up programming, the type query, the flash colour program, the flash iris steps,
// an auto positioning move) against a recording camera. Every command code that reaches the
// camera must be one the module knows, and the flash iris level a capture would send must be one
// of its 33 codes: a loaded value may never turn into another command.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "control/auto_position.h"
#include "control/camera_module.h"
#include "control/command_channel.h"
#include "control/command_codes.h"
#include "control/control_view.h"
#include "control/dialog_data.h"
#include "control/exposure_control.h"
#include "control/station_state.h"
#include "platform/clock.h"
#include "platform/notice.h"
#include "platform/registry_file.h"
#include "settings/settings_store.h"

namespace {

using namespace korvane;
namespace cmd = control::cmd;

// The camera: property writes are kept, reads give what was last written, except the answers a
// ready and working module gives (ready, autofocus on, type 5).
class RecordingCamera final : public control::PropertyPort {
  public:
    int get(unsigned id, std::int32_t& value) override {
        value = 0;
        if (id == camera::kPropParamB && lastCommand_ == cmd::kReadyQuery) {
            value = cmd::kReadyAnswer;
        } else if (id == camera::kPropParamA && lastCommand_ == cmd::kAutoFocusQuery) {
            value = cmd::kAutoFocusOnAnswer;
        } else if (id == camera::kPropParamA && lastCommand_ == cmd::kTypeQuery) {
            value = 5;
        }
        return 0;
    }
    int set(unsigned id, std::int32_t value) override {
        if (id == camera::kPropCommand) {
            lastCommand_ = value;
            if (!isKnownCommand(value)) {
                std::fprintf(stderr, "command code %d reached the camera\n", value);
                std::abort();
            }
        }
        return 0;
    }

    static bool isKnownCommand(std::int32_t code) {
        static const std::set<std::int32_t> known{
            cmd::kZoomInMed,     cmd::kZoomOutMed,      cmd::kZoomStop,      cmd::kZoomInSlow,
            cmd::kZoomOutSlow,   cmd::kZoomInFast,      cmd::kZoomOutFast,   cmd::kIrisDarker,
            cmd::kIrisBrighter,  cmd::kIrisBrighterOld, cmd::kIrisMode,      cmd::kAutoWhiteOn,
            cmd::kCommand8,      cmd::kAutoFocusOn,     cmd::kAutoFocusOff,  cmd::kHoldWhiteBalance,
            cmd::kPanTiltStop,   cmd::kReadyQuery,      cmd::kFlashOn,       cmd::kFlashOff,
            cmd::kSetRedGain,    cmd::kSetBlueGain,     cmd::kReadRedGain,   cmd::kReadBlueGain,
            cmd::kSetColorLevel, cmd::kSetBrightness,   cmd::kSetContrast,   cmd::kSetSharpness,
            cmd::kTypeQuery,     cmd::kReadZoom,        cmd::kReadPanTilt,   cmd::kGoToZoom,
            cmd::kMovePanTilt,   cmd::kGoToPanTilt,     cmd::kAutoFocusQuery};
        return known.contains(code) || isFlashIrisCommand(code);
    }
    static bool isFlashIrisCommand(std::int32_t code) {
        return code >= cmd::kFlashIrisBase && code <= cmd::kFlashIrisBase + cmd::kFlashIrisMaxLevel;
    }

  private:
    std::int32_t lastCommand_ = 0;
};

class NoDialog final : public control::DialogData {
  public:
    void takeFromControls() override {}
    void showInControls() override {}
    void setChecked(int, bool) override {}
};

class NoView final : public control::ControlView {
  public:
    void focusControl(int) override {}
    void setControlText(int, const std::string&) override {}
    void setSliderPosition(int, int) override {}
};

const std::string& settingsPath() {
    static const std::string path = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "korvane-fuzz-load-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        return pattern + "/Korvane.reg";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = settingsPath();
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            std::abort();
        }
        if (size > 0 && std::fwrite(data, 1, size, file) != size) {
            std::abort();
        }
        std::fclose(file);
    }
    settings::SettingsRecord record;
    {
        platform::FileRegistryKey key(path);
        settings::LoadSettings(key, record, {1920, 1080},
                               settings::PlatformDefaults::forPicturesFolder("/home/op/Pictures"));
    }
    // The command a flash capture sends for the loaded level.
    if (!RecordingCamera::isFlashIrisCommand(cmd::kFlashIrisBase + record.m_FlashIrisLevel)) {
        std::fprintf(stderr, "flash iris level %d loaded\n", record.m_FlashIrisLevel);
        std::abort();
    }

    platform::VirtualClock clock;
    RecordingCamera camera;
    control::CommandChannel channel(camera, clock);
    platform::RecordingNotice notice;
    NoDialog dialog;
    NoView view;
    control::StationState state;
    control::CameraModule module(channel, notice, record, state, &dialog);
    module.Init_Camera();
    module.Detect_CameraType();
    control::ExposureControl exposure(channel, notice, record, state, module, dialog, view);
    exposure.Set_FlashColor();
    exposure.OnIris();
    exposure.OnDarker();
    control::AutoPositioning positioning(record, state, channel, module, notice, &dialog);
    positioning.OnLButtonDblClk({static_cast<int>(size % 640), static_cast<int>(size % 480)});
    if (!RecordingCamera::isFlashIrisCommand(cmd::kFlashIrisBase + record.m_FlashIrisLevel)) {
        std::abort();
    }
    return 0;
}
