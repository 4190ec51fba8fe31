// One-key face centring: the factor and lens tables, and the zoom and pan/tilt moves onto the face.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "control/camera_module.h"
#include "control/command_channel.h"
#include "control/face_finder.h"
#include "control/framing.h"
#include "control/station_state.h"
#include "platform/notice.h"
#include "settings/settings_store.h"

namespace korvane::control {

// --- The head's tables --------------------------------------------------------------------------

// Auto positioning's steps-per-pixel factor for a zoom position on camera type 4 or 5: the table
// entry at the zoom position / 200, one further when the remainder is above 100. 0 for another
// type and past the tables' end (zoom positions from 15101 on).
float autoPositionFactor(int cameraType, std::uint32_t zoomPosition);

// Pan and tilt steps for a pixel distance: trunc(d × f), the product in extended precision.
std::int32_t stepsFor(int pixels, float factor);

// The head's lens as auto positioning's table describes it: drive steps per pixel at a zoom
// position (0 to 15000), between the entries, 200 zoom steps apart, in a straight line. The
// lens can only narrow as it zooms in, so an entry above the one before it (index 12 of the
// "PTZ Rev 2" table) is taken as the mean of its neighbours. Nothing for a type without table.
std::optional<double> lensStepsPerPixel(int cameraType, double zoomPosition);

// The zoom position (0 to 15000) at which the lens gives `stepsPerPixel`, bounded to what the
// lens reaches; nothing for a type without table.
std::optional<std::int32_t> zoomForStepsPerPixel(int cameraType, double stepsPerPixel);

// --- Frames -------------------------------------------------------------------------------------

// Where the centring takes its pictures from: live frames of 640 × 480 24-bit bottom-up rows.
class FrameSource {
  public:
    virtual ~FrameSource() = default;
    // The next frame, or nullptr when none could be read. Valid until the next call.
    virtual const std::uint8_t* nextFrame() = 0;
};

// --- One-key face centring ----------------------------------------------------------------------

// What a press of the centring key did.
enum class CentringOutcome {
    kNotOffered,  // a camera type below 4: a beep, nothing else
    kNoPicture,   // the preview shows nothing (no crop, unknown rotation): nothing done
    kNoFace,      // no face in the picture: nothing changed
    kOnTarget,    // the face was already framed: nothing moved
    kMoved,       // the head (and perhaps the zoom) moved onto the face
    kLost,        // the face was lost after the first move (the head stays where it went)
};

struct CentringReport {
    CentringOutcome outcome = CentringOutcome::kNoFace;
    int moves = 0;                          // relative moves sent (0 to 2)
    int zooms = 0;                          // zoom go-tos sent (0 to 2)
    std::optional<geometry::PointF> point;  // the face's point as last seen, in window pixels
    double width = 0.0;                     // the face's width as last seen, in window pixels
};

// The text the preview shows in its corner when there is no face.
inline constexpr const char* kNoFaceText = "No face found";

// The centring key: on camera types 4 and 5, finds the face in the live picture and moves the
// head so that the eyes come onto the framing target, with the factor lookup and the relative
// move (command 159) of a double click; when the face's width is outside the head-width band it
// first drives the zoom (command 157) to the position that brings the face to half the picture's
// width, by the lens table. The move is made a second time if the face is still off target on
// the next frame (the factor is approximate). It waits for each motion to end by reading the
// positions back every 100 ms. On types below 4 it only beeps, as a double click moves nothing
// there either.
class FaceCentring {
  public:
    // Distance from the target (window pixels) at which the face counts as on target.
    static constexpr double kOnTarget = 6.0;
    static constexpr unsigned kBeepHz = 150;
    static constexpr unsigned kBeepMs = 40;

    FaceCentring(CommandChannel& channel, CameraModule& camera, platform::Notice& notice,
                 settings::SettingsRecord& settings, const StationState& state, FaceFinder& finder,
                 FrameSource& frames)
        : channel_(channel),
          camera_(camera),
          notice_(notice),
          s_(settings),
          state_(state),
          finder_(finder),
          frames_(frames) {}

    CentringReport centre();

    // What the preview shows, from the main window's members.
    ShownPicture shownPicture() const;

  private:
    struct Seen {
        geometry::PointF point;  // window pixels
        double width = 0.0;      // window pixels
        int pictureWidth = 0;    // the picture searched (the frame as turned)
        int pictureHeight = 0;
    };
    std::optional<Seen> look(const ShownPicture& picture, bool afterMotion);
    std::int32_t readZoom();
    std::int32_t waitForZoom(std::int32_t target);
    std::pair<std::int32_t, std::int32_t> readPanTilt();
    void waitForPanTilt(std::pair<std::int32_t, std::int32_t> target);
    void moveBy(const ShownPicture& picture, geometry::PointF from, geometry::PointF to);

    CommandChannel& channel_;
    CameraModule& camera_;
    platform::Notice& notice_;
    settings::SettingsRecord& s_;
    const StationState& state_;
    FaceFinder& finder_;
    FrameSource& frames_;
};

}  // namespace korvane::control
