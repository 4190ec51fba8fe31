// The "Enter file Name" dialog: the still's file name, checked before OK is taken.
#include "capture/ui/enter_file_name_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "capture/file_names.h"
#include "platform/qt/dialog_units.h"

namespace korvane::capture {

using platform::dialogRect;

// Each child is created with this dialog as its parent, so Qt deletes it with the dialog;
// `controls_` and the three edit pointers only refer to them. The edits stay empty here, because
// the caller sets the type and folder after construction.
CDialogEnterFileName::CDialogEnterFileName(platform::Notice* notice, QWidget* parent)
    : QDialog(parent), notice_(notice) {
    setWindowTitle(QString::fromLatin1(kCaption));
    setFont(platform::dialogFont());
    setFixedSize(platform::dialogUnitsToPixelsX(kWidthDu),
                 platform::dialogUnitsToPixelsY(kHeightDu));

    // An id of 0 marks a fixed caption: it gets no object name and no entry in `controls_`, so
    // control() cannot find it.
    auto label = [this](int id, const char* text, int x, int y, int w, int h) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setGeometry(dialogRect(x, y, w, h));
        if (id != 0) {
            l->setObjectName(QString::number(id));
            controls_[id] = l;
        }
    };
    auto edit = [this](int id, bool readOnly, int x, int y, int w, int h) {
        auto* e = new QLineEdit(this);
        e->setReadOnly(readOnly);
        e->setGeometry(dialogRect(x, y, w, h));
        e->setObjectName(QString::number(id));
        controls_[id] = e;
        return e;
    };
    label(kIdFileTypeLabel, "File Type", 73, 14, 32, 8);
    fileType_ = edit(kIdFileType, true, 77, 26, 23, 14);
    label(0, "Path", 83, 50, 16, 8);
    path_ = edit(kIdPath, true, 19, 62, 147, 14);
    label(0, "File Name", 76, 85, 32, 8);
    fileName_ = edit(kIdFileName, false, 19, 96, 147, 13);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QString::number(kIdOk));
    ok->setGeometry(dialogRect(33, 138, 50, 14));
    // As the default button, OK is pressed by Enter in the name edit, which runs the checks in
    // OnOK().
    ok->setDefault(true);
    ok->setAutoDefault(true);
    controls_[kIdOk] = ok;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QString::number(kIdCancel));
    cancel->setGeometry(dialogRect(110, 138, 50, 14));
    // Without auto-default, Cancel does not take over Enter when it gains the focus.
    cancel->setAutoDefault(false);
    controls_[kIdCancel] = cancel;
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

// A type outside the three cases still gets a text, so the dialog can open with any value in
// `m_FileType`.
std::string CDialogEnterFileName::fileTypeText(int fileType) {
    switch (fileType) {
        case kCaptureClipboard:
            return "Clipboard";
        case kCaptureJpeg:
            return "JPG";
        case kCaptureBmp:
            return "BMP";
        default:
            return "Undefined";
    }
}

QWidget* CDialogEnterFileName::control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void CDialogEnterFileName::showAllValues() {
    fileType_->setText(QString::fromStdString(m_FileTypeText));
    path_->setText(QString::fromStdString(m_PathText));
    fileName_->setText(QString::fromStdString(m_FileName));
}

void CDialogEnterFileName::takeShownValues() {
    m_FileTypeText = fileType_->text().toStdString();
    m_PathText = path_->text().toStdString();
    m_FileName = fileName_->text().toStdString();
}

// `m_FileType` and `m_PathText` must be set by now. Clearing the name keeps one typed in an
// earlier run from showing again.
void CDialogEnterFileName::OnInitDialog() {
    m_FileTypeText = fileTypeText(m_FileType);
    m_FileName.clear();
    showAllValues();
    fileName_->setFocus();
}

// The fields are filled before the modal loop starts. Opening the dialog with show() or open()
// would bypass this step.
int CDialogEnterFileName::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CDialogEnterFileName::OnOK() {
    takeShownValues();
    if (m_FileName.empty()) {
        return;
    }
    // The checks run on the stripped name, the same text that is handed back on success.
    const std::string name = stripExtension(m_FileName);
    const TypedNameProblem problem = checkTypedName(name);
    if (problem == TypedNameProblem::Empty) {
        return;  // only an extension was typed: as with no name, the dialog stays open
    }
    // With no notice the name is still refused, only without a message.
    if (problem != TypedNameProblem::None) {
        if (notice_ != nullptr) {
            notice_->messageBox(kBadNameText, kCaption);
        }
        fileName_->setFocus();
        return;
    }
    // Refused here, while the operator can still choose a shorter name: the file system would
    // refuse the file, and the still would only be kept under a name the station makes.
    if (!fitsInFileName(name, extensionFor(m_FileType))) {
        if (notice_ != nullptr) {
            notice_->messageBox(kLongNameText, kCaption);
        }
        fileName_->setFocus();
        return;
    }
    // Stored only once every check has passed; after a refusal `m_FileName` still holds the text
    // as typed, extension included.
    m_FileName = name;
    QDialog::accept();
}

void CDialogEnterFileName::OnCancel() {
    QDialog::reject();
}

// Qt calls reject() for Escape and for closing the window, so both end like the Cancel button.
// OnCancel() must name QDialog::reject() explicitly: a plain reject() there would come back here
// without end.
void CDialogEnterFileName::reject() {
    OnCancel();
}

// Each question gets a new dialog, so nothing carries over between saves. Any ending but OK gives
// nullopt; otherwise the name comes back without its extension.
std::optional<std::string> QtFileNameAsker::askFileName(int fileType, const std::string& folder) {
    CDialogEnterFileName dialog(&notice_, parent_);
    dialog.m_PathText = folder;
    dialog.m_FileType = fileType;
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.m_FileName;
}

}  // namespace korvane::capture
