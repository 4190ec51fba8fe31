// The head's tables and the centring: find, zoom by the lens table, move as a double click.
#include "control/face_centring.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "camera/camera_properties.h"
#include "camera/head_lens.h"
#include "control/auto_position.h"
#include "control/camera_type.h"
#include "control/command_codes.h"

namespace korvane::control {

namespace {

constexpr int kLensEntries = camera::kLensEntries;  // entries 0 to 75: zoom 0 to 15000
constexpr int kZoomPerEntry = camera::kLensZoomSpacing;
constexpr int kLensZoomMax = (kLensEntries - 1) * kZoomPerEntry;

// The lens part of a factor table, with an entry that rises above the one before it replaced by
// the mean of its neighbours.
using Lens = std::array<double, kLensEntries>;

// The lens part of auto positioning's steps-per-pixel table of a camera type.
Lens lensOf(int cameraType) {
    Lens lens{};
    for (int i = 0; i < kLensEntries; ++i) {
        lens[i] = factorTableEntry(cameraType, static_cast<std::uint32_t>(i));
    }
    for (int i = 1; i + 1 < kLensEntries; ++i) {
        if (lens[i] > lens[i - 1]) {
            lens[i] = (lens[i - 1] + lens[i + 1]) / 2.0;
        }
    }
    return lens;
}

const Lens* lensTable(int cameraType) {
    static const Lens rev2 = lensOf(kTypePtzRev2);
    static const Lens rev3 = lensOf(kTypePtzRev3);
    switch (cameraType) {
        case kTypePtzRev2:
            return &rev2;
        case kTypePtzRev3:
            return &rev3;
        default:
            return nullptr;
    }
}

// The module answers positions in 16 bits, two's complement when negative.
std::int32_t signed16(std::int32_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

// The finder searches the picture turned as shown; an unknown orientation searches it upright.
FrameTurn turnOf(settings::Orientation orientation) {
    switch (orientation.turn()) {
        case settings::Orientation::Turn::Clockwise:
            return FrameTurn::kClockwise;
        case settings::Orientation::Turn::CounterClockwise:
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
    return static_cast<float>(
        factorTableEntry(cameraType, factorIndex(static_cast<std::int32_t>(zoomPosition))));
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
        geometry::PointF from = seen->point;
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
                const geometry::PointF middle =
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
                     turnOf(picture.orientation));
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

void FaceCentring::moveBy(const ShownPicture& picture, geometry::PointF from, geometry::PointF to) {
    // As a double click on the face's point (a whole pixel) with the target as the centre: the
    // factor for the zoom position now, then the steps in the order the rotation gives them.
    const int dx = static_cast<int>(std::lround(from.x - to.x));
    const int dy = static_cast<int>(std::lround(to.y - from.y));
    const auto start = readPanTilt();
    camera_.Read_ZoomPosition();
    const float f =
        autoPositionFactor(state_.m_CameraType, static_cast<std::uint32_t>(s_.m_ZoomAutoPosition));
    s_.m_AutoCorrectionFactor = f;
    const std::optional<settings::HeadSteps> steps =
        picture.orientation.headSteps(stepsFor(dx, f), stepsFor(dy, f));
    if (!steps) {
        return;
    }
    channel_.writeSteps(*steps);
    channel_.send(cmd::kMovePanTilt);
    waitForPanTilt({start.first + steps->pan, start.second + steps->tilt});
}

}  // namespace korvane::control
