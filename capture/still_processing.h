// The frame a capture read and its processing into the still under review.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "capture/review_sliders.h"
#include "capture/still_image.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/notice.h"
#include "quality/portrait_quality.h"
#include "settings/settings_store.h"

namespace korvane::capture {

// The frame a capture read: the capture frame buffer's header and pixels.
struct CaptureFrame {
    FrameHeader header;
    const std::uint8_t* bits = nullptr;
    std::size_t bytes = 0;
};

// Where the still's pixel copy gets its memory. The station's is the heap; a test's may refuse.
class PixelMemory {
  public:
    virtual ~PixelMemory() = default;
    // `count` colours, or nullptr when there is no memory.
    virtual std::unique_ptr<std::uint32_t[]> allocate(std::size_t count) = 0;
};
PixelMemory& heapPixelMemory();

// Shows the still under review where the live picture was (the display window's place).
class StillDisplay {
  public:
    virtual ~StillDisplay() = default;
    // Draws `still` whole and 1:1 at the top-left corner of the display window.
    virtual void showStill(const StillImage& still) = 0;
    // The live picture takes the place again.
    virtual void hideStill() = 0;
    // The portrait check of the still shown: its verdict and reasons beside it.
    virtual void showQuality(const quality::Assessment& /*assessment*/) {}
};

// The still's size for a crop of `cropWidth` × `cropHeight` in a turned frame of `frameWidth` ×
// `frameHeight`: each side bounded to 1 .. the frame's side, so the trim, the pixel copy and the
// colour correction always stay inside the picture.
struct StillSize {
    int width = 0;
    int height = 0;
    bool operator==(const StillSize&) const = default;
};
StillSize boundedStillSize(int cropWidth, int cropHeight, int frameWidth, int frameHeight);

// The sharpening strength for a sharpness setting: 0 → 200, 1 → 250, 2 → 600, 3 → 900; 0 (no
// sharpening) for any other setting.
int sharpenStrength(int sharpness);

// Turns a captured frame into the finished still: the working bitmap m_StillBitmap (the frame,
// the brighter field of a flash frame, sharpened, turned as the live video is turned and trimmed
// to the crop) and its uncorrected pixel copy m_pCapturePixels (32-bit 0x00BBGGRR, row by row);
// then rebuilds the working bitmap from that copy with the present colour corrections.
//
// Row order is the still's (capture/still_image.h): row 0 is the top of the picture. The flash
// field choice probes rows 100 and 101 counted from the top and keeps the field that holds the
// top row (even rows) or the row below it (odd rows); the two bottom rows (478, 479) are the ones
// no field copy uses.
class StillProcessor : public ReviewStill {
  public:
    StillProcessor(settings::SettingsRecord& settings, platform::Clock& clock,
                   platform::Notice& notice, platform::Clipboard& clipboard,
                   PixelMemory& memory = heapPixelMemory());

    // Where the still is shown under review (nullptr: nowhere).
    void setDisplay(StillDisplay* display) { display_ = display; }

    // Wait 125 ms; the clipboard asked for (a beep of 100 Hz for 500 ms when it cannot be had);
    // the frame loaded; sharpened, turned and trimmed (or the flash field first); the pixel copy
    // made. A frame that cannot be loaded leaves no still. When the pixel copy cannot get memory
    // the operator is told and the still stays as processed, without colour correction.
    void ProcessStill(const CaptureFrame& frame);

    // Rebuilds the working bitmap from the pixel copy with the correction pair of the flash
    // setting (red and blue added, clamped to 0..255; green kept), so passes never accumulate;
    // with "Preview Capture" on, shows the still. Without a pixel copy the bitmap is left as it
    // is.
    void ApplyColorCorrection();
    // The same with the corrections given (the review sliders and "Default", which have just
    // stored them in the settings).
    void applyColorCorrection(std::int8_t red, std::int8_t blue) override;

    // The steps of ProcessStill, on the working bitmap as it is.
    void ExtractFlashField();
    void TurnAndTrim();
    void SharpenStill();

    // The end of a review: the pixel copy is released.
    void releaseCapturePixels();
    // The end of a review: the still leaves the display window to the live picture.
    void hideStill();
    // The portrait check of the still, for the display to show beside it.
    void showQuality(const quality::Assessment& assessment) {
        if (display_ != nullptr) {
            display_->showQuality(assessment);
        }
    }

    StillImage& still() { return m_StillBitmap; }
    const StillImage& still() const { return m_StillBitmap; }
    // The pixel copy (nullptr when there is none) and its size.
    const std::uint32_t* capturePixels() const { return m_pCapturePixels.get(); }
    StillSize capturePixelsSize() const { return pixelsSize_; }

    static constexpr const char* kPixelCopyFailedText =
        "There is not enough memory to colour-correct the still. It is kept as taken, without "
        "colour correction.";
    static constexpr const char* kCaption = "Korvane";

  private:
    settings::SettingsRecord& s_;
    platform::Clock& clock_;
    platform::Notice& notice_;
    platform::Clipboard& clipboard_;
    PixelMemory& memory_;
    StillDisplay* display_ = nullptr;

    StillImage m_StillBitmap;
    std::unique_ptr<std::uint32_t[]> m_pCapturePixels;
    StillSize pixelsSize_;
};

}  // namespace korvane::capture
