// Tests of the Capture Type page through its widgets.
#include "sheet/ui/capture_type_page.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/file_dialog.h"
#include "platform/notice.h"
#include "settings/settings_store.h"
#include "sheet/ui/tests/caption_fit.h"
#include "testsupport/offscreen_qt.h"
#include "testsupport/widget_lookup.h"

namespace korvane::sheet {
namespace {

// Drives the Capture Type page with simulated clicks and keys, then checks the settings record,
// the recorded messages and the Save As requests. The fixture builds the page on first use, so a
// test writes its settings first and then touches a control. Destroying or closing the page is
// part of what is tested, because that is when the compression factor is bounded and the fixed
// file name stored. The environment registered here supplies the QApplication, which must exist
// before any widget is made.
[[maybe_unused]] ::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(
    new testsupport::OffscreenQt<QApplication>("capture_type_page_test"));

using Entry = platform::RecordingNotice::Entry;

using testsupport::childWithText;
using testsupport::fromDialogUnits;

// --- Capture Type page -----------------------------------------------------------------------

// Answers the Save As dialog as scripted and keeps every request.
class ScriptedSaveAs final : public platform::SaveAsDialog {
  public:
    // The request is recorded whatever the answer is. The answer stays in place for later calls
    // until a test changes it, and an empty one stands for a cancelled dialog.
    std::optional<std::string> askSaveAs(const platform::SaveAsRequest& request) override {
        requests.push_back(request);
        return answer;
    }
    std::optional<std::string> answer;
    std::vector<platform::SaveAsRequest> requests;
};

// Tests set up the settings, let page() build the widget from them, and use destroyPage() to start
// over with other values on the same record.
class CaptureTypeTest : public ::testing::Test {
  protected:
    // The starting point is JPG with a user file name and a factor of 10, which lies inside the
    // bounds of 4 and 255, so a test that leaves these alone sees no correction.
    void SetUp() override {
        settings.m_CaptureType = 1;
        settings.m_CompressionFactor = 10;
        settings.m_SaveFileType = 1;
        settings.m_JpgFileName = "/home/op/Pictures/Korvane.JPG";
        settings.m_Path = "/home/op/Pictures/";
    }

    // The page is made on the first call, and control(), enabled(), checked() and click() all come
    // through here. A setting meant to be read at initialisation has to be written before the
    // first of them.
    CCaptureType& page() {
        if (!page_) {
            page_.emplace(settings, saveAs, notice,
                          settings::PlatformDefaults::forPicturesFolder("/home/op/Pictures"));
            page_->OnInitDialog();
            page_->show();
        }
        return *page_;
    }
    // The next page() call builds a new page from whatever the settings hold by then.
    void destroyPage() { page_.reset(); }
    QWidget* control(int id) { return page().control(id); }
    bool enabled(int id) { return control(id)->isEnabled(); }
    bool checked(int id) { return static_cast<QRadioButton*>(control(id))->isChecked(); }
    void click(int id) {
        // The point near the top left corner falls on the indicator of a radio button or check
        // box. The default, the widget's centre, can lie beyond a short caption, where a click
        // does not count.
        QTest::mouseClick(static_cast<QAbstractButton*>(control(id)), Qt::LeftButton, {},
                          QPoint(3, 3));
    }
    // Keys arrive one at a time, so the page sees every intermediate entry: "25" is first 2 and
    // then 25.
    void typeCompression(const QString& text) {
        auto* e = static_cast<QLineEdit*>(control(1011));
        e->clear();  // as the program sets it: no edit notification
        QTest::keyClicks(e, text);
    }

    settings::SettingsRecord settings;
    ScriptedSaveAs saveAs;
    platform::RecordingNotice notice;
    // Declared last so that it is destroyed first: the page still writes to the settings while it
    // is being destroyed.
    std::optional<CCaptureType> page_;
};

TEST_F(CaptureTypeTest, HasEveryControlOfItsTemplate) {
    EXPECT_EQ(page().windowTitle(), QStringLiteral("Capture Type"));
    EXPECT_EQ(page().size(), fromDialogUnits(0, 0, 212, 160).size());
    struct Control {
        int id;
        const char* caption;
        QRect rect;
    };
    // This list holds the buttons, whose captions can be read through QAbstractButton. The two
    // edits, the group boxes and the labels are checked separately below.
    for (const Control& c : {Control{1210, "Clip Board (Twain)", fromDialogUnits(15, 22, 71, 10)},
                             Control{1211, "JPG", fromDialogUnits(17, 37, 31, 10)},
                             Control{1212, "BMP", fromDialogUnits(17, 53, 31, 10)},
                             Control{1203, "User File Name", fromDialogUnits(109, 19, 64, 10)},
                             Control{1202, "Fixed File Name", fromDialogUnits(109, 33, 66, 10)},
                             Control{1213, "Select Path", fromDialogUnits(116, 86, 50, 14)},
                             Control{1401, "Passport", fromDialogUnits(11, 125, 44, 10)},
                             Control{1402, "Badge", fromDialogUnits(64, 125, 36, 10)},
                             Control{1403, "None", fromDialogUnits(109, 125, 32, 10)},
                             Control{1404, "Ask before saving a still that fails",
                                     fromDialogUnits(11, 138, 150, 10)}}) {
        ASSERT_NE(control(c.id), nullptr) << c.id;
        EXPECT_EQ(control(c.id)->geometry(), c.rect) << c.id;
        EXPECT_EQ(static_cast<QAbstractButton*>(control(c.id))->text().toStdString(), c.caption);
    }
    EXPECT_EQ(control(1011)->geometry(), fromDialogUnits(17, 84, 40, 14));
    EXPECT_EQ(control(1204)->geometry(), fromDialogUnits(107, 62, 84, 13));
    EXPECT_TRUE(static_cast<QLineEdit*>(control(1204))->isReadOnly());
    for (auto [caption, rect] : {std::pair{"Capture Type", fromDialogUnits(3, 5, 88, 106)},
                                 {"File Name", fromDialogUnits(99, 5, 104, 106)},
                                 {"Portrait Check", fromDialogUnits(3, 114, 200, 40)}}) {
        // Group boxes and labels are looked up by their text, since the checks have no id for
        // them.
        QGroupBox* g = childWithText<QGroupBox>(page(), QString::fromLatin1(caption));
        ASSERT_NE(g, nullptr) << caption;
        EXPECT_EQ(g->geometry(), rect);
    }
    for (auto [caption, rect] : {std::pair{"Compression Factor", fromDialogUnits(7, 73, 63, 8)},
                                 {"Fixed File Name and Path", fromDialogUnits(108, 49, 82, 8)}}) {
        QLabel* l = childWithText<QLabel>(page(), QString::fromLatin1(caption));
        ASSERT_NE(l, nullptr) << caption;
        EXPECT_EQ(l->geometry(), rect);
    }
}

TEST_F(CaptureTypeTest, EveryCaptionShowsWholeAndNamesItsControl) {
    // Comparing with an empty list, and not just testing for emptiness, makes a failure print each
    // cut caption and its missing pixels.
    EXPECT_EQ(sheet::ui::cutCaptions(page()), std::vector<std::string>{});
    for (const char* caption :
         {"Capture Type", "Clip Board (Twain)", "JPG", "BMP", "Compression Factor", "File Name",
          "User File Name", "Fixed File Name", "Fixed File Name and Path", "Select Path",
          "Portrait Check", "Passport", "Badge", "None", "Ask before saving a still that fails"}) {
        int named = 0;
        for (QWidget* w : page().findChildren<QWidget*>()) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
            // The comparison is exact, so "File Name" does not also count "Fixed File Name". A
            // count of 0 means a control lost its name, and 2 means two controls share it.
            named += face != nullptr && face->text(QAccessible::Name) == QLatin1String(caption);
        }
        EXPECT_EQ(named, 1) << caption;
    }
}

// The portrait check's setting as stored and as the page shows it: passport, badge, and any
// other value as none; a click stores its choice at once, the check box its state.
TEST_F(CaptureTypeTest, PortraitCheckShowsAndStoresItsSetting) {
    // The values 7 and -1 lie outside the known choices on either side, and both have to show as
    // None.
    const std::pair<int, int> shown[] = {{0, 1401}, {1, 1402}, {2, 1403}, {7, 1403}, {-1, 1403}};
    for (const auto& [stored, radio] : shown) {
        // The old page goes before the settings change, so the first checked() below builds a new
        // one from this row.
        destroyPage();
        settings.m_PortraitCheck = stored;
        settings.m_PortraitConfirm = stored == 1 ? 1 : 0;
        for (const int id : {1401, 1402, 1403}) {
            // All three buttons are compared in each row, which also catches a second one left
            // checked.
            EXPECT_EQ(checked(id), id == radio) << stored << " " << id;
        }
        EXPECT_EQ(static_cast<QCheckBox*>(control(1404))->isChecked(), stored == 1) << stored;
        // Showing it changes nothing stored.
        EXPECT_EQ(settings.m_PortraitCheck, stored);
    }
    // The last row left None checked, so each click in this order moves the selection to a button
    // that was not checked.
    for (const auto& [radio, value] : {std::pair{1402, 1}, {1403, 2}, {1401, 0}}) {
        click(radio);
        EXPECT_EQ(settings.m_PortraitCheck, value) << radio;
    }
    // The last row stored no confirmation, so the box starts unchecked here. The first click
    // should store 1 and the second 0.
    const bool before = static_cast<QCheckBox*>(control(1404))->isChecked();
    click(1404);
    EXPECT_EQ(settings.m_PortraitConfirm, before ? 0 : 1);
    click(1404);
    EXPECT_EQ(settings.m_PortraitConfirm, before ? 1 : 0);
}

TEST_F(CaptureTypeTest, InitialisationShowsTheSettingsAndBoundsTheFactor) {
    // No page exists yet at this point. The first checked() below builds it, and that is when 2 is
    // raised to 4.
    settings.m_CompressionFactor = 2;
    EXPECT_TRUE(checked(1211));
    EXPECT_TRUE(checked(1203));
    EXPECT_FALSE(checked(1202));
    EXPECT_EQ(settings.m_CompressionFactor, 4);  // below 4 becomes 4, stored back
    EXPECT_EQ(static_cast<QLineEdit*>(control(1011))->text(), QStringLiteral("4"));
    EXPECT_EQ(static_cast<QLineEdit*>(control(1204))->text(),
              QStringLiteral("/home/op/Pictures/Korvane.JPG"));
    EXPECT_TRUE(enabled(1213));
    destroyPage();
    settings.m_CompressionFactor = 300;
    settings.m_SaveFileType = 0;
    // The record itself accepts 300. Only building the page, on the next line, brings it down to
    // 255.
    EXPECT_EQ(settings.m_CompressionFactor, 300);
    page();
    EXPECT_EQ(settings.m_CompressionFactor, 255);
    EXPECT_TRUE(checked(1202));
    EXPECT_FALSE(enabled(1213));
}

TEST_F(CaptureTypeTest, TheClipboardDisablesTheFileNameControlsAndJpgOrBmpEnableThem) {
    // Written before the first control is touched, so the page starts with the clipboard chosen
    // and the controls already disabled, without any click.
    settings.m_CaptureType = 0;
    EXPECT_FALSE(enabled(1213));
    EXPECT_FALSE(enabled(1202));
    EXPECT_FALSE(enabled(1203));
    // Choosing BMP stores 2 and enables all three controls, and going back to the clipboard stores
    // 0 and disables them again.
    click(1212);
    EXPECT_EQ(settings.m_CaptureType, 2);
    EXPECT_TRUE(enabled(1213) && enabled(1202) && enabled(1203));
    click(1210);
    EXPECT_EQ(settings.m_CaptureType, 0);
    EXPECT_FALSE(enabled(1213) || enabled(1202) || enabled(1203));
}

TEST_F(CaptureTypeTest, JpgWhileTheFixedNameIsChosenLeavesSelectPathEnabledUntilANameButton) {
    // A stored 0 means the fixed name, which alone would disable Select Path. The clipboard is
    // chosen as well, so that the JPG click is a real change.
    settings.m_SaveFileType = 0;
    settings.m_CaptureType = 0;
    click(1211);
    EXPECT_TRUE(enabled(1213));
    // The fixed name is already the checked button, but clicking a checked radio button still
    // sends clicked, so its handler runs and disables Select Path.
    click(1202);
    EXPECT_EQ(settings.m_SaveFileType, 0);
    EXPECT_FALSE(enabled(1213));
    click(1203);
    EXPECT_EQ(settings.m_SaveFileType, 1);
    EXPECT_TRUE(enabled(1213));
}

TEST_F(CaptureTypeTest, ATypedFactorIsUsedAsTypedUntilThePageIsDestroyed) {
    // A 2 is below the lower bound of 4, yet it is stored as typed and draws no message. The bound
    // is applied when the page is destroyed.
    typeCompression(QStringLiteral("2"));
    EXPECT_EQ(settings.m_CompressionFactor, 2);  // a capture now uses 2
    EXPECT_TRUE(notice.entries.empty());
    destroyPage();
    EXPECT_EQ(settings.m_CompressionFactor, 4);
}

TEST_F(CaptureTypeTest, AnEntryAbove255OrNoNumberDrawsTheValidationMessage) {
    // Typing "25" stores 25. The added 6 makes 256, one above the limit, which draws the message
    // and leaves 25 stored.
    typeCompression(QStringLiteral("25"));
    EXPECT_EQ(settings.m_CompressionFactor, 25);
    QTest::keyClicks(static_cast<QLineEdit*>(control(1011)), QStringLiteral("6"));  // 256
    ASSERT_EQ(notice.entries.size(), 1u);
    EXPECT_EQ(notice.entries[0],
              (Entry{Entry::Kind::MessageBox, "Please enter an integer between 0 and 255.",
                     "Korvane", 0, 0}));
    EXPECT_EQ(settings.m_CompressionFactor, 25);  // the last valid entry stays
    // The field is cleared first without a notification, so the "x" is the whole entry. Only the
    // latest message is checked here.
    typeCompression(QStringLiteral("x"));
    EXPECT_EQ(notice.entries.back().text, "Please enter an integer.");
}

TEST_F(CaptureTypeTest, SelectPathProposesANameForTheTypeAndKeepsTheChosenFolder) {
    // A real directory is needed because the page accepts only a folder that exists.
    const QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("ids")));
    const std::string ids = root.path().toStdString() + "/ids/";
    saveAs.answer = ids + "QOR Default.JPG";
    // The factor is typed first to show that choosing a folder also keeps it.
    typeCompression(QStringLiteral("30"));
    click(1213);
    ASSERT_EQ(saveAs.requests.size(), 1u);
    EXPECT_EQ(saveAs.requests[0].defaultExtension, "JPG");
    EXPECT_EQ(saveAs.requests[0].proposedName, "QOR Default.JPG");
    EXPECT_EQ(saveAs.requests[0].folder, "/home/op/Pictures/");
    EXPECT_TRUE(saveAs.requests[0].promptOverwrite);
    // Only the folder part of the chosen file is kept, so "QOR Default.JPG" is dropped and the
    // trailing slash stays.
    EXPECT_EQ(settings.m_Path, ids);  // the folder with its separator
    EXPECT_EQ(settings.m_CompressionFactor, 30);
    EXPECT_TRUE(notice.entries.empty());

    // With BMP chosen, the second request has to follow the new type in both its extension and its
    // proposed name.
    click(1212);
    saveAs.answer.reset();  // cancelled: the folder stays
    click(1213);
    EXPECT_EQ(saveAs.requests[1].defaultExtension, "BMP");
    EXPECT_EQ(saveAs.requests[1].proposedName, "QOR Default.BMP");
    EXPECT_EQ(settings.m_Path, ids);
}

// A name typed into the Save As dialog can name a folder that is not there; every save into it
// would fail, so the page refuses it, says why and keeps the folder in use.
TEST_F(CaptureTypeTest, SelectPathRefusesAFolderThatIsNotThereAndKeepsTheFolderInUse) {
    const QTemporaryDir root;
    const std::string base = root.path().toStdString();
    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("ids")));
    // An ordinary file, so that a path below it exists in part but cannot be a folder.
    QFile plain(root.path() + QStringLiteral("/plain.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    struct Case {
        const char* what;
        std::string answer;
        std::string refused;  // the folder the message names
        std::string path;     // the folder in use before and after
        std::string shown;    // how the message names the folder in use
    };
    // In the last row the folder is cut at the backslash. The stored path "C:\\" stays as it is,
    // while the message names the pictures folder that is used in its place. In the row without a
    // folder, the message names the whole answer.
    const Case cases[] = {
        {"a missing folder", base + "/missing/QOR Default.JPG", base + "/missing/", base + "/ids/",
         base + "/ids/"},
        {"a folder under a missing one", base + "/missing/deeper/x.JPG", base + "/missing/deeper/",
         base + "/ids/", base + "/ids/"},
        {"a file where the folder should be", base + "/plain.txt/QOR Default.JPG",
         base + "/plain.txt/", base + "/ids/", base + "/ids/"},
        {"a name without a folder", "QOR Default.JPG", "QOR Default.JPG", base + "/ids/",
         base + "/ids/"},
        {"another system's folder", "D:\\ids\\QOR Default.BMP", "D:\\ids\\", "C:\\",
         "/home/op/Pictures"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The page of the previous row is already gone, so the page built for this row starts with
        // this path.
        settings.m_Path = c.path;
        // The recorder outlives the pages, so it is emptied for each row to make the count of
        // exactly one message hold.
        notice.entries.clear();
        saveAs.answer = c.answer;
        typeCompression(QStringLiteral("30"));
        click(1213);
        EXPECT_EQ(settings.m_Path, c.path);
        ASSERT_EQ(notice.entries.size(), 1u);
        EXPECT_EQ(notice.entries[0].kind, Entry::Kind::MessageBox);
        EXPECT_EQ(notice.entries[0].caption, "Select Path");
        // Only the two folder names are looked for, so the wording around them can change without
        // breaking the test.
        EXPECT_NE(notice.entries[0].text.find(c.refused), std::string::npos)
            << notice.entries[0].text;
        EXPECT_NE(notice.entries[0].text.find(c.shown), std::string::npos)
            << notice.entries[0].text;
        // The rest of the handler goes on: the typed factor is taken.
        EXPECT_EQ(settings.m_CompressionFactor, 30);
        destroyPage();
    }

    // Choosing again, an existing folder is taken.
    settings.m_Path = base + "/ids/";
    notice.entries.clear();
    // The base directory itself exists, so it is accepted without a message and replaces the "ids"
    // folder.
    saveAs.answer = base + "/QOR Default.JPG";
    click(1213);
    EXPECT_EQ(settings.m_Path, base + "/");
    EXPECT_TRUE(notice.entries.empty());
}

TEST_F(CaptureTypeTest, SelectPathWithTheClipboardProposesNoName) {
    settings.m_CaptureType = 0;
    settings.m_Path = "C:\\";
    page();
    // Calling the handler directly is the only way in here, because a click on a disabled button
    // does not reach it.
    page().OnSelectPath();  // the button is disabled; the handler still acts when reached
    ASSERT_EQ(saveAs.requests.size(), 1u);
    // The clipboard has no file type, so both the extension and the name are empty, while a folder
    // is still proposed.
    EXPECT_EQ(saveAs.requests[0].defaultExtension, "");
    EXPECT_EQ(saveAs.requests[0].proposedName, "");
    EXPECT_EQ(saveAs.requests[0].folder, "/home/op/Pictures/");  // the Windows default folder
}

TEST_F(CaptureTypeTest, ClosingThePageStoresTheFixedNameAndTheBoundedFactor) {
    page();
    // The edit is read-only for the user, but the program can still set it. What it holds when the
    // page closes is what gets stored.
    static_cast<QLineEdit*>(control(1204))->setText(QStringLiteral("/srv/ids/fixed.JPG"));
    // Zero is inside the accepted 0 to 255 for typing but under the bound of 4, so closing has to
    // raise it.
    typeCompression(QStringLiteral("0"));
    page().close();
    EXPECT_EQ(settings.m_JpgFileName, "/srv/ids/fixed.JPG");
    EXPECT_EQ(settings.m_CompressionFactor, 4);
    // Destroying it afterwards changes nothing more.
    settings.m_JpgFileName = "kept";
    destroyPage();
    EXPECT_EQ(settings.m_JpgFileName, "kept");
}

// The page as the station makes it for the sheet: initialised on the settings it acts on.
TEST(MakeCaptureTypePage, InitialisesThePageOnTheSameSettings) {
    settings::SettingsRecord settings;
    settings.m_CaptureType = 2;
    ScriptedSaveAs saveAs;
    platform::RecordingNotice notice;
    // The page comes ready for use: no OnInitDialog() call or show event follows, yet the BMP
    // button for the stored 2 must already be checked.
    auto page = makeCaptureTypePage(settings, saveAs, notice,
                                    settings::PlatformDefaults::forPicturesFolder("/tmp"));
    EXPECT_TRUE(static_cast<QRadioButton*>(page->control(1212))->isChecked());
    QTest::mouseClick(static_cast<QAbstractButton*>(page->control(1211)), Qt::LeftButton, {},
                      QPoint(3, 3));
    // The click has to reach the record owned by this test. A page working on a copy would leave
    // the 2 in place.
    EXPECT_EQ(settings.m_CaptureType, 1);
}

}  // namespace
}  // namespace korvane::sheet
