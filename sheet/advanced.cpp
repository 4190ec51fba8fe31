// The Advanced page without widgets: sharpness, locks, fine zoom, presets, layout, capture quality.
#include "sheet/advanced.h"

#include <algorithm>
#include <limits>

#include "control/auto_position.h"
#include "control/camera_module.h"
#include "control/command_codes.h"

namespace korvane::sheet {

namespace {

namespace cmd = control::cmd;

constexpr int kSharpnessMax = 3;      // after capture: 0 to 3
constexpr int kApertureMax = 4;       // before capture: 0 to 4
constexpr int kApertureFallback = 3;  // an up step past the top, and a stored value out of range
constexpr int kSharpnessFallback = 1;
constexpr std::int32_t kFineZoomStep = 200;

constexpr std::int32_t kDefaultBrightness = 124;
constexpr std::int32_t kDefaultContrast = 64;

// Steps are added in 64 bits and narrowed here, so a record value at the edge of 32 bits cannot
// overflow.
std::int32_t clampTo32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Asks the camera for its zoom position and takes about 350 ms in waits. The answer is read from
// the same A the page writes, so A is set to 0 before the request. The closing showAllValues
// rewrites every control from the members, not only what concerns the zoom.
void AdvancedPage::zoomRead() {
    channel_.writeA(0);
    channel_.wait(100);
    channel_.send(cmd::kReadZoom);
    channel_.wait(250);
    m_ZoomValue = channel_.readA();
    showAllValues();
}

void AdvancedPage::OnInitDialog() {
    controls_.spins[kAfterCapture].setRange(0, kSharpnessMax);
    controls_.spins[kBeforeCapture].setRange(0, kApertureMax);

    if (s_.m_Sharpness < 0 || s_.m_Sharpness > kSharpnessMax) {
        s_.m_Sharpness = kSharpnessFallback;
    }
    // The lower bound is 1 although the spin goes down to 0: an aperture of 0 left in the record
    // comes back as 3 when the page is next opened.
    if (s_.m_Aperature < 1 || s_.m_Aperature > kApertureMax) {
        s_.m_Aperature = kApertureFallback;
    }
    m_BeforeCapture = s_.m_Aperature;
    m_AfterCapture = s_.m_Sharpness;
    controls_.spins[kBeforeCapture].setPosition(m_BeforeCapture, controls_.edits[kBeforeCapture]);
    controls_.spins[kAfterCapture].setPosition(m_AfterCapture, controls_.edits[kAfterCapture]);

    channel_.send(s_.m_AutoFocus == 1 ? cmd::kAutoFocusOn : cmd::kAutoFocusOff);

    m_LiveCaptureChoice = s_.m_LiveCapture;
    m_LockZoomCheck = s_.m_LockZoom;
    m_LockIrisCheck = s_.m_LockIris;
    m_LockColorCheck = s_.m_ColorCorrectionLock;
    // Any value other than 0 selects the second button; the record itself is left as it is.
    m_InterfaceChoice = s_.m_Interface == 0 ? 0 : 1;
    showAllValues();

    // Comes last because it shows all members again, so they must already be loaded from the
    // record.
    zoomRead();
}

void AdvancedPage::OnSpinStep(Spin spin, int direction) {
    controls_.spins[spin].step(direction, controls_.edits[spin], [&](int dir, int) {
        if (spin == kBeforeCapture) {
            // The member steps on its own: an up step past the top comes back to 3, and the edit
            // shows the spin's position, not the member. Values from a hand-edited default
            // outside the spin's codes come back within them.
            std::int64_t aperture = std::int64_t{s_.m_Aperature} + dir;
            // From 4, an up step gives 5, which becomes 3 and sends code 147. From 0, a down step
            // gives -1, which the clamp returns to 0, sending 144. The clamp also keeps the table
            // index below within its five entries.
            if (dir > 0 && aperture > kApertureMax) {
                aperture = kApertureFallback;
            }
            aperture = std::clamp<std::int64_t>(aperture, 0, kApertureMax);
            s_.m_Aperature = static_cast<std::int32_t>(aperture);
            channel_.writeA(kBeforeCaptureSpinCodes[static_cast<std::size_t>(aperture)]);
            channel_.wait(20);
            channel_.send(cmd::kSetSharpness);
            channel_.wait(20);
        } else {
            // Only the bound in the direction of the step applies: a record value of 9 steps down
            // to 8, but an up step brings it to 3. Unlike the aperture, this sends nothing to the
            // camera.
            const std::int64_t stepped = std::int64_t{s_.m_Sharpness} + dir;
            s_.m_Sharpness = dir < 0 ? clampTo32(std::max<std::int64_t>(stepped, 0))
                                     : clampTo32(std::min<std::int64_t>(stepped, kSharpnessMax));
        }
    });
}

void AdvancedPage::OnLockIris() {
    // The click has changed only the control, so the member must be taken from it before the
    // record is set.
    takeShownValues();
    s_.m_LockIris = m_LockIrisCheck != 0 ? 1 : 0;
}

void AdvancedPage::OnLockZoom() {
    takeShownValues();
    s_.m_LockZoom = m_LockZoomCheck != 0 ? 1 : 0;
}

void AdvancedPage::OnLockColor() {
    takeShownValues();
    // Stored just as the box holds it, while the other two locks are reduced to 0 or 1.
    s_.m_ColorCorrectionLock = m_LockColorCheck;
}

// Reads the position afresh instead of using m_ZoomValue, and leaves that member alone. A number
// outside 1 to 3 still costs the request and the wait, but stores nothing.
void AdvancedPage::OnStorePreset(int preset) {
    channel_.send(cmd::kReadZoom);
    channel_.wait(250);
    const std::int32_t zoom = channel_.readA();
    switch (preset) {
        case 1:
            s_.m_ZoomPreset1 = zoom;
            break;
        case 2:
            s_.m_ZoomPreset2 = zoom;
            break;
        case 3:
            s_.m_ZoomPreset3 = zoom;
            break;
        default:
            break;
    }
}

// Only the sign of delta counts; the step is 200 either way. A position read as 1000 gives a
// target of 800 or 1200, held within the zoom range. The value must be in A before the go-to
// command is sent.
void AdvancedPage::OnFineZoom(int delta) {
    zoomRead();
    // The lens goes no further than its range, whatever the position read.
    m_ZoomValue = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        std::int64_t{m_ZoomValue} + (delta < 0 ? -kFineZoomStep : kFineZoomStep),
        control::kZoomRangeMin, control::kZoomRangeMax));
    s_.m_ZoomAutoPosition = m_ZoomValue;
    channel_.writeA(m_ZoomValue);
    channel_.send(cmd::kGoToZoom);
}

void AdvancedPage::OnInterface(int choice) {
    s_.m_Interface = choice;
    if (choice == 0) {
        window_.LayoutLawEnforcement();
    } else {
        window_.LayoutStandard();
    }
}

void AdvancedPage::OnLiveCapture(int choice) {
    s_.m_LiveCapture = choice;
    takeShownValues();
}

void AdvancedPage::OnPageDefaults() {
    s_.m_Brightness = kDefaultBrightness;
    channel_.writeA(kDefaultBrightness);
    channel_.send(cmd::kSetBrightness);
    s_.m_Contrast = kDefaultContrast;
    channel_.writeA(kDefaultContrast);
    channel_.send(cmd::kSetContrast);
    // The defaults are copied without a range check, so the record can hold values outside the
    // spins until a step or the next opening corrects them.
    s_.m_Sharpness = s_.m_DefaultSharpness;
    m_AfterCapture = s_.m_Sharpness;
    s_.m_Aperature = s_.m_DefaultAperature;
    m_BeforeCapture = s_.m_Aperature;
    // The start-up table, which also covers a default outside it (as the factory setting).
    channel_.writeA(control::sharpnessCode(s_.m_Aperature));
    channel_.send(cmd::kSetSharpness);
    // Only the edits change; the spins keep their positions.
    showAllValues();
}

// Copies the controls into the members, not into the record. An edit that does not parse leaves
// its member at the former number, and one that does is taken without a range check.
void AdvancedPage::takeShownValues() {
    if (const auto v = parseInteger(controls_.edits[kAfterCapture])) {
        m_AfterCapture = *v;
    }
    if (const auto v = parseInteger(controls_.edits[kBeforeCapture])) {
        m_BeforeCapture = *v;
    }
    m_LockIrisCheck = controls_.lockIris;
    m_LockZoomCheck = controls_.lockZoom;
    m_LockColorCheck = controls_.lockColor;
    m_LiveCaptureChoice = controls_.liveCaptureChoice;
    m_InterfaceChoice = controls_.interfaceChoice;
}

// The reverse of takeShownValues. Text typed but not yet taken is overwritten, and the spin
// positions are not touched.
void AdvancedPage::showAllValues() {
    controls_.edits[kAfterCapture] = std::to_string(m_AfterCapture);
    controls_.edits[kBeforeCapture] = std::to_string(m_BeforeCapture);
    controls_.lockIris = m_LockIrisCheck;
    controls_.lockZoom = m_LockZoomCheck;
    controls_.lockColor = m_LockColorCheck;
    controls_.liveCaptureChoice = m_LiveCaptureChoice;
    controls_.interfaceChoice = m_InterfaceChoice;
}

}  // namespace korvane::sheet
