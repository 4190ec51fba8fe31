// The framing guide and the corner notice drawn over the live picture.
#pragma once

#include <string>

#include "control/framing.h"
#include "platform/clock.h"
#include "preview/display_picture.h"

class QPainter;

namespace korvane::preview {

struct RectF {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// What the framing guide draws over the live picture, in display-window pixels: the vertical
// centre line, the eye-line band across the picture, and on each side of the centre line the
// strip where the head's edge belongs when the head is as wide as the band says.
struct GuideShapes {
    geometry::PointF lineTop;  // the centre line, over the picture's full height
    geometry::PointF lineBottom;
    RectF eyeBand;
    RectF headLeft;
    RectF headRight;
};

GuideShapes guideShapes(const control::Framing& framing);

// A short text in the preview's corner ("No face found"), shown for a few seconds.
class CornerNotice {
  public:
    static constexpr platform::Clock::Duration kShownFor = std::chrono::seconds(3);

    void show(std::string text, platform::Clock::Duration now) {
        text_ = std::move(text);
        until_ = now + kShownFor;
    }
    void clear() { text_.clear(); }
    // The text while it is shown, else an empty text.
    std::string text(platform::Clock::Duration now) const {
        return now < until_ ? text_ : std::string();
    }

  private:
    std::string text_;
    platform::Clock::Duration until_{};
};

// Paints the guide over what the painter's window shows. The guide is drawn on the window only:
// the frame buffers, and so every still, never hold it.
void paintFramingGuide(QPainter& painter, const control::Framing& framing);

// Paints `text` in the top-left corner of the window, on a dark plate so that it reads over any
// picture.
void paintCornerNotice(QPainter& painter, const std::string& text);

}  // namespace korvane::preview
