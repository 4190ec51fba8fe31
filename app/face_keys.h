// The framing guide's key (G) and the face-centring key (F), their host ids, and what they draw
// over the live picture.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control/camera_module.h"
#include "control/command_channel.h"
#include "control/face_centring.h"
#include "control/face_finder.h"
#include "control/station_state.h"
#include "platform/clock.h"
#include "platform/notice.h"
#include "preview/display_picture.h"
#include "preview/display_window.h"
#include "preview/framing_guide.h"
#include "preview/preview_loop.h"
#include "quality/portrait_quality.h"
#include "settings/settings_store.h"

namespace korvane::app {

// G shows or hides the framing guide over the live picture (remembered in m_FramingGuide); F
// finds the face in the live picture and centres it with the head, or says "No face found" in
// the preview's corner. Both act only on the live picture: while the preview is stopped (a
// still under review, the station hidden) F does nothing. The face finder reads its cascades at
// the first F, not at start-up; when one cannot be read, that F tells the operator which file
// is missing (a message box, once), and every later F says in the corner that face finding is
// not available.
class FaceKeys final : public preview::DisplayOverlay {
  public:
    struct Parts {
        control::CommandChannel& channel;
        control::CameraModule& module;
        platform::Notice& notice;
        platform::Clock& clock;
        settings::SettingsRecord& settings;
        const control::StationState& state;
        preview::DisplayPicture& picture;       // the live picture frames are read into
        const preview::DisplaySource& preview;  // whether the live picture runs
        std::function<void()> repaint;          // the display window painted again
    };

    explicit FaceKeys(const Parts& parts);

    void OnFramingGuide();
    void OnCentreFace();

    // The guide when it is on, with the portrait check's indicator, and the corner notice while
    // it is shown.
    void paintOverlay(QPainter& painter) override;

    // How often the live indicator checks the picture shown: a modest rate, so that the preview
    // keeps its own.
    static constexpr platform::Clock::Duration kLiveCheckEvery = std::chrono::seconds(1);
    // The live indicator's last check (nothing before the first).
    const std::optional<quality::Assessment>& liveQuality() const { return live_; }

    // What the last F did (for tests and tools).
    const control::CentringReport& lastCentring() const { return last_; }

    // Other cascade files for the face finder, until the first F reads them (for tests and
    // tools). Returns whether they were taken.
    bool useCascadeFiles(const std::string& faceCascadeFile, const std::string& eyeCascadeFile) {
        return finder_.useCascadeFiles(faceCascadeFile, eyeCascadeFile);
    }

    static constexpr const char* kFaceFindingUnavailableText = "Face finding is not available";
    static constexpr const char* kNoticeCaption = "Korvane";
    // The message of the first F without cascades, naming the file.
    static std::string cascadeMissingText(const std::string& file);

  private:
    // Live frames read into the display's live picture, as the preview reads them, each then
    // made into the 24-bit frame the finder reads.
    class DisplayFrames final : public control::FrameSource {
      public:
        DisplayFrames(preview::DisplayPicture& picture, const settings::SettingsRecord& settings)
            : picture_(picture), settings_(settings) {}
        const std::uint8_t* nextFrame() override;

      private:
        preview::DisplayPicture& picture_;
        const settings::SettingsRecord& settings_;
    };

    platform::Notice& notice_;
    platform::Clock& clock_;
    settings::SettingsRecord& settings_;
    const control::StationState& state_;
    const preview::DisplaySource& preview_;
    std::function<void()> repaint_;
    control::FaceFinder finder_;
    DisplayFrames frames_;
    control::FaceCentring centring_;
    preview::CornerNotice corner_;
    control::CentringReport last_;
    // The live indicator: the shown picture's check, and when it was made.
    void checkLive();
    preview::DisplayPicture& picture_;
    quality::PortraitChecker checker_;
    std::vector<std::uint8_t> shown_;  // the picture as shown, top row first
    std::optional<quality::Assessment> live_;
    platform::Clock::Duration checkedAt_{};
    bool checkedOnce_ = false;
    bool unavailableTold_ = false;
};

}  // namespace korvane::app
