// The Capture Type page of the settings sheet: capture type, compression and file names.
#pragma once

#include <QWidget>

#include <map>
#include <memory>
#include <string>

#include "control/control_ids.h"
#include "platform/file_dialog.h"
#include "platform/notice.h"
#include "settings/settings_store.h"

class QButtonGroup;
class QLineEdit;

namespace korvane::sheet {

// The Capture Type page (template 202, the settings sheet's third tab): the capture type, the
// JPEG compression factor, fixed or typed file names and the folder for typed names; below them,
// the portrait check of each still (passport, badge or none) and whether "Save" of a still that
// fails asks first. It acts only on the main window's settings members; they reach the store when
// the settings are saved.
class CCaptureType final : public QWidget {
    Q_OBJECT

  public:
    // `settings` stands for the main window (m_pMainDlg); `saveAs` offers the system's Save As
    // dialog; `notice` shows the data validation's messages; `defaults` turns the Windows default
    // folder into this user's pictures folder for the Save As dialog.
    CCaptureType(settings::SettingsRecord& settings, platform::SaveAsDialog& saveAs,
                 platform::Notice& notice, settings::PlatformDefaults defaults,
                 QWidget* parent = nullptr);
    ~CCaptureType() override;

    // The page's members (see the handlers).
    int m_TypeChoice = -1;      // 0 "Clip Board (Twain)", 1 "JPG", 2 "BMP"
    int m_Compression = 0;      // the compression-factor edit
    int m_NameChoice = -1;      // 0 "Fixed File Name", 1 "User File Name"
    int m_PortraitChoice = 0;   // 0 "Passport", 1 "Badge", 2 "None"
    int m_PortraitConfirm = 0;  // "Ask before saving a still that fails"
    std::string m_FixedNameText;

    void OnInitDialog();
    void OnClipBoard();          // 1210
    void OnJpgOrBmp();           // 1211, 1212
    void OnChangeCompression();  // 1011 changed
    void OnFixedFileName();      // 1202
    void OnUserFileName();       // 1203
    void OnSelectPath();         // 1213; a folder that does not exist is refused with a message
    void OnKillFocus();
    // The portrait check's radio buttons (PortraitCheck 0 passport, 1 badge, 2 none) and its
    // check box (PortraitConfirm), each stored at once.
    void OnPortraitCheck(int choice);
    void OnPortraitConfirm();
    // The page closing or being destroyed: the values taken back, the factor bounded to 4..255,
    // the fixed name stored. Once per initialisation.
    void OnDestroy();

    // Puts the members into their controls / takes the controls' values into the members. Taking
    // validates the compression edit (an integer 0 to 255); a bad entry draws the validation
    // message, keeps the member as it was and returns false.
    void showAllValues();
    bool takeShownValues();

    // A control by its id; nullptr for an unknown id.
    QWidget* control(int id) const;

    static constexpr const char* kCaption = "Capture Type";
    static constexpr int kWidthDu = 212;
    static constexpr int kHeightDu = 160;
    static constexpr int kIdClipboard = control::ids::kCaptureClipboardRadio;
    static constexpr int kIdJpg = control::ids::kCaptureJpgRadio;
    static constexpr int kIdBmp = control::ids::kCaptureBmpRadio;
    static constexpr int kIdCompression = control::ids::kCompressionEdit;
    static constexpr int kIdUserFileName = control::ids::kUserFileNameRadio;
    static constexpr int kIdFixedFileName = control::ids::kFixedFileNameRadio;
    static constexpr int kIdFixedName = control::ids::kFixedNameEdit;
    static constexpr int kIdSelectPath = control::ids::kSelectPathButton;
    // The portrait check's controls, numbered on this page only.
    static constexpr int kIdPortraitPassport = 1401;
    static constexpr int kIdPortraitBadge = 1402;
    static constexpr int kIdPortraitNone = 1403;
    static constexpr int kIdPortraitConfirm = 1404;
    static constexpr const char* kNotAnIntegerText = "Please enter an integer.";
    static constexpr const char* kOutOfRangeText = "Please enter an integer between 0 and 255.";
    static constexpr const char* kValidationCaption = "Korvane";
    static constexpr const char* kProposedJpgName = "QOR Default.JPG";
    static constexpr const char* kProposedBmpName = "QOR Default.BMP";
    static constexpr const char* kSelectPathCaption = "Select Path";
    // Why a folder chosen with "Select Path" was refused, and the folder (`kept`) that stays.
    static std::string folderMissingMessage(const std::string& chosen, const std::string& kept);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void enableNameControls(bool enabled);

    settings::SettingsRecord& s_;
    platform::SaveAsDialog& saveAs_;
    platform::Notice& notice_;
    settings::PlatformDefaults defaults_;
    QButtonGroup* typeGroup_ = nullptr;
    QButtonGroup* nameGroup_ = nullptr;
    QButtonGroup* portraitGroup_ = nullptr;
    QLineEdit* compression_ = nullptr;
    QLineEdit* fixedName_ = nullptr;
    std::map<int, QWidget*> controls_;
    bool initialised_ = false;
};

// A compression factor bounded to 4..255, as the page keeps it.
int boundedCompressionFactor(int factor);

// The Capture Type page for the settings sheet, initialised (its values go back when it closes).
std::unique_ptr<CCaptureType> makeCaptureTypePage(settings::SettingsRecord& settings,
                                                  platform::SaveAsDialog& saveAs,
                                                  platform::Notice& notice,
                                                  settings::PlatformDefaults defaults,
                                                  QWidget* parent = nullptr);

}  // namespace korvane::sheet
