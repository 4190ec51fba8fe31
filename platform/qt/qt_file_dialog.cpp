// The Save As dialog as Qt's file dialog.
#include "platform/qt/qt_file_dialog.h"

#include <QFileDialog>

namespace korvane::platform {

// Builds a new dialog for each request, carries the request's settings over to it and blocks in
// exec() until the operator answers; cancelling gives nothing.
std::optional<std::string> QtSaveAsDialog::askSaveAs(const SaveAsRequest& request) {
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile accepts a name that does not exist yet, as a new file's must.
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's option is the negative one, hence the inversion.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.promptOverwrite);
    if (!request.folder.empty()) {
        dialog.setDirectory(QString::fromStdString(request.folder));
    }
    if (!request.defaultExtension.empty()) {
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    }
    if (!request.proposedName.empty()) {
        dialog.selectFile(QString::fromStdString(request.proposedName));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst().toStdString();
}

}  // namespace korvane::platform
