// The framing guide's key and the face-centring key, and their drawing over the live picture.
#include "app/face_keys.h"

#include <QPainter>

#include "camera/camera_link.h"
#include "camera/camera_properties.h"

namespace korvane::app {

const std::uint8_t* FaceKeys::DisplayFrames::nextFrame() {
    std::uint8_t* bits = picture_.bits();
    if (bits == nullptr) {
        return nullptr;
    }
    int length = 0;
    if (Read_CameraFrame(bits, camera::kLiveFrameBytes, &length) != camera::kDone) {
        return nullptr;
    }
    return bits;
}

FaceKeys::FaceKeys(const Parts& p)
    : notice_(p.notice),
      clock_(p.clock),
      settings_(p.settings),
      state_(p.state),
      preview_(p.preview),
      repaint_(p.repaint),
      frames_(p.picture),
      centring_(p.channel, p.module, p.notice, p.settings, p.state, finder_, frames_) {}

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

void FaceKeys::paintOverlay(QPainter& painter) {
    if (settings_.m_FramingGuide != 0) {
        const control::ShownPicture shown = centring_.shownPicture();
        if (const auto framing =
                control::framingFor(shown, settings_.m_XCenterOffset, settings_.m_YCenterOffset)) {
            preview::paintFramingGuide(painter, *framing);
        }
    }
    if (const std::string text = corner_.text(clock_.now()); !text.empty()) {
        preview::paintCornerNotice(painter, text);
    }
}

}  // namespace korvane::app
