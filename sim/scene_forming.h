// Forming the camera's picture from the scene's light: exposure, white balance, focus, colour
// level and contrast, as the luma and chroma planes of the window.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/scene.h"
#include "sim/scene_tiles.h"

namespace korvane::sim::scene {

// The window's picture formed from the scene's tiles as `view` says, kept while later frames
// form it alike.
class PictureForming {
  public:
    // Forms the picture of a width × height window of `view` on `level` (axes `ax` and `ay`,
    // tiles `range`) unless the one held was formed alike: a head at rest shows the same formed
    // picture frame after frame, and only the noise added later differs.
    void update(TileCache& tiles, const View& view, int width, int height, int level,
                const AxisMap& ax, const AxisMap& ay, const TileRange& range);

    // Luma per pixel, full range before the tone curve, rows top-down.
    const float* luma() const { return luma_.data(); }
    // Chroma per pixel pair: U at the even pixel, V at the odd one.
    const std::uint8_t* chroma() const { return chroma_.data(); }

  private:
    void form(TileCache& tiles, const View& view, int width, int height, int level,
              const AxisMap& ax, const AxisMap& ay, const TileRange& range);

    // Work space.
    std::vector<int> colTile_, colOffset_, colWeight_;
    std::vector<const std::uint16_t*> grid_;
    std::vector<float> rgb_, tmp_;
    // The formed picture.
    std::vector<float> luma_;
    std::vector<std::uint8_t> chroma_;
    bool formed_ = false;  // luma_ and chroma_ hold the picture formed for formedView_
    View formedView_;
    int formedWidth_ = 0, formedHeight_ = 0;
};

}  // namespace korvane::sim::scene
