// The scene's content: the backdrop, the height chart, the drawn subject, and a picture of the
// user's in the subject's place.
#include "sim/scene_portrait.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace korvane::sim::scene {

namespace {

// --- What the scene is made of -------------------------------------------------------------------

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
void drawBackdrop(Canvas& c, const Lattice& tex, Outline&& outline, Rgb paper = kBackdrop) {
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
            c.at(px, py) = paper * (light * (1.0 + grain) * (1.0 - shadow.at(px, py)));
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

// How the face's features are posed.
struct Expression {
    bool eyesClosed = false;
    bool mouthOpen = false;
};

// Closed lids over an eye at (ex, ey): skin over the eye's opening, a little darker than the
// cheek, with the lashes' dark line curving down across its middle.
void drawClosedEye(Canvas& c, const Palette& pal, double ex, double ey) {
    const Box eye{ex - 0.018, ey - 0.01, ex + 0.018, ey + 0.01};
    c.paint(
        eye, [=](double x, double y) { return sdEllipse(x, y, ex, ey, 0.0152, 0.0068); },
        [&](double, double y) { return pal.skin * (0.86 + 4.0 * (y - ey)); });
    const Rgb lashes = pal.hair * 0.45;
    c.paint(
        eye,
        [=](double x, double y) {
            const double curve = ey + 0.002 - 9.0 * (x - ex) * (x - ex);
            return std::max(std::abs(y - curve) - 0.0012, std::abs(x - ex) - 0.0148);
        },
        [=](double, double) { return lashes; });
}

// Glasses: a dark rim round each eye, the bridge between them and the arms toward the ears; the
// lenses clear but for a faint sheen.
void drawGlasses(Canvas& c) {
    const Rgb frame{34, 30, 30};
    for (const double s : {-1.0, 1.0}) {
        const double ex = s * 0.03;
        const double ey = -0.057;
        c.apply(Box{ex - 0.022, ey - 0.016, ex + 0.022, ey + 0.016},
                [=](double x, double y, Rgb& p) {
                    if (sdEllipse(x, y, ex, ey, 0.0195, 0.0135) < 0.0) {
                        p = mix(p, Rgb{236, 240, 246}, 0.06);
                    }
                });
        c.paint(
            Box{ex - 0.024, ey - 0.018, ex + 0.024, ey + 0.018},
            [=](double x, double y) {
                return std::abs(sdEllipse(x, y, ex, ey, 0.0195, 0.0135)) - 0.0016;
            },
            [=](double, double) { return frame; });
        // The arm from the rim's outer edge toward the ear.
        const double x0 = s * 0.049;
        const double x1 = s * 0.066;
        c.paint(
            Box{std::min(x0, x1), ey - 0.006, std::max(x0, x1), ey - 0.001},
            [=](double x, double y) {
                return sdBox(x, y, (x0 + x1) / 2, ey - 0.0035, std::abs(x1 - x0) / 2, 0.0012);
            },
            [=](double, double) { return frame; });
    }
    c.paint(
        Box{-0.012, -0.066, 0.012, -0.056},
        [](double x, double y) {
            const double arch = -0.061 - 10.0 * x * x;
            return std::max(std::abs(y - arch) - 0.0013, std::abs(x) - 0.0106);
        },
        [=](double, double) { return frame; });
}

void drawFeatures(Canvas& c, const Palette& pal, const Expression& expression = {}) {
    // Brows and lashes darker than the hair; under blond or grey hair, much darker, as they are.
    const double hairLuma = 0.299 * pal.hair.r + 0.587 * pal.hair.g + 0.114 * pal.hair.b;
    const Rgb dark = pal.hair * (hairLuma > 130.0 ? 60.0 / hairLuma : 0.7);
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
        if (expression.eyesClosed) {
            drawClosedEye(c, pal, ex, ey);
            continue;
        }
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
    if (expression.mouthOpen) {
        // The mouth open: the lips parted round the dark of the mouth, the upper teeth's edge
        // showing under the upper lip.
        const Box open{-0.026, 0.0, 0.026, 0.034};
        c.paint(
            open, [](double x, double y) { return sdEllipse(x, y, 0.0, 0.0165, 0.0175, 0.0095); },
            [](double, double y) {
                return Rgb{70, 26, 30} * (1.0 - 14.0 * std::abs(y - 0.0165));
            });
        c.paint(
            open,
            [](double x, double y) {
                return std::max(sdEllipse(x, y, 0.0, 0.0165, 0.0175, 0.0095), y - 0.0105);
            },
            [](double, double) {
                return Rgb{226, 222, 210};
            });
        c.paint(
            open,
            [](double x, double y) {
                return std::max(std::abs(sdEllipse(x, y, 0.0, 0.0165, 0.0195, 0.0112)) - 0.0032,
                                0.0165 - y);
            },
            [&](double, double y) { return pal.lips * (1.05 - 6.0 * (y - 0.0165)); });
        c.paint(
            open,
            [](double x, double y) {
                return std::max(std::abs(sdEllipse(x, y, 0.0, 0.0165, 0.0195, 0.0112)) - 0.0026,
                                y - 0.0165);
            },
            [&](double, double) { return pal.lips * 0.88; });
        return;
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

// A cluttered wall behind the subject: posters, a shelf with books and a plant, close beside the
// head where a tight crop still shows them.
void drawClutter(Canvas& c) {
    const auto flat = [](Rgb colour) { return [colour](double, double) { return colour; }; };
    const auto rect = [](double x0, double y0, double x1, double y1) {
        return [=](double x, double y) {
            return sdBox(x, y, (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2);
        };
    };
    struct Poster {
        double x0, y0, x1, y1;
        Rgb colour;
    };
    static constexpr Poster kPosters[] = {
        {-0.20, -0.24, -0.095, -0.12, {196, 42, 40}}, {0.095, -0.25, 0.21, -0.15, {30, 120, 60}},
        {-0.19, -0.10, -0.10, -0.02, {240, 200, 40}}, {0.10, -0.12, 0.19, -0.06, {40, 60, 150}},
        {-0.16, -0.30, 0.16, -0.27, {70, 50, 36}},
    };
    for (const Poster& p : kPosters) {
        c.paint(Box{p.x0, p.y0, p.x1, p.y1}, rect(p.x0, p.y0, p.x1, p.y1), flat(p.colour));
        // A dark print on each poster.
        const double mx = (p.x0 + p.x1) / 2, my = (p.y0 + p.y1) / 2;
        c.paint(
            Box{p.x0, p.y0, p.x1, p.y1},
            [=](double x, double y) { return sdEllipse(x, y, mx, my, 0.022, 0.014); },
            flat(Rgb{20, 20, 24}));
    }
    // A shelf at shoulder height with books on it.
    c.paint(Box{0.09, -0.02, 0.3, 0.0}, rect(0.09, -0.02, 0.3, -0.01), flat(Rgb{90, 62, 40}));
    for (int i = 0; i < 6; ++i) {
        const double x = 0.1 + i * 0.016;
        const Rgb book = i % 2 == 0 ? Rgb{150, 30, 30} : Rgb{230, 230, 210};
        c.paint(Box{x, -0.06, x + 0.013, -0.02},
                rect(x, -0.055 + 0.004 * (i % 3), x + 0.013, -0.02), flat(book));
    }
    // A plant's leaves on the other side.
    for (int i = 0; i < 7; ++i) {
        const double a = i * 0.9;
        const double x = -0.14 + 0.03 * std::cos(a), y = -0.01 + 0.025 * std::sin(a);
        c.paint(
            Box{x - 0.02, y - 0.02, x + 0.02, y + 0.02},
            [=](double px, double py) { return sdEllipse(px, py, x, y, 0.016, 0.008); },
            flat(Rgb{40.0F, 110.0F + 10.0F * static_cast<float>(i), 40.0F}));
    }
}

// Light from the picture's left: the head's left side brighter by `amount`, its right darker.
void lightFromLeft(Canvas& c, double amount) {
    const auto head = [](double x, double y) {
        return std::min(sdEllipse(x, y, 0.0, -0.07, 0.09, 0.115),
                        sdBox(x, y, 0.0, 0.06, 0.04, 0.05));
    };
    c.apply(Box{-0.1, -0.19, 0.1, 0.11}, [&](double x, double y, Rgb& p) {
        const double inside = 1.0 - smoothstep(-0.004, 0.004, head(x, y));
        if (inside > 0.0) {
            const double across = std::clamp(x / 0.07, -1.0, 1.0);
            p = p * (1.0 - amount * across * inside);
        }
    });
}

}  // namespace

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

SceneSource::SceneSource() = default;
SceneSource::~SceneSource() = default;

bool SceneSource::matches(const View& view) const {
    return texture != nullptr && seed == view.seed && sensorHeight == view.sensorHeight &&
           subject == view.subject && pose.sameScene(view.pose);
}

void SceneSource::reset(const View& view) {
    seed = view.seed;
    sensorHeight = view.sensorHeight;
    subject = view.subject;
    pose = view.pose;
    palette = paletteFor(seed);
    if (pose.hair >= 0 && pose.hair < kHairColourCount) {
        // Black, dark brown, brown, light brown, blond, red, grey.
        static constexpr Rgb kHair[kHairColourCount] = {
            {26, 22, 20},    {58, 40, 28},  {92, 62, 38},   {150, 108, 66},
            {204, 170, 110}, {150, 64, 30}, {150, 148, 146}};
        palette.hair = kHair[pose.hair];
    }
    texture = std::make_unique<Lattice>(seed);
    picture.reset();
    if (subject != nullptr && subject->width > 0 && subject->height > 0 &&
        subject->rgb.size() >= static_cast<std::size_t>(subject->width) * subject->height * 3) {
        picture = std::make_unique<SubjectPicture>(*subject);
    }
}

void SceneSource::draw(Canvas& c) const {
    const Lattice& tex = *texture;
    if (picture != nullptr) {
        drawBackdrop(c, tex, [&](double x, double y) { return picture->outline(x, y); });
        drawHeightChart(c, tex);
        picture->draw(c);
        return;
    }
    // The subject as posed: the body moved and sized, the head also turned about the neck, the
    // features shifted toward the side the face is turned to.
    const Placement body{0.0, pose.scale, pose.offsetX, pose.offsetY};
    const Placement head = body.after(Placement::turnedAbout(pose.roll * kPi / 180.0, 0.0, -0.02));
    const Placement features =
        head.after(Placement{0.0, 1.0, 0.07 * std::sin(pose.yaw * kPi / 180.0), 0.0});
    const auto outline = [&](double x, double y) {
        return subjectDistance((x - pose.offsetX) / pose.scale, (y - pose.offsetY) / pose.scale) *
               pose.scale;
    };
    drawBackdrop(c, tex, outline, pose.colouredBackdrop ? Rgb{226, 150, 64} : kBackdrop);
    drawHeightChart(c, tex);
    if (pose.clutter) {
        drawClutter(c);
    }
    c.place(body);
    drawNeck(c, palette, tex);
    drawTorso(c, palette, tex);
    c.place(head);
    drawHead(c, palette, tex);
    drawHair(c, palette, tex);
    c.place(features);
    drawFeatures(c, palette, Expression{pose.eyesClosed, pose.mouthOpen});
    if (pose.glasses) {
        drawGlasses(c);
    }
    if (pose.sideLight != 0.0) {
        c.place(head);
        lightFromLeft(c, std::clamp(pose.sideLight, 0.0, 0.9));
    }
    if (pose.secondFace) {
        // Someone peeking over the subject's shoulder, at about a third of the subject's size.
        const Palette other = paletteFor(seed + 7);
        c.place(body.after(Placement{0.0, 0.32, 0.066, 0.055}));
        drawHead(c, other, tex);
        drawHair(c, other, tex);
        drawFeatures(c, other);
    }
    c.place(Placement{});
}

}  // namespace korvane::sim::scene
