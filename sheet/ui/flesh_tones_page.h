// The Flesh Tones tab (CPropAdjust).
#pragma once

#include <span>

#include "sheet/flesh_tones.h"
#include "sheet/ui/page_template.h"
#include "sheet/ui/sheet_services.h"

namespace korvane::sheet::ui {

inline constexpr const char* kFleshTonesCaption = "Flesh Tones";
inline constexpr int kFleshTonesWidthDu = 205;
inline constexpr int kFleshTonesHeightDu = 201;
std::span<const PageControl> fleshTonesTemplate();

// The "Flesh Tones" tab (CPropAdjust): the page's logic behind the widgets of template 106.
class CPropAdjust final : public LogicPageWidget<FleshTonesPage> {
    Q_OBJECT

  public:
    explicit CPropAdjust(SheetServices& services, QWidget* parent = nullptr);

  protected:
    void initialise() override;
    void refresh() override;

  private:
    void connectControls();
};

}  // namespace korvane::sheet::ui
