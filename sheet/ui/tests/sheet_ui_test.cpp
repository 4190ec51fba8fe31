// Tests of the settings sheet, its pages and the password dialog through their widgets.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "app/dialog_template.h"
#include "control/control_ids.h"
#include "sheet/tests/page_fixture.h"
#include "sheet/ui/adjust_sheet.h"
#include "sheet/ui/advanced_page.h"
#include "sheet/ui/auto_position_page.h"
#include "sheet/ui/crop_page.h"
#include "sheet/ui/flesh_tones_page.h"
#include "sheet/ui/pass_dialog.h"
#include "sheet/ui/tests/caption_fit.h"
#include "testsupport/offscreen_qt.h"

namespace korvane::sheet::ui {
namespace {

using namespace control::ids;

// The initialiser runs before main(), so the environment is registered by the time the tests
// start. GoogleTest owns the object from then on, so nothing here may delete it. The pointer is
// kept only to give the call a place to run.
[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(
    new testsupport::OffscreenQt<QApplication>("sheet_ui_test"));

// 6 × 13 pixel base units, a quarter and an eighth of them, halves rounded away from zero.
TEST(DialogUnits, ConvertWithTheFontsBaseUnitsRoundingHalvesAway) {
    // Expected values are du × 6 / 4 across and du × 13 / 8 down. For 3 units that is 4.5 and
    // 4.875, so both give 5. For −1 it is −1.5 and −1.625, which must go to −2 and not −1. 127
    // gives 190.5 and 206.375, hence 191 and 206.
    struct Case {
        int du, x, y;
    };
    const Case cases[] = {
        {0, 0, 0},    {1, 2, 2},    {2, 3, 3},       {3, 5, 5},       {4, 6, 7},       {8, 12, 13},
        {-1, -2, -2}, {-3, -5, -5}, {127, 191, 206}, {369, 554, 600}, {503, 755, 817},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dialogUnitsToPixelsX(c.du), c.x) << c.du;
        EXPECT_EQ(dialogUnitsToPixelsY(c.du), c.y) << c.du;
    }
}

// The settings sheet over a simulated camera on a virtual clock, with a main window to sit
// beside.
class SheetTest : public testing::PageFixture {
  protected:
    // The base fixture is set up first because the camera type is then written into its state. The
    // main window is placed and shown before the AdjustSheet is built on it, with 700 pixels free
    // at its left for the sheet.
    void SetUp() override {
        PageFixture::SetUp();
        state.m_CameraType = 5;
        main = std::make_unique<QWidget>();
        main->setGeometry(700, 60, 754, 528);
        main->show();
        adjust = std::make_unique<AdjustSheet>(*main, services);
    }
    // Takes things down in the reverse of SetUp. The AdjustSheet was handed the main window, so it
    // goes first, and both go while the base fixture is still up.
    void TearDown() override {
        adjust.reset();
        main.reset();
        PageFixture::TearDown();
    }

    // Opens the sheet and shows the tab `caption`; returns its page.
    template <class Page>
    Page* openTab(const char* caption) {
        // An open sheet is reused, so a test can call openTab several times and move between the
        // pages of one sheet. After a close the next call opens a new one.
        if (adjust->sheet() == nullptr) {
            adjust->OnAdjust();
        }
        CMyPropSheet* sheet = adjust->sheet();
        // ASSERT_NE can't be used here because it returns without a value and this function
        // returns a pointer. The failure is recorded and null goes back to the caller.
        EXPECT_NE(sheet, nullptr);
        if (sheet == nullptr) {
            return nullptr;
        }
        for (int i = 0; i < sheet->pageCount(); ++i) {
            // Captions must match exactly. Making the tab current matters as much as finding it,
            // since a page initialises when its tab is first shown.
            if (sheet->tabs()->tabText(i) == QLatin1String(caption)) {
                sheet->tabs()->setCurrentIndex(i);
                // The cast yields null when the tab holds a page of another class than the one
                // asked for, so tests check the result before they use it.
                return qobject_cast<Page*>(sheet->page(i));
            }
        }
        ADD_FAILURE() << "no tab " << caption;
        return nullptr;
    }

    // Answers the password dialog as soon as it is up: types `text` and presses OK, or presses
    // Escape when there is no text.
    void answerPassword(std::optional<QString> text) {
        // Call this before OnAdjust(). The password dialog runs modally inside that call, so the
        // answer has to be queued already and is delivered by the dialog's own event loop. The
        // text is captured by value because answerPassword() has returned by then.
        QTimer::singleShot(0, [text] {
            auto* dialog = qobject_cast<CPass*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* edit = qobject_cast<QLineEdit*>(dialog->control(kPasswordEdit));
            // The edit must have the focus as soon as the dialog appears, so that a user can type
            // the password without clicking first.
            EXPECT_EQ(dialog->focusWidget(), edit);
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
            if (text) {
                QTest::keyClicks(edit, *text);
                QTest::mouseClick(qobject_cast<QPushButton*>(dialog->control(kPasswordOk)),
                                  Qt::LeftButton);
            } else {
                // The key goes to the edit, which has no use for Escape and lets it pass up to the
                // dialog, where it means cancel.
                QTest::keyClick(edit, Qt::Key_Escape);
            }
        });
    }

    // A mouse click on a spin's up or down arrow.
    static void clickArrow(QWidget* spinWidget, bool up) {
        // The arrows are not widgets of their own, so there is nothing to click by id. The option
        // describes the spin to its style, the style answers with the rectangle of the wanted
        // arrow, and the click lands in the middle of it.
        auto* spin = qobject_cast<SpinButton*>(spinWidget);
        ASSERT_NE(spin, nullptr);
        QStyleOptionSpinBox option;
        option.initFrom(spin);
        option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        // Both directions are marked as possible so that the style treats neither arrow as
        // disabled, whatever value the spin has reached.
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        const QRect arrow = spin->style()->subControlRect(
            QStyle::CC_SpinBox, &option, up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown, spin);
        QTest::mouseClick(spin, Qt::LeftButton, {}, arrow.center());
    }

    // A null pointer or a widget of another class gives an empty string, so a missing edit shows
    // up as a failed comparison with the expected number instead of a crash.
    static QString text(QWidget* w) {
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            return e->text();
        }
        return {};
    }

    // Order matters from here on: members are initialised as declared, and services takes
    // positioning, so positioning must come first. Both also use members of the base fixture,
    // which exist before any of these.
    control::AutoPositioning positioning{settings, state, channel, camera, notice};
    // The last two members start empty. Tests that need a Capture Type page assign
    // makeCaptureTypePage and then build an AdjustSheet of their own, because the fixture's was
    // already made in SetUp.
    SheetServices services{settings, state, channel, window, positioning, gains, {}, {}};
    std::unique_ptr<QWidget> main;
    std::unique_ptr<AdjustSheet> adjust;
};

// --- Templates
// -------------------------------------------------------------------------------------

struct Spot {
    int id;
    // Compared for buttons alone. For any other widget the caption given here has no effect on the
    // result.
    const char* caption;
    int x, y, w, h;  // dialog units
};

// Every control with an id exists with its caption and its place; a few places are spelled out
// against the template tables.
void expectTemplate(const PageControls& controls, std::span<const PageControl> table,
                    std::initializer_list<Spot> spots) {
    // First pass, over the whole table: rows with kNoId can't be looked up and are skipped, while
    // every other row must have its widget at the place dialogRect() gives.
    for (const PageControl& c : table) {
        QWidget* w = c.id == kNoId ? nullptr : controls.control(c.id);
        if (c.id != kNoId) {
            ASSERT_NE(w, nullptr) << c.id;
            EXPECT_EQ(w->geometry(), dialogRect(c.x, c.y, c.width, c.height)) << c.id;
        }
    }
    for (const Spot& s : spots) {
        QWidget* w = controls.control(s.id);
        ASSERT_NE(w, nullptr) << s.id;
        // The rectangle is built from the four conversions and not through dialogRect(), which
        // makes it an independent check on the first pass. Each number is rounded by itself: 73,
        // 179, 49, 14 become 110, 291, 74, 23. The right edge is then 184, although 122 units
        // converted in one go would give 183.
        EXPECT_EQ(w->geometry(),
                  QRect(app::dialogUnitsToPixelsX(s.x), app::dialogUnitsToPixelsY(s.y),
                        app::dialogUnitsToPixelsX(s.w), app::dialogUnitsToPixelsY(s.h)))
            << s.id;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_EQ(b->text(), QLatin1String(s.caption)) << s.id;
        }
    }
}

TEST_F(SheetTest, EveryPageCarriesItsTemplate) {
    // The pages are built straight from the services, with no sheet around them and without being
    // shown. Ids are looked up within one page, and some repeat: 1205 is "Accurate" here and "Lock
    // Color" on the Advanced page, and 1084 is "Page Defaults" on both.
    CPropAdjust flesh(services);
    expectTemplate(flesh.controls(), fleshTonesTemplate(),
                   {{1111, "", 46, 19, 11, 16},
                    {1208, "Auto White", 19, 48, 51, 10},
                    {1205, "Accurate", 82, 48, 39, 10},
                    {1119, "", 104, 90, 11, 16},
                    {1197, "Fluorescent", 101, 118, 51, 10},
                    {1095, "Fast", 139, 155, 37, 10},
                    {1084, "Page Defaults", 73, 179, 49, 14}});
    EXPECT_FALSE(flesh.control(1205)->isEnabled());
    EXPECT_EQ(flesh.windowTitle(), "Flesh Tones");
    // Set by the loop when the group box turns up. The check after the loop then fails if no box
    // has that exact title, trailing blank included.
    bool groupCaption = false;
    for (QWidget* w : flesh.controls().all()) {
        if (auto* box = qobject_cast<QGroupBox*>(w); box && box->title() == "Auto White Balance ") {
            groupCaption = true;
        }
        if (auto* label = qobject_cast<QLabel*>(w); label && label->text() == "Flash Delay") {
            // isHidden() tells whether the label itself was hidden. isVisible() would be false for
            // every control here, since the page has not been shown.
            EXPECT_TRUE(label->isHidden());
        }
    }
    EXPECT_TRUE(groupCaption) << "the group's caption keeps its trailing blank";

    CPropAdvanced advanced(services);
    expectTemplate(advanced.controls(), advancedTemplate(),
                   {{1203, "", 129, 19, 11, 14},
                    {1205, "Lock Color", 118, 51, 50, 10},
                    {1172, "Preset 3", 115, 80, 38, 11},
                    {1006, "", 97, 108, 15, 15},
                    {1214, "Law Enforcement", 19, 143, 71, 10},
                    {1126, "Best", 120, 187, 30, 10},
                    {1084, "Page Defaults", 41, 205, 107, 14}});
    EXPECT_FALSE(qobject_cast<QLineEdit*>(advanced.control(1200))->isReadOnly());

    CPropPageCrop crop(services);
    expectTemplate(crop.controls(), cropTemplate(),
                   {{1216, "1/1", 33, 81, 27, 10},
                    {1107, "Custom", 33, 95, 39, 10},
                    {1110, "Resize", 98, 81, 50, 14},
                    {1195, "270", 104, 134, 28, 10},
                    {1131, "", 60, 162, 44, 13}});

    CAutoPosition autoPosition(services);
    expectTemplate(autoPosition.controls(), autoPositionTemplate(),
                   {{1191, "", 7, 7, 117, 131}, {1183, "Set Offset", 136, 112, 62, 14}});

    CPass pass;
    EXPECT_EQ(pass.control(kPasswordEdit)->geometry(), dialogRect(45, 33, 40, 14));
    EXPECT_EQ(pass.control(kPasswordOk)->geometry(), dialogRect(41, 54, 50, 14));
    EXPECT_EQ(pass.windowTitle(), "Dialog");
    // 127 by 83 units come to 190.5 by 134.875, so the dialog must be 191 by 135 pixels.
    EXPECT_EQ(pass.size(), QSize(app::dialogUnitsToPixelsX(127), app::dialogUnitsToPixelsY(83)));
    EXPECT_EQ(qobject_cast<QPushButton*>(pass.control(1))->text(), "OK");
    // Being the default button is what makes Enter in the dialog press OK.
    EXPECT_TRUE(qobject_cast<QPushButton*>(pass.control(1))->isDefault());
}

// The name a screen reader (or a test) knows a control by.
std::string accessibleName(QWidget* w) {
    // Qt keeps the interface in its own cache, so it is not deleted here. A widget without one is
    // reported with an empty name.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    return face == nullptr ? std::string() : face->text(QAccessible::Name).toStdString();
}

TEST_F(SheetTest, EveryControlIsNamedByItsTemplateCaption) {
    CPropAdjust flesh(services);
    CPropAdvanced advanced(services);
    CPropPageCrop crop(services);
    CAutoPosition autoPosition(services);
    const std::pair<const SheetPageWidget*, std::span<const PageControl>> pages[] = {
        {&flesh, fleshTonesTemplate()},
        {&advanced, advancedTemplate()},
        {&crop, cropTemplate()},
        {&autoPosition, autoPositionTemplate()},
    };
    for (const auto& [page, table] : pages) {
        const std::vector<QWidget*>& made = page->controls().all();
        // Widgets and table rows are paired by index below, so all() must hold one widget per row
        // in template order. The size is asserted first because a shorter list would be read past
        // its end.
        ASSERT_EQ(made.size(), table.size()) << page->windowTitle().toStdString();
        for (std::size_t i = 0; i < table.size(); ++i) {
            EXPECT_EQ(accessibleName(made[i]), table[i].caption)
                << page->windowTitle().toStdString() << " control " << i;
        }
    }
    // The fine zoom buttons draw no caption; they go by the main window's names for the same
    // pictures.
    EXPECT_EQ(accessibleName(advanced.control(kFineZoomIn)), "ZOOMIN");
    EXPECT_EQ(accessibleName(advanced.control(kFineZoomOut)), "ZOOM OUT");
    // Name and drawn text are separate things: the button has a name for screen readers while its
    // own text stays empty.
    EXPECT_TRUE(qobject_cast<QPushButton*>(advanced.control(kFineZoomIn))->text().isEmpty());

    CPass pass;
    for (const PageControl& c : passTemplate()) {
        // Rows without a caption are left out, because an empty name would match every unnamed
        // widget in the dialog.
        if (*c.caption == '\0') {
            continue;
        }
        int named = 0;
        for (QWidget* w : pass.findChildren<QWidget*>()) {
            named += accessibleName(w) == c.caption ? 1 : 0;
        }
        // Counting over all descendants catches both a caption no widget answers to and one that
        // two widgets share.
        EXPECT_EQ(named, 1) << c.caption;
    }
}

TEST_F(SheetTest, EveryCaptionOfTheSheetAndThePasswordDialogShowsWhole) {
    services.makeCaptureTypePage = [] {
        auto* page = new QWidget;
        page->setWindowTitle(QStringLiteral("Capture Type"));
        return page;
    };
    // Built after the page factory is in place. With the fixture's camera type 5 this gives the
    // sheet its full five tabs.
    AdjustSheet withFiveTabs(*main, services);
    withFiveTabs.OnAdjust();
    CMyPropSheet* sheet = withFiveTabs.sheet();
    ASSERT_NE(sheet, nullptr);
    for (int i = 0; i < sheet->pageCount(); ++i) {
        sheet->tabs()->setCurrentIndex(i);
        // Comparing with an empty list makes a failure print the captions that were cut. Each tab
        // is made current first so that its own page is the one on show.
        EXPECT_EQ(cutCaptions(*sheet), std::vector<std::string>{})
            << sheet->tabs()->tabText(i).toStdString();
    }
    CPass pass;
    // show() returns at once, unlike exec(), so the dialog can be measured without anything having
    // to answer it.
    pass.show();
    EXPECT_EQ(cutCaptions(pass), std::vector<std::string>{});
}

TEST_F(SheetTest, EveryTabOfTheSheetIsInViewAndWhole) {
    services.makeCaptureTypePage = [] {
        auto* page = new QWidget;
        page->setWindowTitle(QStringLiteral("Capture Type"));
        return page;
    };
    // One camera type from each side of the limit at 4. With the Capture Type page supplied, type
    // 3 gives four tabs and type 5 gives five, so the bar is checked at both lengths.
    for (int cameraType : {3, 5}) {
        state.m_CameraType = cameraType;
        AdjustSheet adjustSheet(*main, services);
        adjustSheet.OnAdjust();
        CMyPropSheet* sheet = adjustSheet.sheet();
        ASSERT_NE(sheet, nullptr);
        QTabBar* bar = sheet->tabs()->tabBar();
        // The bar has all the width its tabs ask for (none hidden behind scroll arrows or
        // shortened) and lies inside the sheet.
        EXPECT_LE(bar->sizeHint().width(), bar->width()) << cameraType;
        // The bar's rectangle is mapped into the sheet's coordinates first, as the two can only be
        // compared in the same system.
        EXPECT_TRUE(sheet->rect().contains(QRect(bar->mapTo(sheet, QPoint(0, 0)), bar->size())))
            << cameraType;
        for (int i = 0; i < bar->count(); ++i) {
            EXPECT_TRUE(bar->rect().contains(bar->tabRect(i)))
                << bar->tabText(i).toStdString() << " on camera type " << cameraType;
        }
        EXPECT_EQ(bar->count(), cameraType >= 4 ? 5 : 4);
    }
}

// --- Opening
// ---------------------------------------------------------------------------------------

TEST_F(SheetTest, OpensModelessAndTopmostWithFiveTabsOnATypeFiveHead) {
    adjust->OnAdjust();
    CMyPropSheet* sheet = adjust->sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), "Adjust");
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->isWindow());
    EXPECT_TRUE(sheet->windowFlags() & Qt::WindowStaysOnTopHint);
    // No active modal widget means the sheet leaves the main window usable while it is open.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QStringList tabs;
    for (int i = 0; i < sheet->pageCount(); ++i) {
        tabs << sheet->tabs()->tabText(i);
    }
    // The station gives no Capture Type page here, so the sheet goes without it.
    EXPECT_EQ(tabs, (QStringList{"Flesh Tones", "Advanced", "Crop", "Auto Position"}));
    EXPECT_EQ(sheet->tabs()->currentIndex(), 0);
    EXPECT_TRUE(qobject_cast<SheetPageWidget*>(sheet->page(0))->initialised());
    EXPECT_FALSE(qobject_cast<SheetPageWidget*>(sheet->page(1))->initialised())
        << "a page initialises when its tab is first shown";
    EXPECT_FALSE(sheet->buttons()->button(QDialogButtonBox::Apply)->isEnabled());

    // The set of tabs is worked out at each opening. The same AdjustSheet, reopened after the type
    // drops to 3, has three pages where it had four.
    adjust->sheet()->close();
    state.m_CameraType = 3;
    adjust->OnAdjust();
    EXPECT_EQ(adjust->sheet()->pageCount(), 3);
}

TEST_F(SheetTest, TheCaptureTypePageIsATabWhenTheStationHasOne) {
    // A QPointer turns null when its widget is destroyed, which lets the end of the test see that
    // the page was deleted.
    QPointer<QWidget> made;
    services.makeCaptureTypePage = [&] {
        made = new QWidget;
        made->setWindowTitle(QStringLiteral("Capture Type"));
        return made.data();
    };
    AdjustSheet withCaptureType(*main, services);
    withCaptureType.OnAdjust();
    ASSERT_NE(withCaptureType.sheet(), nullptr);
    EXPECT_EQ(withCaptureType.sheet()->pageCount(), 5);
    // Third place, which Crop holds when the station supplies no such page.
    EXPECT_EQ(withCaptureType.sheet()->tabs()->tabText(2), "Capture Type");
    withCaptureType.sheet()->close();
    QApplication::processEvents();
    // Deferred deletions are not carried out by processEvents() here, so they are delivered
    // explicitly. Without this the page could still exist at the check below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(made.isNull()) << "the pages go with the sheet";
}

TEST_F(SheetTest, SitsLeftOfTheMainWindowOrPushesItFromTheScreensEdge) {
    const QPoint corner = main->frameGeometry().topLeft();
    adjust->OnAdjust();
    const int width = adjust->sheet()->frameGeometry().width();
    ASSERT_GT(width, 0);
    // The sheet's right edge touches the main window's left edge and their tops line up. Frame
    // geometry is used on both sides so that window borders count.
    EXPECT_EQ(adjust->sheet()->frameGeometry().topLeft(), corner - QPoint(width, 0));
    EXPECT_EQ(main->frameGeometry().topLeft(), corner);
    adjust->sheet()->close();

    // Too little room at the left now. A sheet 500 pixels wide would start at 100 − 500 = −400, so
    // it is put at x = 2 instead and the main window moves to 502. The height of 45 is kept by
    // both.
    main->move(100, 45);
    adjust->OnAdjust();
    EXPECT_EQ(adjust->sheet()->frameGeometry().topLeft(), QPoint(2, 45));
    EXPECT_EQ(main->frameGeometry().topLeft(), QPoint(width + 2, 45));
}

TEST_F(SheetTest, AdjustWhileOpenKeepsTheSheetItsPagesAndItsTab) {
    adjust->OnAdjust();
    CMyPropSheet* sheet = adjust->sheet();
    // A newly made sheet starts on tab 0, so moving to tab 2 lets the final check tell a kept
    // sheet from a rebuilt one.
    sheet->tabs()->setCurrentIndex(2);
    QWidget* first = sheet->page(0);
    adjust->OnAdjust();
    EXPECT_EQ(adjust->sheet(), sheet);
    EXPECT_EQ(sheet->page(0), first);
    EXPECT_EQ(sheet->tabs()->currentIndex(), 2);
}

TEST_F(SheetTest, ThePasswordDialogGatesTheSheet) {
    // The setting holds a hash and not the text. The first answer differs from the password in
    // capitals alone and must still be refused.
    settings.m_PassWord = settings::hashPassword("Open Sesame").value();

    answerPassword(QStringLiteral("open sesame"));
    adjust->OnAdjust();
    EXPECT_EQ(adjust->sheet(), nullptr);
    EXPECT_EQ(adjust->passwordOk(), 0);

    answerPassword(QStringLiteral("Open Sesame"));
    adjust->OnAdjust();
    ASSERT_NE(adjust->sheet(), nullptr);
    EXPECT_EQ(adjust->passwordOk(), 1);
    // Closed so that a null sheet at the end of the test can only come from the cancelled dialog.
    adjust->sheet()->close();

    // Escape after an earlier success opens nothing.
    answerPassword(std::nullopt);
    adjust->OnAdjust();
    EXPECT_EQ(adjust->sheet(), nullptr);
    // The earlier success is not remembered: cancelling puts the result back to 0.
    EXPECT_EQ(adjust->passwordOk(), 0);
}

TEST_F(SheetTest, AFreshOpeningShowsWhatChangedSinceTheLast) {
    auto* flesh = openTab<CPropAdjust>("Flesh Tones");
    ASSERT_NE(flesh, nullptr);
    EXPECT_TRUE(qobject_cast<QRadioButton*>(flesh->control(kSpeedMed))->isChecked());
    QPointer<QWidget> oldPage = flesh;
    adjust->sheet()->close();
    // The old page is destroyed through a deferred deletion, so it is flushed before looking. The
    // next openTab() then has to build new pages, which read the settings again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(oldPage.isNull());

    // The main window changes settings while the sheet is closed.
    settings.m_PTZSpeed = 2;
    settings.m_LockZoom = 1;
    settings.m_CropSelect = sheet::kCropCustom;
    flesh = openTab<CPropAdjust>("Flesh Tones");
    EXPECT_TRUE(qobject_cast<QRadioButton*>(flesh->control(kSpeedFast))->isChecked());
    auto* advanced = openTab<CPropAdvanced>("Advanced");
    EXPECT_TRUE(qobject_cast<QCheckBox*>(advanced->control(kLockZoomCheck))->isChecked());
    auto* crop = openTab<CPropPageCrop>("Crop");
    EXPECT_TRUE(qobject_cast<QRadioButton*>(crop->control(kCustomButton))->isChecked());
    EXPECT_FALSE(qobject_cast<QLineEdit*>(crop->control(kCropWidthEdit))->isReadOnly());
    EXPECT_EQ(text(crop->control(kCameraTypeEdit)), "PTZ Rev 3");
}

// --- Pages through their widgets
// ---------------------------------------------------------------------

TEST_F(SheetTest, LiveColorArrowAndKeyStoreTheLevelShownBeforeTheStep) {
    auto* flesh = openTab<CPropAdjust>("Flesh Tones");
    ASSERT_NE(flesh, nullptr);
    // Opening the page may leave records of its own. Clearing them makes the counts below cover
    // the steps alone.
    clearRecords();
    clickArrow(flesh->control(kLiveColorSpin), true);
    EXPECT_EQ(text(flesh->control(kLiveColorEdit)), "73");
    // Edit and setting differ on purpose: a step stores the level that was shown before it. Shown
    // 72 to 73 stores 72, 73 to 74 stores 73, and the step down from 74 to 73 stores 74, leaving
    // the setting above the edit.
    EXPECT_EQ(settings.m_ChromaLevel, 72);
    EXPECT_EQ(commandCodes(), std::vector<int>{146});

    // The Up key in the edit is a step too.
    auto* edit = flesh->control(kLiveColorEdit);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(text(edit), "74");
    EXPECT_EQ(settings.m_ChromaLevel, 73);

    clickArrow(flesh->control(kLiveColorSpin), false);
    EXPECT_EQ(text(edit), "73");
    EXPECT_EQ(settings.m_ChromaLevel, 74);
    const auto writes = entries("write");
    // Three steps make six writes, two for each, so index 4 is the first write of the third step
    // and carries its 74.
    ASSERT_EQ(writes.size(), 6u);
    EXPECT_EQ(writes[4].value, 74);

    // Auto White balance leaves the live offsets' spins disabled.
    EXPECT_FALSE(flesh->control(kLiveRedSpin)->isEnabled());
}

TEST_F(SheetTest, FleshTonesPageDefaultsSendsAutoWhiteOnly) {
    // The value runs against the name: 1 selects the manual button, as the check after opening
    // shows.
    settings.m_AutoWhite = 1;
    auto* flesh = openTab<CPropAdjust>("Flesh Tones");
    ASSERT_NE(flesh, nullptr);
    EXPECT_TRUE(qobject_cast<QRadioButton*>(flesh->control(kManualWhite))->isChecked());
    clearRecords();
    QTest::mouseClick(qobject_cast<QPushButton*>(flesh->control(kFleshTonesDefaults)),
                      Qt::LeftButton);
    // The button resets what the page shows, but auto white is the one command that goes out. The
    // flash colour checked below reads 74 with no command sent for it.
    EXPECT_EQ(commandCodes(), std::vector<int>{7});
    EXPECT_TRUE(qobject_cast<QRadioButton*>(flesh->control(kAutoWhite))->isChecked());
    EXPECT_EQ(text(flesh->control(kFlashColorEdit)), "74");
}

TEST_F(SheetTest, AdvancedPageDefaultsAndTheBeforeCaptureQuirkThroughTheWidgets) {
    settings.m_Aperature = 4;
    auto* advanced = openTab<CPropAdvanced>("Advanced");
    ASSERT_NE(advanced, nullptr);
    // Merely showing this page sends two commands, so they are checked and then cleared before the
    // clicks are counted.
    EXPECT_EQ(commandCodes(), (std::vector<int>{9, 155}));
    clearRecords();

    clickArrow(advanced->control(kBeforeCaptureSpin), true);
    clickArrow(advanced->control(kBeforeCaptureSpin), true);
    EXPECT_EQ(text(advanced->control(kBeforeCaptureEdit)), "4");
    EXPECT_EQ(settings.m_Aperature, 4);
    auto writes = entries("write");
    // Two clicks leave four writes. The first and third hold 147 and 145, so the value written
    // goes down by 2 as the level goes up, and the setting still reads 4.
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0].value, 147);
    EXPECT_EQ(writes[2].value, 145);

    clearRecords();
    QTest::mouseClick(qobject_cast<QPushButton*>(advanced->control(kAdvancedDefaults)),
                      Qt::LeftButton);
    // These are command codes, with the values that go with them at the even places of the write
    // list: 124, 64 and 149. The 147 here is unrelated to the value 147 written by the first click
    // above.
    EXPECT_EQ(commandCodes(), (std::vector<int>{147, 148, 151}));
    writes = entries("write");
    ASSERT_EQ(writes.size(), 6u);
    EXPECT_EQ(writes[0].value, 124);
    EXPECT_EQ(writes[2].value, 64);
    EXPECT_EQ(writes[4].value, 149);
    EXPECT_EQ(text(advanced->control(kBeforeCaptureEdit)), "3");
    EXPECT_EQ(text(advanced->control(kAfterCaptureEdit)), "2");

    // "Law Enforcement" rearranges the main window at once.
    QTest::mouseClick(qobject_cast<QRadioButton*>(advanced->control(kLawEnforcement)),
                      Qt::LeftButton);
    EXPECT_EQ(settings.m_Interface, 0);
    EXPECT_EQ(window.calls, std::vector<std::string>{"law"});
}

TEST_F(SheetTest, CropRotationAndCustomResizeThroughTheWidgets) {
    auto* crop = openTab<CPropPageCrop>("Crop");
    ASSERT_NE(crop, nullptr);
    EXPECT_TRUE(qobject_cast<QLineEdit*>(crop->control(kCropWidthEdit))->isReadOnly());

    QTest::mouseClick(qobject_cast<QRadioButton*>(crop->control(kRotate90Button)), Qt::LeftButton);
    EXPECT_EQ(settings.m_RotationAngle.code(), 1);
    // One click on the rotation button yields the display and layout pair twice. The comparison is
    // exact, so a change in the number or order of these calls fails the test.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"display 480x600", "standard",
                                                      "display 480x600", "standard"}));
    // Turning the picture also limits the crop choices: 3x4 is disabled, 1x1 stays available and
    // the selection rests on no cropping.
    EXPECT_FALSE(crop->control(kCrop3x4Button)->isEnabled());
    EXPECT_TRUE(crop->control(kCrop1x1Button)->isEnabled());
    EXPECT_TRUE(qobject_cast<QRadioButton*>(crop->control(kNoCroppingButton))->isChecked());
    EXPECT_EQ(text(crop->control(kCropHeightEdit)), "600");

    QTest::mouseClick(qobject_cast<QRadioButton*>(crop->control(kRotate0Button)), Qt::LeftButton);
    // Emptied after turning back to 0 degrees, so the list checked at the end holds just the calls
    // made by the Custom and Resize clicks.
    window.calls.clear();
    QTest::mouseClick(qobject_cast<QRadioButton*>(crop->control(kCustomButton)), Qt::LeftButton);
    auto* width = qobject_cast<QLineEdit*>(crop->control(kCropWidthEdit));
    auto* height = qobject_cast<QLineEdit*>(crop->control(kCropHeightEdit));
    EXPECT_FALSE(width->isReadOnly());
    // Selecting the old number first makes the typed digits replace it instead of being added to
    // it.
    width->selectAll();
    QTest::keyClicks(width, "700");
    height->selectAll();
    QTest::keyClicks(height, "500");
    QTest::mouseClick(qobject_cast<QPushButton*>(crop->control(kResize)), Qt::LeftButton);
    // Both entries are too large and are cut to the limit: 700 becomes 640 and 500 becomes 480.
    // The width edit is rewritten as well, so it shows the size really in use.
    EXPECT_EQ(settings.m_CropWidth, 640);
    EXPECT_EQ(settings.m_CropHeight, 480);
    EXPECT_EQ(settings.m_CropSelect, sheet::kCropCustom);
    EXPECT_EQ(text(width), "640");
    EXPECT_EQ(window.calls, (std::vector<std::string>{"standard", "display 640x480"}));
}

TEST_F(SheetTest, SetOffsetAndAClickInThePictureShowTheNewOffsetsAtOnce) {
    auto* page = openTab<CAutoPosition>("Auto Position");
    ASSERT_NE(page, nullptr);
    // The instructions sit in a QPlainTextEdit, which the text() helper does not read, hence the
    // direct cast.
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(page->control(kInstructions))->toPlainText(),
              QString::fromStdString(sheet::autoPositionInstructions()));
    EXPECT_EQ(text(page->control(kXOffsetEdit)), "0");

    QTest::mouseClick(qobject_cast<QPushButton*>(page->control(kSetOffset)), Qt::LeftButton);
    EXPECT_EQ(positioning.m_SetOffsetPending, 1);
    // Stands in for the user's click in the picture: the button press comes first, then the
    // release with its position. The page is not reopened or switched, so the edits must be
    // refreshed by the release itself.
    positioning.OnLButtonDown();
    positioning.OnLButtonUp({350, 200}, {350, 200});
    EXPECT_EQ(text(page->control(kXOffsetEdit)), "38");
    EXPECT_EQ(text(page->control(kYOffsetEdit)), "34");
    EXPECT_EQ(settings.m_XCenterOffset, 38);
    EXPECT_EQ(settings.m_YCenterOffset, 34);

    QTest::mouseClick(qobject_cast<QCheckBox*>(page->control(kPanReverseCheck)), Qt::LeftButton);
    EXPECT_EQ(settings.m_PanReverse, 1);

    // Closing the sheet drops a pending "Set Offset".
    QTest::mouseClick(qobject_cast<QPushButton*>(page->control(kSetOffset)), Qt::LeftButton);
    adjust->sheet()->close();
    // The flush finishes the sheet's deletion, so the pending flag is read only after the page is
    // gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(positioning.m_SetOffsetPending, 0);
}

}  // namespace
}  // namespace korvane::sheet::ui
