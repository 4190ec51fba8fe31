// The Flesh Tones page without widgets: live and flash colour, white balance, speed.
#include "sheet/flesh_tones.h"

#include "control/camera_type.h"
#include "control/command_codes.h"

namespace korvane::sheet {

namespace {

namespace cmd = control::cmd;

// Automatic white balance settles the colour level here on the page.
constexpr int kAutoWhiteColorLevel = 72;
// Written to the record by OnPageDefaults; none of this page's six spins shows it.
constexpr int kFactoryFlashDelayMs = 500;

struct Range {
    int lower, upper;
};
// Entries follow the order of the Spin enumeration, because OnInitDialog pairs them with the spins
// by index.
constexpr std::array<Range, FleshTonesPage::kSpinCount> kRanges{{
    {-25, 25},  // Live Red
    {-25, 25},  // Live Blue
    {20, 100},  // Live Color
    {-25, 25},  // Flash Red
    {-25, 50},  // Flash Blue
    {20, 100},  // Flash Color
}};

// Stored values can be anything a hand-edited store holds: sums wrap as 32-bit values instead of
// overflowing.
std::int32_t wrapped(std::int64_t value) {
    // The conversion keeps the low 32 bits: 2147483647 + 1 becomes -2147483648. Callers widen one
    // operand to 64 bits first, so the sum itself cannot overflow.
    return static_cast<std::int32_t>(value);
}

}  // namespace

// Leaves the matching page member alone, so callers assign it as well; otherwise the next
// showAllValues would write the member's old value over the edit.
void FleshTonesPage::setSpin(Spin spin, int position) {
    controls_.spins[spin].setPosition(position, controls_.edits[spin]);
}

void FleshTonesPage::OnInitDialog() {
    for (std::size_t i = 0; i < kSpinCount; ++i) {
        // Every spin has its range before setSpin first gives it a position.
        controls_.spins[i].setRange(kRanges[i].lower, kRanges[i].upper);
    }
    setSpin(kFlashColor, s_.m_FlashChromaLevel);
    m_FlashColor = s_.m_FlashChromaLevel;
    setSpin(kLiveColor, s_.m_ChromaLevel);
    m_LiveColor = s_.m_ChromaLevel;

    if (state_.m_CameraType < control::kTypeZoomRev2) {
        // No colour offsets on these heads: their edits keep 0.
        for (Spin spin : {kFlashRed, kFlashBlue, kLiveRed, kLiveBlue}) {
            controls_.spins[spin].setEnabled(false);
        }
    } else {
        setSpin(kFlashRed, s_.m_RedFlashOffset);
        setSpin(kFlashBlue, s_.m_BlueFlashOffset);
        setSpin(kFlashColor, s_.m_FlashChromaLevel);
        m_FlashRed = s_.m_RedFlashOffset;
        m_FlashBlue = s_.m_BlueFlashOffset;
        m_FlashColor = s_.m_FlashChromaLevel;
        setSpin(kLiveRed, s_.m_RedPreviewOffset);
        setSpin(kLiveBlue, s_.m_BluePreviewOffset);
        setSpin(kLiveColor, s_.m_ChromaLevel);
        m_LiveRed = s_.m_RedPreviewOffset;
        m_LiveBlue = s_.m_BluePreviewOffset;
        m_LiveColor = s_.m_ChromaLevel;
    }

    m_SpeedChoice = s_.m_PTZSpeed;
    m_WhiteBalanceChoice = s_.m_AutoWhite;

    // Opening the page can change the record: with automatic balance on, stored live offsets are
    // reset to 0, not just hidden.
    if (s_.m_AutoWhite == 0) {
        // Automatic white balance has no live offsets.
        s_.m_RedPreviewOffset = 0;
        s_.m_BluePreviewOffset = 0;
        m_LiveRed = 0;
        m_LiveBlue = 0;
        controls_.spins[kLiveRed].setEnabled(false);
        controls_.spins[kLiveBlue].setEnabled(false);
    } else {
        m_LiveRed = s_.m_RedPreviewOffset;
        m_LiveBlue = s_.m_BluePreviewOffset;
        controls_.spins[kLiveRed].setEnabled(true);
        controls_.spins[kLiveBlue].setEnabled(true);
    }

    m_FlashCorrectionChoice = s_.m_FlashColorCorrection;
    showAllValues();
}

void FleshTonesPage::OnSpinStep(Spin spin, int direction) {
    // The lambda runs before the spin moves, so the edits still show the value from before the
    // step.
    controls_.spins[spin].step(direction, controls_.edits[spin], [&](int dir, int before) {
        switch (spin) {
            case kLiveRed: {
                takeShownValues();
                // Since the edit still holds the old value, the step is added here. With 4 shown,
                // a step of 1 and a lock gain of 120, the offset becomes 5 and the camera is sent
                // 125.
                const int stepped = wrapped(std::int64_t{m_LiveRed} + dir);
                m_LiveRed = stepped;
                s_.m_RedPreviewOffset = stepped;
                channel_.writeA(wrapped(std::int64_t{stepped} + s_.m_RedLockGain));
                channel_.send(cmd::kSetRedGain);
                break;
            }
            case kLiveBlue: {
                takeShownValues();
                const int stepped = wrapped(std::int64_t{m_LiveBlue} + dir);
                m_LiveBlue = stepped;
                s_.m_BluePreviewOffset = stepped;
                // Blue passes its value through writeB, where red and colour level use writeA. The
                // value is written before the command that refers to it is sent.
                channel_.writeB(wrapped(std::int64_t{stepped} + s_.m_BlueLockGain));
                channel_.send(cmd::kSetBlueGain);
                break;
            }
            case kLiveColor:
                // The level shown before this step: the member trails the edit by one step.
                s_.m_ChromaLevel = before;
                channel_.writeA(s_.m_ChromaLevel);
                channel_.send(cmd::kSetColorLevel);
                break;
            case kFlashRed:
                takeShownValues();
                // Stores the number shown before this step, as the live colour case does. Flash
                // values go to the record only; no command is sent.
                s_.m_RedFlashOffset = m_FlashRed;
                break;
            case kFlashBlue:
                takeShownValues();
                s_.m_BlueFlashOffset = m_FlashBlue;
                break;
            case kFlashColor:
                takeShownValues();
                s_.m_FlashChromaLevel = m_FlashColor;
                break;
        }
    });
}

// Updates record and members but does not rewrite the edits, so both callers finish with
// showAllValues.
void FleshTonesPage::autoWhite() {
    s_.m_AutoWhite = 0;
    m_WhiteBalanceChoice = 0;
    channel_.send(cmd::kAutoWhiteOn);
    channel_.wait(200);

    s_.m_RedPreviewOffset = 0;
    s_.m_BluePreviewOffset = 0;
    m_LiveRed = 0;
    m_LiveBlue = 0;
    controls_.spins[kLiveRed].setEnabled(false);
    controls_.spins[kLiveBlue].setEnabled(false);

    // Not sent: the camera's automatic balance sets its own level.
    s_.m_ChromaLevel = kAutoWhiteColorLevel;
    m_LiveColor = kAutoWhiteColorLevel;
    controls_.spins[kLiveColor].setEnabled(true);
}

void FleshTonesPage::OnAutoWhite() {
    autoWhite();
    showAllValues();
}

void FleshTonesPage::OnManual() {
    // Brings the shown offsets into m_LiveRed and m_LiveBlue, which the lock gains below are
    // computed from.
    takeShownValues();
    s_.m_AutoWhite = 1;
    m_WhiteBalanceChoice = 1;
    // The gains are read before the hold command goes out, while the camera is still in its
    // previous balance mode.
    const ColorGains gains = gains_.Read_ColorGains();
    // The offsets now move the white balance around the gains in force.
    s_.m_RedLockGain = wrapped(std::int64_t{gains.red} - m_LiveRed);
    // Subtracting the offset makes lock gain plus offset equal the gain in force, so switching
    // causes no jump. A gain of 130 with offset 10 gives a lock gain of 120; stepping to 11 then
    // sends 131.
    s_.m_BlueLockGain = wrapped(std::int64_t{gains.blue} - m_LiveBlue);
    channel_.send(cmd::kHoldWhiteBalance);
    channel_.wait(50);
    controls_.spins[kLiveRed].setEnabled(true);
    controls_.spins[kLiveBlue].setEnabled(true);
    showAllValues();
}

void FleshTonesPage::OnFlashCorrection(int choice) {
    s_.m_FlashColorCorrection = choice;
    m_FlashCorrectionChoice = choice;
    showAllValues();
}

void FleshTonesPage::OnSpeed(int choice) {
    s_.m_PTZSpeed = choice;
    // The click has already checked the button, so the controls need no refresh.
    m_SpeedChoice = choice;
}

void FleshTonesPage::OnPageDefaults() {
    autoWhite();
    setSpin(kLiveColor, s_.m_DefaultChromaPreviewLevel);
    // Must follow autoWhite, which sets this member to kAutoWhiteColorLevel.
    m_LiveColor = s_.m_DefaultChromaPreviewLevel;
    channel_.wait(100);

    // The defaults enter the record first; the spins and members below are then filled from it, so
    // all three agree.
    s_.m_RedFlashOffset = s_.m_DefaultRedFlashOffset;
    s_.m_BlueFlashOffset = s_.m_DefaultBlueFlashOffset;
    s_.m_FlashChromaLevel = s_.m_DefaultChromaFlashLevel;
    setSpin(kFlashRed, s_.m_RedFlashOffset);
    setSpin(kFlashBlue, s_.m_BlueFlashOffset);
    setSpin(kFlashColor, s_.m_FlashChromaLevel);
    m_FlashRed = s_.m_RedFlashOffset;
    m_FlashBlue = s_.m_BlueFlashOffset;
    m_FlashColor = s_.m_FlashChromaLevel;

    s_.m_FlashDelay = kFactoryFlashDelayMs;
    showAllValues();
}

void FleshTonesPage::takeShownValues() {
    // The pointers follow the Spin order, so index i names the same value here, in the edits and
    // in showAllValues.
    int* members[kSpinCount] = {&m_LiveRed,  &m_LiveBlue,  &m_LiveColor,
                                &m_FlashRed, &m_FlashBlue, &m_FlashColor};
    for (std::size_t i = 0; i < kSpinCount; ++i) {
        // An edit whose text does not parse, such as an empty one, leaves its member at the last
        // good value.
        if (const auto value = parseInteger(controls_.edits[i])) {
            *members[i] = *value;
        }
    }
    m_SpeedChoice = controls_.speedChoice;
    m_WhiteBalanceChoice = controls_.whiteBalanceChoice;
    m_FlashCorrectionChoice = controls_.flashCorrectionChoice;
}

void FleshTonesPage::showAllValues() {
    const int members[kSpinCount] = {m_LiveRed,  m_LiveBlue,  m_LiveColor,
                                     m_FlashRed, m_FlashBlue, m_FlashColor};
    // Rewrites the edits' texts only; spin positions are set through setSpin.
    for (std::size_t i = 0; i < kSpinCount; ++i) {
        controls_.edits[i] = std::to_string(members[i]);
    }
    controls_.speedChoice = m_SpeedChoice;
    controls_.whiteBalanceChoice = m_WhiteBalanceChoice;
    controls_.flashCorrectionChoice = m_FlashCorrectionChoice;
}

}  // namespace korvane::sheet
