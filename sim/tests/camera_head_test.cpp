// The head's control module: each command's answer, motions in virtual time, faults, the view.
#include "sim/camera_head.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvane::sim {
namespace {

using std::chrono::milliseconds;
using State = CameraHead::State;

// Going through int16_t keeps the low 16 bits in two's complement, so word(-10) is 65526 and
// word(150) stays 150. The value must lie within -32768 to 32767 to keep its meaning.
std::uint16_t word(int v) {
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
}

// Fixture around one head on a virtual clock. Tests change `config`, send commands, move the clock
// on with wait(), and read back through answers, state() or a rendered view.
class Head : public ::testing::Test {
  protected:
    // The head is made at its first use, so a test can set up the configuration first.
    CameraHead& head() {
        // Virtual time passed before the first call comes before the head exists, so tests of the
        // warm-up must call head() or send() before they wait.
        if (!head_) {
            head_ = std::make_unique<CameraHead>(clock, config, config.faults);
        }
        return *head_;
    }

    struct Answer {
        std::uint16_t a, b;
    };
    // Sends one command with parameters A and B (125, as the station's link leaves them, unless
    // given) and returns A and B as the module left them.
    Answer send(std::uint16_t code, std::uint16_t a = 125, std::uint16_t b = 125) {
        // The command writes its answers over its arguments. The parameters here are local copies,
        // so a value the module leaves alone comes back just as it was sent.
        head().command(code, a, b);
        return {a, b};
    }
    void wait(int ms) { clock.advance(milliseconds(ms)); }
    // The position comes back in A. It runs from 0 upwards, so unlike pan and tilt it needs no
    // sign handling.
    int zoom() { return send(155, 0).a; }
    // Pan and tilt as the station reads them: 16 bits, negative above 20000.
    std::pair<int, int> panTilt() {
        const Answer r = send(156);
        // 65136 becomes 65136 - 65536 = -400, while 400 stays 400. This holds as long as no
        // position to the right or up exceeds 20000.
        const auto signedOf = [](std::uint16_t v) { return v > 20000 ? v - 65536 : int{v}; };
        return {signedOf(r.a), signedOf(r.b)};
    }
    // Counts as rendering one frame: updateView uses up an armed flash, so two calls in a row can
    // give different views.
    View view() {
        View v;
        head().updateView(v);
        return v;
    }

    platform::VirtualClock clock;
    // The faults are handed to the head separately and stay live: a test may change config.faults
    // after the head is made and see the effect at its next command.
    Config config;

  private:
    // Declared after the clock and the configuration it is built on, so it is destroyed before
    // them.
    std::unique_ptr<CameraHead> head_;
};

// --- Each command's effect and answer
// --------------------------------------------------------------

struct Command {
    std::uint16_t code;
    std::uint16_t a = 125;
    std::uint16_t b = 125;
};

// One row of the command table: what to send first, the command under test, and what must hold
// afterwards. An empty answer means that parameter must come back exactly as sent, which also
// catches a command that writes to the wrong one.
struct CommandCase {
    const char* what;
    std::vector<Command> before;  // sent first, in order
    Command command;
    std::optional<std::uint16_t> answerA;  // nothing: A stays as written
    std::optional<std::uint16_t> answerB;
    // May be nullptr for a pure query, and then the state is not checked.
    std::function<bool(const State&)> effect;  // the state afterwards
};

TEST_F(Head, EachCommandHasItsEffectAndAnswer) {
    // In the row "ready once warmed up", 137 goes out with A and B at 125, and A must return as
    // 125 and B as 175. The iris rows rest on a power-on level of 6 in a range of 0 to 12: six
    // steps reach an end, and the seventh must change nothing.
    const CommandCase cases[] = {
        {"zoom position at power-on", {}, {155, 0}, 0, {}, nullptr},
        {"pan and tilt at power-on", {}, {156}, 0, 0, nullptr},
        {"type query", {}, {152}, 8, {}, nullptr},
        {"ready once warmed up", {}, {137}, {}, 175, nullptr},
        {"autofocus state while on", {}, {170}, 2, {}, nullptr},
        {"autofocus off", {{10}}, {170}, 0, {}, [](const State& s) { return !s.autofocus; }},
        {"autofocus on again",
         {{10}, {9}},
         {170},
         2,
         {},
         [](const State& s) { return s.autofocus; }},
        {"red gain of the automatic balance", {}, {144}, 200, {}, nullptr},
        {"blue gain of the automatic balance", {}, {145}, {}, 150, nullptr},
        {"set red gain",
         {},
         {142, 180},
         {},
         {},
         [](const State& s) { return s.redGain == 180 && !s.autoWhite; }},
        {"red gain read back", {{142, 180}}, {144, 0}, 180, {}, nullptr},
        {"set blue gain",
         {},
         {143, 125, 90},
         {},
         {},
         [](const State& s) { return s.blueGain == 90 && s.redGain == 200 && !s.autoWhite; }},
        {"blue gain read back", {{143, 0, 90}}, {145}, {}, 90, nullptr},
        {"negative gain",
         {},
         {142, word(-10)},
         {},
         {},
         [](const State& s) { return s.redGain == 0; }},
        {"gain above a byte",
         {},
         {143, 0, 300},
         {},
         {},
         [](const State& s) { return s.blueGain == 255; }},
        {"hold keeps the gains in force",
         {},
         {12},
         {},
         {},
         [](const State& s) { return !s.autoWhite && s.redGain == 200 && s.blueGain == 150; }},
        {"held gains read back", {{142, 230}, {12}}, {144}, 230, {}, nullptr},
        {"automatic again",
         {{142, 230}, {143, 0, 40}},
         {7},
         {},
         {},
         [](const State& s) { return s.autoWhite && s.redGain == 200 && s.blueGain == 150; }},
        {"colour level",
         {},
         {146, 100},
         {},
         {},
         [](const State& s) { return s.colourLevel == 100; }},
        {"brightness", {}, {147, 200}, {}, {}, [](const State& s) { return s.brightness == 200; }},
        {"contrast", {}, {148, 80}, {}, {}, [](const State& s) { return s.contrast == 80; }},
        {"sharpness code",
         {},
         {151, 145},
         {},
         {},
         [](const State& s) { return s.sharpnessCode == 145; }},
        {"unknown sharpness code",
         {},
         {151, 152},
         {},
         {},
         [](const State& s) { return s.sharpnessCode == 149; }},
        {"iris darker", {}, {5}, {}, {}, [](const State& s) { return s.iris == 5; }},
        {"iris brighter", {}, {6}, {}, {}, [](const State& s) { return s.iris == 7; }},
        {"iris darker at its end",
         {{5}, {5}, {5}, {5}, {5}, {5}},
         {5},
         {},
         {},
         [](const State& s) { return s.iris == 0; }},
        {"iris brighter at its end",
         {{6}, {6}, {6}, {6}, {6}, {6}},
         {6},
         {},
         {},
         [](const State& s) { return s.iris == 12; }},
        {"27 without the iris mode",
         {},
         {27},
         {},
         {},
         [](const State& s) { return s.iris == 6 && !s.irisManualMode; }},
        {"27 after the iris mode",
         {{29}},
         {27},
         {},
         {},
         [](const State& s) { return s.iris == 7 && s.irisManualMode; }},
        {"flash iris level 0",
         {},
         {100},
         {},
         {},
         [](const State& s) { return s.flashIrisLevel == 0; }},
        {"flash iris level 32",
         {},
         {132},
         {},
         {},
         [](const State& s) { return s.flashIrisLevel == 32; }},
        {"flash on", {}, {140}, {}, {}, [](const State& s) { return s.flashArmed; }},
        {"flash off", {{140}}, {141}, {}, {}, [](const State& s) { return !s.flashArmed; }},
        {"unknown code",
         {},
         {200, 7, 9},
         {},
         {},
         [](const State& s) { return s.zoom == 0 && s.iris == 6 && s.autoWhite; }},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own clock, configuration and head, so settings left by one row cannot
        // reach the next. The fixture's own head is not used here.
        platform::VirtualClock caseClock;
        Config caseConfig;
        CameraHead h(caseClock, caseConfig, caseConfig.faults);
        caseClock.advance(milliseconds(50));  // warmed up
        // Copied by value on purpose: command() writes into its arguments, and the rows are const.
        for (Command before : c.before) {
            h.command(before.code, before.a, before.b);
        }
        // Answers land in these copies, which leaves c.command with the values sent for the
        // comparison below.
        std::uint16_t a = c.command.a;
        std::uint16_t b = c.command.b;
        h.command(c.command.code, a, b);
        // With no expected answer, value_or falls back to the value sent, so the check becomes
        // "unchanged".
        EXPECT_EQ(a, c.answerA.value_or(c.command.a));
        EXPECT_EQ(b, c.answerB.value_or(c.command.b));
        if (c.effect) {
            EXPECT_TRUE(c.effect(h.state()));
        }
    }
}

// --- Motions in virtual time
// -----------------------------------------------------------------------

TEST_F(Head, ZoomRunsAtItsSpeedUntilTheStop) {
    struct Case {
        std::uint16_t code;
        int start;
        int afterOneSecond;
    };
    const Case cases[] = {
        {1, 0, 3000},    {21, 0, 1000},    {23, 0, 7550},
        {2, 5000, 2000}, {22, 5000, 4000}, {24, 9000, 1450},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        send(157, word(c.start));
        // A go-to runs at 7550 steps per second, so even 15000 steps take about two seconds and
        // the head is at rest at its start position well before this ends.
        wait(5000);
        // Stops the test here if the start is wrong, since the later readings are all relative to
        // it.
        ASSERT_EQ(zoom(), c.start);
        send(c.code);
        wait(1000);
        EXPECT_EQ(zoom(), c.afterOneSecond);
        EXPECT_TRUE(head().state().zoomMoving);
        send(3);
        // A second second after the stop shows that the zoom holds its position instead of running
        // on.
        wait(1000);
        EXPECT_EQ(zoom(), c.afterOneSecond);
        EXPECT_FALSE(head().state().zoomMoving);
    }
}

TEST_F(Head, MotionsEndAtTheirLimits) {
    send(23);
    // Three seconds at 7550 steps per second would cover 22650 steps, more than the range, so the
    // motion must end at the limit by itself, with no stop sent.
    wait(3000);
    EXPECT_EQ(zoom(), head::kZoomMax);
    EXPECT_FALSE(head().state().zoomMoving);
    send(24);
    wait(3000);
    EXPECT_EQ(zoom(), 0);

    send(75);  // pan left, fast
    send(71);  // tilt up, fast
    wait(10000);
    EXPECT_EQ(panTilt(), std::make_pair(-head::kPanLimit, head::kTiltLimit));
    send(76);
    send(72);
    // This swing crosses the full range on both axes. Ten seconds cover 12000 pan and 9000 tilt
    // steps, so pan limits above 6000 or tilt limits above 4500 would need a longer wait.
    wait(10000);
    EXPECT_EQ(panTilt(), std::make_pair(head::kPanLimit, -head::kTiltLimit));
    const State s = head().state();
    EXPECT_FALSE(s.panMoving || s.tiltMoving);
}

TEST_F(Head, PanAndTiltRunAtTheirSpeedsUntilTheStop) {
    struct Case {
        std::uint16_t code;
        int pan, tilt;  // after one second
    };
    // Right and up count as positive. The rows cover the normal speeds (400 pan, 300 tilt), the
    // slow ones (100 and 80) and the fast ones (1200 and 900).
    const Case cases[] = {
        {61, 0, 300},  {62, 0, -300}, {63, -400, 0}, {64, 400, 0},  {69, 0, 80},    {70, 0, -80},
        {73, -100, 0}, {74, 100, 0},  {71, 0, 900},  {72, 0, -900}, {75, -1200, 0}, {76, 1200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Back to the centre first, so each reading is the distance covered by this case alone.
        send(160, 0, 0);
        wait(5000);
        send(c.code);
        wait(1000);
        EXPECT_EQ(panTilt(), std::make_pair(c.pan, c.tilt));
        send(65);
        wait(1000);
        EXPECT_EQ(panTilt(), std::make_pair(c.pan, c.tilt));
    }
}

// Pan runs the full second at 400 steps per second and reaches 400. Tilt joins for the second half
// at 300 and reaches 150, so starting one axis must not disturb the other.
TEST_F(Head, PanAndTiltMoveTogetherAndOneStopEndsBoth) {
    send(64);
    wait(500);
    send(61);
    wait(500);
    EXPECT_EQ(panTilt(), std::make_pair(400, 150));
    send(65);
    wait(500);
    EXPECT_EQ(panTilt(), std::make_pair(400, 150));
}

TEST_F(Head, PanLeftOfCentreReadsBackAsTwosComplement) {
    send(63);
    wait(250);
    send(65);
    // Reads the raw answer instead of using panTilt(), which would hide the encoding. A quarter
    // second at 400 steps per second is 100 steps left, sent as 65436.
    const Answer r = send(156);
    EXPECT_EQ(r.a, 65536 - 100);
    EXPECT_EQ(r.b, 0);
}

TEST_F(Head, SingleStepsMoveTenStepsEach) {
    struct Case {
        std::uint16_t code;
        int pan, tilt;
    };
    // Note the order: 163 steps right and 164 left, the reverse of 63 and 64, where the lower code
    // goes left.
    const Case cases[] = {{161, 0, 10}, {162, 0, -10}, {163, 10, 0}, {164, -10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        send(160, 0, 0);
        wait(3000);
        send(c.code);
        wait(100);
        EXPECT_EQ(panTilt(), std::make_pair(c.pan, c.tilt));
    }
    // Four steps as a held key sends them, a key repeat apart.
    send(160, 0, 0);
    wait(3000);
    // Every step must count although the next follows after 33 ms: 4 × 10 gives 40.
    for (int i = 0; i < 4; ++i) {
        send(163);
        wait(33);
    }
    wait(100);
    EXPECT_EQ(panTilt().first, 40);
}

TEST_F(Head, GoToAndRelativeMovesTakeTimeAndStayInRange) {
    // Absolute: at the fast speeds, 1200 and 900 steps per second.
    send(160, word(-600), word(450));
    // Both axes need 500 ms here, 600 / 1200 and 450 / 900, so after 250 ms each is exactly
    // halfway.
    wait(250);
    EXPECT_EQ(panTilt(), std::make_pair(-300, 225));
    wait(1000);
    EXPECT_EQ(panTilt(), std::make_pair(-600, 450));

    // Relative, signed, from where the head is.
    send(159, word(150), word(-90));
    // 50 ms cover 60 pan and 45 tilt steps: -600 + 60 = -540 and 450 - 45 = 405. The targets are
    // -600 + 150 = -450 and 450 - 90 = 360.
    wait(50);
    EXPECT_EQ(panTilt(), std::make_pair(-540, 405));
    wait(1000);
    EXPECT_EQ(panTilt(), std::make_pair(-450, 360));

    // Past the limits: the move ends at them.
    send(159, word(-30000), word(30000));
    wait(10000);
    EXPECT_EQ(panTilt(), std::make_pair(-head::kPanLimit, head::kTiltLimit));

    // The stop ends a move where it is.
    send(160, 0, 0);
    wait(1000);
    send(65);
    // The stopping point depends on the pan limit, so the test checks that it lies between the
    // limit and the centre, then that it does not change. This needs a pan limit above 1200, the
    // distance covered in the second before the stop.
    const auto stopped = panTilt();
    EXPECT_GT(stopped.first, -head::kPanLimit);
    EXPECT_LT(stopped.first, 0);
    wait(5000);
    EXPECT_EQ(panTilt(), stopped);
}

TEST_F(Head, GoToZoomTakesTimeAndStaysInRange) {
    send(157, 6000);
    // Half a second at 7550 steps per second gives 3775. The whole move takes about 0.8 s, so it
    // is over at the second reading.
    wait(500);
    EXPECT_EQ(zoom(), 3775);
    wait(500);
    EXPECT_EQ(zoom(), 6000);
    EXPECT_FALSE(head().state().zoomMoving);

    send(157, 20000);
    wait(5000);
    EXPECT_EQ(zoom(), head::kZoomMax);
    // Sent as 65336. Taken as unsigned it would keep the zoom at its upper end, so arriving at 0
    // shows that the target is read as signed.
    send(157, word(-200));  // a fine step below the widest position
    wait(5000);
    EXPECT_EQ(zoom(), 0);

    send(157, 10000);
    // 200 ms at 7550 steps per second is 1510, where the stop must leave it.
    wait(200);
    send(3);
    wait(2000);
    EXPECT_EQ(zoom(), 1510);
}

// --- The ready, focus and type answers and their faults
// -------------------------------------------

TEST_F(Head, ReadyAfterTheWarmUp) {
    // Must be set before the first send, which creates the head and with it the start of the
    // warm-up. The bound is inclusive: not ready at 499 ms, ready at 500.
    config.readyDelayMs = 500;
    EXPECT_EQ(send(137).b, head::kNotReadyAnswer);
    wait(499);
    EXPECT_EQ(send(137).b, head::kNotReadyAnswer);
    wait(1);
    EXPECT_EQ(send(137).b, head::kReadyAnswer);
}

TEST_F(Head, DefaultWarmUpPassesTheStartUpCheckAtOnce) {
    // Creates the head before the wait. Otherwise send() would create it after the 50 ms had
    // passed and ask it at once.
    head();
    wait(50);  // the station's wait before its first ready query
    EXPECT_EQ(send(137).b, head::kReadyAnswer);
}

TEST_F(Head, NeverReadyFault) {
    config.faults.moduleNeverReady = true;
    head();
    wait(10000);
    EXPECT_EQ(send(137).b, head::kNotReadyAnswer);
    config.faults.moduleNeverReady = false;  // faults act at the next command
    // No further wait is needed: the warm-up ran its course behind the fault, which only held back
    // the answer.
    EXPECT_EQ(send(137).b, head::kReadyAnswer);
}

TEST_F(Head, AutofocusNeverReachingTwoFault) {
    config.faults.autofocusNeverOn = true;
    for (int i = 0; i < 10; ++i) {
        send(9);
        wait(100);
        EXPECT_EQ(send(170).a, head::kFocusSearching);
    }
    config.faults.autofocusNeverOn = false;
    // No new 9 is sent, so autofocus was on all along and the fault changed only what the query
    // reported.
    EXPECT_EQ(send(170).a, head::kFocusLocked);
}

TEST_F(Head, TypeQueryGivesTheConfiguredAnswer) {
    // The answer must pass through unchanged, including 0 and 65535, with B left alone.
    for (const std::uint16_t answer : {2, 8, 13, 14, 26, 27, 62, 64, 0, 1, 3, 99, 65535}) {
        SCOPED_TRACE(answer);
        Config c;
        c.typeAnswer = answer;
        CameraHead h(clock, c, c.faults);
        std::uint16_t a = 0;
        std::uint16_t b = 0;
        h.command(152, a, b);
        EXPECT_EQ(a, answer);
        EXPECT_EQ(b, 0);
    }
}

// --- The view each frame is rendered from
// ----------------------------------------------------------

TEST_F(Head, LensFollowsTheHeadsType) {
    struct Case {
        std::uint16_t type;
        double widePixelsPerStep;
        double teleMagnification;
    };
    // The lens tables hold steps per pixel, so pixels per step is the reciprocal. Magnification is
    // the ratio to the widest entry: 1.4285 / 0.2 is about 7.14 for type 8, and 0.9756 / 0.0968
    // about 10.08 for type 14.
    const Case cases[] = {{8, 1 / 1.4285, 1.4285 / 0.2}, {14, 1 / 0.9756, 0.9756 / 0.0968}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Config cfg;
        cfg.typeAnswer = c.type;
        CameraHead h(clock, cfg, cfg.faults);
        EXPECT_NEAR(h.pixelsPerStep(0), c.widePixelsPerStep, 1e-9);
        EXPECT_NEAR(h.magnification(0), 1.0, 1e-12);
        EXPECT_NEAR(h.magnification(head::kZoomMax), c.teleMagnification, 1e-9);
        // Between entries 200 apart the lens moves smoothly and magnifies more up to the last
        // entry's position, 15000.
        double last = 0;
        // Steps of 50 place three probes between neighbouring entries, so a flat or falling
        // stretch between two entries fails too.
        for (int z = 0; z <= 15000; z += 50) {
            const double m = h.magnification(z);
            EXPECT_GT(m, last) << "zoom " << z;
            last = m;
        }
    }
    // The steps per pixel at a zoom position are the lens table's entry there.
    EXPECT_NEAR(head().pixelsPerStep(3000), 1 / 1.0736, 1e-9);
    // Halfway between the entries at 3000 and 3200. The looser tolerance leaves room for a smooth
    // curve that is not exactly the straight-line mean.
    EXPECT_NEAR(head().pixelsPerStep(3100), (1 / 1.0736 + 1 / 1.0683) / 2, 1e-3);
    EXPECT_NEAR(head().pixelsPerStep(14800), 1 / 0.2068, 1e-9);
}

TEST_F(Head, ViewFollowsPanTiltAndZoom) {
    const View centre = view();
    EXPECT_EQ(centre.panX, 0.0);
    EXPECT_EQ(centre.panY, 0.0);
    EXPECT_EQ(centre.zoom, 1.0);

    // 140 steps right and 70 up: the picture moves 98 and 49 sensor pixels at the widest.
    send(160, 140, 70);
    wait(1000);
    const View moved = view();
    // Multiplying by the sensor height and the zoom turns the view's pan into sensor pixels: 140 /
    // 1.4285 is about 98. The vertical sign is reversed, so tilting up gives a negative panY.
    EXPECT_NEAR(moved.panX * moved.sensorHeight * moved.zoom, 140 / 1.4285, 1e-9);
    EXPECT_NEAR(moved.panY * moved.sensorHeight * moved.zoom, -70 / 1.4285, 1e-9);

    // Zoomed in, one step moves the picture as many pixels as the lens table says.
    send(157, 14800);
    // 14800 steps at 7550 per second take just under two seconds.
    wait(3000);
    const View tele = view();
    EXPECT_NEAR(tele.zoom, 1.4285 / 0.2068, 1e-9);
    EXPECT_NEAR(tele.panX * tele.sensorHeight * tele.zoom, 140 / 0.2068, 1e-6);
}

TEST_F(Head, ViewFollowsThePictureSettings) {
    const View neutral = view();
    EXPECT_EQ(neutral.exposure, 1.0);
    EXPECT_EQ(neutral.redGain, 1.0);
    EXPECT_EQ(neutral.blueGain, 1.0);
    EXPECT_EQ(neutral.saturation, 1.0);
    EXPECT_EQ(neutral.contrast, 1.0);
    EXPECT_EQ(neutral.defocus, 0.0);
    EXPECT_EQ(neutral.flashField, -1);

    send(6);
    send(6);
    // Each iris step is a factor of √2. Two up give 2.0, and the four down that follow end two
    // below the start, at 0.5.
    EXPECT_NEAR(view().exposure, 2.0, 1e-12);  // two half stops
    send(5);
    send(5);
    send(5);
    send(5);
    EXPECT_NEAR(view().exposure, 0.5, 1e-12);
    // Two steps up restore the starting iris, so the next exposure reading shows the brightness
    // setting alone.
    send(6);
    send(6);
    send(147, 252);
    EXPECT_NEAR(view().exposure, 1.5, 1e-12);
    send(148, 128);
    EXPECT_NEAR(view().contrast, 2.0, 1e-12);
    // Gains are relative to those of the automatic balance, 200 red and 150 blue: 250 / 200 = 1.25
    // and 75 / 150 = 0.5.
    send(142, 250);
    send(143, 0, 75);
    EXPECT_NEAR(view().redGain, 1.25, 1e-12);
    EXPECT_NEAR(view().blueGain, 0.5, 1e-12);
    send(146, 36);
    EXPECT_NEAR(view().saturation, 0.5, 1e-12);
    send(151, 144);
    EXPECT_EQ(view().sharpen, 0.0);
    send(151, 145);
    // Kept in a variable because the next command replaces the setting. Code 145 must sharpen more
    // than 151, and 151 still more than none.
    const double strongest = view().sharpen;
    send(151, 151);
    EXPECT_GT(strongest, view().sharpen);
    EXPECT_GT(view().sharpen, 0.0);
    send(10);
    EXPECT_GT(view().defocus, 1.0);
}

TEST_F(Head, FlashLightsTheNextFrameOnlyInOneField) {
    send(117);  // flash iris level 17
    send(140);
    const View flash = view();
    EXPECT_TRUE(flash.flashField == 0 || flash.flashField == 1);
    EXPECT_GT(flash.flashGain, 1.5);
    EXPECT_EQ(view().flashField, -1);  // the next frame is normal again

    // A brighter flash for a higher flash iris level.
    send(100);
    send(140);
    // Taking this view uses up the flash, so the brighter one below has to be armed again.
    const double dim = view().flashGain;
    send(132);
    send(140);
    EXPECT_GT(view().flashGain, dim + 1.0);

    // Flash off before the frame: no flash.
    send(140);
    send(141);
    EXPECT_EQ(view().flashField, -1);
}

TEST_F(Head, FlashFieldIsChosenAtRandomForEachFlashFromTheSeed) {
    // Collects the lit field of 24 flashes from a fresh head with the given seed. Each pass arms
    // again, since the view before it used up the flash.
    const auto fields = [&](std::uint32_t seed) {
        Config c;
        c.seed = seed;
        CameraHead h(clock, c, c.faults);
        std::vector<int> out;
        for (int i = 0; i < 24; ++i) {
            std::uint16_t a = 0;
            std::uint16_t b = 0;
            h.command(140, a, b);
            View v;
            h.updateView(v);
            out.push_back(v.flashField);
        }
        return out;
    };
    const auto one = fields(1);
    // The seed fixes the sequence, so this outcome repeats from run to run and does not depend on
    // luck.
    EXPECT_EQ(std::set<int>(one.begin(), one.end()), (std::set<int>{0, 1}));
    EXPECT_EQ(fields(1), one);  // the same for the same seed
    EXPECT_NE(fields(2), one);
}

}  // namespace
}  // namespace korvane::sim
