// The scene's drawing kit: colours, hashes, value noise, signed distances of shapes and the
// canvas they are painted on.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvane::sim::scene {

// --- Small arithmetic helpers --------------------------------------------------------------------

struct Rgb {
    float r, g, b;
};

inline Rgb operator*(Rgb c, double k) {
    const auto f = static_cast<float>(k);
    return {c.r * f, c.g * f, c.b * f};
}

inline Rgb mix(Rgb a, Rgb b, double t) {
    const auto f = static_cast<float>(t);
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

inline double clamp01(double v) {
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

inline double smoothstep(double e0, double e1, double x) {
    const double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0 - 2.0 * t);
}

inline std::uint32_t hash32(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

inline std::uint32_t hash3(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return hash32(a ^ hash32(b ^ hash32(c + 0x9e3779b9U)));
}

inline constexpr double kPi = 3.14159265358979323846;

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

inline double sdEllipse(double px, double py, double cx, double cy, double rx, double ry) {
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

inline double sdBox(double px, double py, double cx, double cy, double hx, double hy,
                    double round = 0.0) {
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
inline double smoothMin(double a, double b, double k) {
    const double h = clamp01(0.5 + 0.5 * (b - a) / k);
    return b + (a - b) * h - k * h * (1.0 - h);
}

struct Box {
    double x0, y0, x1, y1;
};

// --- The canvas: one window of the scene in floating-point RGB -----------------------------------

// Where a shape drawn in a frame of its own lands in the scene: scene point = M · local + t, with
// M a rotation by `angle` (radians, clockwise as the picture shows it, y pointing down) times
// `scale`.
struct Placement {
    double angle = 0.0;
    double scale = 1.0;
    double tx = 0.0, ty = 0.0;

    // This placement after `inner`: local → inner's frame → this one's.
    Placement after(const Placement& inner) const {
        const double c = std::cos(angle), s = std::sin(angle);
        return Placement{angle + inner.angle, scale * inner.scale,
                         scale * (c * inner.tx - s * inner.ty) + tx,
                         scale * (s * inner.tx + c * inner.ty) + ty};
    }
    // Turned by `angle` about the local point (px, py).
    static Placement turnedAbout(double angle, double px, double py) {
        const double c = std::cos(angle), s = std::sin(angle);
        return Placement{angle, 1.0, px - (c * px - s * py), py - (s * px + c * py)};
    }
    bool identity() const { return angle == 0.0 && scale == 1.0 && tx == 0.0 && ty == 0.0; }
};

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

    // From here on, shapes are given in a frame of their own placed by `p` (the identity: in scene
    // units); boxes, points and distances are then in that frame's units.
    void place(const Placement& p) { placement_ = p; }
    const Placement& placement() const { return placement_; }
    // One pixel's size in the present frame's units.
    double localStep() const { return step_ / placement_.scale; }

    // Calls f(x, y, pixel) for every pixel whose centre may lie within `box` (units of the
    // present frame, with the pixel's centre in them).
    template <typename F>
    void apply(const Box& box, F&& f) {
        if (placement_.identity()) {
            applyScene(box, f);
            return;
        }
        const Placement& p = placement_;
        const double c = std::cos(p.angle) * p.scale, s = std::sin(p.angle) * p.scale;
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const double lx : {box.x0, box.x1}) {
            for (const double ly : {box.y0, box.y1}) {
                const double wx = c * lx - s * ly + p.tx;
                const double wy = s * lx + c * ly + p.ty;
                x0 = std::min(x0, wx);
                x1 = std::max(x1, wx);
                y0 = std::min(y0, wy);
                y1 = std::max(y1, wy);
            }
        }
        // The inverse: local = M⁻¹ (scene - t), M⁻¹ = R(-angle) / scale.
        const double ic = std::cos(p.angle) / p.scale, is = std::sin(p.angle) / p.scale;
        const double margin = 2.0 * localStep();
        applyScene(Box{x0, y0, x1, y1}, [&](double wx, double wy, Rgb& px) {
            const double dx = wx - p.tx, dy = wy - p.ty;
            const double lx = ic * dx + is * dy;
            const double ly = -is * dx + ic * dy;
            if (lx >= box.x0 - margin && lx <= box.x1 + margin && ly >= box.y0 - margin &&
                ly <= box.y1 + margin) {
                f(lx, ly, px);
            }
        });
    }

    // Paints a shape given by its signed distance with the colour shade(x, y), its edge smoothed
    // over one pixel, at the given opacity.
    template <typename Sdf, typename Shade>
    void paint(const Box& box, Sdf&& sdf, Shade&& shade, double opacity = 1.0) {
        const double inv = 1.0 / localStep();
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
    // Calls f(x, y, pixel) for every pixel whose centre may lie within `box` (scene units).
    template <typename F>
    void applyScene(const Box& box, F&& f) {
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

    int width_, height_;
    double x0_, y0_, step_;
    std::vector<Rgb> pixels_;
    Placement placement_;
};

}  // namespace korvane::sim::scene
