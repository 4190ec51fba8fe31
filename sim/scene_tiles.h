// The scene kept as tiles between frames: which tiles a window needs at which magnification, and
// the cache that renders them once and keeps them while they are in use.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sim/scene.h"
#include "sim/scene_portrait.h"

namespace korvane::sim::scene {

// Level L of the scene is a grid of texels 1 / (sensorHeight × 2^L) scene units apart, texel
// (i, j) centred on scene point ((i + 0.5), (j + 0.5)) times that spacing; level 0 matches the
// sensor's pixels at zoom 1. A tile holds 128 × 128 texels and one more column and row (its
// neighbours' first), so that every bilinear sample lies inside one tile.
inline constexpr int kTile = 128;
inline constexpr int kTileSide = kTile + 1;
inline constexpr int kTileRow = kTileSide * 3;  // values per texel row
inline constexpr int kMinLevel = -5;
inline constexpr int kMaxLevel = 10;
// Texels keep red, green and blue in 1/32 steps up to 512, so that a raised exposure shows
// neither banding nor a ceiling at the rendered scene's white.
inline constexpr float kTexelScale = 32.0F;
inline constexpr int kTexelMax = 16383;
// Tiles kept (about 100 KB each); the least recently used go first.
inline constexpr std::size_t kMaxTiles = 384;

struct TileKey {
    int level;
    std::int64_t tx, ty;
    bool operator==(const TileKey&) const = default;
};

struct TileKeyHash {
    std::size_t operator()(const TileKey& k) const {
        const auto a = static_cast<std::uint64_t>(k.tx) * 0x9e3779b97f4a7c15ULL;
        const auto b = static_cast<std::uint64_t>(k.ty) * 0xc2b2ae3d27d4eb4fULL;
        return static_cast<std::size_t>(a ^ (b + static_cast<std::uint64_t>(k.level + 64)) ^
                                        (a >> 29));
    }
};

struct Tile {
    std::vector<std::uint16_t> rgb;  // kTileSide rows of kTileSide texels
    std::uint64_t lastUse = 0;
};

inline std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Where one axis of the window falls on a level's texel grid: sample k lies at texel
// coordinate first + k × spacing.
struct AxisMap {
    double first = 0;
    double spacing = 1;

    // Texel index, and the weight of the next texel in 1/128 steps.
    std::pair<std::int64_t, int> at(int k) const {
        const double t = first + k * spacing;
        const double f = std::floor(t);
        auto index = static_cast<std::int64_t>(f);
        int weight = static_cast<int>(std::lround((t - f) * 128.0));
        if (weight >= 128) {
            ++index;
            weight = 0;
        }
        return {index, weight};
    }
};

struct TileRange {
    std::int64_t x0, x1, y0, y1;  // inclusive
};

// The window's axes on level `level`: window pixel x of a w-wide window is sensor pixel
// offX + x, whose centre sees scene x ((offX + x + 0.5) − sensorWidth / 2) / (sensorHeight ×
// zoom) + panX.
std::pair<AxisMap, AxisMap> mapWindow(const View& view, int width, int height, int level);
// The tiles a window's axes touch on their level.
TileRange tilesOf(const AxisMap& ax, const AxisMap& ay, int width, int height);
// The level whose texels are closest in size to the sensor's pixels at `zoom`.
int levelFor(double zoom);

// The tiles of the scene rendered so far, for the frames of one renderer. A frame begins with
// beginFrame(), takes its tiles with tile() and ends with endFrame(), which renders a few tiles
// ahead of a moving view and lets go of the least recently used ones beyond the limit.
class TileCache {
  public:
    // Counts the frame; starts afresh when the view shows another scene (seed, sensor or subject
    // picture).
    void beginFrame(const View& view);
    // The texels of tile `key`, rendered now when not kept.
    const std::uint16_t* tile(const TileKey& key);
    // After the frame of `view` (a window of width × height on `level`, within `range`).
    void endFrame(const View& view, int width, int height, int level, const TileRange& range);

    // Tiles rendered ahead of need after each frame (0 = none).
    void setLookAhead(int tiles);
    // Tiles rendered since construction, tiles kept now.
    std::uint64_t rendered() const { return rendered_; }
    std::size_t kept() const { return tiles_.size(); }

  private:
    int fill(int level, const TileRange& range, int budget);
    void prepareAhead(const View& view, int width, int height, int level, const TileRange& range);
    void evict();

    SceneSource source_;
    std::unordered_map<TileKey, Tile, TileKeyHash> tiles_;
    std::uint64_t frame_ = 0;  // frames begun, for the tiles' last use
    std::uint64_t rendered_ = 0;
    int lookAhead_ = 2;
    double lastZoom_ = 0.0;  // the view of the last frame
    double lastPanX_ = 0.0, lastPanY_ = 0.0;
};

}  // namespace korvane::sim::scene
