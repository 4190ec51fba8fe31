#include "sim/scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvane::sim {

namespace {

// --- Small arithmetic helpers --------------------------------------------------------------------

struct Rgb {
    float r, g, b;
};

Rgb operator*(Rgb c, double k) {
    const auto f = static_cast<float>(k);
    return {c.r * f, c.g * f, c.b * f};
}

Rgb mix(Rgb a, Rgb b, double t) {
    const auto f = static_cast<float>(t);
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

double clamp01(double v) {
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

double smoothstep(double e0, double e1, double x) {
    const double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0 - 2.0 * t);
}

std::uint32_t hash32(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

std::uint32_t hash3(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return hash32(a ^ hash32(b ^ hash32(c + 0x9e3779b9U)));
}

constexpr double kPi = 3.14159265358979323846;

// Smooth value noise in [0, 1) over a unit lattice of random values: a periodic 256 × 256 table
// made once per seed; `salt` shifts the lattice so that different textures do not line up.
class Lattice {
  public:
    explicit Lattice(std::uint32_t seed) : values_(kSize * kSize) {
        for (std::size_t i = 0; i < values_.size(); ++i) {
            values_[i] = static_cast<float>(
                hash3(static_cast<std::uint32_t>(i), seed, 0x6c617474U) * (1.0 / 4294967296.0));
        }
    }

    double noise(double x, double y, std::uint32_t salt) const {
        const double fx = std::floor(x);
        const double fy = std::floor(y);
        const std::uint32_t h = hash32(salt * 0x9e3779b9U);
        const auto ix = static_cast<std::uint32_t>(static_cast<std::int64_t>(fx)) + (h & 0xFF);
        const auto iy = static_cast<std::uint32_t>(static_cast<std::int64_t>(fy)) + (h >> 8 & 0xFF);
        const double tx = x - fx;
        const double ty = y - fy;
        const double sx = tx * tx * (3.0 - 2.0 * tx);
        const double sy = ty * ty * (3.0 - 2.0 * ty);
        const std::size_t x0 = ix & kMask;
        const std::size_t x1 = (ix + 1) & kMask;
        const std::size_t r0 = (iy & kMask) * kSize;
        const std::size_t r1 = ((iy + 1) & kMask) * kSize;
        const double a = values_[r0 + x0] + (values_[r0 + x1] - values_[r0 + x0]) * sx;
        const double b = values_[r1 + x0] + (values_[r1 + x1] - values_[r1 + x0]) * sx;
        return a + (b - a) * sy;
    }

  private:
    static constexpr std::size_t kSize = 256;
    static constexpr std::uint32_t kMask = kSize - 1;
    std::vector<float> values_;
};

// --- Signed distances (scene units; negative inside) ---------------------------------------------

double sdEllipse(double px, double py, double cx, double cy, double rx, double ry) {
    const double x = px - cx;
    const double y = py - cy;
    const double k0 = std::sqrt((x / rx) * (x / rx) + (y / ry) * (y / ry));
    const double k1 =
        std::sqrt((x / (rx * rx)) * (x / (rx * rx)) + (y / (ry * ry)) * (y / (ry * ry)));
    if (k1 == 0.0) {
        return -std::min(rx, ry);
    }
    return k0 * (k0 - 1.0) / k1;
}

double sdBox(double px, double py, double cx, double cy, double hx, double hy, double round = 0.0) {
    const double qx = std::abs(px - cx) - hx + round;
    const double qy = std::abs(py - cy) - hy + round;
    const double ox = std::max(qx, 0.0);
    const double oy = std::max(qy, 0.0);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - round;
}

struct Pt {
    double x, y;
};

// Convex polygon (vertices in either order) with its edge lines precomputed: the distance is
// the largest distance to an edge line, exact inside and close enough outside for edge smoothing.
template <std::size_t N>
class Convex {
  public:
    explicit Convex(const std::array<Pt, N>& v) {
        double area2 = 0.0;
        for (std::size_t i = 0; i < N; ++i) {
            area2 += v[i].x * v[(i + 1) % N].y - v[(i + 1) % N].x * v[i].y;
        }
        const double orient = area2 > 0.0 ? 1.0 : -1.0;
        for (std::size_t i = 0; i < N; ++i) {
            const Pt a = v[i];
            const Pt b = v[(i + 1) % N];
            const double len = std::hypot(b.x - a.x, b.y - a.y);
            nx_[i] = orient * (b.y - a.y) / len;
            ny_[i] = -orient * (b.x - a.x) / len;
            c_[i] = a.x * nx_[i] + a.y * ny_[i];
        }
    }
    double operator()(double x, double y) const {
        double d = x * nx_[0] + y * ny_[0] - c_[0];
        for (std::size_t i = 1; i < N; ++i) {
            d = std::max(d, x * nx_[i] + y * ny_[i] - c_[i]);
        }
        return d;
    }

  private:
    std::array<double, N> nx_{}, ny_{}, c_{};
};

// Union of two distances with the crease between them rounded over `k` scene units.
double smoothMin(double a, double b, double k) {
    const double h = clamp01(0.5 + 0.5 * (b - a) / k);
    return b + (a - b) * h - k * h * (1.0 - h);
}

struct Box {
    double x0, y0, x1, y1;
};

// --- The canvas: one window of the scene in floating-point RGB -----------------------------------

class Canvas {
  public:
    Canvas(int width, int height, double x0, double y0, double step)
        : width_(width),
          height_(height),
          x0_(x0),
          y0_(y0),
          step_(step),
          pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {}

    int width() const { return width_; }
    int height() const { return height_; }
    double sceneX(int x) const { return x0_ + x * step_; }
    double sceneY(int y) const { return y0_ + y * step_; }
    Rgb& at(int x, int y) { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
    double step() const { return step_; }
    const std::vector<Rgb>& pixels() const { return pixels_; }

    // Calls f(x, y, pixel) for every pixel whose centre may lie within `box` (scene units).
    template <typename F>
    void apply(const Box& box, F&& f) {
        const int xa = std::max(0, static_cast<int>(std::floor((box.x0 - x0_) / step_)) - 1);
        const int xb =
            std::min(width_ - 1, static_cast<int>(std::ceil((box.x1 - x0_) / step_)) + 1);
        const int ya = std::max(0, static_cast<int>(std::floor((box.y0 - y0_) / step_)) - 1);
        const int yb =
            std::min(height_ - 1, static_cast<int>(std::ceil((box.y1 - y0_) / step_)) + 1);
        for (int y = ya; y <= yb; ++y) {
            const double sy = y0_ + y * step_;
            Rgb* row = pixels_.data() + static_cast<std::size_t>(y) * width_;
            for (int x = xa; x <= xb; ++x) {
                f(x0_ + x * step_, sy, row[x]);
            }
        }
    }

    // Paints a shape given by its signed distance with the colour shade(x, y), its edge smoothed
    // over one pixel, at the given opacity.
    template <typename Sdf, typename Shade>
    void paint(const Box& box, Sdf&& sdf, Shade&& shade, double opacity = 1.0) {
        const double inv = 1.0 / step_;
        apply(box, [&](double x, double y, Rgb& p) {
            const double cover = clamp01(0.5 - sdf(x, y) * inv) * opacity;
            if (cover > 0.0) {
                p = mix(p, shade(x, y), cover);
            }
        });
    }

    // Darkens (k < 1) or lightens (k > 1) inside the shape, fading out over `soft` scene units.
    template <typename Sdf>
    void shadeSoft(const Box& box, Sdf&& sdf, double k, double soft) {
        apply(box, [&](double x, double y, Rgb& p) {
            const double t = 1.0 - smoothstep(-soft, soft, sdf(x, y));
            if (t > 0.0) {
                p = p * (1.0 + (k - 1.0) * t);
            }
        });
    }

  private:
    int width_, height_;
    double x0_, y0_, step_;
    std::vector<Rgb> pixels_;
};

// --- What the scene is made of -------------------------------------------------------------------

struct Palette {
    Rgb skin, hair, iris, jacket, tie, lips;
};

Palette paletteFor(std::uint32_t seed) {
    static constexpr Rgb kSkin[] = {
        {224, 178, 148}, {204, 152, 118}, {236, 196, 168}, {168, 118, 88}, {120, 84, 62}};
    static constexpr Rgb kHair[] = {
        {58, 40, 28}, {92, 62, 38}, {30, 26, 24}, {150, 108, 66}, {120, 118, 116}};
    static constexpr Rgb kIris[] = {{96, 62, 38}, {62, 98, 132}, {74, 104, 72}, {60, 44, 32}};
    static constexpr Rgb kJacket[] = {{40, 50, 82}, {58, 58, 64}, {74, 48, 42}, {36, 62, 58}};
    static constexpr Rgb kTie[] = {{156, 36, 44}, {42, 74, 146}, {128, 104, 40}, {96, 40, 110}};
    const std::uint32_t h = hash32(seed * 0x632be5abU + 17U);
    Palette p{};
    p.skin = kSkin[h % 5];
    p.hair = kHair[(h >> 4) % 5];
    p.iris = kIris[(h >> 8) % 4];
    p.jacket = kJacket[(h >> 12) % 4];
    p.tie = kTie[(h >> 16) % 4];
    p.lips = mix(p.skin * 0.8, Rgb{176, 70, 72}, 0.45);
    return p;
}

// The shoulders: the slope from the neck to each shoulder, rounded caps, the arms going down.
double sdTorso(double x, double y) {
    static const Convex<8> body({Pt{-0.045, 0.086}, Pt{0.045, 0.086}, Pt{0.19, 0.14},
                                 Pt{0.233, 0.2}, Pt{0.242, 2.0}, Pt{-0.242, 2.0}, Pt{-0.233, 0.2},
                                 Pt{-0.19, 0.14}});
    const double trunk = body(x, y);
    const double caps = std::min(sdEllipse(x, y, -0.178, 0.197, 0.056, 0.062),
                                 sdEllipse(x, y, 0.178, 0.197, 0.056, 0.062));
    return smoothMin(trunk, caps, 0.02);
}

// Rough outline of the subject, for the shadow it casts on the backdrop.
double subjectDistance(double x, double y) {
    const double head = sdEllipse(x, y, 0.0, -0.07, 0.085, 0.105);
    const double neck = sdBox(x, y, 0.0, 0.09, 0.036, 0.06);
    return std::min(head, std::min(neck, sdTorso(x, y)));
}

constexpr Rgb kBackdrop{168, 186, 206};
constexpr Rgb kChartPanel{224, 229, 234};
constexpr Rgb kInk{34, 38, 50};

// The subject's shadow on the backdrop, cast down and to the picture's right: soft enough to be
// computed on a grid of every 8th pixel and interpolated.
class ShadowMap {
  public:
    // `outline(x, y)`: signed distance to the subject's outline.
    template <typename Outline>
    ShadowMap(const Canvas& c, Outline&& outline)
        : cols_(c.width() / kCell + 2), rows_(c.height() / kCell + 2) {
        values_.resize(static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_));
        for (int gy = 0; gy < rows_; ++gy) {
            for (int gx = 0; gx < cols_; ++gx) {
                const double x = c.sceneX(gx * kCell);
                const double y = c.sceneY(gy * kCell);
                const double ds = outline(x - 0.028, y - 0.014);
                values_[static_cast<std::size_t>(gy) * cols_ + gx] =
                    static_cast<float>(0.17 * (1.0 - smoothstep(-0.012, 0.045, ds)));
            }
        }
    }
    double at(int x, int y) const {
        const int gx = x / kCell;
        const int gy = y / kCell;
        const double tx = (x % kCell) / static_cast<double>(kCell);
        const double ty = (y % kCell) / static_cast<double>(kCell);
        const float* r0 = values_.data() + static_cast<std::size_t>(gy) * cols_ + gx;
        const float* r1 = r0 + cols_;
        const double a = r0[0] + (r0[1] - r0[0]) * tx;
        const double b = r1[0] + (r1[1] - r1[0]) * tx;
        return a + (b - a) * ty;
    }

  private:
    static constexpr int kCell = 8;
    int cols_, rows_;
    std::vector<float> values_;
};

template <typename Outline>
void drawBackdrop(Canvas& c, const Lattice& tex, Outline&& outline) {
    const ShadowMap shadow(c, outline);
    for (int py = 0; py < c.height(); ++py) {
        const double y = c.sceneY(py);
        for (int px = 0; px < c.width(); ++px) {
            const double x = c.sceneX(px);
            // Studio light: brightest just above the subject, falling off to the sides.
            const double light =
                std::max(0.25, 1.05 - 0.16 * (x * x * 0.8 + (y + 0.05) * (y + 0.05)));
            // The backdrop's paper: a soft mottle and a fine grain.
            const double grain = 0.035 * (tex.noise(x * 240.0, y * 240.0, 2) - 0.5) +
                                 0.025 * (tex.noise(x * 900.0, y * 900.0, 3) - 0.5);
            c.at(px, py) = kBackdrop * (light * (1.0 + grain) * (1.0 - shadow.at(px, py)));
        }
    }
}

// 3 × 5 digit glyphs, one row per entry, bit 2 = left column.
constexpr std::uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

void drawLabel(Canvas& c, int value, double x, double baseline, double cell) {
    char text[8];
    int n = 0;
    do {
        text[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 7);
    const auto ink = [](double, double) { return kInk; };
    for (int i = 0; i < n; ++i) {
        const int digit = text[n - 1 - i] - '0';
        const double gx = x + i * 4 * cell;
        for (int row = 0; row < 5; ++row) {
            for (int col = 0; col < 3; ++col) {
                if ((kDigits[digit][row] >> (2 - col) & 1) == 0) {
                    continue;
                }
                const double cx = gx + (col + 0.5) * cell;
                const double cy = baseline - (5 - row - 0.5) * cell;
                const double h = cell * 0.5;
                c.paint(
                    Box{cx - h, cy - h, cx + h, cy + h},
                    [=](double px, double py) { return sdBox(px, py, cx, cy, h, h); }, ink);
            }
        }
    }
}

// The height chart: a pale panel with a ruler, a short line every 2 cm and a long, labelled one
// every 10 cm, as on the wall of a passport office.
void drawHeightChart(Canvas& c, const Lattice& tex) {
    constexpr double kLeft = -0.305;
    constexpr double kRight = -0.226;
    constexpr double kSpine = -0.232;
    constexpr double kTop = -0.64;
    constexpr double kBottom = 0.64;
    c.paint(
        Box{kLeft, kTop, kRight, kBottom},
        [&](double x, double y) {
            return sdBox(x, y, (kLeft + kRight) / 2, 0.0, (kRight - kLeft) / 2, kBottom, 0.004);
        },
        [&](double x, double y) {
            return kChartPanel * (1.0 + 0.03 * (tex.noise(x * 500.0, y * 500.0, 4) - 0.5));
        });
    const auto ink = [](double, double) { return kInk; };
    c.paint(
        Box{kSpine - 0.002, kTop, kSpine + 0.002, kBottom},
        [&](double x, double y) { return sdBox(x, y, kSpine, 0.0, 0.0014, kBottom - 0.01); }, ink);
    // One scene unit is 100 cm; the line through the sensor's centre is 150 cm.
    for (int i = -31; i <= 31; ++i) {
        const double y = i * 0.02;
        const bool major = i % 5 == 0;
        const double x0 = major ? kLeft + 0.008 : -0.257;
        const double thick = major ? 0.0014 : 0.0008;
        c.paint(
            Box{x0, y - 0.003, kSpine, y + 0.003},
            [&](double px, double py) {
                return sdBox(px, py, (x0 + kSpine) / 2, y, (kSpine - x0) / 2, thick);
            },
            ink);
        if (major) {
            drawLabel(c, 150 - i * 2, kLeft + 0.009, y - 0.0045, 0.0026);
        }
    }
}

// The neck, darker under the jaw; drawn before the clothes so the collar lies over it.
void drawNeck(Canvas& c, const Palette& pal, const Lattice& tex) {
    const auto skinTexture = [&](double x, double y) {
        return 1.0 + 0.035 * (tex.noise(x * 700.0, y * 700.0, 5) - 0.5);
    };
    c.paint(
        Box{-0.04, 0.0, 0.04, 0.14},
        [](double x, double y) { return sdBox(x, y, 0.0, 0.065, 0.037, 0.055, 0.008); },
        [&](double x, double y) {
            const double shade =
                0.78 + 0.12 * smoothstep(0.03, 0.1, y) - 0.1 * (x / 0.036) * (x / 0.036);
            return pal.skin * (shade * skinTexture(x, y));
        });
}

void drawTorso(Canvas& c, const Palette& pal, const Lattice& tex) {
    c.paint(Box{-0.25, 0.072, 0.25, 2.1}, sdTorso, [&](double x, double y) {
        // Cloth: a fine diagonal twill, a soft mottle and shading toward the arms.
        const double twill = 0.06 * std::sin((x + y) * (2.0 * kPi / 0.0042));
        const double mottle = 0.08 * (tex.noise(x * 120.0, y * 120.0, 1) - 0.5);
        const double side = std::min(1.0, std::abs(x) / 0.235);
        return pal.jacket * ((1.0 - 0.35 * side * side * side) * (1.0 + twill + mottle));
    });
    // The open jacket front: a white shirt in a V with the tie down its middle.
    const auto shirt = [](double x, double y) {
        const double fold = 0.05 * std::sin(x * (2.0 * kPi / 0.018));
        return Rgb{236, 238, 242} * (0.95 + fold - 0.12 * smoothstep(0.0, 0.15, y - 0.082));
    };
    const Convex<3> vee({Pt{-0.06, 0.082}, Pt{0.06, 0.082}, Pt{0.0, 0.312}});
    c.paint(Box{-0.065, 0.072, 0.065, 0.322}, vee, shirt);
    // Lapel edges: a dark seam along each side of the V.
    for (const double s : {-1.0, 1.0}) {
        const Convex<4> seam({Pt{s * 0.064, 0.081}, Pt{s * 0.056, 0.081}, Pt{s * -0.003, 0.312},
                              Pt{s * 0.004, 0.317}});
        c.paint(Box{-0.07, 0.072, 0.07, 0.322}, seam,
                [&](double, double) { return pal.jacket * 0.5; });
    }
    // Collar points either side of the knot, with a thin shadow line along their edge.
    for (const double s : {-1.0, 1.0}) {
        const Convex<4> collar(
            {Pt{s * 0.047, 0.074}, Pt{s * 0.03, 0.074}, Pt{s * 0.004, 0.122}, Pt{s * 0.036, 0.14}});
        c.paint(
            Box{-0.06, 0.062, 0.06, 0.152},
            [&](double x, double y) { return collar(x, y) - 0.0008; },
            [](double, double) {
                return Rgb{150, 152, 160};
            });
        c.paint(Box{-0.06, 0.062, 0.06, 0.152}, collar, shirt);
    }
    const Convex<4> knot({Pt{-0.013, 0.11}, Pt{0.013, 0.11}, Pt{0.009, 0.134}, Pt{-0.009, 0.134}});
    const Convex<5> blade(
        {Pt{-0.009, 0.134}, Pt{0.009, 0.134}, Pt{0.022, 0.292}, Pt{0.0, 0.31}, Pt{-0.022, 0.292}});
    const auto tieShade = [&](double x, double y) {
        const double stripe = std::sin((x * 0.7 + y) * (2.0 * kPi / 0.016)) > 0.55 ? 1.35 : 1.0;
        return pal.tie * stripe;
    };
    c.paint(Box{-0.025, 0.127, 0.025, 0.312}, blade, tieShade);
    c.paint(Box{-0.015, 0.102, 0.015, 0.142}, knot,
            [&](double x, double y) { return tieShade(x, y) * 0.85; });
}

// The face ellipse, narrowing toward the chin.
double sdFace(double x, double y) {
    constexpr double cy = -0.055;
    constexpr double ry = 0.095;
    const double taper = 1.0 - 0.24 * clamp01((y - cy) / ry);
    return sdEllipse(x / taper, y, 0.0, cy, 0.07, ry) * taper;
}

void drawHead(Canvas& c, const Palette& pal, const Lattice& tex) {
    const auto skinTexture = [&](double x, double y) {
        return 1.0 + 0.035 * (tex.noise(x * 700.0, y * 700.0, 5) - 0.5);
    };
    // Ears, with a darker hollow.
    for (const double s : {-1.0, 1.0}) {
        const double ex = s * 0.069;
        c.paint(
            Box{ex - 0.016, -0.073, ex + 0.016, -0.017},
            [=](double x, double y) { return sdEllipse(x, y, ex, -0.045, 0.014, 0.025); },
            [&](double x, double y) { return pal.skin * (0.9 * skinTexture(x, y)); });
        c.shadeSoft(
            Box{ex - 0.01, -0.065, ex + 0.01, -0.025},
            [=](double x, double y) {
                return sdEllipse(x, y, ex + s * 0.003, -0.045, 0.006, 0.015);
            },
            0.72, 0.003);
    }
    // Face: rounded shading with light from the upper left of the picture.
    c.paint(Box{-0.072, -0.152, 0.072, 0.042}, sdFace, [&](double x, double y) {
        const double nx = x / 0.07;
        const double ny = (y + 0.055) / 0.095;
        const double r2 = nx * nx + ny * ny;
        const double shade = 1.0 - 0.22 * r2 * r2 - 0.06 * nx - 0.03 * ny;
        Rgb skin = pal.skin * (shade * skinTexture(x, y));
        // A little colour in the cheeks.
        for (const double s : {-1.0, 1.0}) {
            const double d = std::hypot(x - s * 0.04, y + 0.018);
            const double blush = 0.18 * (1.0 - smoothstep(0.0, 0.022, d));
            skin = mix(skin, Rgb{210, 110, 110} * (pal.skin.r / 224.0), blush);
        }
        return skin;
    });
    // Shadow of the chin on the neck.
    c.shadeSoft(
        Box{-0.05, 0.02, 0.05, 0.08},
        [](double x, double y) { return sdEllipse(x, y, 0.0, 0.04, 0.045, 0.02); }, 0.7, 0.012);
}

void drawHair(Canvas& c, const Palette& pal, const Lattice& tex) {
    const auto hair = [](double x, double y) {
        const double outer = sdEllipse(x, y, 0.0, -0.085, 0.083, 0.086);
        const double face = sdEllipse(x, y, 0.0, -0.04, 0.064, 0.093);
        return std::max(outer, -face);
    };
    c.paint(Box{-0.09, -0.18, 0.09, -0.02}, hair, [&](double x, double y) {
        // Strands radiating from the crown.
        const double dx = x;
        const double dy = y + 0.135;
        const double angle = std::atan2(dy, dx);
        const double radius = std::hypot(dx, dy);
        const double strands = tex.noise(angle * 90.0, radius * 25.0, 6);
        const double fine = tex.noise(angle * 400.0, radius * 60.0, 7);
        const double shine = 0.25 * (1.0 - smoothstep(0.0, 0.035, std::hypot(x + 0.025, y + 0.15)));
        return pal.hair * (0.7 + 0.45 * strands + 0.2 * fine + shine);
    });
}

void drawFeatures(Canvas& c, const Palette& pal) {
    const Rgb dark = pal.hair * 0.7;
    for (const double s : {-1.0, 1.0}) {
        const double ex = s * 0.029;
        const double ey = -0.058;
        // Brow: the upper part of a flat ellipse's outline.
        c.paint(
            Box{ex - 0.024, -0.085, ex + 0.024, -0.066},
            [=](double x, double y) {
                const double ring = std::abs(sdEllipse(x, y, ex, -0.07, 0.02, 0.008)) - 0.0021;
                return std::max(ring, y - (-0.072));
            },
            [&](double, double) { return dark; });
        // Socket shadow.
        c.shadeSoft(
            Box{ex - 0.03, ey - 0.02, ex + 0.03, ey + 0.02},
            [=](double x, double y) { return sdEllipse(x, y, ex, ey, 0.02, 0.011); }, 0.84, 0.007);
        const auto sclera = [=](double x, double y) {
            return sdEllipse(x, y, ex, ey, 0.0145, 0.0062);
        };
        const Box eye{ex - 0.017, ey - 0.009, ex + 0.017, ey + 0.009};
        c.paint(eye, sclera, [](double, double) { return Rgb{238, 236, 230}; });
        c.paint(
            eye,
            [=](double x, double y) {
                return std::max(std::hypot(x - ex, y - ey) - 0.0058, sclera(x, y));
            },
            [&](double x, double y) {
                const double r = std::hypot(x - ex, y - ey) / 0.0058;
                return pal.iris * (1.15 - 0.5 * r * r);
            });
        c.paint(
            eye,
            [=](double x, double y) {
                return std::max(std::hypot(x - ex, y - ey) - 0.0024, sclera(x, y));
            },
            [](double, double) {
                return Rgb{12, 10, 10};
            });
        c.paint(
            eye,
            [=](double x, double y) {
                return std::hypot(x - ex + 0.0016, y - ey + 0.0018) - 0.0011;
            },
            [](double, double) {
                return Rgb{250, 250, 250};
            });
        // Upper lid line.
        c.paint(
            eye,
            [=](double x, double y) {
                return std::max(std::abs(sclera(x, y)) - 0.0009, y - (ey + 0.001));
            },
            [&](double, double) { return dark * 0.8; });
    }
    // Nose: the lit tip, the shadow on its far side and under it, the nostrils.
    c.shadeSoft(
        Box{0.0, -0.06, 0.02, -0.005},
        [](double x, double y) { return sdEllipse(x, y, 0.009, -0.028, 0.0035, 0.021); }, 0.78,
        0.004);
    c.shadeSoft(
        Box{-0.02, -0.03, 0.02, -0.005},
        [](double x, double y) { return sdEllipse(x, y, -0.002, -0.018, 0.01, 0.007); }, 1.07,
        0.005);
    c.shadeSoft(
        Box{-0.02, -0.012, 0.02, 0.0},
        [](double x, double y) { return sdEllipse(x, y, 0.0, -0.005, 0.014, 0.0035); }, 0.8, 0.003);
    for (const double s : {-1.0, 1.0}) {
        c.paint(
            Box{s * 0.0065 - 0.005, -0.012, s * 0.0065 + 0.005, -0.005},
            [=](double x, double y) {
                return sdEllipse(x, y, s * 0.0065, -0.0085, 0.0036, 0.0019);
            },
            [&](double, double) { return pal.skin * 0.38; });
    }
    // Mouth: the upper and lower lip and the line between them.
    const Box mouth{-0.026, 0.004, 0.026, 0.022};
    c.paint(
        mouth,
        [](double x, double y) {
            return std::max(sdEllipse(x, y, 0.0, 0.0125, 0.023, 0.0058), y - 0.0125);
        },
        [&](double, double) { return pal.lips * 0.88; });
    c.paint(
        mouth,
        [](double x, double y) {
            return std::max(sdEllipse(x, y, 0.0, 0.0125, 0.021, 0.0068), 0.0125 - y);
        },
        [&](double, double y) { return pal.lips * (1.05 - 8.0 * (y - 0.0125)); });
    c.paint(
        mouth, [](double x, double y) { return sdEllipse(x, y, 0.0, 0.0125, 0.0225, 0.0009); },
        [&](double, double) { return pal.lips * 0.45; });
}

// --- A picture of the user's in place of the subject ---------------------------------------------

// The picture stands where the subject would, fitted (aspect kept) into the space the subject's
// head and shoulders take at the widest zoom. It is kept at several resolutions, each half the
// one before, and a canvas samples the one whose pixels are about as large as its own, so a
// large photograph seen from afar does not shimmer.
class SubjectPicture {
  public:
    explicit SubjectPicture(const Picture& picture) {
        constexpr double kLeft = -0.22, kRight = 0.22, kTop = -0.21, kBottom = 0.25;
        const double aspect = static_cast<double>(picture.width) / picture.height;
        double w = kRight - kLeft;
        double h = w / aspect;
        if (h > kBottom - kTop) {
            h = kBottom - kTop;
            w = h * aspect;
        }
        const double cy = (kTop + kBottom) / 2;
        box_ = Box{-w / 2, cy - h / 2, w / 2, cy + h / 2};
        pixelsPerUnit_ = picture.width / w;
        levels_.push_back(Level{picture.width, picture.height, picture.rgb});
        while (levels_.back().width > 1 || levels_.back().height > 1) {
            levels_.push_back(halve(levels_.back()));
        }
    }

    const Box& box() const { return box_; }

    double outline(double x, double y) const {
        return sdBox(x, y, (box_.x0 + box_.x1) / 2, (box_.y0 + box_.y1) / 2,
                     (box_.x1 - box_.x0) / 2, (box_.y1 - box_.y0) / 2);
    }

    void draw(Canvas& c) const {
        // Picture pixels per canvas pixel decide the resolution sampled.
        const double span = pixelsPerUnit_ * c.step();
        std::size_t level = 0;
        for (double s = span; s >= 2.0 && level + 1 < levels_.size(); s /= 2.0) {
            ++level;
        }
        const Level& l = levels_[level];
        // Picture pixels per scene unit at that resolution, across and down.
        const double kx = pixelsPerUnit_ * l.width / levels_[0].width;
        const double ky = pixelsPerUnit_ * l.height / levels_[0].height;
        c.paint(
            box_, [&](double x, double y) { return outline(x, y); },
            [&](double x, double y) {
                return l.sample((x - box_.x0) * kx - 0.5, (y - box_.y0) * ky - 0.5);
            });
    }

  private:
    struct Level {
        int width, height;
        std::vector<std::uint8_t> rgb;

        Rgb at(int x, int y) const {
            x = std::clamp(x, 0, width - 1);
            y = std::clamp(y, 0, height - 1);
            const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            return Rgb{static_cast<float>(p[0]), static_cast<float>(p[1]),
                       static_cast<float>(p[2])};
        }
        // Bilinear, in pixel coordinates (pixel centres at whole numbers).
        Rgb sample(double x, double y) const {
            const double fx = std::floor(x);
            const double fy = std::floor(y);
            const int ix = static_cast<int>(fx);
            const int iy = static_cast<int>(fy);
            const Rgb top = mix(at(ix, iy), at(ix + 1, iy), x - fx);
            const Rgb bottom = mix(at(ix, iy + 1), at(ix + 1, iy + 1), x - fx);
            return mix(top, bottom, y - fy);
        }
    };

    static Level halve(const Level& l) {
        Level h{std::max(1, l.width / 2), std::max(1, l.height / 2), {}};
        h.rgb.resize(static_cast<std::size_t>(h.width) * h.height * 3);
        for (int y = 0; y < h.height; ++y) {
            for (int x = 0; x < h.width; ++x) {
                for (int ch = 0; ch < 3; ++ch) {
                    int sum = 0;
                    for (int k = 0; k < 4; ++k) {
                        const int px = std::min(2 * x + (k & 1), l.width - 1);
                        const int py = std::min(2 * y + (k >> 1), l.height - 1);
                        sum += l.rgb[(static_cast<std::size_t>(py) * l.width + px) * 3 + ch];
                    }
                    h.rgb[(static_cast<std::size_t>(y) * h.width + x) * 3 + ch] =
                        static_cast<std::uint8_t>((sum + 2) / 4);
                }
            }
        }
        return h;
    }

    Box box_{};
    double pixelsPerUnit_ = 1.0;
    std::vector<Level> levels_;
};

// --- The scene, rendered in tiles ----------------------------------------------------------------

// What the scene is made of for one seed, sensor and subject picture.
struct SceneSource {
    std::uint32_t seed = 0;
    int sensorHeight = 0;
    std::shared_ptr<const Picture> subject;
    Palette palette{};
    std::unique_ptr<Lattice> texture;
    std::unique_ptr<SubjectPicture> picture;

    bool matches(const View& view) const {
        return texture != nullptr && seed == view.seed && sensorHeight == view.sensorHeight &&
               subject == view.subject;
    }

    void reset(const View& view) {
        seed = view.seed;
        sensorHeight = view.sensorHeight;
        subject = view.subject;
        palette = paletteFor(seed);
        texture = std::make_unique<Lattice>(seed);
        picture.reset();
        if (subject != nullptr && subject->width > 0 && subject->height > 0 &&
            subject->rgb.size() >= static_cast<std::size_t>(subject->width) * subject->height * 3) {
            picture = std::make_unique<SubjectPicture>(*subject);
        }
    }

    void draw(Canvas& c) const {
        const Lattice& tex = *texture;
        if (picture != nullptr) {
            drawBackdrop(c, tex, [&](double x, double y) { return picture->outline(x, y); });
            drawHeightChart(c, tex);
            picture->draw(c);
            return;
        }
        drawBackdrop(c, tex, subjectDistance);
        drawHeightChart(c, tex);
        drawNeck(c, palette, tex);
        drawTorso(c, palette, tex);
        drawHead(c, palette, tex);
        drawHair(c, palette, tex);
        drawFeatures(c, palette);
    }
};

// Level L of the scene is a grid of texels 1 / (sensorHeight × 2^L) scene units apart, texel
// (i, j) centred on scene point ((i + 0.5), (j + 0.5)) times that spacing; level 0 matches the
// sensor's pixels at zoom 1. A tile holds 128 × 128 texels and one more column and row (its
// neighbours' first), so that every bilinear sample lies inside one tile.
constexpr int kTile = 128;
constexpr int kTileSide = kTile + 1;
constexpr int kTileRow = kTileSide * 3;  // values per texel row
constexpr int kMinLevel = -5;
constexpr int kMaxLevel = 10;
// Texels keep red, green and blue in 1/32 steps up to 512, so that a raised exposure shows
// neither banding nor a ceiling at the rendered scene's white.
constexpr float kTexelScale = 32.0F;
constexpr int kTexelMax = 16383;
// Tiles kept (about 100 KB each); the least recently used go first.
constexpr std::size_t kMaxTiles = 384;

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

double levelStep(int sensorHeight, int level) {
    return 1.0 / (sensorHeight * std::ldexp(1.0, level));
}

void renderTile(Tile& tile, const SceneSource& source, const TileKey& key) {
    const double step = levelStep(source.sensorHeight, key.level);
    Canvas canvas(kTileSide, kTileSide, (static_cast<double>(key.tx * kTile) + 0.5) * step,
                  (static_cast<double>(key.ty * kTile) + 0.5) * step, step);
    source.draw(canvas);
    tile.rgb.resize(static_cast<std::size_t>(kTileSide) * kTileRow);
    std::uint16_t* out = tile.rgb.data();
    for (const Rgb& p : canvas.pixels()) {
        for (const float v : {p.r, p.g, p.b}) {
            const float s = v * kTexelScale + 0.5F;
            *out++ = static_cast<std::uint16_t>(s <= 0.0F ? 0 : std::min(s, float{kTexelMax}));
        }
    }
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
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

// The window's axes on level `level`: window pixel x of a w-wide window is sensor pixel
// offX + x, whose centre sees scene x ((offX + x + 0.5) − sensorWidth / 2) / (sensorHeight ×
// zoom) + panX.
std::pair<AxisMap, AxisMap> mapWindow(const View& view, int width, int height, int level) {
    const double pixel = 1.0 / (view.sensorHeight * view.zoom);
    const double texel = levelStep(view.sensorHeight, level);
    const int offX = (view.sensorWidth - width) / 2;
    const int offY = (view.sensorHeight - height) / 2;
    const double x0 = (offX + 0.5 - view.sensorWidth / 2.0) * pixel + view.panX;
    const double y0 = (offY + 0.5 - view.sensorHeight / 2.0) * pixel + view.panY;
    return {AxisMap{x0 / texel - 0.5, pixel / texel}, AxisMap{y0 / texel - 0.5, pixel / texel}};
}

struct TileRange {
    std::int64_t x0, x1, y0, y1;  // inclusive
};

TileRange tilesOf(const AxisMap& ax, const AxisMap& ay, int width, int height) {
    return TileRange{floorDiv(ax.at(0).first, kTile), floorDiv(ax.at(width - 1).first, kTile),
                     floorDiv(ay.at(0).first, kTile), floorDiv(ay.at(height - 1).first, kTile)};
}

int levelFor(double zoom) {
    return std::clamp(static_cast<int>(std::lround(std::log2(zoom))), kMinLevel, kMaxLevel);
}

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

// Box blur of radius r over interleaved RGB rows, across then down, edges repeated.
void boxBlur(std::vector<float>& rgb, std::vector<float>& tmp, int width, int height, int r) {
    const float norm = 1.0F / static_cast<float>(2 * r + 1);
    tmp.resize(rgb.size());
    for (int y = 0; y < height; ++y) {
        const float* in = rgb.data() + static_cast<std::size_t>(y) * width * 3;
        float* out = tmp.data() + static_cast<std::size_t>(y) * width * 3;
        float sum[3] = {0.0F, 0.0F, 0.0F};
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
            const float* add = in + std::min(x + r + 1, width - 1) * 3;
            const float* sub = in + std::max(x - r, 0) * 3;
            sum[0] += add[0] - sub[0];
            sum[1] += add[1] - sub[1];
            sum[2] += add[2] - sub[2];
        }
    }
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    std::vector<float> sum(row, 0.0F);
    for (int k = -r; k <= r; ++k) {
        const float* in = tmp.data() + static_cast<std::size_t>(std::clamp(k, 0, height - 1)) * row;
        for (std::size_t i = 0; i < row; ++i) {
            sum[i] += in[i];
        }
    }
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
    return a.sensorWidth == b.sensorWidth && a.sensorHeight == b.sensorHeight && a.seed == b.seed &&
           a.panX == b.panX && a.panY == b.panY && a.zoom == b.zoom && a.exposure == b.exposure &&
           a.redGain == b.redGain && a.blueGain == b.blueGain && a.saturation == b.saturation &&
           a.contrast == b.contrast && a.defocus == b.defocus && a.flashField == b.flashField &&
           a.flashGain == b.flashGain && a.subject == b.subject;
}

bool finite(double v) {
    return std::isfinite(v);
}

}  // namespace

struct SceneRenderer::Cache {
    SceneSource source;
    std::unordered_map<TileKey, Tile, TileKeyHash> tiles;
    std::uint64_t frame = 0;  // frames rendered, for the tiles' last use
    std::uint64_t rendered = 0;
    int lookAhead = 2;
    double lastZoom = 0.0;  // the view of the last frame
    double lastPanX = 0.0, lastPanY = 0.0;

    bool noiseValid = false;
    std::uint32_t noiseSeed = 0;
    int noiseWidth = 0;
    std::vector<std::int8_t> noise;  // kNoisePeriod + sensor width
    std::array<std::uint8_t, 256 + 2 * kNoiseMargin> lut{};

    // Per-frame work space.
    std::vector<int> colTile, colOffset, colWeight;
    std::vector<const std::uint16_t*> grid;
    std::vector<float> rgb, tmp, luma;
    std::vector<std::uint8_t> chroma;
    bool formed = false;  // luma and chroma hold the picture formed for formedView
    View formedView;
    int formedWidth = 0, formedHeight = 0;

    void form(const View& view, int width, int height, int level, const AxisMap& ax,
              const AxisMap& ay, const TileRange& range);

    const std::uint16_t* tile(const TileKey& key) {
        auto [it, added] = tiles.try_emplace(key);
        if (added) {
            renderTile(it->second, source, key);
            ++rendered;
        }
        it->second.lastUse = frame;
        return it->second.rgb.data();
    }

    // Renders up to `budget` missing tiles of `range` on `level`, those nearest its middle first.
    int fill(int level, const TileRange& range, int budget) {
        std::vector<std::pair<std::int64_t, TileKey>> missing;
        const std::int64_t mx = range.x0 + range.x1;
        const std::int64_t my = range.y0 + range.y1;
        for (std::int64_t ty = range.y0; ty <= range.y1; ++ty) {
            for (std::int64_t tx = range.x0; tx <= range.x1; ++tx) {
                const TileKey key{level, tx, ty};
                if (tiles.find(key) == tiles.end()) {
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
            Tile& t = tiles[m.second];
            renderTile(t, source, m.second);
            t.lastUse = frame;
            ++rendered;
            ++done;
        }
        return done;
    }

    // After a frame of a moving view: tiles the next frames are likely to need, within the
    // look-ahead budget. First the ring around the view, then the next level in the direction
    // the zoom moves. A view at rest needs nothing more.
    void prepareAhead(const View& view, int width, int height, int level, const TileRange& range) {
        int budget = lookAhead;
        const bool moved = lastZoom > 0.0 && (view.zoom != lastZoom || view.panX != lastPanX ||
                                              view.panY != lastPanY);
        if (budget <= 0 || !moved) {
            return;
        }
        budget -=
            fill(level, TileRange{range.x0 - 1, range.x1 + 1, range.y0 - 1, range.y1 + 1}, budget);
        int next = level;
        if (view.zoom > lastZoom) {
            next = level + 1;
        } else if (view.zoom < lastZoom) {
            next = level - 1;
        }
        if (budget > 0 && next != level && next >= kMinLevel && next <= kMaxLevel) {
            const auto [ax, ay] = mapWindow(view, width, height, next);
            fill(next, tilesOf(ax, ay, width, height), budget);
        }
    }

    void evict() {
        if (tiles.size() <= kMaxTiles) {
            return;
        }
        std::vector<std::pair<std::uint64_t, TileKey>> byAge;
        for (const auto& [key, t] : tiles) {
            if (t.lastUse != frame) {
                byAge.emplace_back(t.lastUse, key);
            }
        }
        std::sort(byAge.begin(), byAge.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [age, key] : byAge) {
            if (tiles.size() <= kMaxTiles * 3 / 4) {
                break;
            }
            tiles.erase(key);
        }
    }
};

// Steps 1 to 3 of a frame: the window's light sampled from level `level`, blurred when out of
// focus, exposed and white-balanced, as luma and chroma planes in `c`.
void SceneRenderer::Cache::form(const View& view, int width, int height, int level,
                                const AxisMap& ax, const AxisMap& ay, const TileRange& range) {
    Cache& c = *this;
    // 1. The scene's light at each window pixel, sampled from the level that suits the zoom.
    const auto across = static_cast<std::size_t>(range.x1 - range.x0 + 1);
    const auto down = static_cast<std::size_t>(range.y1 - range.y0 + 1);
    c.grid.resize(across * down);
    for (std::size_t j = 0; j < down; ++j) {
        for (std::size_t i = 0; i < across; ++i) {
            c.grid[j * across + i] = c.tile(TileKey{level, range.x0 + static_cast<std::int64_t>(i),
                                                    range.y0 + static_cast<std::int64_t>(j)});
        }
    }
    c.colTile.resize(static_cast<std::size_t>(width));
    c.colOffset.resize(static_cast<std::size_t>(width));
    c.colWeight.resize(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        const auto [index, weight] = ax.at(x);
        const std::int64_t tx = floorDiv(index, kTile);
        c.colTile[static_cast<std::size_t>(x)] = static_cast<int>(tx - range.x0);
        c.colOffset[static_cast<std::size_t>(x)] = static_cast<int>(index - tx * kTile) * 3;
        c.colWeight[static_cast<std::size_t>(x)] = weight;
    }
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t rowValues = static_cast<std::size_t>(width) * 3;
    constexpr float kUnit = 1.0F / (128.0F * 128.0F * kTexelScale);
    // One window row of light, bilinear between the four texels around each pixel.
    const auto sampleRow = [&](int y, float* out) {
        const auto [index, wy] = ay.at(y);
        const std::int64_t ty = floorDiv(index, kTile);
        const std::uint16_t* const* tilesRow =
            c.grid.data() + static_cast<std::size_t>(ty - range.y0) * across;
        const int rowOffset = static_cast<int>(index - ty * kTile) * kTileRow;
        for (int x = 0; x < width; ++x) {
            const std::uint16_t* p = tilesRow[c.colTile[static_cast<std::size_t>(x)]] + rowOffset +
                                     c.colOffset[static_cast<std::size_t>(x)];
            const int wx = c.colWeight[static_cast<std::size_t>(x)];
            for (int ch = 0; ch < 3; ++ch) {
                const int a = p[ch];
                const int b = p[ch + 3];
                const int d = p[ch + kTileRow];
                const int e = p[ch + kTileRow + 3];
                const int top = a * 128 + (b - a) * wx;
                const int bottom = d * 128 + (e - d) * wx;
                out[x * 3 + ch] = static_cast<float>(top * 128 + (bottom - top) * wy) * kUnit;
            }
        }
    };

    // 3. Exposure, white balance (clipping at full scale), then luma with contrast and chroma
    //    with the colour level, full-range BT.601, chroma averaged over each pixel pair.
    c.luma.resize(pixels);
    c.chroma.resize(pixels);
    const auto contrast = static_cast<float>(view.contrast);
    const auto saturation = static_cast<float>(view.saturation);
    const auto chromaByte = [](float v) {
        return static_cast<std::uint8_t>(std::clamp(v, 0.0F, 255.0F) + 0.5F);
    };
    const auto formRow = [&](int y, const float* in) {
        const double light =
            view.exposure * ((y & 1) == view.flashField ? std::max(0.0, view.flashGain) : 1.0);
        const auto kr = static_cast<float>(std::max(0.0, light * view.redGain));
        const auto kg = static_cast<float>(std::max(0.0, light));
        const auto kb = static_cast<float>(std::max(0.0, light * view.blueGain));
        float* ly = c.luma.data() + static_cast<std::size_t>(y) * width;
        std::uint8_t* uv = c.chroma.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; x += 2) {
            const float r0 = std::min(in[0] * kr, 255.0F);
            const float g0 = std::min(in[1] * kg, 255.0F);
            const float b0 = std::min(in[2] * kb, 255.0F);
            const float r1 = std::min(in[3] * kr, 255.0F);
            const float g1 = std::min(in[4] * kg, 255.0F);
            const float b1 = std::min(in[5] * kb, 255.0F);
            in += 6;
            const float y0 = 0.299F * r0 + 0.587F * g0 + 0.114F * b0;
            const float y1 = 0.299F * r1 + 0.587F * g1 + 0.114F * b1;
            ly[x] = 128.0F + (y0 - 128.0F) * contrast;
            ly[x + 1] = 128.0F + (y1 - 128.0F) * contrast;
            const float r = (r0 + r1) * 0.5F;
            const float g = (g0 + g1) * 0.5F;
            const float b = (b0 + b1) * 0.5F;
            const float u = (-0.168736F * r - 0.331264F * g + 0.5F * b) * saturation;
            const float v = (0.5F * r - 0.418688F * g - 0.081312F * b) * saturation;
            uv[x] = chromaByte(128.0F + u);
            uv[x + 1] = chromaByte(128.0F + v);
        }
    };

    if (view.defocus > 0.0) {
        // 2. Out of focus: the whole picture first, blurred by two box passes (about a disc).
        c.rgb.resize(pixels * 3);
        for (int y = 0; y < height; ++y) {
            sampleRow(y, c.rgb.data() + static_cast<std::size_t>(y) * rowValues);
        }
        const int r = std::clamp(static_cast<int>(std::lround(view.defocus * 0.6)), 1, 32);
        boxBlur(c.rgb, c.tmp, width, height, r);
        boxBlur(c.rgb, c.tmp, width, height, r);
        for (int y = 0; y < height; ++y) {
            formRow(y, c.rgb.data() + static_cast<std::size_t>(y) * rowValues);
        }
    } else {
        c.rgb.resize(rowValues);
        for (int y = 0; y < height; ++y) {
            sampleRow(y, c.rgb.data());
            formRow(y, c.rgb.data());
        }
    }
}

SceneRenderer::SceneRenderer() : cache_(std::make_unique<Cache>()) {}
SceneRenderer::~SceneRenderer() = default;

void SceneRenderer::setLookAhead(int tiles) {
    cache_->lookAhead = std::max(0, tiles);
}

std::uint64_t SceneRenderer::tilesRendered() const {
    return cache_->rendered;
}

std::size_t SceneRenderer::tilesKept() const {
    return cache_->tiles.size();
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
    ++c.frame;
    if (!c.source.matches(view)) {
        c.tiles.clear();
        c.source.reset(view);
    }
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
    // A head at rest shows the same formed picture frame after frame: only the noise differs.
    if (!c.formed || c.formedWidth != width || c.formedHeight != height ||
        !sameForming(c.formedView, view)) {
        c.formed = false;
        c.form(view, width, height, level, ax, ay, range);
        c.formed = true;
        c.formedView = view;
        c.formedWidth = width;
        c.formedHeight = height;
    }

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
        const float* ly = c.luma.data() + static_cast<std::size_t>(y) * width;
        // Rows of the same field above and below: a flash lights one field only, and the
        // correction must not carry it into the other.
        const float* up = y >= 2 ? ly - 2 * width : ly;
        const float* below = y + 2 < height ? ly + 2 * width : ly;
        const std::uint8_t* uv = c.chroma.data() + static_cast<std::size_t>(y) * width;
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

    c.prepareAhead(view, width, height, level, range);
    c.lastZoom = view.zoom;
    c.lastPanX = view.panX;
    c.lastPanY = view.panY;
    c.evict();
    return true;
}

bool renderSceneYuy2(std::span<std::uint8_t> dst, int width, int height, const View& view,
                     std::span<const std::uint8_t, 256> toneCurve) {
    thread_local SceneRenderer renderer;
    return renderer.render(dst, width, height, view, toneCurve);
}

}  // namespace korvane::sim
