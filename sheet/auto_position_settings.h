// The Auto Position page without its widgets: the instructions, the target point's offsets and the
// two reverse check boxes.
#pragma once

#include <functional>
#include <string>

#include "control/auto_position.h"
#include "settings/settings_store.h"

namespace korvane::sheet {

// The "Auto Position" page's values (CAutoPosition without its widgets): the instructions, the
// target point's offsets and the two reverse check boxes. Its controls show these members.
class AutoPositionPage {
  public:
    AutoPositionPage(settings::SettingsRecord& settings, control::AutoPositioning& positioning)
        : s_(settings), positioning_(positioning) {}
    ~AutoPositionPage();
    AutoPositionPage(const AutoPositionPage&) = delete;
    AutoPositionPage& operator=(const AutoPositionPage&) = delete;

    // Takes the stored offsets and reverse flags, writes the instructions, and from now on
    // follows offsets set by "Set Offset". `shown` is called whenever the members changed and
    // the controls must show them again.
    void OnInitDialog(std::function<void()> shown = {});

    // The check boxes (their new state already taken into the members by the caller).
    void OnTiltReverse();
    void OnPanReverse();
    void OnSetOffset();

    int m_PanReverseCheck = 0;
    int m_TiltReverseCheck = 0;
    int m_XOffset = 0;
    int m_YOffset = 0;
    std::string m_Instructions;

  private:
    settings::SettingsRecord& s_;
    control::AutoPositioning& positioning_;
    bool initialised_ = false;
};

// The instructions the page shows, exactly.
const std::string& autoPositionInstructions();

}  // namespace korvane::sheet
