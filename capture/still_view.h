#pragma once

#include <QImage>
#include <QWidget>

#include "capture/still_processing.h"

namespace korvane::capture {

// The still under review, drawn 1:1 from the main window's top-left corner over the display
// window while the review lasts (the display window itself paints only the live picture).
class StillView final : public QWidget, public StillDisplay {
    Q_OBJECT

  public:
    explicit StillView(QWidget* parent = nullptr);

    void showStill(const StillImage& still) override;
    void hideStill() override;

    // What is shown (a copy of the still's pixels).
    const QImage& image() const { return image_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
};

}  // namespace korvane::capture
