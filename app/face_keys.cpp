// The framing guide's key and the face-centring key, and their drawing over the live picture.
#include "app/face_keys.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>

#include "camera/camera_link.h"
#include "camera/camera_properties.h"

namespace korvane::app {

const std::uint8_t* FaceKeys::DisplayFrames::nextFrame() {
    // Read into the live picture, as the preview reads, so the display shows the frame searched;
    // then the 24-bit frame made from it for the finder.
    if (picture_.readFrame(camera::processLink(), settings_.m_RotationAngle) != camera::kDone) {
        return nullptr;
    }
    const preview::FrameBuffer* frame = picture_.liveFrame();
    return frame != nullptr ? frame->bits() : nullptr;
}

FaceKeys::FaceKeys(const Parts& p)
    : notice_(p.notice),
      clock_(p.clock),
      settings_(p.settings),
      state_(p.state),
      preview_(p.preview),
      repaint_(p.repaint),
      frames_(p.picture, p.settings),
      centring_(p.channel, p.module, p.notice, p.settings, p.state, finder_, frames_),
      picture_(p.picture) {}

std::string FaceKeys::cascadeMissingText(const std::string& file) {
    return std::string(kFaceFindingUnavailableText) + ": " + file +
           " is missing or cannot be read.";
}

void FaceKeys::OnFramingGuide() {
    settings_.m_FramingGuide = settings_.m_FramingGuide != 0 ? 0 : 1;
    if (repaint_) {
        repaint_();
    }
}

void FaceKeys::OnCentreFace() {
    if (!preview_.previewOn()) {
        return;
    }
    corner_.clear();
    // Types below 4 only beep (the centring says so); the others need the cascades.
    if (state_.m_CameraType >= 4 && !finder_.loaded()) {
        if (!unavailableTold_) {
            unavailableTold_ = true;
            notice_.messageBox(cascadeMissingText(finder_.missingFile()), kNoticeCaption);
        } else {
            corner_.show(kFaceFindingUnavailableText, clock_.now());
        }
        if (repaint_) {
            repaint_();
        }
        return;
    }
    last_ = centring_.centre();
    if (last_.outcome == control::CentringOutcome::kNoFace ||
        last_.outcome == control::CentringOutcome::kLost) {
        corner_.show(control::kNoFaceText, clock_.now());
    }
    if (repaint_) {
        repaint_();
    }
}

void FaceKeys::checkLive() {
    const platform::Clock::Duration now = clock_.now();
    if (checkedOnce_ && now - checkedAt_ < kLiveCheckEvery) {
        return;
    }
    checkedOnce_ = true;
    checkedAt_ = now;
    live_.reset();
    const control::ShownPicture shown = centring_.shownPicture();
    if (!shown.shown()) {
        return;
    }
    // The 24-bit frame is made from the live picture only here, once a second.
    const preview::FrameBuffer* live = picture_.liveFrame();
    if (live == nullptr) {
        return;
    }
    const std::uint8_t* frame = live->bits();
    // The crop as the still will hold it, top row first: each of its pixels is a point of the
    // frame as turned, read from the upright frame's bottom-up rows.
    const int w = shown.cropWidth;
    const int h = shown.cropHeight;
    shown_.resize(static_cast<std::size_t>(w) * h * 3);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            const auto [fx, fy] =
                shown.orientation.framePoint({shown.cropLeft + c, shown.cropTop + r});
            std::uint8_t* out = shown_.data() + (static_cast<std::size_t>(r) * w + c) * 3;
            if (fx < 0 || fy < 0 || fx >= camera::kLiveWidth || fy >= camera::kLiveHeight) {
                out[0] = out[1] = out[2] = 0;
                continue;
            }
            const std::uint8_t* in =
                frame +
                static_cast<std::size_t>(camera::kLiveHeight - 1 - fy) * camera::kLiveRowBytes +
                static_cast<std::size_t>(fx) * 3;
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
    live_ = checker_.check({shown_.data(), w, h, static_cast<std::size_t>(w) * 3},
                           quality::Scope::kLive);
}

void FaceKeys::paintOverlay(QPainter& painter) {
    if (settings_.m_FramingGuide != 0) {
        const control::ShownPicture shown = centring_.shownPicture();
        if (const auto framing =
                control::framingFor(shown, settings_.m_XCenterOffset, settings_.m_YCenterOffset)) {
            preview::paintFramingGuide(painter, *framing);
        }
        if (preview_.previewOn()) {
            checkLive();
        }
        if (live_) {
            // A compact indicator in the top-right corner: a dot in the verdict's colour and the
            // first reason, if any.
            const QColor colours[] = {QColor(90, 220, 90), QColor(240, 200, 60),
                                      QColor(255, 90, 80)};
            const std::vector<std::string> reasons = live_->reasons(true);
            const QString text =
                QString::fromUtf8(quality::verdictName(live_->overall)) +
                (reasons.empty() ? QString()
                                 : QStringLiteral(": ") + QString::fromStdString(reasons.front()));
            const QFontMetrics metrics(painter.font());
            const int textWidth = metrics.horizontalAdvance(text);
            const int right = painter.device() != nullptr ? painter.device()->width() : 0;
            const QRect plate(right - textWidth - 26, 4, textWidth + 22, metrics.height() + 6);
            painter.save();
            painter.fillRect(plate, QColor(0, 0, 0, 160));
            painter.setBrush(colours[static_cast<int>(live_->overall)]);
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPoint(plate.left() + 9, plate.center().y()), 5, 5);
            painter.setPen(Qt::white);
            painter.drawText(QPoint(plate.left() + 18, plate.top() + 3 + metrics.ascent()), text);
            painter.restore();
        }
    }
    if (const std::string text = corner_.text(clock_.now()); !text.empty()) {
        preview::paintCornerNotice(painter, text);
    }
}

}  // namespace korvane::app
