// The About box and the application's icon.
#pragma once

#include <QDialog>
#include <QIcon>

#include <vector>

namespace korvane::app {

// One line of the About box's list of keys and mouse actions.
struct StationKey {
    const char* keys;
    const char* action;
};

// The station's keys and mouse actions, as the About box lists them.
const std::vector<StationKey>& stationKeys();

// The About box: the icon, the program's name and one line about it, "OK", and below them the
// station's keys and mouse actions.
class CAboutDlg final : public QDialog {
    Q_OBJECT

  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// The application's icon, drawn for every size the desktop asks for.
QIcon stationIcon();

}  // namespace korvane::app
