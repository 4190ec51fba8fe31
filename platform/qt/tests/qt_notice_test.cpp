// Tones: the samples of a pitch and length, and the notice's beep with and without audio; the
// message box that does not wait.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/qt/qt_notice.h"
#include "platform/qt/tone.h"
#include "testsupport/offscreen_qt.h"

namespace korvane::platform {
namespace {

[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(
    new testsupport::OffscreenQt<QApplication>("platform_qt_test"));

// Rising zero crossings: one per period of the tone.
int risingCrossings(const std::vector<std::int16_t>& s) {
    int n = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        n += s[i - 1] < 0 && s[i] >= 0 ? 1 : 0;
    }
    return n;
}

struct ToneCase {
    unsigned hz, ms, rate;
};

TEST(SineTone, HasThePitchAndLengthAsked) {
    const ToneCase cases[] = {
        {200, 500, 48000},
        {1000, 100, 44100},
        {440, 1000, 8000},
        {3000, 30, 48000},
    };
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.hz) + " Hz " + std::to_string(c.ms) + " ms");
        const auto tone = sineTone(c.hz, c.ms, c.rate);
        EXPECT_EQ(tone.size(), std::size_t{c.rate} * c.ms / 1000);
        const int periods = static_cast<int>(std::uint64_t{c.hz} * c.ms / 1000);
        EXPECT_NEAR(risingCrossings(tone), periods, 1);
        const auto [lo, hi] = std::minmax_element(tone.begin(), tone.end());
        EXPECT_GT(*hi, 16000);  // about half of full scale
        EXPECT_LT(*hi, 16500);
        EXPECT_LT(*lo, -16000);
        // It fades in and out: no click at either end.
        EXPECT_LT(std::abs(tone.front()), 200);
        EXPECT_LT(std::abs(tone.back()), 200);
    }
    EXPECT_TRUE(sineTone(0, 500, 48000).empty());
    EXPECT_TRUE(sineTone(200, 0, 48000).empty());
}

// The boxes shown without waiting that are open now.
std::vector<QMessageBox*> openBoxes() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
            boxes.push_back(box);
        }
    }
    return boxes;
}

// showMessage returns at once with the box open over the window, which takes no input until it
// is closed; a second message while it is open replaces its text; once closed, a new box comes.
TEST(ShownMessage, ReturnsAtOnceAndKeepsOneBoxUntilTheOperatorClosesIt) {
    QWidget window;
    window.show();
    QtNotice notice(&window);
    notice.showMessage("first", "Korvane");
    auto boxes = openBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->text(), "first");
    EXPECT_EQ(boxes[0]->windowTitle(), "Korvane");
    EXPECT_EQ(boxes[0]->windowModality(), Qt::WindowModal);

    notice.showMessage("second", "Korvane");
    boxes = openBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->text(), "second");

    QPointer<QMessageBox> closed = boxes[0];
    QTest::mouseClick(boxes[0]->button(QMessageBox::Ok), Qt::LeftButton);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(openBoxes().empty());
    EXPECT_TRUE(closed.isNull()) << "a closed box is deleted";

    notice.showMessage("third", "Korvane");
    boxes = openBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->text(), "third");
    boxes[0]->close();
}

// A player that records the tones asked of it and says whether there is audio.
class RecordingPlayer final : public TonePlayer {
  public:
    explicit RecordingPlayer(bool audio) : audio_(audio) {}
    bool play(unsigned hz, unsigned ms) override {
        played.emplace_back(hz, ms);
        return audio_;
    }
    std::vector<std::pair<unsigned, unsigned>> played;

  private:
    bool audio_;
};

class Beep : public ::testing::Test {
  protected:
    void SetUp() override { previous_ = setSystemClock(&clock); }
    void TearDown() override { setSystemClock(previous_); }

    double elapsedMs() const {
        return std::chrono::duration<double, std::milli>(clock.now()).count();
    }

    VirtualClock clock;
    QtNotice notice;

  private:
    Clock* previous_ = nullptr;
};

TEST_F(Beep, PlaysThePitchAskedAndKeepsItsLength) {
    RecordingPlayer player(true);
    notice.setTonePlayer(&player);
    notice.beep(200, 500);
    EXPECT_EQ(player.played, (std::vector<std::pair<unsigned, unsigned>>{{200, 500}}));
    EXPECT_DOUBLE_EQ(elapsedMs(), 500.0);
}

TEST_F(Beep, WithoutAudioTheBellSoundsForTheSameLength) {
    RecordingPlayer player(false);
    notice.setTonePlayer(&player);
    notice.beep(1000, 250);
    EXPECT_EQ(player.played.size(), 1u);
    EXPECT_DOUBLE_EQ(elapsedMs(), 250.0);
}

// The desktop's own output: where there is none, play() says so and the beep still waits.
TEST_F(Beep, TheAudioOutputPlaysOrSaysItCannot) {
    const auto player = makeAudioTonePlayer();
    const bool played = player->play(880, 200);
    if (qEnvironmentVariableIsSet("KORVANE_TEST_AUDIO")) {
        EXPECT_TRUE(played) << "an audio server is running for this test";
    }
    notice.beep(880, 200);
    EXPECT_DOUBLE_EQ(elapsedMs(), 200.0);
}

// With an audio server (the with_audio_server.sh run: a private server whose only output is a null
// sink), what the output plays is recorded from the sink's monitor while the beep blocks this
// thread for the tone's length, as the station's sequences do: the tone must be there, at its
// pitch and for its length.
TEST(AudioTone, PlaysAtItsPitchAndLengthWhileTheCallerWaits) {
    if (!qEnvironmentVariableIsSet("KORVANE_TEST_AUDIO")) {
        GTEST_SKIP() << "no audio server for this run";
    }
    QAudioDevice monitor;
    for (const QAudioDevice& input : QMediaDevices::audioInputs()) {
        if (input.id() == "korvane_heard") {
            monitor = input;
        }
    }
    ASSERT_FALSE(monitor.isNull()) << "the null sink's monitor";
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    QAudioSource source(monitor, format);
    QByteArray recorded;
    QIODevice* in = source.start();
    ASSERT_NE(in, nullptr);
    QObject::connect(in, &QIODevice::readyRead, [&] { recorded += in->readAll(); });
    QTest::qWait(300);

    QtNotice notice;  // the real audio output, and the real clock
    const auto before = std::chrono::steady_clock::now();
    notice.beep(1000, 400);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(400));
    QTest::qWait(800);
    recorded += in->readAll();
    source.stop();

    std::vector<std::int16_t> samples(static_cast<std::size_t>(recorded.size()) / 2);
    std::memcpy(samples.data(), recorded.constData(), samples.size() * 2);
    // The tone is where the signal is loud; its length and its periods give length and pitch.
    const auto loud = [](std::int16_t v) { return std::abs(v) > 4000; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
    ASSERT_NE(first, samples.end()) << "nothing was heard in " << samples.size() << " samples";
    const std::vector<std::int16_t> tone(first, last.base());
    const double ms = 1000.0 * static_cast<double>(tone.size()) / 48000.0;
    EXPECT_NEAR(ms, 400.0, 25.0);
    const double hz = risingCrossings(tone) * 1000.0 / ms;
    EXPECT_NEAR(hz, 1000.0, 30.0);
}

}  // namespace
}  // namespace korvane::platform
