// The mode record's defaults, the identity record's fields and the resolution table.
#include "camera/camera_state.h"

namespace korvane {

// The position of each value matters: it must line up with the role indices in the header. The
// gate word starts at 1, so property 42 is refused until property 1 is set to 0.
ModeRecord ModeRecord::defaults() {
    ModeRecord m;
    m.word = {1, 0, 0,   0, 0, 125, 125, 0, 0, 75, 125, 1,   4,   70,  0, 0, 0,
              0, 0, 125, 1, 0, 0,   0,   0, 0, 0,  0,   125, 125, 256, 1, 1};
    return m;
}

// Takes index 0, 1 or 2 without checking it. The low byte comes first, so bytes 0x34, 0x12 give
// 0x1234.
std::uint16_t DeviceIdentity::word(int index) const {
    static constexpr std::size_t kOffsets[3] = {0, 2, 516};
    const std::size_t at = kOffsets[index];
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::u16string DeviceIdentity::text(int index) const {
    static constexpr std::size_t kOffsets[3] = {4, 518, 1030};
    // Texts count from 1, hence the shift. The last field starts at 1030 and takes 512 bytes,
    // ending at the record's 1542.
    const std::size_t at = kOffsets[index - 1];
    std::u16string s;
    for (std::size_t i = 0; i < kTextUnits; ++i) {
        const auto unit = static_cast<char16_t>(bytes[at + 2 * i] | (bytes[at + 2 * i + 1] << 8));
        if (unit == 0) {
            break;
        }
        s.push_back(unit);
    }
    return s;
}

const std::array<Resolution, 14> kResolutions{{
    {160, 120, 1, u"160x120"},
    {176, 144, 2, u"176x144"},
    {240, 180, 3, u"240x180"},
    {320, 240, 4, u"320x240"},
    {352, 288, 5, u"352x288"},
    {640, 480, 6, u"640x480"},
    {800, 600, 7, u"800x600"},
    {1024, 768, 8, u"1024x768"},
    {1280, 960, 9, u"1280x960"},
    {1280, 1024, 10, u"1280x1024"},
    {1600, 1200, 11, u"1600x1200"},
    {2048, 1536, 12, u"2048x1536"},
    {2560, 1920, 13, u"2560x1920"},
    {0, 0, 0, u""},
}};

}  // namespace korvane
