// The Advanced tab (CPropAdvanced).
#pragma once

#include <span>

#include "sheet/advanced.h"
#include "sheet/ui/page_template.h"
#include "sheet/ui/sheet_services.h"

namespace korvane::sheet::ui {

inline constexpr const char* kAdvancedCaption = "Advanced";
inline constexpr int kAdvancedWidthDu = 186;
inline constexpr int kAdvancedHeightDu = 222;
std::span<const PageControl> advancedTemplate();

// The "Advanced" tab (CPropAdvanced): the page's logic behind the widgets of template 187.
class CPropAdvanced final : public LogicPageWidget<AdvancedPage> {
    Q_OBJECT

  public:
    explicit CPropAdvanced(SheetServices& services, QWidget* parent = nullptr);

  protected:
    void initialise() override;
    void refresh() override;

  private:
    void connectControls();

    std::function<QIcon(bool zoomIn)> zoomPicture_;
};

}  // namespace korvane::sheet::ui
