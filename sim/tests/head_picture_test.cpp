// The simulated camera with its head: commands through registers 7, 26 and 4, and the frames
// following what the head does.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "sim/camera_device.h"
#include "sim/camera_head.h"

namespace korvane::sim {
namespace {

using platform::kIoctlRegister;
using std::chrono::milliseconds;
using Bytes = std::vector<std::uint8_t>;

// The helpers below compute byte offsets from this width, so they suit frames of exactly this
// size.
constexpr int kW = 640;
constexpr int kH = 480;

// Four little-endian words, eight bytes in all. Writes use direction 1 with kind 0x60, reads 0
// with 0x61. A write with a longer payload appends it after these bytes.
Bytes request(std::uint16_t direction, std::uint16_t kind, std::uint16_t value, std::uint16_t reg) {
    Bytes b(8);
    platform::storeLe16(&b[0], direction);
    platform::storeLe16(&b[2], kind);
    platform::storeLe16(&b[4], value);
    platform::storeLe16(&b[6], reg);
    return b;
}

std::uint16_t word(int v) {
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
}

// --- Measures of a YUY2 picture ------------------------------------------------------------------

struct Region {
    int x0, y0, x1, y1;  // half-open
};
// The middle half in each direction. The margin lets the pan test look up to 98 pixels outside it
// without leaving the picture, and its sides are multiples of 8, as mismatch() needs for whole
// blocks.
constexpr Region kCentre{160, 120, 480, 360};
constexpr Region kWhole{0, 0, kW, kH};

int lumaAt(const Bytes& f, int x, int y) {
    // YUY2 stores Y U Y V for two pixels, so luma sits at each even byte, two bytes per pixel.
    return f[(static_cast<std::size_t>(y) * kW + x) * 2];
}

// Mean luma over a region, of every row or of the rows of one parity.
double meanLuma(const Bytes& f, Region r, int parity = -1) {
    double sum = 0;
    int n = 0;
    for (int y = r.y0; y < r.y1; ++y) {
        if (parity >= 0 && (y & 1) != parity) {
            continue;
        }
        for (int x = r.x0; x < r.x1; ++x) {
            sum += lumaAt(f, x, y);
            ++n;
        }
    }
    return sum / n;
}

// Mean of U (which = 0) or V (which = 1) over a region.
double meanChroma(const Bytes& f, Region r, int which) {
    double sum = 0;
    int n = 0;
    for (int y = r.y0; y < r.y1; ++y) {
        // Two pixels share one U and one V, so the start is rounded down to an even x, where a
        // pair begins.
        for (int x = r.x0 & ~1; x < r.x1; x += 2) {
            sum += f[(static_cast<std::size_t>(y) * kW + x) * 2 + 1 + 2 * which];
            ++n;
        }
    }
    return sum / n;
}

// Mean distance of U and V from grey.
double chromaSpread(const Bytes& f, Region r) {
    double sum = 0;
    int n = 0;
    for (int y = r.y0; y < r.y1; ++y) {
        for (int x = r.x0 & ~1; x < r.x1; x += 2) {
            const std::size_t at = (static_cast<std::size_t>(y) * kW + x) * 2;
            sum += std::abs(f[at + 1] - 128) + std::abs(f[at + 3] - 128);
            // Two distances are added per pair, so the result is per component: U at 138 and V at
            // 122 give (10 + 6) / 2 = 8.
            n += 2;
        }
    }
    return sum / n;
}

// Mean luma step between neighbours two pixels apart: detail, which focus and noise both add to.
double detail(const Bytes& f, Region r) {
    double sum = 0;
    int n = 0;
    for (int y = r.y0; y < r.y1; ++y) {
        // The bound keeps the right-hand pixel of each comparison inside the region.
        for (int x = r.x0; x + 2 < r.x1; ++x) {
            sum += std::abs(lumaAt(f, x + 2, y) - lumaAt(f, x, y));
            ++n;
        }
    }
    return sum / n;
}

// Luma averaged over an s × s block whose top-left corner is (x, y), which may be fractional.
double blockMean(const Bytes& f, double x, double y, double s) {
    double sum = 0;
    int n = 0;
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
            // Samples lie at the centres of an 8 × 8 grid over the block. With s = 8 each hits its
            // own pixel; with s = 4 each pixel is read twice per direction. Points outside the
            // picture take the nearest edge pixel.
            const int px = std::clamp(static_cast<int>(x + (i + 0.5) * s / 8), 0, kW - 1);
            const int py = std::clamp(static_cast<int>(y + (j + 0.5) * s / 8), 0, kH - 1);
            sum += lumaAt(f, px, py);
            ++n;
        }
    }
    return sum / n;
}

// How far picture `b` is from picture `a` seen through `map` (b's point → a's point, with the
// scale from b's pixels to a's), over 8 × 8 blocks of b's centre: the mean luma difference.
template <typename Map>
double mismatch(const Bytes& a, const Bytes& b, Map&& map, double scale) {
    double sum = 0;
    int n = 0;
    for (int by = kCentre.y0; by < kCentre.y1; by += 8) {
        for (int bx = kCentre.x0; bx < kCentre.x1; bx += 8) {
            const auto [ax, ay] = map(static_cast<double>(bx), static_cast<double>(by));
            // A block 8 pixels wide in b covers 8 × scale pixels in a, so both means cover the
            // same part of the scene. Averaging over a block also evens out sensor noise.
            sum += std::abs(blockMean(b, bx, by, 8) - blockMean(a, ax, ay, 8 * scale));
            ++n;
        }
    }
    return sum / n;
}

// --- The camera with its head, in this process on a virtual clock --------------------------------

class HeadCamera : public ::testing::Test {
  protected:
    void SetUp() override { make(Config{}); }

    void make(const Config& config) {
        // The head works on the device's configuration and faults, so it goes first, and the
        // device goes before the log it was given.
        head.reset();
        device.reset();
        log = std::make_unique<RequestLog>(clock);
        device = std::make_unique<CameraDevice>(config, clock, log.get());
        // Takes the configuration and faults from the device, not from the argument, so that head
        // and device work from the same set.
        head = std::make_unique<CameraHead>(clock, device->config(), device->faults());
        device->setControlModule(head.get());
        ASSERT_TRUE(device->open());
        clock.advance(milliseconds(100));  // warmed up
    }

    bool write(std::uint16_t reg, std::uint16_t value) {
        std::uint32_t returned = 0;
        return device->control(kIoctlRegister, request(1, 0x60, value, reg), {}, returned);
    }
    std::optional<std::uint16_t> read(std::uint16_t reg) {
        // The answer is one little-endian word. A refused read gives nullopt, so a failure cannot
        // pass for a register value.
        std::uint8_t out[2] = {};
        std::uint32_t returned = 0;
        if (!device->control(kIoctlRegister, request(0, 0x61, 0, reg), out, returned)) {
            return std::nullopt;
        }
        return platform::loadLe16(out);
    }
    // A command as the station sends it: A, B, then the code; the answers from A and B.
    std::pair<std::uint16_t, std::uint16_t> command(std::uint16_t code, std::uint16_t a = 0,
                                                    std::uint16_t b = 0) {
        // The parameters must be in place before the code, because writing register 7 runs the
        // command. Its answers are then read from the same two registers.
        EXPECT_TRUE(write(26, a));
        EXPECT_TRUE(write(4, b));
        EXPECT_TRUE(write(7, code));
        // A failed read shows up as 0xDEAD, so the caller's comparison fails instead of the test
        // breaking off.
        return {read(26).value_or(0xDEAD), read(4).value_or(0xDEAD)};
    }
    void wait(int ms) { clock.advance(milliseconds(ms)); }

    // The next frame of a 640 × 480 uncompressed stream.
    Bytes frame() {
        // Starts the stream on first use, with size and format set before register 6 turns it on.
        // Later calls just read the next frame, so settings sent in between show up in a running
        // stream.
        if (!device->streaming()) {
            EXPECT_TRUE(write(29, kW));
            EXPECT_TRUE(write(30, kH));
            EXPECT_TRUE(write(10, 0));
            EXPECT_TRUE(write(6, 1));
        }
        Bytes f(static_cast<std::size_t>(kW) * kH * 2);
        std::uint32_t got = 0;
        EXPECT_TRUE(device->read(f, got));
        EXPECT_EQ(got, f.size());
        return f;
    }
    // A frame once a move has ended.
    Bytes settledFrame() {
        // Long enough for the moves in these tests: the longest, 7000 zoom steps, takes under a
        // second.
        wait(5000);
        return frame();
    }

    platform::VirtualClock clock;
    std::unique_ptr<RequestLog> log;
    // The order matters at the end of a test: members are destroyed from the last to the first, so
    // the head goes before the device, and the device before the log and clock.
    std::unique_ptr<CameraDevice> device;
    std::unique_ptr<CameraHead> head;
};

TEST_F(HeadCamera, CommandsAreLoggedWithTheParametersAndTheAnswers) {
    command(63);  // pan left
    wait(500);
    command(65);
    // Drops the entries of the two commands above, so the query's is the one command entry left.
    log->clear();
    // Parameters 7 and 9 differ from the answers, so the log shows whether it recorded them before
    // the command overwrote them. Half a second left at 400 steps per second gives -200, or 65336.
    const auto [a, b] = command(156, 7, 9);
    EXPECT_EQ(a, 65536 - 200);
    EXPECT_EQ(b, 0);
    std::vector<std::string> lines;
    for (const LogEntry& e : log->entries()) {
        if (e.op == "command") {
            lines.push_back(e.toJson());
        }
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(R"("op":"command","code":156,"a":7,"b":9,"answer_a":65336,)"
                            R"("answer_b":0)"),
              std::string::npos)
        << lines[0];
}

TEST_F(HeadCamera, ARefusedCommandWriteDoesNothing) {
    device->faults().refusedWrites = {7};
    EXPECT_FALSE(write(7, 23));
    // Had the command got through, a second at the fast speed would have moved the zoom by
    // thousands of steps.
    wait(1000);
    EXPECT_EQ(head->state().zoom, 0.0);
    device->faults().refusedWrites.clear();
    command(23);
    wait(1000);
    EXPECT_GT(head->state().zoom, 0.0);
}

TEST_F(HeadCamera, PictureMovesWithPanAndTilt) {
    const Bytes still = frame();
    // 140 steps right and 70 up move the picture 98 pixels left and 49 down.
    command(160, 140, 70);
    const Bytes moved = settledFrame();
    const double shift = 140 / 1.4285;
    // The maps run from the new picture back to the old one. The picture moved left and down, so
    // what is now at (x, y) was 98 pixels further right and 49 higher.
    const auto through = [&](double x, double y) { return std::pair{x + shift, y - shift / 2}; };
    const auto unmoved = [](double x, double y) { return std::pair{x, y}; };
    EXPECT_LT(mismatch(still, moved, through, 1.0), 2.0);
    // The counter-check: without the shift the pictures must differ clearly, or the small mismatch
    // above would prove nothing.
    EXPECT_GT(mismatch(still, moved, unmoved, 1.0), 8.0);

    // Tilt alone moves it up and down only.
    command(160, 140, word(-70));
    const Bytes down = settledFrame();
    // Tilt goes from 70 to -70, again 140 steps, so the picture moves up by 98 pixels while pan
    // stays where it was.
    const auto tilted = [&](double x, double y) { return std::pair{x, y + shift}; };
    EXPECT_LT(mismatch(moved, down, tilted, 1.0), 2.0);
}

TEST_F(HeadCamera, ZoomMagnifiesAboutTheCentre) {
    const Bytes wide = frame();
    command(157, 7000);
    const Bytes close = settledFrame();
    const double m = head->magnification(7000);
    // Makes sure the zoom is strong enough for the comparisons below to tell a magnified picture
    // from an unchanged one.
    ASSERT_GT(m, 1.9);
    const auto through = [&](double x, double y) {
        // The centre stays fixed and distances from it shrink by m: at m = 2, x = 480 maps back to
        // 320 + 160 / 2 = 400.
        return std::pair{kW / 2 + (x - kW / 2) / m, kH / 2 + (y - kH / 2) / m};
    };
    const auto unzoomed = [](double x, double y) { return std::pair{x, y}; };
    EXPECT_LT(mismatch(wide, close, through, 1 / m), 4.0);
    EXPECT_GT(mismatch(wide, close, unzoomed, 1.0), 10.0);
}

TEST_F(HeadCamera, IrisAndBrightnessChangeTheExposure) {
    const double normal = meanLuma(frame(), kCentre);
    command(6);
    command(6);
    const double open = meanLuma(frame(), kCentre);
    EXPECT_GT(open, normal * 1.3);
    // Four steps down from two above normal end two below it, half the normal exposure. The two
    // steps up further on restore the start, so the brightness checks begin from the normal
    // picture.
    command(5);
    command(5);
    command(5);
    command(5);
    const double closed = meanLuma(frame(), kCentre);
    EXPECT_LT(closed, normal * 0.7);
    command(6);
    command(6);
    EXPECT_NEAR(meanLuma(frame(), kCentre), normal, 1.0);
    command(147, 230);
    EXPECT_GT(meanLuma(frame(), kCentre), normal * 1.2);
    command(147, 20);
    EXPECT_LT(meanLuma(frame(), kCentre), normal * 0.8);
}

TEST_F(HeadCamera, GainsShiftTheColour) {
    const Bytes before = frame();
    command(142, 250);
    const Bytes redder = frame();
    // V carries red and U blue, so red gain is judged by component 1 and blue gain by component 0.
    EXPECT_GT(meanChroma(redder, kCentre, 1), meanChroma(before, kCentre, 1) + 5);
    command(7);  // the automatic balance puts it back
    EXPECT_NEAR(meanChroma(frame(), kCentre, 1), meanChroma(before, kCentre, 1), 0.5);
    // The blue gain travels in B, so A is just a filler.
    command(143, 0, 220);
    const Bytes bluer = frame();
    EXPECT_GT(meanChroma(bluer, kCentre, 0), meanChroma(before, kCentre, 0) + 5);
}

TEST_F(HeadCamera, ColourLevelSaturates) {
    const double normal = chromaSpread(frame(), kWhole);
    command(146, 144);
    EXPECT_GT(chromaSpread(frame(), kWhole), normal * 1.7);
    command(146, 0);
    // With colour at level 0, U and V should sit at grey. The margin allows for small remaining
    // deviations.
    EXPECT_LT(chromaSpread(frame(), kWhole), 0.6);
}

TEST_F(HeadCamera, ContrastSpreadsTheLuma) {
    // The mean distance of luma from the picture's own mean, so a picture that is merely brighter
    // overall does not count as having more contrast.
    const auto spread = [&](const Bytes& f) {
        const double mean = meanLuma(f, kWhole);
        double sum = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                sum += std::abs(lumaAt(f, x, y) - mean);
            }
        }
        return sum / (kW * kH);
    };
    const double normal = spread(frame());
    command(148, 96);
    EXPECT_GT(spread(frame()), normal * 1.25);
    command(148, 32);
    EXPECT_LT(spread(frame()), normal * 0.75);
}

TEST_F(HeadCamera, FocusOffSoftensAndSharpnessCodesSharpen) {
    // The baseline must be free of sharpening, or the later comparison with code 145 would not
    // measure its full effect.
    command(151, 144);  // no aperture correction
    const double plain = detail(frame(), kCentre);
    command(10);
    EXPECT_LT(detail(frame(), kCentre), plain * 0.8);  // the sensor noise stays sharp
    command(9);
    EXPECT_NEAR(detail(frame(), kCentre), plain, plain * 0.05);
    command(151, 145);
    EXPECT_GT(detail(frame(), kCentre), plain * 1.15);
}

TEST_F(HeadCamera, UploadedToneCurveShapesThePicture) {
    const double normal = meanLuma(frame(), kCentre);
    std::vector<std::uint8_t> upload = request(1, 0x60, 0, 13);
    for (int i = 0; i < 256; ++i) {
        // An inverting curve, with entry i holding 255 - i. The request is then 8 + 256 = 264
        // bytes.
        upload.push_back(static_cast<std::uint8_t>(255 - i));
    }
    std::uint32_t returned = 0;
    ASSERT_TRUE(device->control(kIoctlRegister, upload, {}, returned));
    // Inverting each pixel also inverts the mean, so a picture averaging 100 must now average 155,
    // give or take 1.
    EXPECT_NEAR(meanLuma(frame(), kCentre), 255 - normal, 1.0);
}

// --- The flash
// -------------------------------------------------------------------------------------

TEST_F(HeadCamera, FlashLightsOneFieldOfTheNextFrame) {
    const Bytes before = frame();
    command(117);
    command(140);
    const Bytes flash = frame();
    const Bytes after = frame();
    int lit = -1;
    for (const int parity : {0, 1}) {
        const double gain = meanLuma(flash, kWhole, parity) - meanLuma(before, kWhole, parity);
        // Each field must be either clearly lit or unchanged: a gain between 1 and 40 fails. The
        // check on `lit` catches both fields being lit, and the one after the loop catches
        // neither.
        if (gain > 40) {
            EXPECT_EQ(lit, -1) << "both fields lit";
            lit = parity;
        } else {
            EXPECT_LT(std::abs(gain), 1.0) << "the other field changed, parity " << parity;
        }
    }
    EXPECT_NE(lit, -1) << "no field lit";
    for (const int parity : {0, 1}) {
        EXPECT_NEAR(meanLuma(after, kWhole, parity), meanLuma(before, kWhole, parity), 1.0);
    }
}

TEST_F(HeadCamera, FlashIrisLevelSetsHowBrightTheFlashIs) {
    const auto flashGain = [&](std::uint16_t level) {
        const Bytes before = frame();
        command(static_cast<std::uint16_t>(100 + level));
        command(140);
        const Bytes flash = frame();
        // The lit field is chosen at random, so the larger of the two gains is the flash. The
        // other field stays near zero.
        return std::max(meanLuma(flash, kCentre, 0) - meanLuma(before, kCentre, 0),
                        meanLuma(flash, kCentre, 1) - meanLuma(before, kCentre, 1));
    };
    const double dim = flashGain(0);
    const double bright = flashGain(32);
    EXPECT_GT(dim, 20);
    EXPECT_GT(bright, dim + 30);
}

TEST_F(HeadCamera, BothFieldsOccurOverSeveralFlashes) {
    std::set<int> lit;
    const Bytes plain = frame();
    // Arms again for each frame, since a flash lasts one frame. The seed in the configuration
    // fixes the choices, so twelve flashes give the same sequence on each run.
    for (int i = 0; i < 12; ++i) {
        command(140);
        const Bytes flash = frame();
        // Odd rows more than 20 above the plain picture count as field 1, anything else as field
        // 0. Even the weakest flash level clears that bar in the test above.
        lit.insert(meanLuma(flash, kCentre, 1) > meanLuma(plain, kCentre, 1) + 20 ? 1 : 0);
    }
    EXPECT_EQ(lit, (std::set<int>{0, 1}));
}

}  // namespace
}  // namespace korvane::sim
