// Tests of "&Adjust": the password gate, the pages by type and the sheet's placement.
#include "sheet/sheet_opener.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace korvane::sheet {
namespace {

// The operator at the password dialog: each answer in turn (nothing: dismissed).
class ScriptedPrompt final : public PasswordPrompt {
  public:
    // Counts the question first, then runs onAsk while the dialog still counts as open, and only
    // then takes an answer. An empty queue acts like a dismissed dialog, so a test that queues too
    // few answers gets a refusal.
    std::optional<std::string> ask() override {
        ++shown;
        if (onAsk) {
            onAsk();
        }
        if (answers.empty()) {
            return std::nullopt;
        }
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void tellPasswordUnreadable() override { ++toldUnreadable; }
    std::deque<std::optional<std::string>> answers;
    // Runs inside ask(), which lets a test make something happen while the dialog is up.
    std::function<void()> onAsk;
    int shown = 0;
    int toldUnreadable = 0;
};

// Keeps a small model of the screen besides the call list: createSheet() marks the sheet open and
// moveMainWindow() changes what mainWindowTopLeft() returns next. Nothing here closes the sheet,
// so tests clear `open` themselves.
class RecordingWindows final : public SheetWindows {
  public:
    bool sheetOpen() const override { return open; }
    int createSheet(const std::vector<SheetPage>& p) override {
        open = true;
        pages = p;
        calls.push_back("create");
        return sheetWidth;
    }
    ScreenPoint mainWindowTopLeft() const override { return main; }
    void moveMainWindow(ScreenPoint to) override {
        main = to;
        calls.push_back("move main " + std::to_string(to.x) + "," + std::to_string(to.y));
    }
    void placeSheetTopmost(ScreenPoint to) override {
        calls.push_back("place sheet " + std::to_string(to.x) + "," + std::to_string(to.y));
    }
    void bringSheetToTop() override { calls.push_back("top"); }

    bool open = false;
    int sheetWidth = 400;
    ScreenPoint main{600, 80};
    std::vector<SheetPage> pages;
    std::vector<std::string> calls;
};

class SheetOpenerTest : public ::testing::Test {
  protected:
    settings::SettingsRecord record;
    control::StationState state;
    ScriptedPrompt prompt;
    RecordingWindows windows;
    // Declared last because members are constructed in order and it is given the four above. Tests
    // later assign whole new objects to `windows` and `prompt`; the opener sees them because the
    // addresses stay the same.
    SheetOpener opener{record, state, prompt, windows};
};

struct PasswordCase {
    const char* name;
    std::string stored;  // "hash:" + text: the hash of text
    // No value means the dialog was dismissed, and "<hash>" is replaced by the stored hash when
    // the case runs.
    std::optional<std::string> typed;
    bool asks;
    bool opens;
};

// An empty stored text or exactly "None" opens without a question; "none" is an ordinary password.
// A typed text must match completely, including case and trailing blanks, and an empty answer
// counts as wrong.
TEST_F(SheetOpenerTest, ThePasswordGate) {
    const PasswordCase cases[] = {
        {"no password", "None", "", false, true},
        {"empty password", "", "", false, true},
        {"plain, right", "Secret", "Secret", true, true},
        {"plain, other case", "Secret", "secret", true, false},
        {"plain, empty typed", "Secret", "", true, false},
        {"plain, dismissed", "Secret", std::nullopt, true, false},
        {"plain, longer", "Secret", "Secret ", true, false},
        {"hash, right", "hash:Open Sesame", "Open Sesame", true, true},
        {"hash, other case", "hash:Open Sesame", "open sesame", true, false},
        {"hash, the hash itself", "hash:Open Sesame", "<hash>", true, false},
        {"lower-case none is a password", "none", "none", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        record.m_PassWord = c.stored;
        // Drops the five characters of the "hash:" prefix and stores the hash of the rest, so
        // "hash:Open Sesame" stores the hash of "Open Sesame".
        if (c.stored.starts_with("hash:")) {
            record.m_PassWord = settings::hashPassword(c.stored.substr(5)).value();
        }
        windows = RecordingWindows{};
        prompt.shown = 0;
        // For "<hash>" the operator types the stored text itself, which must not open the sheet.
        prompt.answers = {c.typed && *c.typed == "<hash>" ? record.m_PassWord : c.typed};
        // Starts at 1 so that a refusal has to clear it; a flag left at 0 by the case before would
        // hide a missing reset.
        opener.m_PasswordOk = 1;

        opener.OnAdjust();

        EXPECT_EQ(prompt.shown, c.asks ? 1 : 0);
        EXPECT_EQ(windows.open, c.opens);
        if (c.asks) {
            EXPECT_EQ(opener.m_PasswordOk, c.opens ? 1 : 0);
        }
        if (!c.opens) {
            EXPECT_TRUE(windows.calls.empty()) << "a refused password does nothing at all";
        }
    }
}

// A stored password that could not be read locks the sheet, whatever the password text holds,
// and the operator is told why instead of being asked.
TEST_F(SheetOpenerTest, AnUnreadablePasswordKeepsTheSheetLocked) {
    // The first two texts would normally open without a question and the third has its right
    // answer queued, so only the unreadable flag can be what keeps the sheet shut.
    for (const char* stored : {"", "None", "Secret"}) {
        SCOPED_TRACE(stored);
        record.m_PassWord = stored;
        record.m_PassWordUnreadable = true;
        prompt = ScriptedPrompt{};
        prompt.answers = {"Secret"};
        windows = RecordingWindows{};
        opener.m_PasswordOk = 1;
        opener.OnAdjust();
        EXPECT_EQ(prompt.toldUnreadable, 1);
        EXPECT_EQ(prompt.shown, 0);
        EXPECT_EQ(opener.m_PasswordOk, 0);
        EXPECT_TRUE(windows.calls.empty());
    }
}

// The first opening leaves m_PasswordOk at 1. The second is dismissed, so the flag must drop to 0
// and not let the earlier success count again.
TEST_F(SheetOpenerTest, AnEarlierSuccessDoesNotOpenForADismissedDialog) {
    record.m_PassWord = "Secret";
    prompt.answers = {"Secret", std::nullopt};
    opener.OnAdjust();
    ASSERT_TRUE(windows.open);
    windows.open = false;  // the operator closed the sheet
    windows.calls.clear();
    opener.OnAdjust();
    EXPECT_EQ(opener.m_PasswordOk, 0);
    EXPECT_TRUE(windows.calls.empty());
}

// The inner OnAdjust() arrives during ask() and must return without asking. The outer one then
// finishes normally: one question, one sheet, placed at 600 - 400 = 200.
TEST_F(SheetOpenerTest, WhileTheDialogIsUpASecondRequestIsIgnored) {
    record.m_PassWord = "Secret";
    prompt.answers = {"Secret"};
    prompt.onAsk = [&] {
        prompt.onAsk = nullptr;
        opener.OnAdjust();  // a host's "&Adjust" arrives under the dialog
    };
    opener.OnAdjust();
    EXPECT_EQ(prompt.shown, 1);
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"create", "place sheet 200,80", "top"}));
}

// Only the raise is repeated for an open sheet: no create, no placement. The password gate still
// comes first, even when the sheet is already showing.
TEST_F(SheetOpenerTest, AnOpenSheetComesToTheTopWithoutNewPages) {
    opener.OnAdjust();
    windows.calls.clear();
    opener.OnAdjust();
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"top"}));

    // With a password, a refused one leaves the open sheet where it is.
    record.m_PassWord = "Secret";
    prompt.answers = {"wrong"};
    windows.calls.clear();
    opener.OnAdjust();
    EXPECT_TRUE(windows.calls.empty());
    prompt.answers = {"Secret"};
    opener.OnAdjust();
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"top"}));
}

struct PlacementCase {
    int width;
    ScreenPoint main;
    // The sheet's corner, then the main window's new corner, which is empty when that window stays
    // where it is.
    SheetPlacement placement;
};

// The sheet goes at main.x - width if that is not negative: 400 - 400 = 0 still fits. At 399 the
// result would be -1, so the sheet goes to 2 and the main window to width + 2 = 402. The starting
// x no longer matters then: -50 with width 350 gives 352. The y is kept in both cases.
TEST(SheetPlacement, LeftOfTheMainWindowOrPushingItAwayFromTheEdge) {
    const PlacementCase cases[] = {
        {400, {600, 80}, {{200, 80}, std::nullopt}},
        {400, {400, 0}, {{0, 0}, std::nullopt}},
        {400, {399, 30}, {{2, 30}, ScreenPoint{402, 30}}},
        {400, {0, 10}, {{2, 10}, ScreenPoint{402, 10}}},
        {350, {-50, 10}, {{2, 10}, ScreenPoint{352, 10}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(placeSheet(c.width, c.main), c.placement) << c.main.x;
    }
}

// 100 - 330 is negative, so the main window moves to 330 + 2 = 332. Creation comes first because
// it supplies the width, and the main window makes room before the sheet is placed.
TEST_F(SheetOpenerTest, AtTheScreensLeftEdgeTheMainWindowMovesRight) {
    windows.main = {100, 45};
    windows.sheetWidth = 330;
    opener.OnAdjust();
    EXPECT_EQ(windows.calls,
              (std::vector<std::string>{"create", "move main 332,45", "place sheet 2,45", "top"}));
}

TEST_F(SheetOpenerTest, FourTabsOrFiveByCameraType) {
    using P = SheetPage;
    const std::vector<P> four{P::FleshTones, P::Advanced, P::CaptureType, P::Crop};
    std::vector<P> five = four;
    five.push_back(P::AutoPosition);
    for (int type : {0, 1, 2, 3, 4, 5}) {
        state.m_CameraType = type;
        // Without this the second pass would find the sheet open and only raise it, leaving
        // `pages` from the previous type.
        windows.open = false;
        opener.OnAdjust();
        EXPECT_EQ(windows.pages, type >= 4 ? five : four) << "type " << type;
    }
}

}  // namespace
}  // namespace korvane::sheet
