// The scene kept as tiles between frames.
#include "sim/scene_tiles.h"

#include <algorithm>

namespace korvane::sim::scene {

namespace {

// Renders the scene in square tiles of texels, keeps them by level and position, and works out
// which ones a window needs. levelFor() picks the level, mapWindow() places the window's axes on
// it and tilesOf() turns them into a tile range. In TileCache, beginFrame() must come before
// tile(), since it sets the source up for the view, and endFrame() comes last. The frame counter
// stamps tiles as they are used, and evict() goes by those stamps.
double levelStep(int sensorHeight, int level) {
    return 1.0 / (sensorHeight * std::ldexp(1.0, level));
}

void renderTile(Tile& tile, const SceneSource& source, const TileKey& key) {
    const double step = levelStep(source.sensorHeight, key.level);
    // The canvas starts on the centre of the tile's first texel: tile 1 begins at 128.5 steps.
    // With 129 texels a side, its last column lies at 256.5 steps, the same place as the first
    // column of tile 2.
    Canvas canvas(kTileSide, kTileSide, (static_cast<double>(key.tx * kTile) + 0.5) * step,
                  (static_cast<double>(key.ty * kTile) + 0.5) * step, step);
    source.draw(canvas);
    tile.rgb.resize(static_cast<std::size_t>(kTileSide) * kTileRow);
    std::uint16_t* out = tile.rgb.data();
    for (const Rgb& p : canvas.pixels()) {
        for (const float v : {p.r, p.g, p.b}) {
            // The added 0.5 makes the cast round to nearest: 1.0 becomes 32.5 and is stored as 32.
            // Values of 512 and above stop at 16383.
            const float s = v * kTexelScale + 0.5F;
            *out++ = static_cast<std::uint16_t>(s <= 0.0F ? 0 : std::min(s, float{kTexelMax}));
        }
    }
}

}  // namespace

std::pair<AxisMap, AxisMap> mapWindow(const View& view, int width, int height, int level) {
    const double pixel = 1.0 / (view.sensorHeight * view.zoom);
    const double texel = levelStep(view.sensorHeight, level);
    const int offX = (view.sensorWidth - width) / 2;
    const int offY = (view.sensorHeight - height) / 2;
    // With no pan, scene zero is the sensor's middle. The 0.5 taken off below turns a position
    // into an index, as texel i is centred at i + 0.5. A 1000-pixel window on a 1000 × 1000 sensor
    // at zoom 1, level 0, starts at scene -0.4995, which is texel -500 with spacing 1.
    const double x0 = (offX + 0.5 - view.sensorWidth / 2.0) * pixel + view.panX;
    const double y0 = (offY + 0.5 - view.sensorHeight / 2.0) * pixel + view.panY;
    return {AxisMap{x0 / texel - 0.5, pixel / texel}, AxisMap{y0 / texel - 0.5, pixel / texel}};
}

TileRange tilesOf(const AxisMap& ax, const AxisMap& ay, int width, int height) {
    // Floor division puts texel -1 in tile -1, where plain division would give 0. The texel after
    // the last sample adds no tile, being in the extra column or row.
    return TileRange{floorDiv(ax.at(0).first, kTile), floorDiv(ax.at(width - 1).first, kTile),
                     floorDiv(ay.at(0).first, kTile), floorDiv(ay.at(height - 1).first, kTile)};
}

int levelFor(double zoom) {
    // Rounding the logarithm puts the switch from level 0 to 1 near zoom 1.41. `zoom` must be
    // above zero.
    return std::clamp(static_cast<int>(std::lround(std::log2(zoom))), kMinLevel, kMaxLevel);
}

void TileCache::beginFrame(const View& view) {
    ++frame_;
    if (!source_.matches(view)) {
        // Tile keys say nothing about the scene, so kept tiles would be taken for the new one's.
        tiles_.clear();
        source_.reset(view);
    }
}

const std::uint16_t* TileCache::tile(const TileKey& key) {
    auto [it, added] = tiles_.try_emplace(key);
    if (added) {
        renderTile(it->second, source_, key);
        ++rendered_;
    }
    it->second.lastUse = frame_;
    // Inserting into the map does not move its elements, so pointers handed out earlier in the
    // frame stay valid.
    return it->second.rgb.data();
}

// Renders up to `budget` missing tiles of `range` on `level`, those nearest its middle first.
int TileCache::fill(int level, const TileRange& range, int budget) {
    std::vector<std::pair<std::int64_t, TileKey>> missing;
    // Twice the middle, which keeps the distances whole: for tiles -1 to 2 it is 1, and tiles 0
    // and 1 come out equally near.
    const std::int64_t mx = range.x0 + range.x1;
    const std::int64_t my = range.y0 + range.y1;
    for (std::int64_t ty = range.y0; ty <= range.y1; ++ty) {
        for (std::int64_t tx = range.x0; tx <= range.x1; ++tx) {
            const TileKey key{level, tx, ty};
            if (tiles_.find(key) == tiles_.end()) {
                const std::int64_t dx = 2 * tx - mx;
                const std::int64_t dy = 2 * ty - my;
                missing.emplace_back(dx * dx + dy * dy, key);
            }
        }
    }
    std::stable_sort(missing.begin(), missing.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    int done = 0;
    for (const auto& m : missing) {
        if (done == budget) {
            break;
        }
        Tile& t = tiles_[m.second];
        renderTile(t, source_, m.second);
        // Without this stamp evict() could drop the tile at the end of the same frame.
        t.lastUse = frame_;
        ++rendered_;
        ++done;
    }
    return done;
}

// After a frame of a moving view: tiles the next frames are likely to need, within the
// look-ahead budget. First the ring around the view, then the next level in the direction
// the zoom moves. A view at rest needs nothing more.
void TileCache::prepareAhead(const View& view, int width, int height, int level,
                             const TileRange& range) {
    int budget = lookAhead_;
    // lastZoom_ starts at zero, so the first frame does not count as movement.
    const bool moved = lastZoom_ > 0.0 &&
                       (view.zoom != lastZoom_ || view.panX != lastPanX_ || view.panY != lastPanY_);
    if (budget <= 0 || !moved) {
        return;
    }
    // The widened range takes in the view's own tiles too, but those already kept cost no budget.
    budget -=
        fill(level, TileRange{range.x0 - 1, range.x1 + 1, range.y0 - 1, range.y1 + 1}, budget);
    int next = level;
    if (view.zoom > lastZoom_) {
        next = level + 1;
    } else if (view.zoom < lastZoom_) {
        next = level - 1;
    }
    if (budget > 0 && next != level && next >= kMinLevel && next <= kMaxLevel) {
        const auto [ax, ay] = mapWindow(view, width, height, next);
        fill(next, tilesOf(ax, ay, width, height), budget);
    }
}

void TileCache::endFrame(const View& view, int width, int height, int level,
                         const TileRange& range) {
    // Must run before the last view is overwritten, as it compares against it.
    prepareAhead(view, width, height, level, range);
    lastZoom_ = view.zoom;
    lastPanX_ = view.panX;
    lastPanY_ = view.panY;
    evict();
}

void TileCache::setLookAhead(int tiles) {
    lookAhead_ = std::max(0, tiles);
}

void TileCache::evict() {
    if (tiles_.size() <= kMaxTiles) {
        return;
    }
    std::vector<std::pair<std::uint64_t, TileKey>> byAge;
    for (const auto& [key, t] : tiles_) {
        // Tiles of the present frame are not candidates, so the cache may stay above its limit.
        if (t.lastUse != frame_) {
            byAge.emplace_back(t.lastUse, key);
        }
    }
    std::sort(byAge.begin(), byAge.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [age, key] : byAge) {
        // Going down to 288 of 384 leaves room for 96 new tiles before the next sort.
        if (tiles_.size() <= kMaxTiles * 3 / 4) {
            break;
        }
        tiles_.erase(key);
    }
}

}  // namespace korvane::sim::scene
