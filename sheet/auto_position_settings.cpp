// The Auto Position page's values over auto positioning.
#include "sheet/auto_position_settings.h"

namespace korvane::sheet {

// Holds the page's offsets, reverse flags and help text as plain members for a dialog to show.
// OnInitDialog copies offsets and flags out of the settings record, then registers a listener that
// copies the offsets again when the positioning object reports a change. The reverse flags travel
// the other way, from the members into the record, while OnSetOffset only forwards the request.
const std::string& autoPositionInstructions() {
    static const std::string text =
        std::string("--------- Center Face Feature ---------- ") +
        "1. Position cursor on face feature " + "2. Double click left mouse button  " +
        "3. Face feature will center to X,Y " + std::string(57, ' ') +
        "--------- Move Face Feature ----------   " + "1. Position cursor on face feature " +
        "2. Hold down left mouse button     " + "3. Drag cursor to desired location " +
        "4. Release left mouse button       " + std::string(57, ' ') +
        "--------- Set X,Y Offsets ---------------- " +
        "1. Click SetOffset button                " + "2. Move cursor to desired location  " +
        "3. Click left mouse button               ";
    return text;
}

AutoPositionPage::~AutoPositionPage() {
    // A page that was never initialised registered no listener and must not clear one. The
    // listener captures this page, so it has to go before the page does.
    if (initialised_) {
        positioning_.setOffsetsChangedListener({});
        positioning_.pageDestroyed();
    }
}

void AutoPositionPage::OnInitDialog(std::function<void()> shown) {
    m_XOffset = s_.m_XCenterOffset;
    m_YOffset = s_.m_YCenterOffset;
    m_PanReverseCheck = s_.m_PanReverse;
    m_TiltReverseCheck = s_.m_TiltReverse;
    m_Instructions = autoPositionInstructions();
    initialised_ = true;
    positioning_.setOffsetsChangedListener([this, shown = std::move(shown)] {
        m_XOffset = s_.m_XCenterOffset;
        m_YOffset = s_.m_YCenterOffset;
        if (shown) {
            shown();
        }
    });
}

void AutoPositionPage::OnTiltReverse() {
    s_.m_TiltReverse = m_TiltReverseCheck;
}

void AutoPositionPage::OnPanReverse() {
    s_.m_PanReverse = m_PanReverseCheck;
}

void AutoPositionPage::OnSetOffset() {
    positioning_.SetOffset();
}

}  // namespace korvane::sheet
