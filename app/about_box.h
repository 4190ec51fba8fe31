// The About box and the application's icon.
#pragma once

#include <QDialog>
#include <QIcon>

namespace korvane::app {

// The About box: the icon, the program's name and one line about it, and "OK".
class CAboutDlg final : public QDialog {
    Q_OBJECT

  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// The application's icon, drawn for every size the desktop asks for.
QIcon stationIcon();

}  // namespace korvane::app
