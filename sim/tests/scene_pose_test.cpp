// The simulator's pose options: how each is read, and what the face's faults change in the picture.
#include "sim/scene_pose.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace korvane::sim {
namespace {

struct OptionCase {
    const char* option;
    const char* value;
    bool ok;
    bool (*holds)(const Pose&);
};
void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.option << " " << c.value;
}

class PoseOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(PoseOptions, AreReadOrRefusedWithAReason) {
    const OptionCase& c = GetParam();
    Pose pose;
    std::string error;
    EXPECT_EQ(parsePoseOption(c.option, c.value, pose, error), c.ok) << error;
    if (c.ok) {
        EXPECT_TRUE(error.empty());
        EXPECT_TRUE(c.holds(pose));
        EXPECT_FALSE(pose.sameScene(Pose{}));
    } else {
        EXPECT_NE(error.find(c.option), std::string::npos) << error;
        EXPECT_TRUE(pose.sameScene(Pose{}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faces, PoseOptions,
    ::testing::Values(
        OptionCase{"--eyes-closed", "", true, [](const Pose& p) { return p.eyesClosed; }},
        OptionCase{"--mouth-open", "", true, [](const Pose& p) { return p.mouthOpen; }},
        OptionCase{"--glasses", "", true, [](const Pose& p) { return p.glasses; }},
        OptionCase{"--hair", "light-brown", true, [](const Pose& p) { return p.hair == 3; }},
        OptionCase{"--hair", "black", true, [](const Pose& p) { return p.hair == 0; }},
        OptionCase{"--hair", "grey", true, [](const Pose& p) { return p.hair == 6; }},
        OptionCase{"--hair", "green", false, nullptr}, OptionCase{"--hair", "", false, nullptr}));

using Curve = std::array<std::uint8_t, 256>;

// The luma of a full-sensor picture of the subject, in the box (scene units) given.
std::vector<int> lumaOf(const Pose& pose, double x0, double y0, double x1, double y1) {
    Curve curve{};
    for (int i = 0; i < 256; ++i) {
        curve[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    View view;
    view.zoom = 4.0;
    view.panY = -0.04;
    view.pose = pose;
    const int w = 640, h = 480;
    std::vector<std::uint8_t> yuy2(static_cast<std::size_t>(w) * h * 2);
    SceneRenderer renderer;  // a fresh cache for each pose
    EXPECT_TRUE(renderer.render(yuy2, w, h, view, curve));
    std::vector<int> out;
    const double perUnit = view.sensorHeight * view.zoom;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double sx =
                view.panX + (x + (view.sensorWidth - w) / 2.0 - view.sensorWidth / 2.0) / perUnit;
            const double sy =
                view.panY + (y + (view.sensorHeight - h) / 2.0 - view.sensorHeight / 2.0) / perUnit;
            if (sx >= x0 && sx <= x1 && sy >= y0 && sy <= y1) {
                out.push_back(yuy2[(static_cast<std::size_t>(y) * w + x) * 2]);
            }
        }
    }
    return out;
}

int changed(const std::vector<int>& a, const std::vector<int>& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        n += std::abs(a[i] - b[i]) > 24 ? 1 : 0;
    }
    return n;
}

// Each fault changes its own part of the face and leaves the rest alone: closed eyes the eyes,
// an open mouth the mouth, glasses the eyes' surroundings; the backdrop stays as it was.
TEST(PoseFaces, ChangeTheirOwnPartOfTheFace) {
    const Pose plain;
    Pose closed;
    closed.eyesClosed = true;
    Pose open;
    open.mouthOpen = true;
    Pose glasses;
    glasses.glasses = true;
    // Scene boxes: the eyes, the mouth, the backdrop beside the head.
    const auto eyes = [](const Pose& p) { return lumaOf(p, -0.045, -0.066, 0.045, -0.05); };
    const auto mouth = [](const Pose& p) { return lumaOf(p, -0.02, 0.008, 0.02, 0.026); };
    const auto backdrop = [](const Pose& p) { return lumaOf(p, 0.11, -0.12, 0.14, -0.08); };
    EXPECT_GT(changed(eyes(plain), eyes(closed)), 100);
    EXPECT_EQ(changed(mouth(plain), mouth(closed)), 0);
    EXPECT_GT(changed(mouth(plain), mouth(open)), 100);
    EXPECT_EQ(changed(eyes(plain), eyes(open)), 0);
    EXPECT_GT(changed(eyes(plain), eyes(glasses)), 100);
    for (const Pose& p : {closed, open, glasses}) {
        EXPECT_EQ(changed(backdrop(plain), backdrop(p)), 0);
    }
}

}  // namespace
}  // namespace korvane::sim
