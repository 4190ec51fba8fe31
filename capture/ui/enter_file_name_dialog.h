// The "Enter file Name" dialog that asks for a still's file name at each save.
#pragma once

#include <QDialog>

#include <map>
#include <optional>
#include <string>

#include "capture/still_output.h"
#include "control/control_ids.h"
#include "platform/notice.h"

class QLineEdit;

namespace korvane::capture {

// "Enter file Name" (template 203): asks for the name of the still's file at each save. The
// file type and the folder are shown read-only; OK is taken only with a name that, stripped of
// its extension, stays in the folder (no separators, no "..", no control characters) and fits
// in one file name with the type's extension (255 bytes of UTF-8); Cancel writes nothing.
class CDialogEnterFileName final : public QDialog {
    Q_OBJECT

  public:
    // `notice` tells the operator why a typed name cannot be used (nullptr: the dialog only
    // stays open).
    explicit CDialogEnterFileName(platform::Notice* notice = nullptr, QWidget* parent = nullptr);

    // Set by the caller before the dialog runs.
    int m_FileType = 0;
    std::string m_PathText;
    // The typed name; after OK, without its extension.
    std::string m_FileName;
    std::string m_FileTypeText;

    // Initialisation: the file type's text, the members shown, the name edit empty.
    void OnInitDialog();
    // OK: ends the dialog only with a usable name (see above).
    void OnOK();
    void OnCancel();

    int exec() override;

    // A control by its id (1214 to 1217, 1 OK, 2 Cancel); nullptr for an unknown id.
    QWidget* control(int id) const;

    static constexpr const char* kCaption = "Enter file Name";
    static constexpr int kWidthDu = 186;
    static constexpr int kHeightDu = 159;
    static constexpr int kIdFileTypeLabel = control::ids::kFileTypeLabel;
    static constexpr int kIdFileType = control::ids::kFileTypeText;
    static constexpr int kIdPath = control::ids::kFilePathText;
    static constexpr int kIdFileName = control::ids::kFileNameEdit;
    static constexpr int kIdOk = control::ids::kFileNameOk;
    static constexpr int kIdCancel = control::ids::kFileNameCancel;
    static constexpr const char* kBadNameText =
        "A file name cannot contain \\ or /, two dots in a row or control characters. Please "
        "type another name.";
    static constexpr const char* kLongNameText =
        "This file name is too long. With its extension a file name can hold at most 255 bytes; "
        "a letter with an accent or from another alphabet takes two to four of them. Please type "
        "a shorter name.";

    // The text shown for a capture type.
    static std::string fileTypeText(int fileType);

  protected:
    void reject() override;

  private:
    void showAllValues();
    void takeShownValues();

    platform::Notice* notice_;
    QLineEdit* fileType_ = nullptr;
    QLineEdit* path_ = nullptr;
    QLineEdit* fileName_ = nullptr;
    std::map<int, QWidget*> controls_;
};

// The output step's name question as the dialog, run modally over `parent`.
class QtFileNameAsker final : public FileNameAsker {
  public:
    explicit QtFileNameAsker(platform::Notice& notice, QWidget* parent = nullptr)
        : notice_(notice), parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    std::optional<std::string> askFileName(int fileType, const std::string& folder) override;

  private:
    platform::Notice& notice_;
    QWidget* parent_;
};

}  // namespace korvane::capture
