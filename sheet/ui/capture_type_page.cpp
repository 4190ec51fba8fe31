// The Capture Type page of the settings sheet over the main window's settings members.
#include "sheet/ui/capture_type_page.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "capture/file_names.h"
#include "platform/qt/dialog_units.h"

namespace korvane::sheet {

using platform::dialogRect;

// Values below 4 become 4 and values above 255 become 255, so 0 gives 4, 300 gives 255 and 90
// stays 90.
int boundedCompressionFactor(int factor) {
    return std::clamp(factor, 4, 255);
}

// Only builds the text. OnSelectPath() passes the whole chosen path as `chosen` when no folder
// could be taken from it.
std::string CCaptureType::folderMissingMessage(const std::string& chosen, const std::string& kept) {
    return "The folder " + chosen + " does not exist; no still could be saved there.\n\n" +
           "Stills keep going to " + kept + ". Choose an existing folder with \"Select Path\".";
}

// Creates and connects the controls but shows no settings yet; OnInitDialog() must follow. The
// settings, Save As dialog and notice are held by reference and must outlive the page, because the
// destructor can still use the settings and the notice.
CCaptureType::CCaptureType(settings::SettingsRecord& settings, platform::SaveAsDialog& saveAs,
                           platform::Notice& notice, settings::PlatformDefaults defaults,
                           QWidget* parent)
    : QWidget(parent),
      s_(settings),
      saveAs_(saveAs),
      notice_(notice),
      defaults_(std::move(defaults)) {
    setWindowTitle(QString::fromLatin1(kCaption));
    setFont(platform::dialogFont());
    setFixedSize(platform::dialogUnitsToPixelsX(kWidthDu),
                 platform::dialogUnitsToPixelsY(kHeightDu));

    // The controls are children of the page, not of the group box, and share its area. Lowering
    // the box keeps it beneath them so that it neither covers them nor takes their clicks.
    auto group = [this](const char* caption, int x, int y, int w, int h) {
        auto* g = new QGroupBox(QString::fromLatin1(caption), this);
        g->setAccessibleName(g->title());
        g->setGeometry(dialogRect(x, y, w, h));
        g->lower();
    };
    // Two numbers belong to each button: `value` is its number in the button group, which is what
    // the members and settings hold, and `id` is its key in controls_ and its object name. The JPG
    // button, for example, has value 1 and id kIdJpg.
    auto radio = [this](QButtonGroup* into, int value, int id, const char* caption, int x, int y,
                        int w, int h) {
        auto* r = new QRadioButton(QString::fromLatin1(caption), this);
        r->setAccessibleName(r->text());
        r->setGeometry(dialogRect(x, y, w, h));
        r->setObjectName(QString::number(id));
        into->addButton(r, value);
        controls_[id] = r;
        return r;
    };
    auto label = [this](const char* caption, int x, int y, int w, int h) {
        auto* l = new QLabel(QString::fromLatin1(caption), this);
        l->setAccessibleName(l->text());
        l->setGeometry(dialogRect(x, y, w, h));
    };

    // Each captioned control keeps its caption as its accessible name.
    typeGroup_ = new QButtonGroup(this);
    nameGroup_ = new QButtonGroup(this);
    group("Capture Type", 3, 5, 88, 106);
    auto* clip = radio(typeGroup_, 0, kIdClipboard, "Clip Board (Twain)", 15, 22, 71, 10);
    auto* jpg = radio(typeGroup_, 1, kIdJpg, "JPG", 17, 37, 31, 10);
    auto* bmp = radio(typeGroup_, 2, kIdBmp, "BMP", 17, 53, 31, 10);
    label("Compression Factor", 7, 73, 63, 8);
    compression_ = new QLineEdit(this);
    compression_->setGeometry(dialogRect(17, 84, 40, 14));
    compression_->setObjectName(QString::number(kIdCompression));
    controls_[kIdCompression] = compression_;
    group("File Name", 99, 5, 104, 106);
    // The upper button has value 1 and the lower one 0, because the values follow m_SaveFileType
    // and not the order on the page.
    auto* user = radio(nameGroup_, 1, kIdUserFileName, "User File Name", 109, 19, 64, 10);
    auto* fixed = radio(nameGroup_, 0, kIdFixedFileName, "Fixed File Name", 109, 33, 66, 10);
    label("Fixed File Name and Path", 108, 49, 82, 8);
    fixedName_ = new QLineEdit(this);
    // The user cannot type here, so the text is whatever showAllValues() last put in.
    fixedName_->setReadOnly(true);
    fixedName_->setGeometry(dialogRect(107, 62, 84, 13));
    fixedName_->setObjectName(QString::number(kIdFixedName));
    controls_[kIdFixedName] = fixedName_;
    auto* select = new QPushButton(QStringLiteral("Select Path"), this);
    select->setAccessibleName(select->text());
    select->setGeometry(dialogRect(116, 86, 50, 14));
    select->setObjectName(QString::number(kIdSelectPath));
    controls_[kIdSelectPath] = select;

    // The portrait check of each still: which rules, and whether a failing still asks at "Save".
    portraitGroup_ = new QButtonGroup(this);
    group("Portrait Check", 3, 114, 200, 40);
    auto* passport = radio(portraitGroup_, 0, kIdPortraitPassport, "Passport", 11, 125, 44, 10);
    auto* badge = radio(portraitGroup_, 1, kIdPortraitBadge, "Badge", 64, 125, 36, 10);
    auto* none = radio(portraitGroup_, 2, kIdPortraitNone, "None", 109, 125, 32, 10);
    auto* confirm = new QCheckBox(QStringLiteral("Ask before saving a still that fails"), this);
    confirm->setAccessibleName(confirm->text());
    confirm->setGeometry(dialogRect(11, 138, 150, 10));
    confirm->setObjectName(QString::number(kIdPortraitConfirm));
    controls_[kIdPortraitConfirm] = confirm;
    for (QAbstractButton* b : {passport, badge, none}) {
        connect(b, &QAbstractButton::clicked, this,
                [this, b] { OnPortraitCheck(portraitGroup_->id(b)); });
    }
    connect(confirm, &QAbstractButton::clicked, this, [this] { OnPortraitConfirm(); });

    // clicked() and textEdited() come from the user's actions and not from setChecked() or
    // setText(). showAllValues() can therefore fill the controls without running these handlers
    // and writing to the settings.
    connect(clip, &QAbstractButton::clicked, this, [this] { OnClipBoard(); });
    connect(jpg, &QAbstractButton::clicked, this, [this] { OnJpgOrBmp(); });
    connect(bmp, &QAbstractButton::clicked, this, [this] { OnJpgOrBmp(); });
    connect(compression_, &QLineEdit::textEdited, this, [this] { OnChangeCompression(); });
    connect(user, &QAbstractButton::clicked, this, [this] { OnUserFileName(); });
    connect(fixed, &QAbstractButton::clicked, this, [this] { OnFixedFileName(); });
    connect(select, &QPushButton::clicked, this, [this] { OnSelectPath(); });
    // Radio buttons of a group with none checked: the members' −1.
    typeGroup_->setExclusive(true);
    nameGroup_->setExclusive(true);
    portraitGroup_->setExclusive(true);
}

// The child controls still exist at this point, since the QWidget base deletes them afterwards, so
// their values can still be read. After a close that already stored them, this call does nothing.
CCaptureType::~CCaptureType() {
    OnDestroy();
}

// Uses find() because operator[] would add a null entry for an unknown id.
QWidget* CCaptureType::control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

namespace {

// Checks the button whose group number equals `value` and unchecks the others. A number that no
// button has, such as −1, leaves the whole group unchecked, which an exclusive group would not
// allow.
void checkOnly(QButtonGroup* group, int value) {
    // Unchecking needs a non-exclusive group for a moment.
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons()) {
        b->setChecked(group->id(b) == value);
    }
    group->setExclusive(true);
}

}  // namespace

void CCaptureType::showAllValues() {
    checkOnly(typeGroup_, m_TypeChoice);
    compression_->setText(QString::number(m_Compression));
    checkOnly(nameGroup_, m_NameChoice);
    fixedName_->setText(QString::fromStdString(m_FixedNameText));
    checkOnly(portraitGroup_, m_PortraitChoice);
    // The cast relies on the constructor having registered a QCheckBox under this id.
    static_cast<QCheckBox*>(controls_[kIdPortraitConfirm])->setChecked(m_PortraitConfirm != 0);
}

// The radio choices and the fixed name are taken before the compression text is checked, so they
// are up to date even when this returns false. Callers that ignore the result rely on that. For
// the compression, " 90 " gives 90, while an empty field or "abc" brings the integer message and
// "300" the range message; m_Compression then keeps its last good value.
bool CCaptureType::takeShownValues() {
    m_TypeChoice = typeGroup_->checkedId();  // −1 when none is checked
    m_NameChoice = nameGroup_->checkedId();
    m_FixedNameText = fixedName_->text().toStdString();
    bool isInteger = false;
    const int value = compression_->text().trimmed().toInt(&isInteger);
    if (!isInteger) {
        notice_.messageBox(kNotAnIntegerText, kValidationCaption);
        compression_->setFocus();
        return false;
    }
    // This range is wider than the stored one: 0 to 3 pass here and are raised to 4 only by
    // boundedCompressionFactor(). An entry of "2" is thus held as 2 until OnDestroy() makes it 4.
    if (value < 0 || value > 255) {
        notice_.messageBox(kOutOfRangeText, kValidationCaption);
        compression_->setFocus();
        return false;
    }
    m_Compression = value;
    return true;
}

// Switches the two file name choices and "Select Path" together; the read-only name field is left
// as it is.
void CCaptureType::enableNameControls(bool enabled) {
    controls_[kIdSelectPath]->setEnabled(enabled);
    controls_[kIdUserFileName]->setEnabled(enabled);
    controls_[kIdFixedFileName]->setEnabled(enabled);
}

// Loads the settings into the members and then shows them. The bounded compression factor is also
// written back to the settings at once, whereas the corrected portrait values stay in the members
// until the user clicks: a stored portrait check of 7 shows as "None" but remains 7 in the
// settings.
void CCaptureType::OnInitDialog() {
    // Arms OnDestroy(), which stores nothing unless this is set.
    initialised_ = true;
    m_TypeChoice = s_.m_CaptureType;
    s_.m_CompressionFactor = boundedCompressionFactor(s_.m_CompressionFactor);
    m_Compression = s_.m_CompressionFactor;
    controls_[kIdSelectPath]->setEnabled(s_.m_SaveFileType != 0);
    m_NameChoice = s_.m_SaveFileType;
    m_FixedNameText = s_.m_JpgFileName;
    // Any stored value but passport's and badge's means no check.
    m_PortraitChoice = s_.m_PortraitCheck == 0 || s_.m_PortraitCheck == 1 ? s_.m_PortraitCheck : 2;
    m_PortraitConfirm = s_.m_PortraitConfirm == 1 ? 1 : 0;
    // Must come after "Select Path" was set from the file name choice, because the clipboard type
    // disables it whatever that choice is.
    if (s_.m_CaptureType == 0) {
        enableNameControls(false);
    }
    showAllValues();
}

// A number outside 0 to 2, such as the −1 that QButtonGroup::id() gives for a button it does not
// hold, changes neither the member nor the setting.
void CCaptureType::OnPortraitCheck(int choice) {
    if (choice < 0 || choice > 2) {
        return;
    }
    m_PortraitChoice = choice;
    s_.m_PortraitCheck = choice;
}

void CCaptureType::OnPortraitConfirm() {
    m_PortraitConfirm = static_cast<QCheckBox*>(controls_[kIdPortraitConfirm])->isChecked() ? 1 : 0;
    s_.m_PortraitConfirm = m_PortraitConfirm;
}

// Qt has already checked the button when clicked() arrives, so taking the values sets m_TypeChoice
// to 0. The result can be ignored, as a bad compression entry does not stop the type from being
// taken.
void CCaptureType::OnClipBoard() {
    takeShownValues();
    s_.m_CaptureType = m_TypeChoice;
    enableNameControls(false);
}

// Serves both buttons; the checked one decides whether 1 or 2 is stored.
void CCaptureType::OnJpgOrBmp() {
    takeShownValues();
    s_.m_CaptureType = m_TypeChoice;
    enableNameControls(true);
}

// Runs on every edit by the user, so half-typed text is checked too. Typing "8" and then "80"
// stores 8 and then 80; emptying the field brings the message and stores the last good value
// again.
void CCaptureType::OnChangeCompression() {
    takeShownValues();
    s_.m_CompressionFactor = m_Compression;
}

// Writes the setting directly; m_NameChoice follows the next time takeShownValues() runs.
void CCaptureType::OnFixedFileName() {
    s_.m_SaveFileType = 0;
    controls_[kIdSelectPath]->setEnabled(false);
}

void CCaptureType::OnUserFileName() {
    s_.m_SaveFileType = 1;
    controls_[kIdSelectPath]->setEnabled(true);
}

// Asks for a file but keeps only its folder, in m_Path. The values are taken first so that the
// extension and proposed name below match the button now checked.
void CCaptureType::OnSelectPath() {
    takeShownValues();
    platform::SaveAsRequest request;
    request.folder = capture::platformPath(s_.m_Path, defaults_);
    request.promptOverwrite = true;
    if (m_TypeChoice == 1) {
        request.defaultExtension = "JPG";
        request.proposedName = kProposedJpgName;
    } else if (m_TypeChoice == 2) {
        request.defaultExtension = "BMP";
        request.proposedName = kProposedBmpName;
    }
    // No result means that nothing was chosen: the folder stays and no message appears.
    if (const std::optional<std::string> chosen = saveAs_.askSaveAs(request)) {
        // The dialog lets a name be typed into a folder that is not there; every save into it
        // would fail, so only an existing folder replaces the one in use.
        const std::string folder = capture::folderOfChosenPath(*chosen);
        std::error_code error;
        // With the error_code overload a failed lookup gives false instead of throwing, so a
        // folder that cannot be examined is refused like a missing one.
        if (!folder.empty() && std::filesystem::is_directory(folder, error)) {
            s_.m_Path = folder;
        } else {
            notice_.messageBox(folderMissingMessage(folder.empty() ? *chosen : folder,
                                                    capture::platformPath(s_.m_Path, defaults_)),
                               kSelectPathCaption);
        }
    }
    // Puts the members back into the controls, so a compression entry that was rejected above is
    // replaced by the last good value.
    showAllValues();
    s_.m_CompressionFactor = m_Compression;
}

// Reached only when the page widget itself loses the focus; Qt sends the focus events of the edits
// and buttons to those controls. Only the members change here, not the settings.
void CCaptureType::OnKillFocus() {
    takeShownValues();
}

void CCaptureType::OnDestroy() {
    // Only a page that was shown takes its values back (a page that never was has none).
    if (!initialised_) {
        return;
    }
    // Cleared before the values are taken, since that can show a message; a second call arriving
    // meanwhile returns early.
    initialised_ = false;
    takeShownValues();
    // A bad entry leaves m_Compression at its last good value, and that value is bounded and
    // stored.
    s_.m_CompressionFactor = boundedCompressionFactor(m_Compression);
    s_.m_JpgFileName = m_FixedNameText;
}

// Stores the values while the page is closing, ahead of its destruction. A page shown again
// afterwards needs OnInitDialog() once more before OnDestroy() stores anything.
void CCaptureType::closeEvent(QCloseEvent* event) {
    OnDestroy();
    QWidget::closeEvent(event);
}

void CCaptureType::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    OnKillFocus();
}

// The caller owns the page. If a parent is given, the pointer must be destroyed or released before
// that parent, because Qt deletes a widget's children with it.
std::unique_ptr<CCaptureType> makeCaptureTypePage(settings::SettingsRecord& settings,
                                                  platform::SaveAsDialog& saveAs,
                                                  platform::Notice& notice,
                                                  settings::PlatformDefaults defaults,
                                                  QWidget* parent) {
    auto page =
        std::make_unique<CCaptureType>(settings, saveAs, notice, std::move(defaults), parent);
    page->OnInitDialog();
    return page;
}

}  // namespace korvane::sheet
