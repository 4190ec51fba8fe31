// "&Adjust" without widgets: the password gate, the pages by camera type, the sheet's placement.
#include "sheet/sheet_opener.h"

#include "control/camera_type.h"

namespace korvane::sheet {

namespace {
// The gap the sheet keeps from the screen's left edge when the main window had to move.
constexpr int kEdgeGap = 2;
}  // namespace

std::vector<SheetPage> sheetPages(int cameraType) {
    std::vector<SheetPage> pages{SheetPage::FleshTones, SheetPage::Advanced, SheetPage::CaptureType,
                                 SheetPage::Crop};
    if (cameraType >= control::kTypePtzRev2) {
        pages.push_back(SheetPage::AutoPosition);
    }
    return pages;
}

SheetPlacement placeSheet(int sheetWidth, ScreenPoint mainTopLeft) {
    SheetPlacement placement;
    int x = mainTopLeft.x - sheetWidth;
    if (x < 0) {
        placement.mainWindow = ScreenPoint{sheetWidth + kEdgeGap, mainTopLeft.y};
        x = kEdgeGap;
    }
    placement.sheet = {x, mainTopLeft.y};
    return placement;
}

void SheetOpener::OnAdjust() {
    if (s_.m_PassWordUnreadable) {
        // Fail closed: a password that cannot be read locks the sheet as one that was typed
        // wrong would, and the operator is told why.
        m_PasswordOk = 0;
        if (!asking_) {
            asking_ = true;
            prompt_.tellPasswordUnreadable();
            asking_ = false;
        }
        return;
    }
    if (settings::isPasswordRequired(s_.m_PassWord)) {
        // The dialog is modal, but the station keeps running under it: a second request (a host's
        // command) while it is up is not another dialog.
        if (asking_) {
            return;
        }
        m_PasswordOk = 0;
        const std::string password = s_.m_PassWord;
        asking_ = true;
        const std::optional<std::string> typed = prompt_.ask();
        asking_ = false;
        if (typed && settings::passwordMatches(password, *typed)) {
            m_PasswordOk = 1;
        }
        if (m_PasswordOk != 1) {
            return;
        }
    }
    if (!windows_.sheetOpen()) {
        const int width = windows_.createSheet(sheetPages(state_.m_CameraType));
        const SheetPlacement placement = placeSheet(width, windows_.mainWindowTopLeft());
        if (placement.mainWindow) {
            windows_.moveMainWindow(*placement.mainWindow);
        }
        windows_.placeSheetTopmost(placement.sheet);
    }
    windows_.bringSheetToTop();
}

}  // namespace korvane::sheet
