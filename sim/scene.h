// The simulated camera's scene: the view and pose a frame is formed from, and its renderer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace korvane::sim {

// A picture in memory: `width` × `height` pixels, rows top-down, three bytes per pixel in the
// order red, green, blue.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// How the subject stands and what is around it, to pose an identity photo's faults on purpose.
// The defaults are a well-posed subject in front of the plain backdrop.
// The hair colours a pose may choose, by name.
inline constexpr const char* kHairColours[] = {"black", "dark-brown", "brown", "light-brown",
                                               "blond", "red",        "grey"};
inline constexpr int kHairColourCount = 7;

struct Pose {
    double roll = 0.0;       // head tilted, degrees, clockwise as the picture shows it
    double yaw = 0.0;        // head turned, degrees; positive turns the face to the picture's right
    double scale = 1.0;      // the subject's size: above 1 nearer the camera, below 1 further
    double offsetX = 0.0;    // the subject moved right (scene units, 0.1 is 10 cm)
    double offsetY = 0.0;    // and down
    double sideLight = 0.0;  // light from the picture's left: the face's far side darker by this
                             // share, its near side brighter by it (0 to 0.9)
    bool clutter = false;    // posters, a shelf and a plant on the backdrop
    bool colouredBackdrop = false;  // a saturated orange backdrop instead of the pale one
    bool secondFace = false;        // a second, smaller person behind the subject's shoulder
    bool eyesClosed = false;        // the lids down
    bool mouthOpen = false;         // the lips apart, the mouth open
    bool glasses = false;           // spectacles with dark rims
    int hair = -1;                  // the hair's colour (sim::kHairColours), -1 the seed's own
    // Picture forming on top of the head's own: the exposure times this, and out of focus by at
    // least this many window pixels.
    double exposure = 1.0;
    double defocus = 0.0;

    // Whether two poses draw the same scene (the picture-forming values aside).
    bool sameScene(const Pose& o) const {
        return roll == o.roll && yaw == o.yaw && scale == o.scale && offsetX == o.offsetX &&
               offsetY == o.offsetY && sideLight == o.sideLight && clutter == o.clutter &&
               colouredBackdrop == o.colouredBackdrop && secondFace == o.secondFace &&
               eyesClosed == o.eyesClosed && mouthOpen == o.mouthOpen && glasses == o.glasses &&
               hair == o.hair;
    }
};

// What part of the scene the camera looks at and how the picture is formed. The control module
// (sim/camera_head.h) drives these from pan, tilt, zoom, iris, gains, focus and the flash; the
// defaults show the scene as it is.
//
// Scene geometry: the scene is laid out in units of the sensor's height, origin at the centre
// of the sensor's field of view at zoom 1, x to the right, y downwards. The subject stands at
// the origin; a height chart hangs on the backdrop to the subject's right (the left of the
// picture). A window of w × h pixels is a centred region of the sensor read out at 1:1: window
// pixel (x, y) is sensor pixel ((sensorWidth − w) / 2 + x, (sensorHeight − h) / 2 + y). So a
// 640 × 480 window on a 1280 × 1024 sensor shows the middle of the full picture (head and
// shoulders filling most of it), and the full sensor shows more backdrop around them.
struct View {
    int sensorWidth = 1280;
    int sensorHeight = 1024;
    std::uint32_t seed = 1;
    std::uint32_t frameNumber = 0;
    // Where the optics point and how much they magnify: the centre of the sensor sees scene
    // point (panX, panY), and one sensor pixel spans 1 / (sensorHeight × zoom) scene units.
    double panX = 0.0;
    double panY = 0.0;
    double zoom = 1.0;

    // Forming the picture (1 or 0 = unchanged). The light on the sensor is the scene's colour
    // times `exposure`, red and blue times their gains; each channel clips at full scale. Then
    // the colour (chroma) is scaled by `saturation` and luma spread about mid-grey by `contrast`.
    double exposure = 1.0;
    double redGain = 1.0;
    double blueGain = 1.0;
    double saturation = 1.0;
    double contrast = 1.0;
    // Out of focus: the picture is blurred over about this many window pixels (0 = sharp).
    double defocus = 0.0;
    // Aperture correction: luma detail is emphasised by this factor (0 = none).
    double sharpen = 0.0;
    // A flash lit one interlaced field: -1 none; 0 or 1 = the window rows of that parity (row 0
    // is the top row) received `flashGain` times the light of the others.
    int flashField = -1;
    double flashGain = 1.0;

    // Shown in place of the rendered subject when set (see SceneRenderer::render).
    std::shared_ptr<const Picture> subject;
    // The subject's pose and the room (the drawn subject only; a picture is shown as it is).
    Pose pose;
};

// Renders the scene. The scene itself (without camera effects) is rendered in square tiles at a
// few magnification levels (powers of two) and kept; a frame samples the level that suits its
// zoom, then applies the camera's picture forming, the sensor noise and the tone curve. A tile is
// rendered once and used by every later frame that sees it, so a moving head costs little more
// than a still one: each frame renders what has newly come into view and a few tiles next to the
// view ahead of time.
class SceneRenderer {
  public:
    SceneRenderer();
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // See renderSceneYuy2. The output depends only on the arguments, never on what was rendered
    // before.
    bool render(std::span<std::uint8_t> dst, int width, int height, const View& view,
                std::span<const std::uint8_t, 256> toneCurve);

    // Tiles rendered ahead of need after each frame (default 2; 0 = none).
    void setLookAhead(int tiles);
    // Statistics for tests and benchmarks: tiles rendered since construction, tiles kept now.
    std::uint64_t tilesRendered() const;
    std::size_t tilesKept() const;

  private:
    struct Cache;
    std::unique_ptr<Cache> cache_;
};

// Renders the photo-identification scene (a head-and-shoulders subject in front of a backdrop
// with a height chart; `view.subject`, when set, stands in the subject's place) as YUY2 (Y0 U Y1
// V, full-range BT.601 as a camera's JPEG path uses it), `width` × `height` pixels, rows
// top-down, into `dst` of width × height × 2 bytes, formed as `view` says. Mild sensor noise (a
// pattern chosen by the frame number and the sensor row) is added to luma, then `toneCurve` maps
// every luma level. Deterministic for a view. Returns false, writing nothing, when the width is
// not even and positive, the height not positive, the window larger than the sensor, the zoom
// not positive, a picture-forming value not finite or `dst` too small.
bool renderSceneYuy2(std::span<std::uint8_t> dst, int width, int height, const View& view,
                     std::span<const std::uint8_t, 256> toneCurve);

}  // namespace korvane::sim
