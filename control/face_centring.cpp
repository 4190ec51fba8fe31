// The head's tables and the centring: find, zoom by the lens table, move as a double click.
#include "control/face_centring.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "camera/camera_properties.h"
#include "control/command_codes.h"

namespace korvane::control {

namespace {

// Auto positioning's factor tables: drive steps per preview pixel by zoom index (zoom position /
// 200), 90 entries each, the last 14 zero.
constexpr int kFactorEntries = 90;
constexpr int kLensEntries = 76;  // entries 0 to 75 describe the lens (zoom 0 to 15000)
constexpr int kZoomPerEntry = 200;
constexpr int kLensZoomMax = (kLensEntries - 1) * kZoomPerEntry;

constexpr std::array<double, kFactorEntries> kFactorsRev2 = {
    1.4285, 1.4056, 1.3725, 1.3565, 1.3257, 1.3011, 1.2727, 1.2544, 1.228,  1.2069, 1.1824,
    1.1589, 1.363,  1.1182, 1.0903, 1.0736, 1.0683, 1.046,  1.0162, 1.0,    0.9842, 0.9708,
    0.9523, 0.9259, 0.909,  0.8928, 0.8695, 0.8474, 0.8296, 0.8119, 0.7983, 0.7786, 0.7582,
    0.7441, 0.7305, 0.7042, 0.6944, 0.673,  0.6542, 0.6422, 0.625,  0.606,  0.5882, 0.5741,
    0.5555, 0.5418, 0.5263, 0.5116, 0.4954, 0.4803, 0.468,  0.4524, 0.4385, 0.4285, 0.4109,
    0.3964, 0.3864, 0.3738, 0.3619, 0.3493, 0.3389, 0.3255, 0.3153, 0.3043, 0.2941, 0.2845,
    0.2752, 0.2643, 0.2564, 0.2463, 0.238,  0.2298, 0.2222, 0.2158, 0.2068, 0.2,
};

constexpr std::array<double, kFactorEntries> kFactorsRev3 = {
    0.9756, 0.9478, 0.9375, 0.9202, 0.909,  0.8875, 0.872,  0.8571, 0.8426, 0.8152, 0.8021,
    0.7853, 0.7692, 0.7537, 0.7425, 0.7309, 0.7062, 0.6906, 0.6773, 0.6642, 0.647,  0.6351,
    0.6218, 0.6097, 0.5938, 0.5827, 0.5668, 0.5543, 0.5429, 0.5298, 0.5168, 0.5032, 0.4941,
    0.4816, 0.4719, 0.4587, 0.447,  0.4357, 0.4235, 0.4109, 0.4009, 0.3926, 0.3791, 0.3703,
    0.3579, 0.3496, 0.3381, 0.3278, 0.317,  0.3073, 0.2948, 0.2857, 0.2736, 0.2644, 0.2551,
    0.2463, 0.2356, 0.2305, 0.224,  0.2144, 0.2067, 0.1994, 0.1927, 0.1808, 0.1736, 0.1662,
    0.1591, 0.1515, 0.1409, 0.1312, 0.1262, 0.1219, 0.1139, 0.1086, 0.1036, 0.0968,
};

const std::array<double, kFactorEntries>* factorTable(int cameraType) {
    switch (cameraType) {
        case 4:
            return &kFactorsRev2;
        case 5:
            return &kFactorsRev3;
        default:
            return nullptr;
    }
}

// The lens part of a factor table, with an entry that rises above the one before it replaced by
// the mean of its neighbours.
using Lens = std::array<double, kLensEntries>;

Lens lensOf(const std::array<double, kFactorEntries>& factors) {
    Lens lens{};
    std::copy_n(factors.begin(), kLensEntries, lens.begin());
    for (int i = 1; i + 1 < kLensEntries; ++i) {
        if (lens[i] > lens[i - 1]) {
            lens[i] = (lens[i - 1] + lens[i + 1]) / 2.0;
        }
    }
    return lens;
}

const Lens* lensTable(int cameraType) {
    static const Lens rev2 = lensOf(kFactorsRev2);
    static const Lens rev3 = lensOf(kFactorsRev3);
    switch (cameraType) {
        case 4:
            return &rev2;
        case 5:
            return &rev3;
        default:
            return nullptr;
    }
}

// The module answers positions in 16 bits, two's complement when negative.
std::int32_t signed16(std::int32_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

FrameTurn turnOf(int rotation) {
    switch (rotation) {
        case 1:
            return FrameTurn::kClockwise;
        case 2:
            return FrameTurn::kCounterClockwise;
        default:
            return FrameTurn::kUpright;
    }
}

// Reading the positions back while a motion runs: one read every 100 ms, the motion over once a
// reading is the target or three readings in a row agree; at most this many readings.
constexpr int kMaxPolls = 80;
constexpr int kStillReadings = 3;

}  // namespace

float autoPositionFactor(int cameraType, std::uint32_t zoomPosition) {
    const auto* table = factorTable(cameraType);
    if (table == nullptr) {
        return 0.0f;
    }
    const std::uint32_t index =
        zoomPosition / kZoomPerEntry + (zoomPosition % kZoomPerEntry > 100 ? 1 : 0);
    // Past the table's end the factor is 0, as it is over the table's last entries.
    return index < table->size() ? static_cast<float>((*table)[index]) : 0.0f;
}

std::int32_t stepsFor(int pixels, float factor) {
    return static_cast<std::int32_t>(std::trunc(static_cast<long double>(pixels) * factor));
}

std::optional<double> lensStepsPerPixel(int cameraType, double zoomPosition) {
    const Lens* lens = lensTable(cameraType);
    if (lens == nullptr) {
        return std::nullopt;
    }
    const double t = std::clamp(zoomPosition, 0.0, double{kLensZoomMax}) / kZoomPerEntry;
    const int i = std::min(static_cast<int>(t), kLensEntries - 2);
    return (*lens)[i] + ((*lens)[i + 1] - (*lens)[i]) * (t - i);
}

std::optional<std::int32_t> zoomForStepsPerPixel(int cameraType, double stepsPerPixel) {
    const Lens* lens = lensTable(cameraType);
    if (lens == nullptr) {
        return std::nullopt;
    }
    if (!(stepsPerPixel < lens->front())) {
        return 0;
    }
    for (int i = 0; i + 1 < kLensEntries; ++i) {
        const double hi = (*lens)[i];
        const double lo = (*lens)[i + 1];
        if (stepsPerPixel >= lo) {
            const double t = hi > lo ? (hi - stepsPerPixel) / (hi - lo) : 0.0;
            return static_cast<std::int32_t>(std::lround((i + t) * kZoomPerEntry));
        }
    }
    return kLensZoomMax;
}

ShownPicture FaceCentring::shownPicture() const {
    return {s_.m_CropLeft, s_.m_CropTop, s_.m_CropWidth, s_.m_CropHeight, s_.m_RotationAngle};
}

CentringReport FaceCentring::centre() {
    CentringReport report;
    if (state_.m_CameraType < 4) {
        notice_.beep(kBeepHz, kBeepMs);
        report.outcome = CentringOutcome::kNotOffered;
        return report;
    }
    const ShownPicture picture = shownPicture();
    const std::optional<Framing> framing =
        framingFor(picture, s_.m_XCenterOffset, s_.m_YCenterOffset);
    if (!framing) {
        report.outcome = CentringOutcome::kNoPicture;
        return report;
    }
    for (int round = 0; round < 2; ++round) {
        const std::optional<Seen> seen = look(picture, round > 0);
        if (!seen) {
            report.outcome = round == 0 ? CentringOutcome::kNoFace : CentringOutcome::kLost;
            return report;
        }
        report.point = seen->point;
        report.width = seen->width;
        const bool widthInBand = framing->widthInBand(seen->width);
        const double off =
            std::hypot(seen->point.x - framing->target.x, seen->point.y - framing->target.y);
        if (widthInBand && off <= kOnTarget) {
            report.outcome = round == 0 ? CentringOutcome::kOnTarget : CentringOutcome::kMoved;
            return report;
        }
        PointD from = seen->point;
        if (!widthInBand) {
            // The face's width goes with the lens's pixels per step: to make it the aim, the lens
            // must give (steps per pixel now) × (width now / width aimed at).
            const std::int32_t zoomNow = readZoom();
            const double lensNow = *lensStepsPerPixel(state_.m_CameraType, zoomNow);
            const std::int32_t zoomTo = *zoomForStepsPerPixel(
                state_.m_CameraType, lensNow * seen->width / framing->headWidthAim);
            if (zoomTo != zoomNow) {
                channel_.writeA(zoomTo);
                channel_.send(cmd::kGoToZoom);
                ++report.zooms;
                const std::int32_t zoomThen = waitForZoom(zoomTo);
                // The picture grows about the frame's middle; the face's point moves with it.
                const double grown = lensNow / *lensStepsPerPixel(state_.m_CameraType, zoomThen);
                const PointD middle =
                    picture.toWindow({seen->pictureWidth / 2.0, seen->pictureHeight / 2.0});
                from = {middle.x + (from.x - middle.x) * grown,
                        middle.y + (from.y - middle.y) * grown};
            }
        }
        moveBy(picture, from, framing->target);
        ++report.moves;
        report.outcome = CentringOutcome::kMoved;
    }
    return report;
}

std::optional<FaceCentring::Seen> FaceCentring::look(const ShownPicture& picture,
                                                     bool afterMotion) {
    if (afterMotion) {
        // The first frame after a motion may have been exposed while the head still moved.
        frames_.nextFrame();
    }
    const std::uint8_t* bits = frames_.nextFrame();
    if (bits == nullptr) {
        return std::nullopt;
    }
    const std::optional<FoundFace> face =
        finder_.find(bits, camera::kLiveWidth, camera::kLiveHeight, camera::kLiveRowBytes,
                     turnOf(picture.rotation));
    if (!face) {
        return std::nullopt;
    }
    Seen seen;
    seen.point = picture.toWindow({face->pointX, face->pointY});
    seen.width = face->box.width * picture.scaleX();
    seen.pictureWidth = face->pictureWidth;
    seen.pictureHeight = face->pictureHeight;
    return seen;
}

std::int32_t FaceCentring::readZoom() {
    camera_.Read_ZoomPosition();
    return s_.m_ZoomAutoPosition;
}

std::int32_t FaceCentring::waitForZoom(std::int32_t target) {
    std::int32_t last = readZoom();
    int still = 1;
    for (int i = 0; i < kMaxPolls && last != target && still < kStillReadings; ++i) {
        const std::int32_t now = readZoom();
        still = now == last ? still + 1 : 1;
        last = now;
    }
    return last;
}

std::pair<std::int32_t, std::int32_t> FaceCentring::readPanTilt() {
    channel_.send(cmd::kReadPanTilt);
    channel_.wait(100);
    const std::int32_t pan = signed16(channel_.readA());
    const std::int32_t tilt = signed16(channel_.readB());
    return {pan, tilt};
}

void FaceCentring::waitForPanTilt(std::pair<std::int32_t, std::int32_t> target) {
    auto last = readPanTilt();
    int still = 1;
    for (int i = 0; i < kMaxPolls && last != target && still < kStillReadings; ++i) {
        const auto now = readPanTilt();
        still = now == last ? still + 1 : 1;
        last = now;
    }
}

void FaceCentring::moveBy(const ShownPicture& picture, PointD from, PointD to) {
    // As a double click on the face's point (a whole pixel) with the target as the centre: the
    // factor for the zoom position now, then the steps in the order the rotation gives them.
    const int dx = static_cast<int>(std::lround(from.x - to.x));
    const int dy = static_cast<int>(std::lround(to.y - from.y));
    const auto start = readPanTilt();
    camera_.Read_ZoomPosition();
    const float f =
        autoPositionFactor(state_.m_CameraType, static_cast<std::uint32_t>(s_.m_ZoomAutoPosition));
    s_.m_AutoCorrectionFactor = f;
    std::int32_t pan = 0;
    std::int32_t tilt = 0;
    switch (picture.rotation) {
        case 0:
            pan = stepsFor(dx, f);
            tilt = stepsFor(dy, f);
            channel_.writeA(pan);
            channel_.writeB(tilt);
            break;
        case 1:
            tilt = stepsFor(dx, f);
            pan = -stepsFor(dy, f);
            channel_.writeB(tilt);
            channel_.writeA(pan);
            break;
        case 2:
            tilt = -stepsFor(dx, f);
            pan = stepsFor(dy, f);
            channel_.writeB(tilt);
            channel_.writeA(pan);
            break;
        default:
            return;
    }
    channel_.send(cmd::kMovePanTilt);
    waitForPanTilt({start.first + pan, start.second + tilt});
}

}  // namespace korvane::control
