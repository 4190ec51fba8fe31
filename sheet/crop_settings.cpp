// The Crop page without widgets: crop presets, custom sizes, video rotation.
#include "sheet/crop_settings.h"

#include <algorithm>
#include <array>
#include <limits>

#include "camera/camera_properties.h"
#include "control/camera_type.h"

namespace korvane::sheet {

namespace {

// The wait between the two rounds of a rotation change, for the display window to settle.
constexpr std::uint32_t kRotationSettleMs = 30;

using settings::Orientation;

// Indexed by RotationChoice, so the order must stay kRotate0, kRotate90, kRotate270;
// rotationChoiceOf turns a position in this array back into a button number.
constexpr std::array<Orientation, 3> kChoiceOrientations{
    Orientation::upright(), Orientation::clockwise(), Orientation::counterClockwise()};

}  // namespace

Orientation orientationOf(RotationChoice choice) {
    // A value outside 0 to 2 makes at() throw std::out_of_range instead of reading past the array.
    return kChoiceOrientations.at(static_cast<std::size_t>(choice));
}

int rotationChoiceOf(Orientation orientation) {
    const auto* at = std::find(kChoiceOrientations.begin(), kChoiceOrientations.end(), orientation);
    return at == kChoiceOrientations.end() ? -1
                                           : static_cast<int>(at - kChoiceOrientations.begin());
}

// Only "No Cropping" looks at the orientation; the four ratio sizes are the same however the
// picture is turned. A choice without a preset, kCropCustom included, yields 0 by 0. The sizes are
// not bounded here: OnResize does that before they reach the record.
CropSize presetCropSize(int choice, Orientation orientation) {
    switch (choice) {
        case kNoCropping:
            return orientation.isUpright() ? CropSize{624, 468} : CropSize{480, 600};
        case kCrop4x5:
            return {376, 468};
        case kCrop3x4:
            return {356, 475};
        case kCrop2x3:
            return {312, 468};
        case kCrop1x1:
            return {468, 468};
        default:
            return {};
    }
}

// Each side is clamped on its own, so a size that is cut loses its ratio. std::clamp needs its
// lower bound not to exceed its upper one, so kMinCropSide must stay within both sides of every
// frame.
CropSize boundCropSize(CropSize size, Orientation orientation) {
    const geometry::Size frame = orientation.frame();
    return {std::clamp(size.width, settings::kMinCropSide, frame.width),
            std::clamp(size.height, settings::kMinCropSide, frame.height)};
}

std::int32_t leadingInteger(std::string_view text) {
    std::size_t i = 0;
    // The range from '\t' to '\r' covers tab, newline, vertical tab, form feed and carriage
    // return.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    // One above the largest 32-bit value, because the negative side reaches one further: the
    // magnitude 2147483648 is valid only with a minus sign.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Cutting back after each digit keeps the next multiplication by ten far inside 64 bits,
        // however long the text is. "-99999999999" stops at 2147483648 and returns -2147483648;
        // without the sign the result is 2147483647.
        value = std::min(value * 10 + (text[i] - '0'), kLimit);
    }
    if (negative) {
        return static_cast<std::int32_t>(-value);
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, kLimit - 1));
}

void SetVideoRotation(settings::SettingsRecord& record, sheet::StationWindow& window,
                      Orientation orientation) {
    if (orientation.known() && !orientation.isUpright()) {
        record.m_RotationAngle = orientation;
        const geometry::Size size = orientation.displayWindow();
        window.placeDisplayWindow(size.width, size.height);
    } else {
        // An unknown orientation ends up here too, so the record then holds upright instead of the
        // unknown value.
        record.m_RotationAngle = Orientation::upright();
        window.placeDisplayWindow(record.m_CropWidth, record.m_CropHeight);
    }
}

void CropPage::OnInitDialog() {
    m_WidthText = std::to_string(s_.m_CropWidth);
    m_HeightText = std::to_string(s_.m_CropHeight);
    m_CropChoice = s_.m_CropSelect;
    // Only the custom choice leaves the edits writable; a preset's size is fixed by its button.
    if (m_CropChoice < kCropCustom) {
        controls_.widthReadOnly = true;
        controls_.heightReadOnly = true;
    }
    m_CameraTypeText = std::string(control::cameraTypeName(cameraType_));
    m_RotationChoice = rotationChoiceOf(s_.m_RotationAngle);
    if (s_.m_Interface == 0 && s_.m_RotationAngle.codeAboveUpright()) {
        enablePresets({kCrop2x3, kCrop3x4, kCrop4x5, kCrop1x1}, false);
    }
    showAllValues();
}

void CropPage::OnCropButton(int choice) {
    // Choosing custom only unlocks the edits. The crop in force stays until OnResize takes what
    // was typed.
    if (choice == kCropCustom) {
        m_CropChoice = kCropCustom;
        s_.m_CropSelect = kCropCustom;
        controls_.widthReadOnly = false;
        controls_.heightReadOnly = false;
        return;
    }
    if (choice < kNoCropping || choice > kCrop1x1) {
        return;
    }
    m_CropChoice = choice;
    s_.m_CropSelect = choice;
    const CropSize size = presetCropSize(choice, s_.m_RotationAngle);
    m_WidthText = std::to_string(size.width);
    m_HeightText = std::to_string(size.height);
    controls_.widthReadOnly = true;
    controls_.heightReadOnly = true;
    // The new size must be in the controls before OnResize runs, since that starts by reading the
    // controls back into the members and would otherwise restore the old texts.
    showAllValues();
    OnResize();
}

void CropPage::OnResize() {
    takeShownValues();
    // Whatever was typed, the rectangle stays inside the frame of the present rotation; the
    // edits show the size in force.
    const CropSize size = boundCropSize({leadingInteger(m_WidthText), leadingInteger(m_HeightText)},
                                        s_.m_RotationAngle);
    s_.m_CropWidth = size.width;
    s_.m_CropHeight = size.height;
    // Centres the crop in the live picture. Integer division drops the half pixel of an odd
    // difference, so 5 spare pixels put the edge at 2.
    s_.m_CropLeft = (camera::kLiveWidth - s_.m_CropWidth) / 2;
    s_.m_CropTop = (camera::kLiveHeight - s_.m_CropHeight) / 2;
    m_WidthText = std::to_string(size.width);
    m_HeightText = std::to_string(size.height);
    showAllValues();
    applyLayout();
    // An upright preview is exactly the crop: the display window follows its size.
    if (s_.m_RotationAngle.isUpright()) {
        window_.placeDisplayWindow(s_.m_CropWidth, s_.m_CropHeight);
    }
}

void CropPage::OnRotation(int choice) {
    switch (choice) {
        case kRotate0:
            // The angle goes into the record first because OnResize bounds the size by the frame
            // of the angle stored there.
            s_.m_RotationAngle = Orientation::upright();
            m_RotationChoice = kRotate0;
            m_CropChoice = kNoCropping;
            s_.m_CropSelect = kNoCropping;
            m_WidthText = "624";
            m_HeightText = "468";
            controls_.widthReadOnly = true;
            showAllValues();
            OnResize();
            // Upright, the display window takes its size from the stored crop, so OnResize has to
            // store that crop before this call.
            SetVideoRotation(s_, window_, Orientation::upright());
            clock_.sleep(kRotationSettleMs);
            OnResize();
            enablePresets({kCrop2x3, kCrop3x4, kCrop4x5, kCrop1x1}, true);
            showAllValues();
            break;
        case kRotate90:
        case kRotate270: {
            const Orientation turned = orientationOf(static_cast<RotationChoice>(choice));
            s_.m_RotationAngle = turned;
            m_RotationChoice = choice;
            m_CropChoice = kNoCropping;
            s_.m_CropSelect = kNoCropping;
            m_WidthText = "480";
            m_HeightText = "600";
            controls_.widthReadOnly = true;
            showAllValues();
            // Turned, the window size comes from the orientation and not from the crop, so this
            // can run ahead of OnResize.
            SetVideoRotation(s_, window_, turned);
            OnResize();
            clock_.sleep(kRotationSettleMs);
            SetVideoRotation(s_, window_, turned);
            // Both branches do the same two steps in a different order; OnResize neither reads nor
            // changes presetEnabled.
            if (choice == kRotate90) {
                OnResize();
                enablePresets({kCrop2x3, kCrop3x4, kCrop4x5}, false);
            } else {
                enablePresets({kCrop2x3, kCrop3x4, kCrop4x5}, false);
                OnResize();
            }
            showAllValues();
            break;
        }
        default:
            break;
    }
}

void CropPage::OnLiveCaptureFastest() {
    s_.m_LiveCapture = 0;
    takeShownValues();
}

void CropPage::OnLiveCaptureBest() {
    s_.m_LiveCapture = 2;
    takeShownValues();
}

// Overwrites all five page members, the checked buttons included. A handler that has changed a
// member must call showAllValues before anything that gets here, or the change is lost.
void CropPage::takeShownValues() {
    m_WidthText = controls_.widthText;
    m_HeightText = controls_.heightText;
    m_CropChoice = controls_.cropChoice;
    m_CameraTypeText = controls_.cameraTypeText;
    m_RotationChoice = controls_.rotationChoice;
}

// Copies texts and checked buttons only; the read-only and enabled flags are set directly by the
// handlers.
void CropPage::showAllValues() {
    controls_.widthText = m_WidthText;
    controls_.heightText = m_HeightText;
    controls_.cropChoice = m_CropChoice;
    controls_.cameraTypeText = m_CameraTypeText;
    controls_.rotationChoice = m_RotationChoice;
}

void CropPage::applyLayout() {
    if (s_.m_Interface == 0) {
        window_.LayoutLawEnforcement();
    } else {
        window_.LayoutStandard();
    }
}

// Choices must lie between kCrop4x5 and kCrop1x1, which map to indexes 0 to 3. kNoCropping or
// kCropCustom would index outside the array.
void CropPage::enablePresets(std::initializer_list<int> choices, bool enabled) {
    for (int c : choices) {
        controls_.presetEnabled[static_cast<std::size_t>(c - kCrop4x5)] = enabled;
    }
}

}  // namespace korvane::sheet
