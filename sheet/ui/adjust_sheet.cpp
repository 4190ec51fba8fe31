// The settings sheet "Adjust" (CMyPropSheet) and its opening from the main window.
#include "sheet/ui/adjust_sheet.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "sheet/ui/advanced_page.h"
#include "sheet/ui/auto_position_page.h"
#include "sheet/ui/crop_page.h"
#include "sheet/ui/flesh_tones_page.h"
#include "sheet/ui/pass_dialog.h"

namespace korvane::sheet::ui {

// --- CMyPropSheet
// ----------------------------------------------------------------------------------

CMyPropSheet::CMyPropSheet(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      tabs_(new QTabWidget(this)),
      buttons_(new QDialogButtonBox(
          QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this)) {
    setWindowTitle(QString::fromLatin1(kSheetCaption));
    // Closing also deletes the window, after which the QPointer in AdjustSheet reads as null by
    // itself.
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(dialogFont());
    // Every tab shows whole: the sheet grows to its tab row where the row is wider than the
    // widest page, instead of hiding tabs behind scroll arrows or shortening their captions.
    tabs_->setUsesScrollButtons(false);
    tabs_->setElideMode(Qt::ElideNone);
    auto* layout = new QVBoxLayout(this);
    // Ties the window to its layout's size hint, so it fits the largest page and cannot be resized
    // by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(tabs_);
    layout->addWidget(buttons_);
    // Apply stays disabled: no page ever has anything left to apply.
    buttons_->button(QDialogButtonBox::Apply)->setEnabled(false);
    for (auto* b : buttons_->buttons()) {
        if (auto* push = qobject_cast<QPushButton*>(b)) {
            push->setAutoDefault(false);
        }
    }
    // Both buttons only close the sheet, and Cancel undoes nothing.
    connect(buttons_, &QDialogButtonBox::accepted, this, &QWidget::close);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QWidget::close);
}

// removeTab() takes a page out without deleting it, so each one is deleted here. Going from the
// last index down keeps the remaining indexes valid and gives the last-first order.
CMyPropSheet::~CMyPropSheet() {
    for (int i = tabs_->count() - 1; i >= 0; --i) {
        QWidget* page = tabs_->widget(i);
        tabs_->removeTab(i);
        delete page;
    }
}

// The tab caption is read once from the window title, so a page needs its title before it is
// added. The tab widget becomes its parent.
void CMyPropSheet::AddPage(QWidget* page) {
    tabs_->addTab(page, page->windowTitle());
}

int CMyPropSheet::pageCount() const {
    return tabs_->count();
}

QWidget* CMyPropSheet::page(int index) const {
    return tabs_->widget(index);
}

// A plain QWidget, unlike a QDialog, does not close on Escape by itself. The key gets here only if
// the focused child did not use it.
void CMyPropSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- AdjustSheet
// -----------------------------------------------------------------------------------

AdjustSheet::AdjustSheet(QWidget& mainWindow, SheetServices services)
    : main_(mainWindow),
      services_(std::move(services)),
      opener_(services_.settings, services_.state, *this, *this) {}

// The pages are built on services_, so the sheet has to go before the members are destroyed. If it
// was already deleted, the QPointer is null and the delete does nothing.
AdjustSheet::~AdjustSheet() {
    delete sheet_.data();
}

bool AdjustSheet::sheetOpen() const {
    // A closed sheet is hidden at once and deleted a moment later.
    return !sheet_.isNull() && sheet_->isVisible();
}

// The caller takes ownership. The capture type page comes from an optional factory; without one
// the result is null and createSheet() leaves that tab out.
QWidget* AdjustSheet::makePage(SheetPage page) {
    switch (page) {
        case SheetPage::FleshTones:
            return new CPropAdjust(services_);
        case SheetPage::Advanced:
            return new CPropAdvanced(services_);
        case SheetPage::CaptureType:
            return services_.makeCaptureTypePage ? services_.makeCaptureTypePage() : nullptr;
        case SheetPage::Crop:
            return new CPropPageCrop(services_);
        case SheetPage::AutoPosition:
            return new CAutoPosition(services_);
    }
    return nullptr;
}

int AdjustSheet::createSheet(const std::vector<SheetPage>& pages) {
    // A sheet that was closed but not yet deleted may still exist; it goes before a new one takes
    // its place in sheet_.
    delete sheet_.data();
    sheet_ = new CMyPropSheet(&main_);
    for (SheetPage page : pages) {
        if (QWidget* widget = makePage(page)) {
            sheet_->AddPage(widget);
        }
    }
    sheet_->tabs()->setCurrentIndex(0);
    // Shown before measuring, because frameGeometry() counts the window frame only once there is
    // one.
    sheet_->show();
    return sheet_->frameGeometry().width();
}

// Uses the corner of the outer frame, the same point that move() sets for a top-level window.
ScreenPoint AdjustSheet::mainWindowTopLeft() const {
    const QPoint corner = main_.frameGeometry().topLeft();
    return {corner.x(), corner.y()};
}

void AdjustSheet::moveMainWindow(ScreenPoint to) {
    main_.move(to.x, to.y);
}

// Only moves: staying on top comes from the window flag set at construction. createSheet() must
// have run, since sheet_ is dereferenced unchecked.
void AdjustSheet::placeSheetTopmost(ScreenPoint to) {
    sheet_->move(to.x, to.y);
}

void AdjustSheet::bringSheetToTop() {
    sheet_->raise();
    sheet_->activateWindow();
}

// exec() runs its own event loop, so another OnAdjust() can arrive before it returns. The dialog's
// result code is not used; typed() alone carries the answer.
std::optional<std::string> AdjustSheet::ask() {
    CPass dialog(&main_);
    dialog.exec();
    return dialog.typed();
}

void AdjustSheet::tellPasswordUnreadable() {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kSheetCaption),
                    QString::fromLatin1(kPasswordUnreadableMessage), QMessageBox::Ok, &main_);
    box.exec();
}

}  // namespace korvane::sheet::ui
