// "&Adjust" without widgets: the password gate, the pages by camera type, the sheet's placement.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "control/station_state.h"
#include "settings/settings_store.h"

namespace korvane::sheet {

// The pages of the settings sheet, in tab order.
enum class SheetPage { FleshTones, Advanced, CaptureType, Crop, AutoPosition };

// The pages a camera type is offered: the first four always, "Auto Position" from type 4 on.
std::vector<SheetPage> sheetPages(int cameraType);

struct ScreenPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// Where the sheet goes: left of the main window, level with its top. When the screen's left edge
// leaves no room, the main window moves right to make it and the sheet sits 2 pixels in.
struct SheetPlacement {
    ScreenPoint sheet;
    std::optional<ScreenPoint> mainWindow;  // the main window's new corner, when it moves
    bool operator==(const SheetPlacement&) const = default;
};
SheetPlacement placeSheet(int sheetWidth, ScreenPoint mainTopLeft);

// The password dialog (CPass), shown modally over the main window: the typed text when the
// operator pressed OK, nothing when the dialog was dismissed.
class PasswordPrompt {
  public:
    virtual ~PasswordPrompt() = default;
    virtual std::optional<std::string> ask() = 0;
    // Tells the operator (kPasswordUnreadableMessage, modally) that the stored password could not
    // be read, so the sheet stays locked.
    virtual void tellPasswordUnreadable() = 0;
};

// What "&Adjust" says when the stored password cannot be read.
inline constexpr const char* kPasswordUnreadableMessage =
    "The settings password could not be read, so the settings stay locked. An administrator can "
    "set the PassWord value in the settings file again.";

// The sheet's window and the main window, as the opening code works them.
class SheetWindows {
  public:
    virtual ~SheetWindows() = default;
    // Whether the sheet has a window (it is open).
    virtual bool sheetOpen() const = 0;
    // Creates the pages in this order and the sheet's window, modeless and without a parent, the
    // first page selected and initialised. Returns the window's outer width in screen pixels.
    virtual int createSheet(const std::vector<SheetPage>& pages) = 0;
    // The main window's outer top-left corner, and a move of it (position only).
    virtual ScreenPoint mainWindowTopLeft() const = 0;
    virtual void moveMainWindow(ScreenPoint to) = 0;
    // Moves the sheet (position only) and keeps it above other windows.
    virtual void placeSheetTopmost(ScreenPoint to) = 0;
    virtual void bringSheetToTop() = 0;
};

// "&Adjust" (OnAdjust): the password gate, then a fresh sheet beside the main window, or the
// open sheet brought to the top.
class SheetOpener {
  public:
    SheetOpener(const settings::SettingsRecord& record, const control::StationState& state,
                PasswordPrompt& prompt, SheetWindows& windows)
        : s_(record), state_(state), prompt_(prompt), windows_(windows) {}

    void OnAdjust();

    // The result of the last password dialog: 1 when the typed text matched.
    int m_PasswordOk = 0;

  private:
    const settings::SettingsRecord& s_;
    const control::StationState& state_;
    PasswordPrompt& prompt_;
    SheetWindows& windows_;
    bool asking_ = false;
};

}  // namespace korvane::sheet
