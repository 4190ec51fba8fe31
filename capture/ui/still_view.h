// The widget that shows the still under review over the display window.
#pragma once

#include <QImage>
#include <QStringList>
#include <QWidget>

#include <cstddef>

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
    // The portrait check's verdict and the reasons of what did not pass, drawn in a band over
    // the still's top edge; advice only.
    void showQuality(const quality::Assessment& assessment) override;

    // What is shown (a copy of the still's pixels).
    const QImage& image() const { return image_; }
    // The verdict's lines as drawn: "fail", then one reason a line, at most kReasonsShown (the
    // last saying how many more there are when they do not all fit).
    const QStringList& qualityLines() const { return quality_; }
    static constexpr std::size_t kReasonsShown = 3;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
    QStringList quality_;
    quality::Verdict verdict_ = quality::Verdict::kPass;
};

}  // namespace korvane::capture
