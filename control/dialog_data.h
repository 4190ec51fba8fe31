// The main window's data exchange as the camera-control code sees it.
#pragma once

namespace korvane::control {

// The main window's exchange between its controls and its members, as the camera-module code
// needs it around the steps that change what the window shows.
class DialogData {
  public:
    virtual ~DialogData() = default;
    // Takes every control's value into its member (radio groups, the subject-distance box, ...).
    virtual void takeFromControls() = 0;
    // Shows every member in its control.
    virtual void showInControls() = 0;
    // Sets or clears the check mark of one radio button.
    virtual void setChecked(int controlId, bool checked) = 0;
};

}  // namespace korvane::control
