// The main window's controls: made from the dialog template and found by id, exchanged with the
// station's members, and arranged by the layouts.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

#include <functional>
#include <map>
#include <optional>

#include "app/layout.h"
#include "control/dialog_data.h"
#include "control/station_state.h"
#include "platform/qt/dialog_units.h"
#include "settings/settings_store.h"

class QWidget;

namespace korvane::app {

// The templates' font, and a rectangle in dialog units as pixels.
using platform::dialogFont;
using platform::dialogRect;

// Every control of the main dialog's template, a child of the window, by its id.
class ControlRegistry {
  public:
    // Makes the controls in template order at their template positions and visibility. Every
    // click on a push button or a radio button calls `clicked` with the control's id.
    ControlRegistry(QWidget& window, std::function<void(int id)> clicked);

    // The control with `id`; nullptr when the template has none.
    QWidget* control(int id) const;

  private:
    std::map<int, QWidget*> controls_;
};

// The window's data exchange: the "Preview Capture", "Zoom Control" and "Use Flash" radio groups
// and the subject-distance box against their members.
class ControlExchange final : public control::DialogData {
  public:
    ControlExchange(const ControlRegistry& controls, settings::SettingsRecord& settings,
                    control::StationState& state)
        : controls_(controls), settings_(settings), state_(state) {}

    void takeFromControls() override;
    void showInControls() override;
    void setChecked(int controlId, bool checked) override;

  private:
    void exchangeRadio(int firstId, int count, std::int32_t& member, bool take);

    const ControlRegistry& controls_;
    settings::SettingsRecord& settings_;
    control::StationState& state_;
};

// The window and its controls as the layouts arrange them.
//
// The layouts give the window's outer size, frame included. The frame the window manager adds is
// known only once the window has been shown and framed, so the outer size asked for is kept and
// the client size follows the frame whenever it becomes known or changes (refit()).
class WidgetSurface final : public ControlSurface {
  public:
    WidgetSurface(QWidget& window, const ControlRegistry& controls)
        : window_(window), controls_(controls) {}

    void place(int id, int x, int y, std::optional<geometry::Size> size) override;
    void move(int id, int x, int y, geometry::Size size) override;
    void setVisible(int id, bool visible) override;
    void setWindowOuterSize(geometry::Size size) override;
    void invalidate() override;

    // Gives the shown window the client size that makes its outer size the one last asked for,
    // with the frame it has now. The window calls it when it has been shown, moved or resized.
    void refit();

  private:
    void fit();

    QWidget& window_;
    const ControlRegistry& controls_;
    std::optional<geometry::Size> outer_;
};

}  // namespace korvane::app
