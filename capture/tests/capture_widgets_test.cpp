// Tests of the still path's widgets offscreen: the name dialog, the still view, the station.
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
#include "testsupport/offscreen_qt.h"
#include "testsupport/widget_lookup.h"

namespace korvane::capture {
namespace {

// Runs the still path's widgets against an offscreen QApplication, which this global environment
// supplies; GoogleTest takes ownership of the object, so nothing here deletes it. The name dialog
// is driven first through its fixture and then modally through its asker, and after it come the
// still's view, the clipboard and the save dialog. The last test joins the parts: a CaptureStation
// gets recording or do-nothing collaborators and a StationWindow with the numbered controls, then
// takes one still from capture to clipboard. Modal calls block their caller, so those tests queue
// the operator's action on a zero timer before opening the dialog.
[[maybe_unused]] ::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(
    new testsupport::OffscreenQt<QApplication>("capture_widget_tests"));

using Entry = platform::RecordingNotice::Entry;

using testsupport::childWithText;
using testsupport::fromDialogUnits;

// --- Enter file Name -------------------------------------------------------------------------

class EnterFileNameTest : public ::testing::Test {
  protected:
    // The members must be set before OnInitDialog, because that call fills the type and folder
    // edits from them and empties the name edit. The dialog is shown rather than executed, so
    // control returns to the test at once, and one dialog can be reopened for case after case.
    void open(int fileType, const std::string& folder) {
        dialog.m_FileType = fileType;
        dialog.m_PathText = folder;
        dialog.OnInitDialog();
        dialog.show();
    }
    // The cast is unchecked, so the id must name a line edit: 1217 holds the file type, 1215 the
    // folder and 1214 the name being typed.
    QLineEdit* edit(int id) { return static_cast<QLineEdit*>(dialog.control(id)); }
    // Clears the edit first, so that a case starts without the name typed before it. The keys then
    // pass through the edit's own input handling, which setText would skip.
    void type(const QString& text) {
        edit(1214)->clear();
        QTest::keyClicks(edit(1214), text);
    }
    // The click is delivered synchronously: when this returns, the OK handler has already run and
    // the result, visibility and notices can be checked.
    void clickOk() {
        QTest::mouseClick(static_cast<QPushButton*>(dialog.control(1)), Qt::LeftButton);
    }

    // Declared before the dialog, which receives its address: members are built in order and
    // destroyed in reverse, so the notice outlives the dialog.
    platform::RecordingNotice notice;
    CDialogEnterFileName dialog{&notice};
};

TEST_F(EnterFileNameTest, HasEveryControlOfItsTemplate) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Enter file Name"));
    // One horizontal unit is 1.5 pixels and one vertical unit 1.625 here: 186 × 1.5 = 279, and 159
    // × 1.625 = 258.375, of which 258 is kept.
    EXPECT_EQ(dialog.size(), QSize(279, 258));  // 186 × 159 dialog units
    struct Control {
        int id;
        QRect rect;
    };
    // Each rectangle is x, y, width and height in dialog units, so the table can be compared with
    // the template directly.
    for (const Control& c : {Control{1216, fromDialogUnits(73, 14, 32, 8)},
                             Control{1217, fromDialogUnits(77, 26, 23, 14)},
                             Control{1215, fromDialogUnits(19, 62, 147, 14)},
                             Control{1214, fromDialogUnits(19, 96, 147, 13)},
                             Control{1, fromDialogUnits(33, 138, 50, 14)},
                             Control{2, fromDialogUnits(110, 138, 50, 14)}}) {
        // An assertion rather than an expectation, since the next line dereferences the control.
        ASSERT_NE(dialog.control(c.id), nullptr) << c.id;
        EXPECT_EQ(dialog.control(c.id)->geometry(), c.rect) << c.id;
    }
    EXPECT_EQ(static_cast<QLabel*>(dialog.control(1216))->text(), QStringLiteral("File Type"));
    // This label and the "File Name" one are looked up by their text instead of by an id.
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
    // Types 0, 1 and 2 have names. The values 7 and -1 lie on either side of that range and both
    // show "Undefined" instead of failing.
    for (const Case c : {Case{0, "Clipboard"}, Case{1, "JPG"}, Case{2, "BMP"}, Case{7, "Undefined"},
                         Case{-1, "Undefined"}}) {
        // A name from an earlier run is planted here, so the empty edit below shows that opening
        // the dialog does not offer it again.
        dialog.m_FileName = "left over";
        open(c.type, "/home/op/ids/");
        EXPECT_EQ(edit(1217)->text().toStdString(), c.text);
        EXPECT_EQ(edit(1215)->text(), QStringLiteral("/home/op/ids/"));
        EXPECT_TRUE(edit(1214)->text().isEmpty());
    }
}

// The name is cut at its last dot, whatever follows it: "a.b.jpg" keeps "a.b", and "Smith.John"
// loses "John" although that is no picture extension. A name without a dot is kept whole.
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

// ".JPG" has nothing in front of its last dot, so it counts as empty once the extension is
// dropped. Both cases are turned down silently: the dialog stays, and no notice is raised.
TEST_F(EnterFileNameTest, OkOnAnEmptyNameOrOnlyAnExtensionKeepsTheDialogOpen) {
    for (const char* typed : {"", ".JPG"}) {
        open(1, "/ids/");
        // -1 is neither Accepted (1) nor Rejected (0), so finding it unchanged after the click
        // shows that the dialog was not ended either way.
        dialog.setResult(-1);
        type(QString::fromLatin1(typed));
        clickOk();
        EXPECT_TRUE(dialog.isVisible()) << typed;
        EXPECT_EQ(dialog.result(), -1) << typed;
    }
    EXPECT_TRUE(notice.entries.empty());
}

TEST_F(EnterFileNameTest, ANameThatWouldLeaveTheFolderIsRefusedAndSaysWhy) {
    // Either kind of slash is refused, even for a plain subfolder. The last entry has no slash at
    // all: two dots in a row are enough, and they are still there when ".JPG" has been dropped.
    for (const char* typed : {"../../etc/passwd", "sub/photo", "a\\b", "a..b.JPG"}) {
        // Emptied for each name, so the count of one below belongs to this case alone.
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
    // Types 1 and 2 add an extension of four bytes, which leaves 255 - 4 = 251 bytes for the name;
    // type 7 leaves all 255. The accented cases show that bytes are counted and not letters: 125 ×
    // 2 + 1 = 251 passes, while 126 × 2 = 252 is refused.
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
        // Set in one step instead of typed key by key; a line edit's default length limit is far
        // above these sizes, so the text arrives uncut.
        edit(1214)->setText(c.typed);
        clickOk();
        if (c.accepted) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            // Both sides count QString characters, not bytes, so the accented names compare
            // correctly. Only the ".bmp" case shrinks, by its four characters: 255 typed, 251
            // kept.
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
    // The key goes to the edit, which has the operator's focus while typing. A line edit leaves
    // Escape unhandled, so the event travels up to the dialog, and QDialog answers it by
    // rejecting.
    QTest::keyClick(edit(1214), Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(QtFileNameAsker, RunsTheDialogModallyAndReturnsTheTypedName) {
    platform::RecordingNotice notice;
    QtFileNameAsker asker(notice);
    std::vector<std::string> seen;
    // Must be called before askFileName, which does not return until the dialog is closed. The
    // zero timer fires inside the dialog's own event loop, where the dialog is the active modal
    // widget and can be filled in and clicked.
    auto answer = [&](const QString& text, bool ok) {
        // The text is captured by value because the argument is a temporary that is gone before
        // the timer fires; the vector outlives both runs and can be captured by reference.
        QTimer::singleShot(0, [&seen, text, ok] {
            auto* d = qobject_cast<CDialogEnterFileName*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            seen.push_back(d->m_FileTypeText + " " + d->m_PathText);
            static_cast<QLineEdit*>(d->control(1214))->setText(text);
            QTest::mouseClick(static_cast<QPushButton*>(d->control(ok ? 1 : 2)), Qt::LeftButton);
        });
    };
    answer(QStringLiteral("Jones.jpeg"), true);
    // The ".jpeg" ending is dropped although type 2 is BMP: the typed extension is not checked
    // against the type.
    EXPECT_EQ(asker.askFileName(2, "/srv/ids/"), std::optional<std::string>("Jones"));
    answer(QStringLiteral("Jones"), false);
    // Cancel yields no value even though a name had been entered, so a caller can tell it from an
    // accepted name.
    EXPECT_EQ(asker.askFileName(1, "/srv/ids/"), std::nullopt);
    EXPECT_EQ(seen, (std::vector<std::string>{"BMP /srv/ids/", "JPG /srv/ids/"}));
}

// --- the still's view and the clipboard ------------------------------------------------------

TEST(StillView, ShowsTheStillOneToOneAndHidesForTheLivePicture) {
    QWidget window;
    window.resize(800, 700);
    // Declared after its parent so that it is destroyed first and leaves the parent's child list.
    // A parent destroyed earlier would try to delete this stack object.
    StillView view(&window);
    // A child widget counts as visible only while its parent is shown, so the isVisible checks
    // depend on this call.
    window.show();
    const StillImage still = testing::coordinateStill(48, 30);
    view.showStill(still);
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(view.geometry(), QRect(0, 0, 48, 30));
    const QImage shown = view.grab().toImage();
    // Pairs are row and column: first and last pixel and one inside. QImage takes x before y,
    // hence the swapped order in the next line.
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
    // A plain grey still, 128 in each channel, makes anything painted over it show up as a
    // different colour.
    ASSERT_TRUE(still.create(300, 200, 0, 0, 128));
    view.showStill(still);
    quality::Assessment a;
    // Each slot is filled at the index equal to its measure id, which is what lets the lines below
    // reach the roll measure by casting its id.
    for (int i = 0; i < quality::kMeasureCount; ++i) {
        a.measures[i].id = static_cast<quality::MeasureId>(i);
        a.measures[i].verdict = quality::Verdict::kPass;
    }
    a.measures[static_cast<int>(quality::MeasureId::kRoll)].verdict = quality::Verdict::kFail;
    a.measures[static_cast<int>(quality::MeasureId::kRoll)].reason =
        "Head tilted 12° — level the head";
    a.overall = quality::Verdict::kFail;
    view.showQuality(a);
    // The overall verdict comes first and the reasons after it; the passing measures, which carry
    // no reason, add no line. The accessible description holds the same words joined by a colon.
    EXPECT_EQ(
        view.qualityLines(),
        (QStringList{QStringLiteral("fail"), QStringLiteral("Head tilted 12° — level the head")}));
    EXPECT_EQ(view.accessibleDescription(),
              QStringLiteral("fail: Head tilted 12° — level the head"));
    // The band is drawn over the still's top edge; the rest of the still shows as it is.
    const QImage shown = view.grab().toImage();
    EXPECT_NE(shown.pixel(2, 2), qRgb(128, 128, 128));
    EXPECT_EQ(shown.pixel(150, 190), qRgb(128, 128, 128));
    // Hiding also drops the verdict, so it cannot linger over the next still.
    view.hideStill();
    EXPECT_TRUE(view.qualityLines().isEmpty());
}

TEST(QtClipboard, PlacesTheStillAsAnImageWithItsResolution) {
    platform::QtClipboard clipboard;
    EXPECT_TRUE(clipboard.open());
    const StillImage still = testing::coordinateStill(40, 20, 3782, 4728);
    // The picture is described by its size, the bytes per row and a pointer to the top row,
    // followed by the horizontal and vertical resolution in pixels per metre. Two different
    // resolutions are used so that a swap would be noticed.
    ASSERT_TRUE(
        clipboard.copyPicture({still.width(), still.height(), still.rowBytes(), still.row(0),
                               still.xPelsPerMeter(), still.yPelsPerMeter()}));
    const QImage image = QApplication::clipboard()->image();
    ASSERT_EQ(image.size(), QSize(40, 20));
    EXPECT_EQ(image.dotsPerMeterX(), 3782);
    EXPECT_EQ(image.dotsPerMeterY(), 4728);
    // x = 7, y = 3 in the image is row 3, column 7 in the still.
    const QRgb p = image.pixel(7, 3);
    EXPECT_EQ(makeColour(qRed(p), qGreen(p), qBlue(p)), still.pixel(3, 7));
    // A picture without size or pixels is refused by the return value.
    EXPECT_FALSE(clipboard.copyPicture({}));
}

TEST(QtSaveAsDialog, OpensInTheFolderWithTheProposedNameAndReturnsTheChosenPath) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    platform::QtSaveAsDialog dialog;
    QString suffix;
    QStringList proposed;
    bool confirmsOverwrite = false;
    // Queued before askSaveAs blocks. The lambda reads the dialog's state while it is open and
    // stores it in locals, since the checks can run only after the call has returned.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        suffix = d->defaultSuffix();
        proposed = d->selectedFiles();
        // The option is phrased negatively, so overwriting is confirmed when it is not set.
        confirmsOverwrite = !d->testOption(QFileDialog::DontConfirmOverwrite);
        // QFileDialog declares accept as protected, so it is invoked by name through the
        // meta-object.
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

    // Closing the window without accepting counts as a cancel and gives no path.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_EQ(dialog.askSaveAs({folder.path().toStdString(), "", "", true}), std::nullopt);
}

// --- the still path as a main window holds it ------------------------------------------------

// A window with the controls the capture sequence touches, by id.
class StationWindow {
  public:
    StationWindow() {
        window.resize(1000, 700);
        // Plain buttons are enough, because the test looks only at their place and visibility. The
        // id serves as caption and object name as well.
        for (int id : {1023, 1026, 1027, 1028, 1029, 1079, 1171, 1200}) {
            add(id, new QPushButton(QString::number(id), &window));
        }
        // The range matches the corrections, -50 to 50; a slider's default range of 0 to 99 would
        // clamp negative positions to 0.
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
    // The map only refers to the widget. Its owner is the window, which was given as parent at
    // creation and deletes it.
    void add(int id, QWidget* w) {
        w->setObjectName(QString::number(id));
        controls[id] = w;
    }
    // An unknown id gives nullptr instead of adding an empty entry, which operator[] would do.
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
    // The returned frame points into frame_ without copying it, so it is valid only while this
    // object lives. It is declared as 640 × 480 at 24 bits, with 3782 pixels per metre both ways.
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

// Follows one still through review. OnCapture shows it with the review controls and leaves the
// clipboard alone; OnSave then copies it, brings the live controls back and tells the host.
TEST(CaptureStation, ReviewsAStillOverTheWindowAndSavesItToTheClipboard) {
    StationWindow w;
    settings::SettingsRecord settings;
    control::StationState state;
    settings.m_PreviewCapture = 1;
    settings.m_CaptureType = 0;
    // The field is an unsigned byte holding a signed value: -7 is stored as 249 and has to be read
    // back as a signed byte. Further down the edit shows -7, while the slider stands at 7 because
    // its direction is reversed.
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
    // The collaborators are declared above the station and so outlive it. The quiet window is
    // passed twice, once as the view and once as the data exchange, and controls are found through
    // the lambda by id.
    CaptureStation station({settings, state, channel, preview, steps, quiet, quiet, host, notice,
                            w.window, [&](int id) { return w.control(id); }, [&] { ++takes; },
                            settings::PlatformDefaults::forPicturesFolder("/tmp"), "/tmp"});
    // Cleared first, so that the null image checked after the capture means nothing has been
    // copied yet.
    QApplication::clipboard()->clear();

    station.sequence().OnCapture();
    EXPECT_EQ(takes, 1);
    EXPECT_TRUE(station.view().isVisible());
    // The 640 × 480 frame appears trimmed to 624 × 468. The two buttons sit directly beneath it at
    // y = 468 and share its width, 312 + 312 = 624.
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
    // The whole list is compared, so a second or a different message would fail as well.
    EXPECT_EQ(host.messages, std::vector<std::uint32_t>{platform::WM_CAMERA_CAPTURED});
}

}  // namespace
}  // namespace korvane::capture
