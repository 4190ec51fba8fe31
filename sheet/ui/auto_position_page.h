// The Auto Position tab (CAutoPosition).
#pragma once

#include <span>

#include "sheet/auto_position_settings.h"
#include "sheet/ui/page_template.h"
#include "sheet/ui/sheet_services.h"

namespace korvane::sheet::ui {

inline constexpr const char* kAutoPositionCaption = "Auto Position";
inline constexpr int kAutoPositionWidthDu = 210;
inline constexpr int kAutoPositionHeightDu = 145;
std::span<const PageControl> autoPositionTemplate();

// The "Auto Position" tab (CAutoPosition): the instructions, the target point's offsets (shown
// again at once when "Set Offset" and a click in the picture change them) and the reverse check
// boxes.
class CAutoPosition final : public SheetPageWidget {
    Q_OBJECT

  public:
    explicit CAutoPosition(SheetServices& services, QWidget* parent = nullptr);

    sheet::AutoPositionPage& logic() { return page_; }

  protected:
    void initialise() override;
    void refresh() override;

  private:
    sheet::AutoPositionPage page_;
};

}  // namespace korvane::sheet::ui
