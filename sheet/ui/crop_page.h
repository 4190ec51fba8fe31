// The Crop tab (CPropPageCrop).
#pragma once

#include <span>

#include "sheet/crop_settings.h"
#include "sheet/ui/page_template.h"
#include "sheet/ui/sheet_services.h"

namespace korvane::sheet::ui {

inline constexpr const char* kCropCaption = "Crop";
inline constexpr int kCropWidthDu = 190;
inline constexpr int kCropHeightDu = 201;
std::span<const PageControl> cropTemplate();

// The "Crop" tab (CPropPageCrop): the page's logic behind the widgets of template 189.
class CPropPageCrop final : public SheetPageWidget {
    Q_OBJECT

  public:
    explicit CPropPageCrop(SheetServices& services, QWidget* parent = nullptr);

    sheet::CropPage& logic() { return page_; }
    // The page's command handlers by id (its buttons, and 1125 and 1126); false for an id it has
    // none for.
    bool OnCommand(int id);

  protected:
    void initialise() override;
    void refresh() override;

  private:
    void connectControls();

    sheet::CropPage page_;
};

}  // namespace korvane::sheet::ui
