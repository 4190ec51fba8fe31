// Processing of the captured frame into the still: sharpen, turn, crop, colour-correct.
#include "capture/still_processing.h"

#include <algorithm>
#include <new>
#include <vector>

#include "capture/still_kernels.h"

namespace korvane::capture {

namespace {

class HeapPixelMemory final : public PixelMemory {
  public:
    std::unique_ptr<std::uint32_t[]> allocate(std::size_t count) override {
        return std::unique_ptr<std::uint32_t[]>(new (std::nothrow) std::uint32_t[count]);
    }
};

constexpr std::uint32_t kProcessWaitMs = 125;
constexpr unsigned kClipboardBeepHz = 100;
constexpr unsigned kClipboardBeepMs = 500;

// The probe of the flash field choice: the pixel at this column of rows 100 and 101.
constexpr int kProbeRow = 100;
constexpr int kProbeColumn = 320;

int channelSum(Colour c) {
    return redOf(c) + greenOf(c) + blueOf(c);
}

}  // namespace

PixelMemory& heapPixelMemory() {
    static HeapPixelMemory memory;
    return memory;
}

StillSize boundedStillSize(int cropWidth, int cropHeight, int frameWidth, int frameHeight) {
    return {std::clamp(cropWidth, 1, std::max(frameWidth, 1)),
            std::clamp(cropHeight, 1, std::max(frameHeight, 1))};
}

int sharpenStrength(int sharpness) {
    return sharpness >= 0 && sharpness <= 3 ? kSharpenStrengths[sharpness] : 0;
}

StillProcessor::StillProcessor(settings::SettingsRecord& settings, platform::Clock& clock,
                               platform::Notice& notice, platform::Clipboard& clipboard,
                               PixelMemory& memory)
    : s_(settings), clock_(clock), notice_(notice), clipboard_(clipboard), memory_(memory) {}

void StillProcessor::ProcessStill(const CaptureFrame& frame) {
    clock_.sleep(kProcessWaitMs);
    // The clipboard is asked for here, before the still exists, so that a busy clipboard is
    // noticed while the operator still faces the camera.
    if (!clipboard_.open()) {
        notice_.beep(kClipboardBeepHz, kClipboardBeepMs);
    }
    releaseCapturePixels();
    if (!m_StillBitmap.load(frame.header, frame.bits, frame.bytes)) {
        return;
    }
    if (s_.m_FlashCapture == 0) {
        SharpenStill();
        TurnAndTrim();
    } else {
        ExtractFlashField();
        SharpenStill();
    }

    const int w = m_StillBitmap.width();
    const int h = m_StillBitmap.height();
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    m_pCapturePixels = memory_.allocate(count);
    if (!m_pCapturePixels) {
        notice_.messageBox(kPixelCopyFailedText, kCaption);
        return;
    }
    pixelsSize_ = {w, h};
    // The still's rows lie one after the other without padding, so the copy is one run.
    kernels::pack(m_StillBitmap.row(0), count, m_pCapturePixels.get());
}

void StillProcessor::ExtractFlashField() {
    const int width = m_StillBitmap.width();
    const int height = m_StillBitmap.height();
    if (height < 2 * (kProbeRow + 1) || width <= kProbeColumn) {
        TurnAndTrim();  // too small to hold the probe: taken as it is
        return;
    }
    // Rows of one interlaced field, less the last: 239 of a 480-row frame.
    const int fieldRows = height / 2 - 1;
    std::vector<std::uint8_t> scratch(m_StillBitmap.rowBytes());
    const int upper = channelSum(m_StillBitmap.pixel(kProbeRow, kProbeColumn));
    const int lower = channelSum(m_StillBitmap.pixel(kProbeRow + 1, kProbeColumn));
    if (upper < lower) {
        // The odd rows (1, 3, …, 477) were lit: they become rows 0 … 238.
        for (int k = 0; k < fieldRows; ++k) {
            m_StillBitmap.readRow(2 * k + 1, scratch);
            m_StillBitmap.writeRow(k, scratch);
        }
    } else {
        // The even rows, equal sums included: rows 2, 4, …, 476 become rows 1 … 238 and row 0
        // stays. Copying upward from k reads every source row before it is overwritten.
        for (int k = 1; k < fieldRows; ++k) {
            m_StillBitmap.readRow(2 * k, scratch);
            m_StillBitmap.writeRow(k, scratch);
        }
    }
    m_StillBitmap.trim(0, 0, width, fieldRows);
    m_StillBitmap.resize(width, height);
    TurnAndTrim();
}

void StillProcessor::TurnAndTrim() {
    if (const int turn = s_.m_RotationAngle.stillTurn(); turn != 0) {
        m_StillBitmap.rotate(turn);
    }
    s_.m_RotationAngle = s_.m_RotationAngle.afterStill();
    const int frameWidth = m_StillBitmap.width();
    const int frameHeight = m_StillBitmap.height();
    const StillSize size =
        boundedStillSize(s_.m_CropWidth, s_.m_CropHeight, frameWidth, frameHeight);
    m_StillBitmap.trim((frameWidth - size.width) / 2, (frameHeight - size.height) / 2, size.width,
                       size.height);
}

void StillProcessor::SharpenStill() {
    const int strength = sharpenStrength(s_.m_Sharpness);
    if (strength > 0) {
        m_StillBitmap.sharpen(strength);
    }
}

void StillProcessor::ApplyColorCorrection() {
    const bool flash = s_.m_FlashCapture != 0;
    applyColorCorrection(
        static_cast<std::int8_t>(flash ? s_.m_RedFlashCorrection : s_.m_RedLiveCorrection),
        static_cast<std::int8_t>(flash ? s_.m_BlueFlashCorrection : s_.m_BlueLiveCorrection));
}

void StillProcessor::applyColorCorrection(std::int8_t red, std::int8_t blue) {
    // Only a copy that matches the still is written back, so the correction stays inside both.
    if (m_pCapturePixels && m_StillBitmap.hasImage() &&
        pixelsSize_ == StillSize{m_StillBitmap.width(), m_StillBitmap.height()}) {
        const std::size_t count = static_cast<std::size_t>(pixelsSize_.width) *
                                  static_cast<std::size_t>(pixelsSize_.height);
        kernels::correct(m_pCapturePixels.get(), count, m_StillBitmap.row(0), red, blue);
    }
    if (s_.m_PreviewCapture != 0 && display_ != nullptr && m_StillBitmap.hasImage()) {
        display_->showStill(m_StillBitmap);
    }
}

void StillProcessor::hideStill() {
    if (display_ != nullptr) {
        display_->hideStill();
    }
}

void StillProcessor::releaseCapturePixels() {
    m_pCapturePixels.reset();
    pixelsSize_ = {};
}

}  // namespace korvane::capture
