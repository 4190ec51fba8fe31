#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace korvane::sim {

// What part of the scene the camera looks at and how the picture is formed. Later the control
// module drives these from pan, tilt, zoom, iris, gains and focus.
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
};

// Renders the scene. The picture without sensor noise depends only on the view (not on the
// frame number) and is cached: as long as the view and window stay the same, a frame costs only
// the per-frame sensor noise and the tone curve.
class SceneRenderer {
  public:
    SceneRenderer();
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // See renderSceneYuy2.
    bool render(std::span<std::uint8_t> dst, int width, int height, const View& view,
                std::span<const std::uint8_t, 256> toneCurve);

  private:
    struct Cache;
    std::unique_ptr<Cache> cache_;
};

// Renders the photo-identification scene (a head-and-shoulders subject in front of a backdrop
// with a height chart) as YUY2 (Y0 U Y1 V, full-range BT.601 as a camera's JPEG path uses it),
// `width` × `height` pixels, rows top-down, into `dst` of width × height × 2 bytes.
// Mild sensor noise (a pattern chosen by the frame number and the sensor row) is added to luma,
// then `toneCurve` maps every luma level. Deterministic for a view. Returns false, writing
// nothing, when the width is not even and positive, the height not positive, the window larger
// than the sensor, the zoom not positive or `dst` too small.
bool renderSceneYuy2(std::span<std::uint8_t> dst, int width, int height, const View& view,
                     std::span<const std::uint8_t, 256> toneCurve);

}  // namespace korvane::sim
