// The rendered scene: its content, determinism, noise, tone curve, window, pan, zoom and tiles.
#include "sim/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace korvane::sim {
namespace {

using Curve = std::array<std::uint8_t, 256>;

Curve identityCurve() {
    Curve c{};
    for (int i = 0; i < 256; ++i) {
        c[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    return c;
}

std::vector<std::uint8_t> render(int w, int h, const View& view,
                                 const Curve& curve = identityCurve()) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 2);
    SceneRenderer renderer;  // a fresh cache every time
    EXPECT_TRUE(renderer.render(out, w, h, view, curve));
    return out;
}

struct Rgb {
    int r, g, b;
    int luma() const { return (299 * r + 587 * g + 114 * b) / 1000; }
};

int clamp255(int v) {
    return std::clamp(v, 0, 255);
}

// The colour at pixel (x, y) of a YUY2 picture, as the station's conversion shows it.
Rgb colourAt(const std::vector<std::uint8_t>& yuy2, int width, int x, int y) {
    const std::size_t pair = (static_cast<std::size_t>(y) * width + (x & ~1)) * 2;
    const int luma = yuy2[pair + (x & 1) * 2];
    const int u = yuy2[pair + 1] - 128;
    const int v = yuy2[pair + 3] - 128;
    return {clamp255((1024 * luma + 1398 * v) >> 10),
            clamp255((1024 * luma - (716 * v + 342 * u)) >> 10),
            clamp255((1024 * luma + 1774 * u) >> 10)};
}

// Average colour over a small square around scene point (sx, sy) of a full-sensor picture, so
// that the sensor noise does not decide a test.
Rgb sceneColour(const std::vector<std::uint8_t>& yuy2, const View& view, double sx, double sy) {
    const int cx =
        static_cast<int>(std::lround(sx * view.sensorHeight + view.sensorWidth / 2.0 - 0.5));
    const int cy =
        static_cast<int>(std::lround(sy * view.sensorHeight + view.sensorHeight / 2.0 - 0.5));
    Rgb sum{0, 0, 0};
    int n = 0;
    for (int y = cy - 1; y <= cy + 1; ++y) {
        for (int x = cx - 1; x <= cx + 1; ++x) {
            const Rgb c = colourAt(yuy2, view.sensorWidth, x, y);
            sum.r += c.r;
            sum.g += c.g;
            sum.b += c.b;
            ++n;
        }
    }
    return {sum.r / n, sum.g / n, sum.b / n};
}

class SceneContent : public ::testing::TestWithParam<std::uint32_t> {};

// What a person recognises in the picture, for subjects of several seeds: a bluish backdrop, a
// height chart with dark lines on a pale panel, a face with dark pupils in white eyes, hair,
// a white shirt and a dark jacket.
TEST_P(SceneContent, ShowsTheSubjectBeforeTheBackdropAndTheChart) {
    View view;
    view.seed = GetParam();
    const auto pic = render(view.sensorWidth, view.sensorHeight, view);
    const auto at = [&](double x, double y) { return sceneColour(pic, view, x, y); };

    const Rgb backdrop = at(0.45, -0.35);
    EXPECT_GT(backdrop.b, backdrop.r + 15);
    EXPECT_GT(backdrop.luma(), 130);

    const Rgb panel = at(-0.29, -0.01);
    EXPECT_GT(panel.luma(), 190);
    const Rgb line = at(-0.26, 0.0);
    EXPECT_LT(line.luma(), 90);

    const Rgb cheek = at(-0.035, -0.035);
    EXPECT_GT(cheek.r, cheek.b + 20);
    for (const double s : {-1.0, 1.0}) {
        const Rgb pupil = at(s * 0.029, -0.058);
        const Rgb white = at(s * 0.029 + 0.0105, -0.058);
        EXPECT_LT(pupil.luma(), 45);
        EXPECT_GT(white.luma(), 150);
    }
    const Rgb hair = at(0.0, -0.16);
    EXPECT_GE(hair.r, hair.b);
    EXPECT_LT(hair.luma(), backdrop.luma() - 20);
    const Rgb mouth = at(0.0, 0.0125);
    EXPECT_LT(mouth.luma(), cheek.luma());

    const Rgb shirt = at(0.025, 0.17);
    EXPECT_GT(shirt.luma(), 180);
    const Rgb jacket = at(0.15, 0.3);
    EXPECT_LT(jacket.luma(), 100);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SceneContent, ::testing::Range<std::uint32_t>(1, 9));

TEST(Scene, IsDeterministicForAViewAndDiffersBetweenSeeds) {
    View view;
    view.frameNumber = 17;
    const auto a = render(320, 240, view);
    EXPECT_EQ(render(320, 240, view), a);
    // The cached path gives the same bytes as a fresh render.
    SceneRenderer renderer;
    std::vector<std::uint8_t> b(a.size());
    View other = view;
    other.frameNumber = 3;
    ASSERT_TRUE(renderer.render(b, 320, 240, other, identityCurve()));
    ASSERT_TRUE(renderer.render(b, 320, 240, view, identityCurve()));
    EXPECT_EQ(b, a);

    View seeded = view;
    seeded.seed = 2;
    EXPECT_NE(render(320, 240, seeded), a);
}

TEST(Scene, SensorNoiseIsMildAndChangesWithTheFrame) {
    View view;
    const auto f0 = render(640, 480, view);
    view.frameNumber = 1;
    const auto f1 = render(640, 480, view);
    double lumaDiff = 0;
    int maxDiff = 0;
    for (std::size_t i = 0; i < f0.size(); i += 2) {
        const int d = std::abs(f0[i] - f1[i]);
        lumaDiff += d;
        maxDiff = std::max(maxDiff, d);
        EXPECT_EQ(f0[i + 1], f1[i + 1]) << "chroma at byte " << i + 1;
    }
    lumaDiff /= static_cast<double>(f0.size() / 2);
    EXPECT_GT(lumaDiff, 0.5);
    EXPECT_LT(lumaDiff, 4.0);
    EXPECT_LE(maxDiff, 32);
}

TEST(Scene, ToneCurveMapsEveryLumaLevel) {
    View view;
    view.frameNumber = 5;
    Curve inverted{};
    for (int i = 0; i < 256; ++i) {
        inverted[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
    }
    const auto plain = render(320, 240, view);
    const auto mapped = render(320, 240, view, inverted);
    ASSERT_EQ(plain.size(), mapped.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (i % 2 == 0) {
            ASSERT_EQ(mapped[i], 255 - plain[i]) << "luma byte " << i;
        } else {
            ASSERT_EQ(mapped[i], plain[i]) << "chroma byte " << i;
        }
    }
}

// The window is a centred part of the sensor read out at 1:1, noise included.
TEST(Scene, WindowIsTheCentreOfTheSensor) {
    View view;
    view.frameNumber = 9;
    const auto full = render(1280, 1024, view);
    const auto window = render(640, 480, view);
    for (int y = 0; y < 480; ++y) {
        const auto* a = window.data() + static_cast<std::size_t>(y) * 640 * 2;
        const auto* b = full.data() + (static_cast<std::size_t>(y + 272) * 1280 + 320) * 2;
        ASSERT_TRUE(std::equal(a, a + 640 * 2, b)) << "row " << y;
    }
}

// Block means of the luma plane, which the sensor noise hardly moves.
std::vector<double> blockMeans(const std::vector<std::uint8_t>& yuy2, int width, int x0, int y0,
                               int cols, int rows, int block) {
    std::vector<double> out;
    for (int by = 0; by < rows; ++by) {
        for (int bx = 0; bx < cols; ++bx) {
            double sum = 0;
            for (int y = 0; y < block; ++y) {
                for (int x = 0; x < block; ++x) {
                    const int px = x0 + bx * block + x;
                    const int py = y0 + by * block + y;
                    sum += yuy2[(static_cast<std::size_t>(py) * width + px) * 2];
                }
            }
            out.push_back(sum / (block * block));
        }
    }
    return out;
}

double meanAbsDiff(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(a[i] - b[i]);
    }
    return sum / static_cast<double>(a.size());
}

TEST(Scene, PanMovesThePicture) {
    View view;
    const auto still = render(640, 480, view);
    view.panX = 64.0 / 1024;  // 64 sensor pixels to the right
    view.panY = -32.0 / 1024;
    const auto moved = render(640, 480, view);
    // moved(x, y) shows what still showed at (x + 64, y - 32).
    const auto a = blockMeans(moved, 640, 0, 32, 72, 56, 8);
    const auto b = blockMeans(still, 640, 64, 0, 72, 56, 8);
    EXPECT_LT(meanAbsDiff(a, b), 1.0);
    const auto unshifted = blockMeans(still, 640, 0, 32, 72, 56, 8);
    EXPECT_GT(meanAbsDiff(a, unshifted), 5.0);
}

TEST(Scene, ZoomMagnifiesAboutTheCentre) {
    View view;
    const auto wide = render(1280, 1024, view);
    view.zoom = 2.0;
    const auto close = render(640, 480, view);
    // Each 2 × 2 block of the zoomed picture covers one pixel of the wide one: zoomed block
    // (i, j) is wide pixel (j + 480, i + 392).
    const auto a = blockMeans(close, 640, 0, 0, 320, 240, 2);
    std::vector<double> b;
    for (int i = 0; i < 240; ++i) {
        for (int j = 0; j < 320; ++j) {
            b.push_back(wide[(static_cast<std::size_t>(i + 392) * 1280 + j + 480) * 2]);
        }
    }
    EXPECT_LT(meanAbsDiff(a, b), 3.0);
    // ... and not what the unzoomed window shows there.
    std::vector<double> c;
    for (int i = 0; i < 240; ++i) {
        for (int j = 0; j < 320; ++j) {
            c.push_back(wide[(static_cast<std::size_t>(i * 2 + 272) * 1280 + j * 2 + 320) * 2]);
        }
    }
    EXPECT_GT(meanAbsDiff(a, c), 10.0);
}

// Frames come from tiles kept between frames; what a frame shows must not depend on them.
TEST(Scene, OutputDoesNotDependOnWhatWasRenderedBefore) {
    std::vector<View> views(8);
    views[1].panX = 0.013;
    views[1].panY = -0.007;
    views[2].zoom = 2.7;
    views[2].panX = 0.013;
    views[3].zoom = 6.1;
    views[3].exposure = 1.6;
    views[3].redGain = 1.2;
    views[4].zoom = 6.1;
    views[4].defocus = 4.0;
    views[4].frameNumber = 4;
    views[5].flashField = 1;
    views[5].flashGain = 1.8;
    views[5].sharpen = 0.5;
    views[6].saturation = 0.3;
    views[6].contrast = 1.4;
    views[7].zoom = 0.6;
    views[7].panY = 0.2;
    SceneRenderer renderer;
    std::vector<std::uint8_t> out(320 * 240 * 2);
    for (std::size_t i = 0; i < views.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(renderer.render(out, 320, 240, views[i], identityCurve()));
        EXPECT_EQ(out, render(320, 240, views[i]));
    }
    // Back to the first: the kept tiles give the same picture.
    ASSERT_TRUE(renderer.render(out, 320, 240, views[0], identityCurve()));
    EXPECT_EQ(out, render(320, 240, views[0]));
}

TEST(Scene, AMovingViewRendersOnlyWhatComesIntoView) {
    SceneRenderer renderer;
    std::vector<std::uint8_t> out(640 * 480 * 2);
    View view;
    ASSERT_TRUE(renderer.render(out, 640, 480, view, identityCurve()));
    const std::uint64_t first = renderer.tilesRendered();
    // Panning 9 sensor pixels a frame for two seconds moves the view by about 4 tile columns
    // (of 5 tiles, 7 with the ring rendered ahead around the view); rendering the view anew for
    // each frame would take 30 tiles a frame.
    for (int frame = 1; frame <= 60; ++frame) {
        view.panX = frame * 9.0 / 1024;
        view.frameNumber = static_cast<std::uint32_t>(frame);
        ASSERT_TRUE(renderer.render(out, 640, 480, view, identityCurve()));
    }
    EXPECT_LT(renderer.tilesRendered() - first, 70u);
    EXPECT_EQ(out, render(640, 480, view));
}

TEST(Scene, KeepsABoundedNumberOfTiles) {
    SceneRenderer renderer;
    std::vector<std::uint8_t> out(640 * 480 * 2);
    View view;
    for (int i = 0; i < 30; ++i) {
        view.panX = i * 0.7;  // every view far from the one before
        ASSERT_TRUE(renderer.render(out, 640, 480, view, identityCurve()));
    }
    EXPECT_GT(renderer.tilesRendered(), 500u);
    EXPECT_LE(renderer.tilesKept(), 400u);
    EXPECT_EQ(out, render(640, 480, view));
}

TEST(Scene, RefusesImpossibleWindowsWithoutWriting) {
    struct Case {
        int width, height;
        double zoom;
        std::size_t bytes;
    };
    const Case cases[] = {
        {641, 480, 1.0, 641 * 480 * 2},
        {0, 480, 1.0, 100},
        {640, 0, 1.0, 100},
        {-2, 480, 1.0, 100},
        {1282, 480, 1.0, 1282 * 480 * 2},
        {640, 1026, 1.0, 640 * 1026 * 2},
        {640, 480, 0.0, 640 * 480 * 2},
        {640, 480, NAN, 640 * 480 * 2},
        {640, 480, 1.0, 640 * 480 * 2 - 1},
        {640, 480, 1.0 / 64, 640 * 480 * 2},
        {640, 480, 4096.0, 640 * 480 * 2},
    };
    for (const Case& c : cases) {
        View view;
        view.zoom = c.zoom;
        std::vector<std::uint8_t> dst(c.bytes, 0xAB);
        EXPECT_FALSE(renderSceneYuy2(dst, c.width, c.height, view, identityCurve()))
            << c.width << "x" << c.height << " zoom " << c.zoom;
        EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](std::uint8_t b) { return b == 0xAB; }));
    }
    // Picture forming that cannot be computed, and a view beyond any scene.
    for (const auto& spoil : std::vector<std::function<void(View&)>>{
             [](View& v) { v.exposure = NAN; }, [](View& v) { v.redGain = INFINITY; },
             [](View& v) { v.defocus = NAN; }, [](View& v) { v.panX = 2e6; },
             [](View& v) { v.panY = -INFINITY; }}) {
        View view;
        spoil(view);
        std::vector<std::uint8_t> dst(640 * 480 * 2, 0xAB);
        EXPECT_FALSE(renderSceneYuy2(dst, 640, 480, view, identityCurve()));
        EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](std::uint8_t b) { return b == 0xAB; }));
    }
}

}  // namespace
}  // namespace korvane::sim
