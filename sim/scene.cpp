// The scene renderer: a frame's window sampled from the scene's tiles, formed as the camera
// forms it, then the sensor's noise and the tone curve, into YUY2.
#include "sim/scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "sim/scene_forming.h"
#include "sim/scene_shapes.h"
#include "sim/scene_tiles.h"

namespace korvane::sim {

namespace {

using scene::hash3;
using scene::kMaxLevel;
using scene::kMinLevel;
using scene::levelFor;
using scene::mapWindow;
using scene::TileRange;
using scene::tilesOf;

// Sensor noise: a table of small luma offsets (roughly Gaussian, about 1.8 levels of spread);
// each sensor row of each frame reads it from its own position.
constexpr int kNoiseMargin = 16;
constexpr std::size_t kNoisePeriod = 1u << 16;

void makeNoise(std::uint32_t seed, int sensorWidth, std::vector<std::int8_t>& noise) {
    noise.resize(kNoisePeriod + static_cast<std::size_t>(sensorWidth));
    for (std::size_t i = 0; i < kNoisePeriod; ++i) {
        const std::uint32_t h = hash3(static_cast<std::uint32_t>(i), seed, 0x6e6f6973U);
        const int sum = static_cast<int>((h & 0xFF) + ((h >> 8) & 0xFF) + ((h >> 16) & 0xFF) +
                                         ((h >> 24) & 0xFF)) -
                        510;
        // Sum of four uniform bytes: spread about 147; scaled to about 1.8 levels.
        const int n = (sum >= 0 ? sum + 40 : sum - 40) / 80;
        noise[i] = static_cast<std::int8_t>(std::clamp(n, -kNoiseMargin, kNoiseMargin));
    }
    for (std::size_t i = kNoisePeriod; i < noise.size(); ++i) {
        noise[i] = noise[i - kNoisePeriod];
    }
}

bool finite(double v) {
    return std::isfinite(v);
}

}  // namespace

struct SceneRenderer::Cache {
    scene::TileCache tiles;
    scene::PictureForming forming;

    bool noiseValid = false;
    std::uint32_t noiseSeed = 0;
    int noiseWidth = 0;
    std::vector<std::int8_t> noise;  // kNoisePeriod + sensor width
    std::array<std::uint8_t, 256 + 2 * kNoiseMargin> lut{};
};

SceneRenderer::SceneRenderer() : cache_(std::make_unique<Cache>()) {}
SceneRenderer::~SceneRenderer() = default;

void SceneRenderer::setLookAhead(int tiles) {
    cache_->tiles.setLookAhead(tiles);
}

std::uint64_t SceneRenderer::tilesRendered() const {
    return cache_->tiles.rendered();
}

std::size_t SceneRenderer::tilesKept() const {
    return cache_->tiles.kept();
}

bool SceneRenderer::render(std::span<std::uint8_t> dst, int width, int height, const View& view,
                           std::span<const std::uint8_t, 256> toneCurve) {
    constexpr double kFar = 1e6;
    if (width <= 0 || height <= 0 || width % 2 != 0 || view.sensorWidth <= 0 ||
        view.sensorHeight <= 0 || width > view.sensorWidth || height > view.sensorHeight ||
        !(view.zoom >= std::ldexp(1.0, kMinLevel)) || !(view.zoom <= std::ldexp(1.0, kMaxLevel)) ||
        !(std::abs(view.panX) <= kFar) || !(std::abs(view.panY) <= kFar) ||
        !finite(view.exposure) || !finite(view.redGain) || !finite(view.blueGain) ||
        !finite(view.saturation) || !finite(view.contrast) || !finite(view.defocus) ||
        !finite(view.sharpen) || !finite(view.flashGain) ||
        dst.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2) {
        return false;
    }
    Cache& c = *cache_;
    c.tiles.beginFrame(view);
    if (!c.noiseValid || c.noiseSeed != view.seed || c.noiseWidth != view.sensorWidth) {
        makeNoise(view.seed, view.sensorWidth, c.noise);
        c.noiseSeed = view.seed;
        c.noiseWidth = view.sensorWidth;
        c.noiseValid = true;
    }
    for (int i = 0; i < static_cast<int>(c.lut.size()); ++i) {
        c.lut[static_cast<std::size_t>(i)] =
            toneCurve[static_cast<std::size_t>(std::clamp(i - kNoiseMargin, 0, 255))];
    }

    const int level = levelFor(view.zoom);
    const auto [ax, ay] = mapWindow(view, width, height, level);
    const TileRange range = tilesOf(ax, ay, width, height);
    c.forming.update(c.tiles, view, width, height, level, ax, ay, range);

    // 4. Aperture correction (within each interlaced field), sensor noise and the tone curve,
    //    into YUY2.
    const int offX = (view.sensorWidth - width) / 2;
    const int offY = (view.sensorHeight - height) / 2;
    const std::uint8_t* lut = c.lut.data() + kNoiseMargin;
    const auto sharpen = static_cast<float>(view.sharpen);
    for (int y = 0; y < height; ++y) {
        const std::uint32_t row =
            hash3(view.frameNumber, static_cast<std::uint32_t>(offY + y), view.seed ^ 0x726f7773U);
        const std::int8_t* n = c.noise.data() + (row & (kNoisePeriod - 1)) + offX;
        const float* ly = c.forming.luma() + static_cast<std::size_t>(y) * width;
        // Rows of the same field above and below: a flash lights one field only, and the
        // correction must not carry it into the other.
        const float* up = y >= 2 ? ly - 2 * width : ly;
        const float* below = y + 2 < height ? ly + 2 * width : ly;
        const std::uint8_t* uv = c.forming.chroma() + static_cast<std::size_t>(y) * width;
        std::uint8_t* out = dst.data() + static_cast<std::size_t>(y) * width * 2;
        for (int x = 0; x < width; ++x) {
            float v = ly[x];
            if (sharpen != 0.0F) {
                const float side = ly[x > 0 ? x - 1 : x] + ly[x + 1 < width ? x + 1 : x];
                v += sharpen * (v - 0.25F * (side + up[x] + below[x]));
            }
            const int level8 = static_cast<int>(std::clamp(v, 0.0F, 255.0F) + 0.5F);
            out[0] = lut[level8 + n[x]];
            out[1] = uv[x];
            out += 2;
        }
    }

    c.tiles.endFrame(view, width, height, level, range);
    return true;
}

bool renderSceneYuy2(std::span<std::uint8_t> dst, int width, int height, const View& view,
                     std::span<const std::uint8_t, 256> toneCurve) {
    thread_local SceneRenderer renderer;
    return renderer.render(dst, width, height, view, toneCurve);
}

}  // namespace korvane::sim
