#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "capture/capture_type_page.h"
#include "capture/tests/still_test_pictures.h"
#include "capture/ui/capture_station.h"
#include "capture/ui/enter_file_name_dialog.h"
#include "capture/ui/still_view.h"
#include "platform/clock.h"
#include "platform/host_link.h"
#include "platform/notice.h"
#include "platform/qt/qt_clipboard.h"
#include "platform/qt/qt_file_dialog.h"
#include "settings/settings_store.h"
#include "settings/ui/tests/caption_fit.h"
#include "testsupport/offscreen_qt.h"

namespace korvane::capture {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(
    new testsupport::OffscreenQt<QApplication>("capture_widget_tests"));

using Entry = platform::RecordingNotice::Entry;

// A control's template rectangle in pixels: dialog units of 8-point MS Sans Serif (6 × 13 base
// units), rounded half away from zero.
QRect fromDialogUnits(int x, int y, int w, int h) {
    auto px = [](int v) { return (v * 6 + 2) / 4; };
    auto py = [](int v) { return (v * 13 + 4) / 8; };
    return {px(x), py(y), px(w), py(h)};
}

// The child widget whose text is `caption` (labels and group boxes without an id).
template <typename W>
W* childWithText(QWidget& parent, const QString& caption) {
    for (W* w : parent.findChildren<W*>()) {
        if constexpr (std::is_same_v<W, QGroupBox>) {
            if (w->title() == caption) {
                return w;
            }
        } else {
            if (w->text() == caption) {
                return w;
            }
        }
    }
    return nullptr;
}

// --- Enter file Name -------------------------------------------------------------------------

class EnterFileNameTest : public ::testing::Test {
  protected:
    void open(int fileType, const std::string& folder) {
        dialog.m_FileType = fileType;
        dialog.m_PathText = folder;
        dialog.OnInitDialog();
        dialog.show();
    }
    QLineEdit* edit(int id) { return static_cast<QLineEdit*>(dialog.control(id)); }
    void type(const QString& text) {
        edit(1214)->clear();
        QTest::keyClicks(edit(1214), text);
    }
    void clickOk() {
        QTest::mouseClick(static_cast<QPushButton*>(dialog.control(1)), Qt::LeftButton);
    }

    platform::RecordingNotice notice;
    CDialogEnterFileName dialog{&notice};
};

TEST_F(EnterFileNameTest, HasEveryControlOfItsTemplate) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Enter file Name"));
    EXPECT_EQ(dialog.size(), QSize(279, 258));  // 186 × 159 dialog units
    struct Control {
        int id;
        QRect rect;
    };
    for (const Control& c : {Control{1216, fromDialogUnits(73, 14, 32, 8)},
                             Control{1217, fromDialogUnits(77, 26, 23, 14)},
                             Control{1215, fromDialogUnits(19, 62, 147, 14)},
                             Control{1214, fromDialogUnits(19, 96, 147, 13)},
                             Control{1, fromDialogUnits(33, 138, 50, 14)},
                             Control{2, fromDialogUnits(110, 138, 50, 14)}}) {
        ASSERT_NE(dialog.control(c.id), nullptr) << c.id;
        EXPECT_EQ(dialog.control(c.id)->geometry(), c.rect) << c.id;
    }
    EXPECT_EQ(static_cast<QLabel*>(dialog.control(1216))->text(), QStringLiteral("File Type"));
    QLabel* path = childWithText<QLabel>(dialog, QStringLiteral("Path"));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->geometry(), fromDialogUnits(83, 50, 16, 8));
    QLabel* name = childWithText<QLabel>(dialog, QStringLiteral("File Name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->geometry(), fromDialogUnits(76, 85, 32, 8));
    EXPECT_TRUE(edit(1217)->isReadOnly());
    EXPECT_TRUE(edit(1215)->isReadOnly());
    EXPECT_FALSE(edit(1214)->isReadOnly());
    auto* ok = static_cast<QPushButton*>(dialog.control(1));
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(static_cast<QPushButton*>(dialog.control(2))->text(), QStringLiteral("Cancel"));
}

TEST_F(EnterFileNameTest, ShowsTheFileTypeAndTheFolderWithAnEmptyName) {
    struct Case {
        int type;
        const char* text;
    };
    for (const Case c : {Case{0, "Clipboard"}, Case{1, "JPG"}, Case{2, "BMP"}, Case{7, "Undefined"},
                         Case{-1, "Undefined"}}) {
        dialog.m_FileName = "left over";
        open(c.type, "/home/op/ids/");
        EXPECT_EQ(edit(1217)->text().toStdString(), c.text);
        EXPECT_EQ(edit(1215)->text(), QStringLiteral("/home/op/ids/"));
        EXPECT_TRUE(edit(1214)->text().isEmpty());
    }
}

TEST_F(EnterFileNameTest, OkTakesTheNameWithoutItsExtension) {
    for (auto [typed, kept] :
         {std::pair{"Smith.John", "Smith"}, {"photo", "photo"}, {"a.b.jpg", "a.b"}}) {
        open(1, "/ids/");
        type(QString::fromLatin1(typed));
        clickOk();
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << typed;
        EXPECT_FALSE(dialog.isVisible()) << typed;
        EXPECT_EQ(dialog.m_FileName, kept);
    }
    EXPECT_TRUE(notice.entries.empty());
}

TEST_F(EnterFileNameTest, OkOnAnEmptyNameOrOnlyAnExtensionKeepsTheDialogOpen) {
    for (const char* typed : {"", ".JPG"}) {
        open(1, "/ids/");
        dialog.setResult(-1);
        type(QString::fromLatin1(typed));
        clickOk();
        EXPECT_TRUE(dialog.isVisible()) << typed;
        EXPECT_EQ(dialog.result(), -1) << typed;
    }
    EXPECT_TRUE(notice.entries.empty());
}

TEST_F(EnterFileNameTest, ANameThatWouldLeaveTheFolderIsRefusedAndSaysWhy) {
    for (const char* typed : {"../../etc/passwd", "sub/photo", "a\\b", "a..b.JPG"}) {
        notice.entries.clear();
        open(1, "/ids/");
        type(QString::fromLatin1(typed));
        clickOk();
        EXPECT_TRUE(dialog.isVisible()) << typed;
        ASSERT_EQ(notice.entries.size(), 1u) << typed;
        EXPECT_EQ(notice.entries[0].text, CDialogEnterFileName::kBadNameText);
    }
    // A control character cannot be typed; set the edit as a paste would.
    notice.entries.clear();
    open(1, "/ids/");
    edit(1214)->setText(QStringLiteral("new\nline"));
    clickOk();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(notice.entries.size(), 1u);
}

// The name and the type's extension must fit in one file name, 255 bytes of UTF-8; a longer
// name is refused with the reason while the operator can still shorten it.
TEST_F(EnterFileNameTest, ANameLongerThanAFileNameCanBeIsRefusedAndSaysWhy) {
    const QString e = QString::fromUtf8("\xC3\xA9");  // é, two bytes in UTF-8
    struct Case {
        int type;
        QString typed;
        bool accepted;
    };
    const Case cases[] = {
        {1, QString(251, u'L'), true},
        {1, QString(252, u'L'), false},
        {2, QString(300, u'L'), false},
        {2, QString(251, u'L') + QStringLiteral(".bmp"), true},  // the typed extension is dropped
        {1, e.repeated(125) + u'L', true},                       // 251 bytes in 126 letters
        {1, e.repeated(126), false},                             // 252 bytes in 126 letters
        {7, QString(255, u'L'), true},                           // no extension is added
        {7, QString(256, u'L'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.typed.size()));
        notice.entries.clear();
        open(c.type, "/ids/");
        dialog.setResult(-1);
        edit(1214)->setText(c.typed);
        clickOk();
        if (c.accepted) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(
                QString::fromStdString(dialog.m_FileName).size(),
                c.typed.endsWith(QStringLiteral(".bmp")) ? c.typed.size() - 4 : c.typed.size());
            EXPECT_TRUE(notice.entries.empty());
        } else {
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(dialog.result(), -1);
            ASSERT_EQ(notice.entries.size(), 1u);
            EXPECT_EQ(notice.entries[0].text, CDialogEnterFileName::kLongNameText);
            EXPECT_EQ(notice.entries[0].caption, "Enter file Name");
            EXPECT_EQ(edit(1214)->text(), c.typed);  // kept for shortening
        }
    }
}

TEST_F(EnterFileNameTest, CancelAndEscapeEndWithoutAName) {
    open(1, "/ids/");
    type(QStringLiteral("Smith"));
    QTest::mouseClick(static_cast<QPushButton*>(dialog.control(2)), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    open(1, "/ids/");
    type(QStringLiteral("Smith"));
    QTest::keyClick(edit(1214), Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(QtFileNameAsker, RunsTheDialogModallyAndReturnsTheTypedName) {
    platform::RecordingNotice notice;
    QtFileNameAsker asker(notice);
    std::vector<std::string> seen;
    auto answer = [&](const QString& text, bool ok) {
        QTimer::singleShot(0, [&seen, text, ok] {
            auto* d = qobject_cast<CDialogEnterFileName*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            seen.push_back(d->m_FileTypeText + " " + d->m_PathText);
            static_cast<QLineEdit*>(d->control(1214))->setText(text);
            QTest::mouseClick(static_cast<QPushButton*>(d->control(ok ? 1 : 2)), Qt::LeftButton);
        });
    };
    answer(QStringLiteral("Jones.jpeg"), true);
    EXPECT_EQ(asker.askFileName(2, "/srv/ids/"), std::optional<std::string>("Jones"));
    answer(QStringLiteral("Jones"), false);
    EXPECT_EQ(asker.askFileName(1, "/srv/ids/"), std::nullopt);
    EXPECT_EQ(seen, (std::vector<std::string>{"BMP /srv/ids/", "JPG /srv/ids/"}));
}

// --- Capture Type page -----------------------------------------------------------------------

// Answers the Save As dialog as scripted and keeps every request.
class ScriptedSaveAs final : public platform::SaveAsDialog {
  public:
    std::optional<std::string> askSaveAs(const platform::SaveAsRequest& request) override {
        requests.push_back(request);
        return answer;
    }
    std::optional<std::string> answer;
    std::vector<platform::SaveAsRequest> requests;
};

class CaptureTypeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings.m_CaptureType = 1;
        settings.m_CompressionFactor = 10;
        settings.m_SaveFileType = 1;
        settings.m_JpgFileName = "/home/op/Pictures/Korvane.JPG";
        settings.m_Path = "/home/op/Pictures/";
    }

    CCaptureType& page() {
        if (!page_) {
            page_.emplace(settings, saveAs, notice,
                          settings::PlatformDefaults::forPicturesFolder("/home/op/Pictures"));
            page_->OnInitDialog();
            page_->show();
        }
        return *page_;
    }
    void destroyPage() { page_.reset(); }
    QWidget* control(int id) { return page().control(id); }
    bool enabled(int id) { return control(id)->isEnabled(); }
    bool checked(int id) { return static_cast<QRadioButton*>(control(id))->isChecked(); }
    void click(int id) {
        QTest::mouseClick(static_cast<QAbstractButton*>(control(id)), Qt::LeftButton, {},
                          QPoint(3, 3));
    }
    void typeCompression(const QString& text) {
        auto* e = static_cast<QLineEdit*>(control(1011));
        e->clear();  // as the program sets it: no edit notification
        QTest::keyClicks(e, text);
    }

    settings::SettingsRecord settings;
    ScriptedSaveAs saveAs;
    platform::RecordingNotice notice;
    std::optional<CCaptureType> page_;
};

TEST_F(CaptureTypeTest, HasEveryControlOfItsTemplate) {
    EXPECT_EQ(page().windowTitle(), QStringLiteral("Capture Type"));
    EXPECT_EQ(page().size(), QSize(318, 213));  // 212 × 131 dialog units
    struct Control {
        int id;
        const char* caption;
        QRect rect;
    };
    for (const Control& c : {Control{1210, "Clip Board (Twain)", fromDialogUnits(15, 22, 71, 10)},
                             Control{1211, "JPG", fromDialogUnits(17, 37, 31, 10)},
                             Control{1212, "BMP", fromDialogUnits(17, 53, 31, 10)},
                             Control{1203, "User File Name", fromDialogUnits(109, 19, 64, 10)},
                             Control{1202, "Fixed File Name", fromDialogUnits(109, 33, 66, 10)},
                             Control{1213, "Select Path", fromDialogUnits(116, 86, 50, 14)}}) {
        ASSERT_NE(control(c.id), nullptr) << c.id;
        EXPECT_EQ(control(c.id)->geometry(), c.rect) << c.id;
        EXPECT_EQ(static_cast<QAbstractButton*>(control(c.id))->text().toStdString(), c.caption);
    }
    EXPECT_EQ(control(1011)->geometry(), fromDialogUnits(17, 84, 40, 14));
    EXPECT_EQ(control(1204)->geometry(), fromDialogUnits(107, 62, 84, 13));
    EXPECT_TRUE(static_cast<QLineEdit*>(control(1204))->isReadOnly());
    for (auto [caption, rect] : {std::pair{"Capture Type", fromDialogUnits(3, 5, 88, 106)},
                                 {"File Name", fromDialogUnits(99, 5, 104, 106)}}) {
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
    EXPECT_EQ(settings::ui::cutCaptions(page()), std::vector<std::string>{});
    for (const char* caption :
         {"Capture Type", "Clip Board (Twain)", "JPG", "BMP", "Compression Factor", "File Name",
          "User File Name", "Fixed File Name", "Fixed File Name and Path", "Select Path"}) {
        int named = 0;
        for (QWidget* w : page().findChildren<QWidget*>()) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
            named += face != nullptr && face->text(QAccessible::Name) == QLatin1String(caption);
        }
        EXPECT_EQ(named, 1) << caption;
    }
}

TEST_F(CaptureTypeTest, InitialisationShowsTheSettingsAndBoundsTheFactor) {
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
    EXPECT_EQ(settings.m_CompressionFactor, 300);
    page();
    EXPECT_EQ(settings.m_CompressionFactor, 255);
    EXPECT_TRUE(checked(1202));
    EXPECT_FALSE(enabled(1213));
}

TEST_F(CaptureTypeTest, TheClipboardDisablesTheFileNameControlsAndJpgOrBmpEnableThem) {
    settings.m_CaptureType = 0;
    EXPECT_FALSE(enabled(1213));
    EXPECT_FALSE(enabled(1202));
    EXPECT_FALSE(enabled(1203));
    click(1212);
    EXPECT_EQ(settings.m_CaptureType, 2);
    EXPECT_TRUE(enabled(1213) && enabled(1202) && enabled(1203));
    click(1210);
    EXPECT_EQ(settings.m_CaptureType, 0);
    EXPECT_FALSE(enabled(1213) || enabled(1202) || enabled(1203));
}

TEST_F(CaptureTypeTest, JpgWhileTheFixedNameIsChosenLeavesSelectPathEnabledUntilANameButton) {
    settings.m_SaveFileType = 0;
    settings.m_CaptureType = 0;
    click(1211);
    EXPECT_TRUE(enabled(1213));
    click(1202);
    EXPECT_EQ(settings.m_SaveFileType, 0);
    EXPECT_FALSE(enabled(1213));
    click(1203);
    EXPECT_EQ(settings.m_SaveFileType, 1);
    EXPECT_TRUE(enabled(1213));
}

TEST_F(CaptureTypeTest, ATypedFactorIsUsedAsTypedUntilThePageIsDestroyed) {
    typeCompression(QStringLiteral("2"));
    EXPECT_EQ(settings.m_CompressionFactor, 2);  // a capture now uses 2
    EXPECT_TRUE(notice.entries.empty());
    destroyPage();
    EXPECT_EQ(settings.m_CompressionFactor, 4);
}

TEST_F(CaptureTypeTest, AnEntryAbove255OrNoNumberDrawsTheValidationMessage) {
    typeCompression(QStringLiteral("25"));
    EXPECT_EQ(settings.m_CompressionFactor, 25);
    QTest::keyClicks(static_cast<QLineEdit*>(control(1011)), QStringLiteral("6"));  // 256
    ASSERT_EQ(notice.entries.size(), 1u);
    EXPECT_EQ(notice.entries[0],
              (Entry{Entry::Kind::MessageBox, "Please enter an integer between 0 and 255.",
                     "Korvane", 0, 0}));
    EXPECT_EQ(settings.m_CompressionFactor, 25);  // the last valid entry stays
    typeCompression(QStringLiteral("x"));
    EXPECT_EQ(notice.entries.back().text, "Please enter an integer.");
}

TEST_F(CaptureTypeTest, SelectPathProposesANameForTheTypeAndKeepsTheChosenFolder) {
    const QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("ids")));
    const std::string ids = root.path().toStdString() + "/ids/";
    saveAs.answer = ids + "QOR Default.JPG";
    typeCompression(QStringLiteral("30"));
    click(1213);
    ASSERT_EQ(saveAs.requests.size(), 1u);
    EXPECT_EQ(saveAs.requests[0].defaultExtension, "JPG");
    EXPECT_EQ(saveAs.requests[0].proposedName, "QOR Default.JPG");
    EXPECT_EQ(saveAs.requests[0].folder, "/home/op/Pictures/");
    EXPECT_TRUE(saveAs.requests[0].promptOverwrite);
    EXPECT_EQ(settings.m_Path, ids);  // the folder with its separator
    EXPECT_EQ(settings.m_CompressionFactor, 30);
    EXPECT_TRUE(notice.entries.empty());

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
        settings.m_Path = c.path;
        notice.entries.clear();
        saveAs.answer = c.answer;
        typeCompression(QStringLiteral("30"));
        click(1213);
        EXPECT_EQ(settings.m_Path, c.path);
        ASSERT_EQ(notice.entries.size(), 1u);
        EXPECT_EQ(notice.entries[0].kind, Entry::Kind::MessageBox);
        EXPECT_EQ(notice.entries[0].caption, "Select Path");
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
    saveAs.answer = base + "/QOR Default.JPG";
    click(1213);
    EXPECT_EQ(settings.m_Path, base + "/");
    EXPECT_TRUE(notice.entries.empty());
}

TEST_F(CaptureTypeTest, SelectPathWithTheClipboardProposesNoName) {
    settings.m_CaptureType = 0;
    settings.m_Path = "C:\\";
    page();
    page().OnSelectPath();  // the button is disabled; the handler still acts when reached
    ASSERT_EQ(saveAs.requests.size(), 1u);
    EXPECT_EQ(saveAs.requests[0].defaultExtension, "");
    EXPECT_EQ(saveAs.requests[0].proposedName, "");
    EXPECT_EQ(saveAs.requests[0].folder, "/home/op/Pictures/");  // the Windows default folder
}

TEST_F(CaptureTypeTest, ClosingThePageStoresTheFixedNameAndTheBoundedFactor) {
    page();
    static_cast<QLineEdit*>(control(1204))->setText(QStringLiteral("/srv/ids/fixed.JPG"));
    typeCompression(QStringLiteral("0"));
    page().close();
    EXPECT_EQ(settings.m_JpgFileName, "/srv/ids/fixed.JPG");
    EXPECT_EQ(settings.m_CompressionFactor, 4);
    // Destroying it afterwards changes nothing more.
    settings.m_JpgFileName = "kept";
    destroyPage();
    EXPECT_EQ(settings.m_JpgFileName, "kept");
}

// --- the still's view and the clipboard ------------------------------------------------------

TEST(StillView, ShowsTheStillOneToOneAndHidesForTheLivePicture) {
    QWidget window;
    window.resize(800, 700);
    StillView view(&window);
    window.show();
    const StillImage still = testing::coordinateStill(48, 30);
    view.showStill(still);
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(view.geometry(), QRect(0, 0, 48, 30));
    const QImage shown = view.grab().toImage();
    for (auto [r, c] : {std::pair{0, 0}, {29, 47}, {10, 20}}) {
        const QRgb p = shown.pixel(c, r);
        EXPECT_EQ(makeColour(qRed(p), qGreen(p), qBlue(p)), still.pixel(r, c)) << r << "," << c;
    }
    view.hideStill();
    EXPECT_FALSE(view.isVisible());
}

TEST(StillView, ShowsTheVerdictAndTheReasonsOverTheStillUntilItIsHidden) {
    QWidget window;
    window.resize(800, 700);
    StillView view(&window);
    window.show();
    StillImage still;
    ASSERT_TRUE(still.create(300, 200, 0, 0, 128));
    view.showStill(still);
    quality::Assessment a;
    for (int i = 0; i < quality::kMeasureCount; ++i) {
        a.measures[i].id = static_cast<quality::MeasureId>(i);
        a.measures[i].verdict = quality::Verdict::kPass;
    }
    a.measures[static_cast<int>(quality::MeasureId::kRoll)].verdict = quality::Verdict::kFail;
    a.measures[static_cast<int>(quality::MeasureId::kRoll)].reason =
        "Head tilted 12° — level the head";
    a.overall = quality::Verdict::kFail;
    view.showQuality(a);
    EXPECT_EQ(
        view.qualityLines(),
        (QStringList{QStringLiteral("fail"), QStringLiteral("Head tilted 12° — level the head")}));
    EXPECT_EQ(view.accessibleDescription(),
              QStringLiteral("fail: Head tilted 12° — level the head"));
    // The band is drawn over the still's top edge; the rest of the still shows as it is.
    const QImage shown = view.grab().toImage();
    EXPECT_NE(shown.pixel(2, 2), qRgb(128, 128, 128));
    EXPECT_EQ(shown.pixel(150, 190), qRgb(128, 128, 128));
    view.hideStill();
    EXPECT_TRUE(view.qualityLines().isEmpty());
}

TEST(QtClipboard, PlacesTheStillAsAnImageWithItsResolution) {
    platform::QtClipboard clipboard;
    EXPECT_TRUE(clipboard.open());
    const StillImage still = testing::coordinateStill(40, 20, 3782, 4728);
    ASSERT_TRUE(
        clipboard.copyPicture({still.width(), still.height(), still.rowBytes(), still.row(0),
                               still.xPelsPerMeter(), still.yPelsPerMeter()}));
    const QImage image = QApplication::clipboard()->image();
    ASSERT_EQ(image.size(), QSize(40, 20));
    EXPECT_EQ(image.dotsPerMeterX(), 3782);
    EXPECT_EQ(image.dotsPerMeterY(), 4728);
    const QRgb p = image.pixel(7, 3);
    EXPECT_EQ(makeColour(qRed(p), qGreen(p), qBlue(p)), still.pixel(3, 7));
    EXPECT_FALSE(clipboard.copyPicture({}));
}

TEST(QtSaveAsDialog, OpensInTheFolderWithTheProposedNameAndReturnsTheChosenPath) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    platform::QtSaveAsDialog dialog;
    QString suffix;
    QStringList proposed;
    bool confirmsOverwrite = false;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        suffix = d->defaultSuffix();
        proposed = d->selectedFiles();
        confirmsOverwrite = !d->testOption(QFileDialog::DontConfirmOverwrite);
        QMetaObject::invokeMethod(d, "accept");  // as the Save button does
    });
    const auto chosen =
        dialog.askSaveAs({folder.path().toStdString(), "QOR Default.JPG", "JPG", true});
    EXPECT_EQ(suffix, QStringLiteral("JPG"));
    EXPECT_TRUE(confirmsOverwrite);
    ASSERT_EQ(proposed.size(), 1);
    EXPECT_EQ(proposed[0], folder.path() + QStringLiteral("/QOR Default.JPG"));
    EXPECT_EQ(chosen,
              std::optional<std::string>((folder.path() + "/QOR Default.JPG").toStdString()));

    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_EQ(dialog.askSaveAs({folder.path().toStdString(), "", "", true}), std::nullopt);
}

// --- the still path as a main window holds it ------------------------------------------------

// A window with the controls the capture sequence touches, by id.
class StationWindow {
  public:
    StationWindow() {
        window.resize(1000, 700);
        for (int id : {1023, 1026, 1027, 1028, 1029, 1079, 1171, 1200}) {
            add(id, new QPushButton(QString::number(id), &window));
        }
        for (int id : {1198, 1199}) {
            auto* slider = new QSlider(Qt::Vertical, &window);
            slider->setRange(-50, 50);
            slider->resize(30, 120);
            add(id, slider);
        }
        for (int id : {1201, 1202}) {
            add(id, new QLineEdit(&window));
        }
        window.show();
    }
    void add(int id, QWidget* w) {
        w->setObjectName(QString::number(id));
        controls[id] = w;
    }
    QWidget* control(int id) const {
        const auto it = controls.find(id);
        return it == controls.end() ? nullptr : it->second;
    }

    QWidget window;
    std::map<int, QWidget*> controls;
};

// A camera that accepts every property and a capture frame buffer holding a picture.
class NoCameraPort final : public control::PropertyPort {
  public:
    int get(unsigned, std::int32_t& value) override {
        value = 0;
        return 0;
    }
    int set(unsigned, std::int32_t) override { return 0; }
};

class FramePreview final : public CapturePreview {
  public:
    FramePreview() : frame_(testing::portraitFrame()) {}
    int StartPreview() override { return 1; }
    int StopPreview() override { return 1; }
    int ReadCaptureFrame() override { return 0; }
    CaptureFrame captureFrame() override {
        return {{640, 480, 24, 3782, 3782}, frame_.data(), frame_.size()};
    }

  private:
    std::vector<std::uint8_t> frame_;
};

class NoSteps final : public CaptureCameraSteps {
  public:
    void Set_FlashColor() override {}
    void Restore_LiveStream() override {}
};

// The window's view and data exchange as the review sliders use them; nothing is moved here.
class QuietWindow final : public control::ControlView, public control::DialogData {
  public:
    void focusControl(int) override {}
    void setControlText(int, const std::string&) override {}
    void setSliderPosition(int, int) override {}
    void takeFromControls() override {}
    void showInControls() override {}
    void setChecked(int, bool) override {}
};

TEST(CaptureStation, ReviewsAStillOverTheWindowAndSavesItToTheClipboard) {
    StationWindow w;
    settings::SettingsRecord settings;
    control::StationState state;
    settings.m_PreviewCapture = 1;
    settings.m_CaptureType = 0;
    settings.m_RedLiveCorrection = static_cast<std::uint8_t>(-7);
    platform::VirtualClock clock;
    NoCameraPort port;
    control::CommandChannel channel{port, clock};
    FramePreview preview;
    NoSteps steps;
    platform::RecordingHostNotifier host;
    platform::RecordingNotice notice;
    QuietWindow quiet;
    int takes = 0;
    CaptureStation station({settings, state, channel, preview, steps, quiet, quiet, host, notice,
                            w.window, [&](int id) { return w.control(id); }, [&] { ++takes; },
                            settings::PlatformDefaults::forPicturesFolder("/tmp"), "/tmp"});
    QApplication::clipboard()->clear();

    station.sequence().OnCapture();
    EXPECT_EQ(takes, 1);
    EXPECT_TRUE(station.view().isVisible());
    EXPECT_EQ(station.view().geometry(), QRect(0, 0, 624, 468));
    EXPECT_EQ(w.control(1029)->geometry(), QRect(0, 468, 312, 25));
    EXPECT_EQ(w.control(1028)->geometry(), QRect(312, 468, 312, 25));
    EXPECT_TRUE(w.control(1029)->isVisible());
    EXPECT_FALSE(w.control(1023)->isVisible());
    EXPECT_EQ(w.control(1200)->pos(), QPoint(646, 10));
    EXPECT_EQ(static_cast<QLineEdit*>(w.control(1201))->text(), QStringLiteral("-7"));
    EXPECT_EQ(static_cast<QSlider*>(w.control(1198))->value(), 7);
    EXPECT_TRUE(QApplication::clipboard()->image().isNull());

    station.sequence().OnSave();
    EXPECT_FALSE(station.view().isVisible());
    EXPECT_TRUE(w.control(1023)->isVisible());
    EXPECT_FALSE(w.control(1029)->isVisible());
    const QImage image = QApplication::clipboard()->image();
    EXPECT_EQ(image.size(), QSize(624, 468));
    EXPECT_EQ(host.messages, std::vector<std::uint32_t>{platform::WM_CAMERA_CAPTURED});
}

TEST(CaptureStation, MakesTheCaptureTypePageOnTheSameSettings) {
    StationWindow w;
    settings::SettingsRecord settings;
    control::StationState state;
    settings.m_CaptureType = 2;
    platform::VirtualClock clock;
    NoCameraPort port;
    control::CommandChannel channel{port, clock};
    FramePreview preview;
    NoSteps steps;
    platform::RecordingHostNotifier host;
    platform::RecordingNotice notice;
    QuietWindow quiet;
    CaptureStation station({settings,
                            state,
                            channel,
                            preview,
                            steps,
                            quiet,
                            quiet,
                            host,
                            notice,
                            w.window,
                            [&](int id) { return w.control(id); },
                            {},
                            settings::PlatformDefaults::forPicturesFolder("/tmp"),
                            "/tmp"});
    auto page = station.makeCaptureTypePage();
    EXPECT_TRUE(static_cast<QRadioButton*>(page->control(1212))->isChecked());
    QTest::mouseClick(static_cast<QAbstractButton*>(page->control(1211)), Qt::LeftButton, {},
                      QPoint(3, 3));
    EXPECT_EQ(settings.m_CaptureType, 1);
}

}  // namespace
}  // namespace korvane::capture
