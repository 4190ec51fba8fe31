// The Crop page without widgets: crop presets, custom sizes, video rotation.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "settings/settings_store.h"
#include "sheet/station_window.h"

namespace korvane::sheet {

// The crop buttons, numbered as m_CropSelect.
enum CropChoice : int {
    kNoCropping = 0,
    kCrop4x5 = 1,
    kCrop3x4 = 2,
    kCrop2x3 = 3,
    kCrop1x1 = 4,
    kCropCustom = 5,
};

// The rotation buttons, in their order: upright, turned clockwise ("90"), turned
// counter-clockwise ("270").
enum RotationChoice : int {
    kRotate0 = 0,
    kRotate90 = 1,
    kRotate270 = 2,
};

// The orientation a rotation button chooses, and the button of an orientation (-1, none checked,
// for an unknown one).
settings::Orientation orientationOf(RotationChoice choice);
int rotationChoiceOf(settings::Orientation orientation);

struct CropSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const CropSize&) const = default;
};

// The size a preset button chooses ("No Cropping" depends on the orientation).
CropSize presetCropSize(int choice, settings::Orientation orientation);

// A crop size kept inside the frame of the orientation: each side at least the smallest crop side
// and at most the frame's.
CropSize boundCropSize(CropSize size, settings::Orientation orientation);

// The integer at the start of `text`, as the C library reads it (leading blanks, a sign, digits);
// 0 when there is none. Saturates instead of overflowing.
std::int32_t leadingInteger(std::string_view text);

// The main window's SetVideoRotation: a turned orientation turns the picture and gives the
// display window 480 × 600; any other sets the picture upright and sizes the display window to
// the crop.
void SetVideoRotation(settings::SettingsRecord& record, sheet::StationWindow& window,
                      settings::Orientation orientation);

// The "Crop" page without its widgets (CPropPageCrop): the page members, what its controls show,
// and its handlers. Every handler acts at once on the main window's members and window.
class CropPage {
  public:
    // What the page's controls hold: the edits' texts, the checked buttons (-1 none), and which
    // edits are read-only and which preset buttons are enabled.
    struct Controls {
        std::string widthText;
        std::string heightText;
        std::string cameraTypeText;
        int cropChoice = -1;
        int rotationChoice = -1;
        bool widthReadOnly = false;
        bool heightReadOnly = false;
        // "4/5", "3/4", "2/3", "1/1", by crop choice 1 to 4.
        std::array<bool, 4> presetEnabled{true, true, true, true};
        bool presetIsEnabled(int choice) const { return presetEnabled[choice - kCrop4x5]; }
    };

    CropPage(settings::SettingsRecord& record, int cameraType, sheet::StationWindow& window,
             platform::Clock& clock)
        : s_(record), cameraType_(cameraType), window_(window), clock_(clock) {}

    void OnInitDialog();
    // A crop button, its number 0 to 5 (the button is already checked).
    void OnCropButton(int choice);
    // "Resize".
    void OnResize();
    // A rotation button, 0, 1 (90) or 2 (270) (the button is already checked).
    void OnRotation(int choice);
    // Commands 1125 and 1126, which no control of the page carries.
    void OnLiveCaptureFastest();
    void OnLiveCaptureBest();

    // The page members.
    std::string m_WidthText;
    std::string m_HeightText;
    int m_CropChoice = -1;
    std::string m_CameraTypeText;
    int m_RotationChoice = -1;

    Controls& controls() { return controls_; }
    const Controls& controls() const { return controls_; }

  private:
    void takeShownValues();
    void showAllValues();
    void applyLayout();
    void enablePresets(std::initializer_list<int> choices, bool enabled);

    settings::SettingsRecord& s_;
    int cameraType_;
    sheet::StationWindow& window_;
    platform::Clock& clock_;
    Controls controls_;
};

}  // namespace korvane::sheet
