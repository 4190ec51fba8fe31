#pragma once

#include <span>

#include "settings/flesh_tones.h"
#include "settings/ui/page_template.h"
#include "settings/ui/sheet_services.h"

namespace korvane::settings::ui {

// Controls of the "Flesh Tones" page (template 106).
enum FleshTonesId : int {
    kIdLiveRedEdit = 1123,
    kIdLiveRedSpin = 1111,
    kIdLiveBlueEdit = 1114,
    kIdLiveBlueSpin = 1113,
    kIdLiveColorEdit = 1116,
    kIdLiveColorSpin = 1115,
    kIdAutoWhite = 1208,
    kIdAccurate = 1205,
    kIdManual = 1209,
    kIdFlashRedEdit = 1118,
    kIdFlashRedSpin = 1117,
    kIdFlashBlueEdit = 1120,
    kIdFlashBlueSpin = 1119,
    kIdFlashColorEdit = 1122,
    kIdFlashColorSpin = 1121,
    kIdFlashDefault = 1196,
    kIdFlashFluorescent = 1197,
    kIdSpeedSlow = 1093,
    kIdSpeedMed = 1094,
    kIdSpeedFast = 1095,
    kIdFleshPageDefaults = 1084,
};

inline constexpr const char* kFleshTonesCaption = "Flesh Tones";
inline constexpr int kFleshTonesWidthDu = 205;
inline constexpr int kFleshTonesHeightDu = 201;
std::span<const PageControl> fleshTonesTemplate();

// The "Flesh Tones" tab (CPropAdjust): the page's logic behind the widgets of template 106.
class CPropAdjust final : public SheetPageWidget {
    Q_OBJECT

  public:
    explicit CPropAdjust(SheetServices& services, QWidget* parent = nullptr);

    FleshTonesPage& logic() { return page_; }

  protected:
    void initialise() override;
    void refresh() override;

  private:
    void connectControls();
    // Runs a handler of the page, then shows the result.
    template <class F>
    void act(F&& handler) {
        handler();
        refresh();
    }

    FleshTonesPage page_;
};

}  // namespace korvane::settings::ui
