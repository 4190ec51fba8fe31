// The settings sheet "Adjust" (CMyPropSheet) and its opening from the main window.
#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "sheet/sheet_opener.h"
#include "sheet/ui/sheet_services.h"

class QTabWidget;
class QDialogButtonBox;

namespace korvane::sheet::ui {

inline constexpr const char* kSheetCaption = "Adjust";

// The settings sheet's window (CMyPropSheet): the pages as tabs, the first one selected, and
// "OK", "Cancel" and "Apply" below them. It stays above other windows; closing it (by a button,
// Escape or its close box) destroys it, its pages last first. No page acts on its buttons: every
// change took effect when it was made.
class CMyPropSheet final : public QWidget {
    Q_OBJECT

  public:
    // `owner` is the main window: the sheet is a window of its own beside it, and the main
    // window's modality does not shut it out.
    explicit CMyPropSheet(QWidget* owner);
    ~CMyPropSheet() override;

    void AddPage(QWidget* page);
    int pageCount() const;
    QWidget* page(int index) const;
    QTabWidget* tabs() const { return tabs_; }
    QDialogButtonBox* buttons() const { return buttons_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QTabWidget* tabs_;
    QDialogButtonBox* buttons_;
};

// "&Adjust" in the main window: the password gate with the CPass dialog, and the sheet created
// fresh at each opening beside the main window, or the open one brought to the top.
class AdjustSheet final : private SheetWindows, private PasswordPrompt {
  public:
    AdjustSheet(QWidget& mainWindow, SheetServices services);
    ~AdjustSheet() override;
    AdjustSheet(const AdjustSheet&) = delete;
    AdjustSheet& operator=(const AdjustSheet&) = delete;

    // OnAdjust.
    void OnAdjust() { opener_.OnAdjust(); }

    // The open sheet, nullptr while it is closed.
    CMyPropSheet* sheet() const { return sheetOpen() ? sheet_.data() : nullptr; }
    int passwordOk() const { return opener_.m_PasswordOk; }

  private:
    // SheetWindows.
    bool sheetOpen() const override;
    int createSheet(const std::vector<SheetPage>& pages) override;
    ScreenPoint mainWindowTopLeft() const override;
    void moveMainWindow(ScreenPoint to) override;
    void placeSheetTopmost(ScreenPoint to) override;
    void bringSheetToTop() override;
    // PasswordPrompt.
    std::optional<std::string> ask() override;
    void tellPasswordUnreadable() override;

    QWidget* makePage(SheetPage page);

    QWidget& main_;
    SheetServices services_;
    QPointer<CMyPropSheet> sheet_;
    SheetOpener opener_;
};

}  // namespace korvane::sheet::ui
