// Forming the camera's picture from the scene's light.
#include "sim/scene_forming.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace korvane::sim::scene {

namespace {

// Box blur of radius r over interleaved RGB rows, across then down, edges repeated.
void boxBlur(std::vector<float>& rgb, std::vector<float>& tmp, int width, int height, int r) {
    const float norm = 1.0F / static_cast<float>(2 * r + 1);
    tmp.resize(rgb.size());
    for (int y = 0; y < height; ++y) {
        const float* in = rgb.data() + static_cast<std::size_t>(y) * width * 3;
        float* out = tmp.data() + static_cast<std::size_t>(y) * width * 3;
        float sum[3] = {0.0F, 0.0F, 0.0F};
        // The sum starts as the window around pixel 0. Positions left of the edge read pixel 0
        // again, so with r = 2 it counts three times and the divisor stays 2r + 1 everywhere.
        for (int k = -r; k <= r; ++k) {
            const float* p = in + std::clamp(k, 0, width - 1) * 3;
            sum[0] += p[0];
            sum[1] += p[1];
            sum[2] += p[2];
        }
        for (int x = 0; x < width; ++x) {
            out[x * 3] = sum[0] * norm;
            out[x * 3 + 1] = sum[1] * norm;
            out[x * 3 + 2] = sum[2] * norm;
            // Sliding the window one pixel adds the value entering on the right and drops the one
            // leaving on the left, so the cost per pixel does not grow with r. Both indices are
            // clamped just as in the starting sum, or the sum would drift.
            const float* add = in + std::min(x + r + 1, width - 1) * 3;
            const float* sub = in + std::max(x - r, 0) * 3;
            sum[0] += add[0] - sub[0];
            sum[1] += add[1] - sub[1];
            sum[2] += add[2] - sub[2];
        }
    }
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    // The downward pass keeps one running sum per value of a row, so it walks memory row by row
    // instead of jumping down each column.
    std::vector<float> sum(row, 0.0F);
    for (int k = -r; k <= r; ++k) {
        const float* in = tmp.data() + static_cast<std::size_t>(std::clamp(k, 0, height - 1)) * row;
        for (std::size_t i = 0; i < row; ++i) {
            sum[i] += in[i];
        }
    }
    // Reads come from tmp and writes go to rgb, because the row leaving the window is needed after
    // its output row has been overwritten.
    for (int y = 0; y < height; ++y) {
        float* out = rgb.data() + static_cast<std::size_t>(y) * row;
        const float* add =
            tmp.data() + static_cast<std::size_t>(std::min(y + r + 1, height - 1)) * row;
        const float* sub = tmp.data() + static_cast<std::size_t>(std::max(y - r, 0)) * row;
        for (std::size_t i = 0; i < row; ++i) {
            out[i] = sum[i] * norm;
            sum[i] += add[i] - sub[i];
        }
    }
}

// Whether two views form the same picture (they may differ in the frame number, which only
// chooses the noise).
bool sameForming(const View& a, const View& b) {
    // The sharpen value is left out because the renderer applies it afterwards to the finished
    // luma plane. The subject is compared by pointer, not by its pixels.
    return a.sensorWidth == b.sensorWidth && a.sensorHeight == b.sensorHeight && a.seed == b.seed &&
           a.panX == b.panX && a.panY == b.panY && a.zoom == b.zoom && a.exposure == b.exposure &&
           a.redGain == b.redGain && a.blueGain == b.blueGain && a.saturation == b.saturation &&
           a.contrast == b.contrast && a.defocus == b.defocus && a.flashField == b.flashField &&
           a.flashGain == b.flashGain && a.subject == b.subject;
}

}  // namespace

// Keeps the luma and chroma planes from the last call and forms them again only when the window
// size or a compared view value differs, so repeated frames of a still view cost only the noise
// and tone steps.
void PictureForming::update(TileCache& tiles, const View& view, int width, int height, int level,
                            const AxisMap& ax, const AxisMap& ay, const TileRange& range) {
    if (!formed_ || formedWidth_ != width || formedHeight_ != height ||
        !sameForming(formedView_, view)) {
        // Cleared before forming starts: if an allocation throws halfway, the partly overwritten
        // planes are not taken for a finished picture next time.
        formed_ = false;
        form(tiles, view, width, height, level, ax, ay, range);
        formed_ = true;
        formedView_ = view;
        formedWidth_ = width;
        formedHeight_ = height;
    }
}

// Steps 1 to 3 of a frame: the window's light sampled from level `level`, blurred when out of
// focus, exposed and white-balanced, as the luma and chroma planes.
void PictureForming::form(TileCache& tiles, const View& view, int width, int height, int level,
                          const AxisMap& ax, const AxisMap& ay, const TileRange& range) {
    PictureForming& c = *this;
    // 1. The scene's light at each window pixel, sampled from the level that suits the zoom.
    const auto across = static_cast<std::size_t>(range.x1 - range.x0 + 1);
    // Both ends of the range are inclusive, hence the + 1: tiles -1 to 1 are three. The grid holds
    // their pointers row by row, and each must stay valid until the last window row is sampled.
    const auto down = static_cast<std::size_t>(range.y1 - range.y0 + 1);
    c.grid_.resize(across * down);
    for (std::size_t j = 0; j < down; ++j) {
        for (std::size_t i = 0; i < across; ++i) {
            c.grid_[j * across + i] =
                tiles.tile(TileKey{level, range.x0 + static_cast<std::int64_t>(i),
                                   range.y0 + static_cast<std::int64_t>(j)});
        }
    }
    // Tile, offset and weight of a column are the same in every row, so they are worked out once
    // here and looked up per pixel.
    c.colTile_.resize(static_cast<std::size_t>(width));
    c.colOffset_.resize(static_cast<std::size_t>(width));
    c.colWeight_.resize(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        const auto [index, weight] = ax.at(x);
        // Indices may be negative. Rounding down puts index -1 in tile -1 at offset kTile - 1,
        // where truncation would give tile 0 and an offset before its start.
        const std::int64_t tx = floorDiv(index, kTile);
        c.colTile_[static_cast<std::size_t>(x)] = static_cast<int>(tx - range.x0);
        c.colOffset_[static_cast<std::size_t>(x)] = static_cast<int>(index - tx * kTile) * 3;
        c.colWeight_[static_cast<std::size_t>(x)] = weight;
    }
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t rowValues = static_cast<std::size_t>(width) * 3;
    constexpr float kUnit = 1.0F / (128.0F * 128.0F * kTexelScale);
    // One window row of light, bilinear between the four texels around each pixel.
    const auto sampleRow = [&](int y, float* out) {
        const auto [index, wy] = ay.at(y);
        const std::int64_t ty = floorDiv(index, kTile);
        const std::uint16_t* const* tilesRow =
            c.grid_.data() + static_cast<std::size_t>(ty - range.y0) * across;
        const int rowOffset = static_cast<int>(index - ty * kTile) * kTileRow;
        for (int x = 0; x < width; ++x) {
            const std::uint16_t* p = tilesRow[c.colTile_[static_cast<std::size_t>(x)]] + rowOffset +
                                     c.colOffset_[static_cast<std::size_t>(x)];
            const int wx = c.colWeight_[static_cast<std::size_t>(x)];
            for (int ch = 0; ch < 3; ++ch) {
                // The right and lower neighbours are read from the same tile even when the pixel
                // falls on its last column or row, so a tile must hold one texel more than kTile
                // each way.
                const int a = p[ch];
                const int b = p[ch + 3];
                const int d = p[ch + kTileRow];
                const int e = p[ch + kTileRow + 3];
                // Weights count in 128ths: a = 100, b = 200 and wx = 32 give 12800 + 3200 = 16000,
                // which is 125 × 128. The second step multiplies by 128 again, and kUnit divides
                // both factors out. With weights from 0 to 128, 16-bit texels keep this within a
                // 32-bit int.
                const int top = a * 128 + (b - a) * wx;
                const int bottom = d * 128 + (e - d) * wx;
                out[x * 3 + ch] = static_cast<float>(top * 128 + (bottom - top) * wy) * kUnit;
            }
        }
    };

    // 3. Exposure, white balance (clipping at full scale), then luma with contrast and chroma
    //    with the colour level, full-range BT.601, chroma averaged over each pixel pair.
    c.luma_.resize(pixels);
    // One byte per pixel: U at even x and V at odd x, the order in which the renderer interleaves
    // them with luma.
    c.chroma_.resize(pixels);
    const auto contrast = static_cast<float>(view.contrast);
    const auto saturation = static_cast<float>(view.saturation);
    const auto chromaByte = [](float v) {
        // Clamping comes before the cast because converting an out-of-range float to an integer is
        // undefined; the added 0.5 rounds to nearest, and 255.5 still truncates to 255.
        return static_cast<std::uint8_t>(std::clamp(v, 0.0F, 255.0F) + 0.5F);
    };
    const auto formRow = [&](int y, const float* in) {
        // The parity is 0 or 1, so a flashField of -1 matches no row and the flash gain stays
        // unused.
        const double light =
            view.exposure * ((y & 1) == view.flashField ? std::max(0.0, view.flashGain) : 1.0);
        const auto kr = static_cast<float>(std::max(0.0, light * view.redGain));
        const auto kg = static_cast<float>(std::max(0.0, light));
        const auto kb = static_cast<float>(std::max(0.0, light * view.blueGain));
        float* ly = c.luma_.data() + static_cast<std::size_t>(y) * width;
        std::uint8_t* uv = c.chroma_.data() + static_cast<std::size_t>(y) * width;
        // Pixels are taken in pairs, so width must be even; an odd one would read and write past
        // the row's end. The renderer refuses odd widths beforehand.
        for (int x = 0; x < width; x += 2) {
            // Each channel clips on its own after its gain, before luma and chroma are derived:
            // red 200 with kr = 1.5 would be 300 and stops at 255, which shifts the hue of
            // overexposed colours.
            const float r0 = std::min(in[0] * kr, 255.0F);
            const float g0 = std::min(in[1] * kg, 255.0F);
            const float b0 = std::min(in[2] * kb, 255.0F);
            const float r1 = std::min(in[3] * kr, 255.0F);
            const float g1 = std::min(in[4] * kg, 255.0F);
            const float b1 = std::min(in[5] * kb, 255.0F);
            in += 6;
            const float y0 = 0.299F * r0 + 0.587F * g0 + 0.114F * b0;
            const float y1 = 0.299F * r1 + 0.587F * g1 + 0.114F * b1;
            // Luma is not clamped here: 228 at contrast 1.5 becomes 278. The renderer clamps it
            // after sharpening, which therefore still sees the detail beyond full scale.
            ly[x] = 128.0F + (y0 - 128.0F) * contrast;
            ly[x + 1] = 128.0F + (y1 - 128.0F) * contrast;
            const float r = (r0 + r1) * 0.5F;
            const float g = (g0 + g1) * 0.5F;
            const float b = (b0 + b1) * 0.5F;
            const float u = (-0.168736F * r - 0.331264F * g + 0.5F * b) * saturation;
            const float v = (0.5F * r - 0.418688F * g - 0.081312F * b) * saturation;
            // The weights of u and of v each add up to zero, so a grey pair lands on the neutral
            // 128 whatever the saturation.
            uv[x] = chromaByte(128.0F + u);
            uv[x + 1] = chromaByte(128.0F + v);
        }
    };

    if (view.defocus > 0.0) {
        // 2. Out of focus: the whole picture first, blurred by two box passes (about a disc).
        c.rgb_.resize(pixels * 3);
        for (int y = 0; y < height; ++y) {
            sampleRow(y, c.rgb_.data() + static_cast<std::size_t>(y) * rowValues);
        }
        // A defocus of 5 gives radius 3, a box 7 pixels wide. A slight defocus of 0.5 would round
        // to 0 and is raised to 1, so it still blurs; 32 is the upper limit.
        const int r = std::clamp(static_cast<int>(std::lround(view.defocus * 0.6)), 1, 32);
        boxBlur(c.rgb_, c.tmp_, width, height, r);
        boxBlur(c.rgb_, c.tmp_, width, height, r);
        // Forming follows the blur so that light spreads before exposure clips it; clipping first
        // would dim the blurred highlights.
        for (int y = 0; y < height; ++y) {
            formRow(y, c.rgb_.data() + static_cast<std::size_t>(y) * rowValues);
        }
    } else {
        // Without blur no row needs its neighbours, so a single row buffer serves the whole
        // picture and each row is formed as soon as it is sampled.
        c.rgb_.resize(rowValues);
        for (int y = 0; y < height; ++y) {
            sampleRow(y, c.rgb_.data());
            formRow(y, c.rgb_.data());
        }
    }
}

}  // namespace korvane::sim::scene
