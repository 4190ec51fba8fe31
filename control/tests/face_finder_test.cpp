// The face finder on the simulated camera's frames: across the head's range, beside it, turned.
#include "control/face_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <vector>

#include "control/face_finder_module.h"
#include "control/tests/face_fixture.h"
#include "control/tests/missing_module.h"

namespace korvane::control {
namespace {

using testing::HeadFixture;

// The simulated subject, in scene units (the sensor's height; y down, origin at the subject):
// the eyes' midpoint, and the head with its hair, ears and chin.
constexpr double kEyesY = -0.058;
constexpr double kHeadLeft = -0.085, kHeadRight = 0.085, kHeadTop = -0.175, kHeadBottom = 0.045;

// Where a scene point appears in the 640 × 480 window with the head at (pan, tilt, zoom): the
// window is the sensor's middle, the picture magnified about it, moved by the head's steps.
struct Placement {
    double magnification;
    double pixelsPerStep;
    int pan, tilt;

    double x(double sceneX) const {
        return 320.0 + 1024.0 * magnification * sceneX - pan * pixelsPerStep;
    }
    double y(double sceneY) const {
        return 240.0 + 1024.0 * magnification * sceneY + tilt * pixelsPerStep;
    }
};

struct HeadCase {
    std::uint16_t typeAnswer;  // 8: the 7.1× lens, 14: the 10× lens
    int pan, tilt, zoom;
};

void PrintTo(const HeadCase& c, std::ostream* os) {
    *os << "type answer " << c.typeAnswer << " pan " << c.pan << " tilt " << c.tilt << " zoom "
        << c.zoom;
}

class SubjectInPicture : public HeadFixture, public ::testing::WithParamInterface<HeadCase> {
  protected:
    static void SetUpTestSuite() { finder = std::make_unique<FaceFinder>(); }
    static void TearDownTestSuite() { finder.reset(); }
    static inline std::unique_ptr<FaceFinder> finder;
};

// Views across the pan, tilt and zoom range with the whole head in the picture, near each edge
// of the picture and from the widest zoom to the closest that still holds the head.
TEST_P(SubjectInPicture, IsFoundWithItsEyes) {
    const HeadCase c = GetParam();
    if (c.typeAnswer != 8) {
        sim::Config config;
        config.typeAnswer = c.typeAnswer;
        makeHead(config);
    }
    placeHead(c.pan, c.tilt, c.zoom);
    const Placement at{head->magnification(c.zoom), head->pixelsPerStep(c.zoom), c.pan, c.tilt};
    ASSERT_GE(at.x(kHeadLeft), 0.0);
    ASSERT_LE(at.x(kHeadRight), 640.0);
    ASSERT_GE(at.y(kHeadTop), 0.0);
    ASSERT_LE(at.y(kHeadBottom), 480.0);

    const auto face = finder->find(frame().data(), 640, 480, 1920);
    ASSERT_TRUE(face.has_value());
    EXPECT_TRUE(face->eyesFound);
    EXPECT_NEAR(face->pointX, at.x(0.0), 8.0);
    EXPECT_NEAR(face->pointY, at.y(kEyesY), 8.0);
    // The box spans the face between the ears, about 0.15 of the sensor's height.
    const double faceWidth = 0.15 * 1024.0 * at.magnification;
    EXPECT_NEAR(face->box.width, faceWidth, 0.15 * faceWidth);
    EXPECT_LT(face->leftEye.x, face->rightEye.x);
    EXPECT_EQ(face->pictureWidth, 640);
    EXPECT_EQ(face->pictureHeight, 480);
}

INSTANTIATE_TEST_SUITE_P(AcrossTheHeadsRange, SubjectInPicture,
                         ::testing::Values(HeadCase{8, 0, 0, 0}, HeadCase{8, -300, 200, 0},
                                           HeadCase{8, 300, -20, 0}, HeadCase{8, 250, 250, 0},
                                           HeadCase{8, -150, 150, 1500}, HeadCase{8, 200, 0, 2500},
                                           HeadCase{8, -100, 100, 4000}, HeadCase{8, 100, 50, 5000},
                                           HeadCase{8, 0, 100, 6500}, HeadCase{14, 0, 0, 0},
                                           HeadCase{14, -140, 120, 1500},
                                           HeadCase{14, 80, 60, 5000}));

class NoSubject : public HeadFixture, public ::testing::WithParamInterface<HeadCase> {};

// The backdrop, the height chart, the jacket and the tie, close up and from afar.
TEST_P(NoSubject, FindsNothing) {
    const HeadCase c = GetParam();
    placeHead(c.pan, c.tilt, c.zoom);
    FaceFinder finder;
    EXPECT_FALSE(finder.find(frame().data(), 640, 480, 1920).has_value());
}

INSTANTIATE_TEST_SUITE_P(BesideTheSubject, NoSubject,
                         ::testing::Values(HeadCase{8, 1200, 300, 0}, HeadCase{8, -1000, 0, 0},
                                           HeadCase{8, 0, -600, 0}, HeadCase{8, 300, -300, 8000},
                                           HeadCase{8, -300, -300, 8000},
                                           HeadCase{8, 0, -250, 12000},
                                           HeadCase{8, 900, 500, 15000}));

// A live frame as a camera mounted on its side delivers it. The preview turns the frame's upright
// picture U into a 480 × 640 picture T: clockwise T(u, v) = U(v, 479 - u), counter-clockwise
// T(u, v) = U(639 - v, u). The frame made here turns into a T that shows the middle of `frame`'s
// picture S upright: T(u, v) = S(u + 80, v - 80), grey above and below it.
std::vector<std::uint8_t> sideways(const std::vector<std::uint8_t>& frame, bool clockwise) {
    auto row = [](int y) { return static_cast<std::size_t>(479 - y) * 1920; };  // bottom-up
    std::vector<std::uint8_t> out(frame.size(), 128);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const int u = clockwise ? 479 - y : y;
            const int v = clockwise ? x : 639 - x;
            const int sx = u + 80;
            const int sy = v - 80;
            if (sy >= 0 && sy < 480) {
                std::copy_n(frame.data() + row(sy) + sx * 3, 3, out.data() + row(y) + x * 3);
            }
        }
    }
    return out;
}

class TurnedPreview : public HeadFixture, public ::testing::WithParamInterface<bool> {};

// Turned back as the preview shows it, the subject stands upright and is found where the
// upright search found it, moved into the turned picture's coordinates.
TEST_P(TurnedPreview, SearchesThePictureAsShown) {
    const bool clockwise = GetParam();
    FaceFinder finder;
    const auto& upright = frame();
    const auto expected = finder.find(upright.data(), 640, 480, 1920);
    ASSERT_TRUE(expected.has_value());

    const auto turned = sideways(upright, clockwise);
    const FrameTurn turn = clockwise ? FrameTurn::kClockwise : FrameTurn::kCounterClockwise;
    const auto face = finder.find(turned.data(), 640, 480, 1920, turn);
    ASSERT_TRUE(face.has_value());
    EXPECT_EQ(face->pictureWidth, 480);
    EXPECT_EQ(face->pictureHeight, 640);
    EXPECT_NEAR(face->pointX, expected->pointX - 80, 4.0);
    EXPECT_NEAR(face->pointY, expected->pointY + 80, 4.0);
    // Searched without turning, the subject lies on its side and is not found.
    EXPECT_FALSE(finder.find(turned.data(), 640, 480, 1920).has_value());
}

INSTANTIATE_TEST_SUITE_P(BothWays, TurnedPreview, ::testing::Bool());

// A picture shown in the subject's place (the simulator's --scene): the face in it is found.
TEST_F(HeadFixture, FindsTheFaceOfAPictureInTheSubjectsPlace) {
    sim::Config config;
    config.subject = testing::portraitPicture(0);
    makeHead(config);

    FaceFinder finder;
    const auto face = finder.find(frame().data(), 640, 480, 1920);
    ASSERT_TRUE(face.has_value());
    EXPECT_TRUE(face->eyesFound);
    // The picture stands, centred, where the subject's head and shoulders would.
    EXPECT_NEAR(face->pointX, 320.0, 40.0);
}

TEST(FaceFinder, UnusableFramesFindNothing) {
    FaceFinder finder;
    ASSERT_TRUE(finder.loaded());
    std::vector<std::uint8_t> grey(640 * 480 * 3, 128);
    EXPECT_FALSE(finder.find(nullptr, 640, 480, 1920).has_value());
    EXPECT_FALSE(finder.find(grey.data(), 0, 480, 1920).has_value());
    EXPECT_FALSE(finder.find(grey.data(), 640, -1, 1920).has_value());
    EXPECT_FALSE(finder.find(grey.data(), 640, 480, 1919).has_value());  // rows too short
    EXPECT_FALSE(finder.find(grey.data(), 640, 480, 1920).has_value());  // nothing in it
    // Pictures smaller than the cascade's window, down to a single pixel.
    for (const int side : {1, 2, 3, 16, 79}) {
        EXPECT_FALSE(finder.find(grey.data(), side, side, 3 * side).has_value()) << side;
        EXPECT_FALSE(finder.find(grey.data(), side, 2, 3 * side, FrameTurn::kClockwise).has_value())
            << side;
    }
}

TEST(FaceFinder, WithoutItsCascadesFindsNothing) {
    FaceFinder noFace("/nonexistent/face.xml", defaultEyeCascadeFile());
    FaceFinder noEyes(defaultFaceCascadeFile(), "/nonexistent/eye.xml");
    EXPECT_FALSE(noFace.loaded());
    EXPECT_FALSE(noEyes.loaded());
    EXPECT_EQ(noFace.missingFile(), "/nonexistent/face.xml");
    EXPECT_EQ(noEyes.missingFile(), "/nonexistent/eye.xml");
    std::vector<std::uint8_t> grey(640 * 480 * 3, 128);
    EXPECT_FALSE(noFace.find(grey.data(), 640, 480, 1920).has_value());
}

// A file that exists but is no cascade is named like a missing one.
TEST(FaceFinder, AFileThatIsNoCascadeIsNamed) {
    const std::string notCascade = ::testing::TempDir() + "not-a-cascade.xml";
    {
        std::FILE* f = std::fopen(notCascade.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("<?xml version=\"1.0\"?>\n<opencv_storage></opencv_storage>\n", f);
        std::fclose(f);
    }
    FaceFinder finder(defaultFaceCascadeFile(), notCascade);
    EXPECT_FALSE(finder.loaded());
    EXPECT_EQ(finder.missingFile(), notCascade);
    std::remove(notCascade.c_str());
}

// The cascades are read on first use: other files can be chosen until then, not after.
TEST(FaceFinder, CascadeFilesCanBeChosenUntilFirstUse) {
    FaceFinder finder("/nonexistent/face.xml", "/nonexistent/eye.xml");
    EXPECT_TRUE(finder.useCascadeFiles(defaultFaceCascadeFile(), defaultEyeCascadeFile()));
    EXPECT_TRUE(finder.loaded());
    EXPECT_EQ(finder.missingFile(), "");
    EXPECT_FALSE(finder.useCascadeFiles("/nonexistent/face.xml", "/nonexistent/eye.xml"));
    EXPECT_TRUE(finder.loaded());
}

// Without its module the finder finds nothing and names the module's file, which the station's
// message shows.
class WithoutTheModule : public ::testing::TestWithParam<testing::MissingModule> {};

TEST_P(WithoutTheModule, FindsNothingAndNamesIt) {
    const testsupport::TempDir dir("korvane-face-module");
    const std::string file = testing::missingModuleFile(GetParam(), dir);
    ASSERT_FALSE(file.empty());
    FaceModule module(file);
    FaceFinder finder(defaultFaceCascadeFile(), defaultEyeCascadeFile(), module);
    EXPECT_FALSE(finder.loaded());
    EXPECT_EQ(finder.missingFile(), file);
    std::vector<std::uint8_t> grey(640 * 480 * 3, 128);
    EXPECT_FALSE(finder.find(grey.data(), 640, 480, 1920).has_value());
    // The cascades are not read without the module, so other files are no longer taken.
    EXPECT_FALSE(finder.useCascadeFiles(defaultFaceCascadeFile(), defaultEyeCascadeFile()));
}

INSTANTIATE_TEST_SUITE_P(Modules, WithoutTheModule,
                         ::testing::Values(testing::MissingModule::kNoFile,
                                           testing::MissingModule::kNotSharedObject,
                                           testing::MissingModule::kNoEntries));

// The module is looked for beside the program as the package installs them (bin/ and
// lib/korvane/ under one prefix); a program in a build tree (its top holds CMakeCache.txt) then
// looks where that build made it; when neither is there, the installed one is named.
TEST(FaceModule, IsFoundBesideTheProgramThenInItsBuildTree) {
    const testsupport::TempDir dir("korvane-module-lookup");
    const std::string program = dir.file("usr/bin/korvane");
    const std::string installed = dir.file("usr/lib/korvane/libkorvane_face_opencv.so");
    const std::string inTree = "control/libkorvane_face_opencv.so";
    const std::string relative = "../lib/korvane/libkorvane_face_opencv.so";
    const std::string built = dir.file("build/control/libkorvane_face_opencv.so");
    const std::string builtProgram = dir.file("build/app/korvane");
    const std::string builtTest = dir.file("build/control/tests/face_finder_test");
    const auto make = [](const std::string& file) {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream(file) << "module\n";
    };
    make(built);
    const std::string besideBuilt = dir.file("build/lib/korvane/libkorvane_face_opencv.so");
    // Without the build tree's cache, the build is not looked at.
    EXPECT_EQ(faceModuleFile(builtProgram, relative, inTree),
              std::filesystem::path(dir.file("build/app/../lib/korvane/libkorvane_face_opencv.so"))
                  .lexically_normal()
                  .string());
    make(dir.file("build/CMakeCache.txt"));
    EXPECT_EQ(buildTreeOf(builtTest), dir.file("build"));
    EXPECT_EQ(buildTreeOf(program), "");
    EXPECT_EQ(faceModuleFile(builtProgram, relative, inTree), built);
    EXPECT_EQ(faceModuleFile(builtTest, relative, inTree), built);
    EXPECT_EQ(faceModuleFile(builtProgram, relative, ""), besideBuilt);
    // An installed program never loads a build's module.
    EXPECT_EQ(faceModuleFile(program, relative, inTree), installed);
    make(installed);
    EXPECT_EQ(faceModuleFile(program, relative, inTree), installed);
}

// The station's finder and portrait check share one module, found in this build or installed.
TEST(FaceModule, TheSharedOneIsThisBuildsOrTheInstalledOne) {
    FaceModule& shared = FaceModule::shared();
    EXPECT_EQ(&shared, &FaceModule::shared());
    EXPECT_EQ(shared.file(), faceModuleFile());
    EXPECT_NE(shared.entries(kFaceFinderEntries), nullptr) << shared.file();
    EXPECT_EQ(shared.entries("no_such_table"), nullptr);
}

}  // namespace
}  // namespace korvane::control
