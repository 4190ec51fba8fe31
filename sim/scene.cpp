#include "sim/scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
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
    explicit ShadowMap(const Canvas& c)
        : cols_(c.width() / kCell + 2), rows_(c.height() / kCell + 2) {
        values_.resize(static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_));
        for (int gy = 0; gy < rows_; ++gy) {
            for (int gx = 0; gx < cols_; ++gx) {
                const double x = c.sceneX(gx * kCell);
                const double y = c.sceneY(gy * kCell);
                const double ds = subjectDistance(x - 0.028, y - 0.014);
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

void drawBackdrop(Canvas& c, const Lattice& tex) {
    const ShadowMap shadow(c);
    for (int py = 0; py < c.height(); ++py) {
        const double y = c.sceneY(py);
        for (int px = 0; px < c.width(); ++px) {
            const double x = c.sceneX(px);
            // Studio light: brightest just above the subject, falling off to the sides.
            const double light = 1.05 - 0.16 * (x * x * 0.8 + (y + 0.05) * (y + 0.05));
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

std::uint8_t toByte(double v) {
    return static_cast<std::uint8_t>((v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v)) + 0.5);
}

// Sensor noise: a table of small luma offsets (roughly Gaussian, about 1.8 levels of spread);
// each sensor row of each frame reads it from its own position.
constexpr int kNoiseMargin = 16;
constexpr std::size_t kNoisePeriod = 1u << 16;

}  // namespace

struct SceneRenderer::Cache {
    // The picture without noise, for this view and window.
    bool baseValid = false;
    int width = 0, height = 0, sensorWidth = 0, sensorHeight = 0;
    std::uint32_t seed = 0;
    double panX = 0, panY = 0, zoom = 0;
    std::vector<std::uint8_t> luma;    // width × height
    std::vector<std::uint8_t> chroma;  // U, V per pixel pair

    bool noiseValid = false;
    std::uint32_t noiseSeed = 0;
    int noiseWidth = 0;
    std::vector<std::int8_t> noise;  // kNoisePeriod + sensor width

    std::array<std::uint8_t, 256 + 2 * kNoiseMargin> lut{};
};

SceneRenderer::SceneRenderer() : cache_(std::make_unique<Cache>()) {}
SceneRenderer::~SceneRenderer() = default;

namespace {

void renderBase(int width, int height, const View& view, std::vector<std::uint8_t>& luma,
                std::vector<std::uint8_t>& chroma) {
    const int offX = (view.sensorWidth - width) / 2;
    const int offY = (view.sensorHeight - height) / 2;
    const double step = 1.0 / (view.sensorHeight * view.zoom);
    const double x0 = (offX + 0.5 - view.sensorWidth / 2.0) * step + view.panX;
    const double y0 = (offY + 0.5 - view.sensorHeight / 2.0) * step + view.panY;
    Canvas canvas(width, height, x0, y0, step);
    const Palette pal = paletteFor(view.seed);
    const Lattice tex(view.seed);
    drawBackdrop(canvas, tex);
    drawHeightChart(canvas, tex);
    drawNeck(canvas, pal, tex);
    drawTorso(canvas, pal, tex);
    drawHead(canvas, pal, tex);
    drawHair(canvas, pal, tex);
    drawFeatures(canvas, pal);

    // Full-range BT.601, chroma averaged over each pixel pair.
    luma.resize(static_cast<std::size_t>(width) * height);
    chroma.resize(static_cast<std::size_t>(width) * height);
    const std::vector<Rgb>& px = canvas.pixels();
    for (std::size_t i = 0; i + 1 < px.size(); i += 2) {
        const Rgb a = px[i];
        const Rgb b = px[i + 1];
        luma[i] = toByte(0.299 * a.r + 0.587 * a.g + 0.114 * a.b);
        luma[i + 1] = toByte(0.299 * b.r + 0.587 * b.g + 0.114 * b.b);
        const double r = (a.r + b.r) * 0.5;
        const double g = (a.g + b.g) * 0.5;
        const double bl = (a.b + b.b) * 0.5;
        chroma[i] = toByte(128.0 - 0.168736 * r - 0.331264 * g + 0.5 * bl);
        chroma[i + 1] = toByte(128.0 + 0.5 * r - 0.418688 * g - 0.081312 * bl);
    }
}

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

}  // namespace

bool SceneRenderer::render(std::span<std::uint8_t> dst, int width, int height, const View& view,
                           std::span<const std::uint8_t, 256> toneCurve) {
    if (width <= 0 || height <= 0 || width % 2 != 0 || view.sensorWidth <= 0 ||
        view.sensorHeight <= 0 || width > view.sensorWidth || height > view.sensorHeight ||
        !(view.zoom > 0.0) || !std::isfinite(view.zoom) || !std::isfinite(view.panX) ||
        !std::isfinite(view.panY) ||
        dst.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2) {
        return false;
    }
    Cache& c = *cache_;
    if (!c.baseValid || c.width != width || c.height != height ||
        c.sensorWidth != view.sensorWidth || c.sensorHeight != view.sensorHeight ||
        c.seed != view.seed || c.panX != view.panX || c.panY != view.panY || c.zoom != view.zoom) {
        c.baseValid = false;
        renderBase(width, height, view, c.luma, c.chroma);
        c.width = width;
        c.height = height;
        c.sensorWidth = view.sensorWidth;
        c.sensorHeight = view.sensorHeight;
        c.seed = view.seed;
        c.panX = view.panX;
        c.panY = view.panY;
        c.zoom = view.zoom;
        c.baseValid = true;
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

    const int offX = (view.sensorWidth - width) / 2;
    const int offY = (view.sensorHeight - height) / 2;
    const std::uint8_t* lut = c.lut.data() + kNoiseMargin;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t row =
            hash3(view.frameNumber, static_cast<std::uint32_t>(offY + y), view.seed ^ 0x726f7773U);
        const std::int8_t* n = c.noise.data() + (row & (kNoisePeriod - 1)) + offX;
        const std::uint8_t* ly = c.luma.data() + static_cast<std::size_t>(y) * width;
        const std::uint8_t* uv = c.chroma.data() + static_cast<std::size_t>(y) * width;
        std::uint8_t* out = dst.data() + static_cast<std::size_t>(y) * width * 2;
        for (int x = 0; x < width; x += 2) {
            out[0] = lut[ly[x] + n[x]];
            out[1] = uv[x];
            out[2] = lut[ly[x + 1] + n[x + 1]];
            out[3] = uv[x + 1];
            out += 4;
        }
    }
    return true;
}

bool renderSceneYuy2(std::span<std::uint8_t> dst, int width, int height, const View& view,
                     std::span<const std::uint8_t, 256> toneCurve) {
    thread_local SceneRenderer renderer;
    return renderer.render(dst, width, height, view, toneCurve);
}

}  // namespace korvane::sim
