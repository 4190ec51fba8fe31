#pragma once

#include <span>

#include "capture/crop_settings.h"
#include "settings/ui/page_template.h"
#include "settings/ui/sheet_services.h"

namespace korvane::settings::ui {

// Controls of the "Crop" page (template 189).
enum CropId : int {
    kIdNoCropping = 1103,
    kId4x5 = 1104,
    kId3x4 = 1105,
    kId2x3 = 1106,
    kId1x1 = 1216,
    kIdCustom = 1107,
    kIdCropWidth = 1109,
    kIdCropHeight = 1108,
    kIdResize = 1110,
    kIdRotate0 = 1193,
    kIdRotate90 = 1194,
    kIdRotate270 = 1195,
    kIdCameraType = 1131,
    // Commands the page answers although none of its controls carries them.
    kIdLiveCaptureFastest = 1125,
    kIdLiveCaptureBest = 1126,
};

inline constexpr const char* kCropCaption = "Crop";
inline constexpr int kCropWidthDu = 190;
inline constexpr int kCropHeightDu = 201;
std::span<const PageControl> cropTemplate();

// The "Crop" tab (CPropPageCrop): the page's logic behind the widgets of template 189.
class CPropPageCrop final : public SheetPageWidget {
    Q_OBJECT

  public:
    explicit CPropPageCrop(SheetServices& services, QWidget* parent = nullptr);

    capture::CropPage& logic() { return page_; }
    // The page's command handlers by id (its buttons, and 1125 and 1126); false for an id it has
    // none for.
    bool OnCommand(int id);

  protected:
    void initialise() override;
    void refresh() override;

  private:
    void connectControls();

    capture::CropPage page_;
};

}  // namespace korvane::settings::ui
