// The settings pages' dialog templates as widgets, their spins, and the page base class.
#pragma once

#include <QFont>
#include <QRect>
#include <QSpinBox>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "platform/qt/dialog_units.h"

class QAbstractButton;
class QButtonGroup;
class QLineEdit;

namespace korvane::sheet::ui {

// The kinds of control the settings pages and dialogs are built from.
enum class PageControlKind {
    GroupBox,
    Label,
    ReadOnlyEdit,   // read-only edit with automatic horizontal scroll
    Edit,           // edit that accepts typing
    PasswordEdit,   // typed characters hidden
    MultiLineEdit,  // word-wrapping, read-only
    Spin,           // up-down control attached to the edit just before it
    Radio,          // automatic radio button; `groupStart` begins a new group, which other
                    // controls between its buttons do not end
    Check,
    PushButton,
    DefaultButton,
    PictureButton,  // push button that carries a picture; its caption is not drawn
};

// Controls without an id (labels, group boxes).
inline constexpr int kNoId = -1;

// One control of a dialog template, positioned in dialog units. The caption is also the control's
// accessible name, a picture button's included.
struct PageControl {
    int id;
    PageControlKind kind;
    const char* caption;
    int x, y, width, height;
    bool groupStart = false;
    bool enabled = true;
    bool visible = true;
};

// Dialog units to pixels and the templates' font, as the main window has them.
using platform::dialogFont;
using platform::dialogRect;
using platform::dialogUnitsToPixelsX;
using platform::dialogUnitsToPixelsY;

// An up-down control beside its buddy edit, as the pages' spins behave: a step (arrow click,
// wheel, or the Up and Down keys in the buddy edit) is reported before the control moves, even
// at the ends of its range, and the page then moves it. The control itself takes no focus and
// shows no text of its own; the buddy edit shows the position.
class SpinButton final : public QSpinBox {
    Q_OBJECT

  public:
    explicit SpinButton(QWidget* parent = nullptr);

    // The edit that shows the position and passes the arrow keys on.
    void setBuddy(QLineEdit* buddy);
    QLineEdit* buddy() const { return buddy_; }

    // Called with -1 (down) or +1 (up) for every single step.
    std::function<void(int direction)> onStep;

    void stepBy(int steps) override;

  protected:
    StepEnabled stepEnabled() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLineEdit* buddy_ = nullptr;
};

// The widgets of one template, by id.
class PageControls {
  public:
    // Creates every control of `controls` on `parent`, in template order.
    void build(QWidget& parent, std::span<const PageControl> controls);

    QWidget* control(int id) const;
    template <class W>
    W* as(int id) const {
        return qobject_cast<W*>(control(id));
    }
    // The radio group `id` belongs to (its buttons in template order).
    QButtonGroup* radioGroup(int id) const;
    // Every widget made, ids or not, in template order.
    const std::vector<QWidget*>& all() const { return all_; }

    // Checks the `choice`-th button of the group that starts at `firstId`; none for -1 or a
    // number outside the group.
    void setRadioChoice(int firstId, int choice) const;
    // The checked button's place in the group, -1 when none is.
    int radioChoice(int firstId) const;

  private:
    std::map<int, QWidget*> byId_;
    std::map<int, QButtonGroup*> groups_;
    std::vector<QWidget*> all_;
};

// A settings page: its controls built from its template, its caption as the tab's, and its
// initialisation run when it is first shown (as a page's window is made when its tab is first
// selected).
class SheetPageWidget : public QWidget {
    Q_OBJECT

  public:
    SheetPageWidget(const char* caption, int widthDu, int heightDu,
                    std::span<const PageControl> controls, QWidget* parent);

    QWidget* control(int id) const { return controls_.control(id); }
    const PageControls& controls() const { return controls_; }
    bool initialised() const { return initialised_; }
    // Runs the initialisation now if it has not run (for a page used without a sheet).
    void ensureInitialised();

  protected:
    void showEvent(QShowEvent* event) override;
    // The page's own initialisation (OnInitDialog).
    virtual void initialise() = 0;
    // Shows the page's values in its widgets.
    virtual void refresh() = 0;

    PageControls controls_;

  private:
    bool initialised_ = false;
};

// A page's widgets over the page's logic, `Logic`: the logic holds the members the controls show
// and the handlers; a handler runs through act(), which then shows the result.
template <class Logic>
class LogicPageWidget : public SheetPageWidget {
  public:
    Logic& logic() { return page_; }

  protected:
    // The widget as SheetPageWidget makes it, over the logic made of `logicArgs`.
    template <class... Args>
    LogicPageWidget(const char* caption, int widthDu, int heightDu,
                    std::span<const PageControl> controls, QWidget* parent, Args&&... logicArgs)
        : SheetPageWidget(caption, widthDu, heightDu, controls, parent),
          page_(std::forward<Args>(logicArgs)...) {}

    // Runs a handler of the page, then shows the result.
    template <class F>
    void act(F&& handler) {
        handler();
        refresh();
    }

    Logic page_;
};

}  // namespace korvane::sheet::ui
