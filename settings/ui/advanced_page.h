/*
 * Declares the Qt tab that joins the widget-free logic of the advanced settings to real controls.
 * The ids, caption and size constants describe the page, and the widget owns its logic object by
 * value. Handlers run through act(), which refreshes the page after each one.
 */
#pragma once

#include <span>

#include "settings/advanced.h"
#include "settings/ui/page_template.h"
#include "settings/ui/sheet_services.h"

namespace korvane::settings::ui {

// Controls of the "Advanced" page (template 187).
enum AdvancedId : int {
    kIdAfterCaptureEdit = 1202,
    kIdAfterCaptureSpin = 1204,
    kIdBeforeCaptureEdit = 1200,
    kIdBeforeCaptureSpin = 1203,
    // Ids are unique only within a page: 1193 is also kIdRotate0 on the Crop page.
    kIdLockZoom = 1193,
    kIdLockIris = 1129,
    kIdLockColor = 1205,
    kIdStorePreset1 = 1211,
    kIdStorePreset2 = 1212,
    kIdStorePreset3 = 1172,
    kIdFineZoomIn = 1004,
    kIdFineZoomOut = 1006,
    kIdLawEnforcement = 1214,
    kIdStandard = 1215,
    kIdFastest = 1095,
    kIdLiveMed = 1094,
    kIdBest = 1126,
    kIdAdvancedPageDefaults = 1084,
};

inline constexpr const char* kAdvancedCaption = "Advanced";
inline constexpr int kAdvancedWidthDu = 186;
inline constexpr int kAdvancedHeightDu = 222;
std::span<const PageControl> advancedTemplate();

// The "Advanced" tab (CPropAdvanced): the page's logic behind the widgets of template 187.
class CPropAdvanced final : public SheetPageWidget {
    Q_OBJECT

  public:
    explicit CPropAdvanced(SheetServices& services, QWidget* parent = nullptr);

    AdvancedPage& logic() { return page_; }

  protected:
    void initialise() override;
    void refresh() override;

  private:
    void connectControls();
    // The refresh must come second, or the widgets would show the state from before the handler.
    template <class F>
    void act(F&& handler) {
        handler();
        refresh();
    }

    AdvancedPage page_;
};

}  // namespace korvane::settings::ui
