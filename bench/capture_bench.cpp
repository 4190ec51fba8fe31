// The still path of one 640 × 480 capture, step by step and whole: load, flash field, sharpening
// at each strength, turn, trim, pixel copy, colour correction and the JPEG save at the default
// compression factor, without the sequence's fixed waits (the processor's clock is virtual).
//
// References in the same run: the portable (unvectorised) form of each per-pixel loop against
// the fast form, and libjpeg-turbo's own TurboJPEG compressor at the same quality and sampling
// against the station's encoder. At the end it prints the ratios (reference time / our time;
// above 1 means ours is faster) and each step's share of one capture.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/best_times.h"
#include "capture/still_files.h"
#include "capture/still_image.h"
#include "capture/still_kernels.h"
#include "capture/still_output.h"
#include "capture/still_processing.h"
#include "decode/pixel_convert.h"
#include "platform/clock.h"
#include "platform/file_writer.h"
#include "platform/notice.h"
#include "settings/settings_store.h"
#include "sim/scene.h"

namespace {

using namespace korvane;
using capture::StillImage;

constexpr int kW = 640;
constexpr int kH = 480;

// The simulated camera's picture as the capture frame buffer holds it (bottom-up BGR rows).
const std::vector<std::uint8_t>& frame() {
    // Built on the first call and kept for the life of the process, so pointers taken from frame()
    // stay valid between benchmarks and the scene is rendered once.
    static const std::vector<std::uint8_t> bgr = [] {
        // YUY2 takes two bytes per pixel, 640 * 480 * 2 = 614400, and the BGR picture below takes
        // three, 921600. A BGR row is 1920 bytes, already a multiple of four, so its rows need no
        // padding.
        std::vector<std::uint8_t> yuy2(std::size_t{kW} * kH * 2);
        sim::View view;
        // A tone curve that maps level i to i, so the scene keeps the levels it is drawn with.
        std::array<std::uint8_t, 256> identity{};
        for (int i = 0; i < 256; ++i) {
            identity[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        }
        sim::renderSceneYuy2(yuy2, kW, kH, view, identity);
        std::vector<std::uint8_t> out(std::size_t{kW} * kH * 3);
        Convert_Yuy2ToBgr24(out.data(), kW, kH, yuy2.data());
        return out;
    }();
    return bgr;
}

// Must agree with frame(): the 24 bits here are the three bytes per pixel allocated there.
constexpr capture::FrameHeader kHeader{kW, kH, 24, 3782, 3782};

StillImage loaded() {
    StillImage s;
    s.load(kHeader, frame().data(), frame().size());
    return s;
}

// Processing with the station's objects on a virtual clock (the 125 ms wait costs nothing).
struct Station {
    settings::SettingsRecord settings;
    platform::VirtualClock clock;
    platform::RecordingNotice notice;
    // Reports success without doing anything, so a run leaves the desktop's clipboard alone.
    // BM_WholeCapture hands the same object to its StillOutput.
    struct NoClipboard final : platform::Clipboard {
        bool open() override { return true; }
        bool copyPicture(const platform::ClipboardPicture&) override { return true; }
    } clipboard;
    // Takes the four members above it. Members are initialised in the order they are declared, so
    // this one has to stay below them. The constructor body fills in settings after the processor
    // has been built.
    capture::StillProcessor processor{settings, clock, notice, clipboard};

    explicit Station(int flash) {
        settings.m_FlashCapture = flash;
        // The summary lists sharpness 2 as strength 600, so BM_Sharpen/600 and finishedStill() are
        // the step figures that correspond to this setting.
        settings.m_Sharpness = 2;
        // The same 624 × 468 that the step benchmarks trim to. Change both together, or the sum of
        // the steps no longer describes the whole capture.
        settings.m_CropWidth = 624;
        settings.m_CropHeight = 468;
        settings.m_RedLiveCorrection = 6;
        // The setting is an unsigned byte, so -4 is stored as 256 - 4 = 252. BM_ColorCorrection
        // passes the plain -4 to the kernel.
        settings.m_BlueLiveCorrection = static_cast<std::uint8_t>(-4);
        settings.m_RedFlashCorrection = 6;
        settings.m_PreviewCapture = 0;
    }
    // Describes the shared static frame by pointer and size, so calling it inside a timed loop
    // renders nothing again.
    capture::CaptureFrame captureFrame() const { return {kHeader, frame().data(), frame().size()}; }
};

void BM_Load(benchmark::State& state) {
    StillImage s;
    for (auto _ : state) {
        s.load(kHeader, frame().data(), frame().size());
        benchmark::DoNotOptimize(s.row(0));
    }
}
BENCHMARK(BM_Load);

void BM_FlashField(benchmark::State& state) {
    Station st(1);
    st.settings.m_CropWidth = 640;  // the field alone: no trim
    st.settings.m_CropHeight = 480;
    for (auto _ : state) {
        state.PauseTiming();
        // Puts the unprocessed frame back while the timer is stopped. Otherwise a later pass would
        // work on a picture that already had the field extracted.
        st.processor.still() = loaded();
        state.ResumeTiming();
        st.processor.ExtractFlashField();
    }
}
BENCHMARK(BM_FlashField);

template <bool Fast>
void BM_Sharpen(benchmark::State& state) {
    const int strength = static_cast<int>(state.range(0));
    const StillImage source = loaded();
    StillImage s = source;
    std::vector<std::int16_t> scratch;
    for (auto _ : state) {
        state.PauseTiming();
        // Sharpening works in place, so without this restore each pass would sharpen the previous
        // result. One copy of the whole buffer starting at row 0 relies on the rows lying one
        // after another from there.
        std::memcpy(s.row(0), source.row(0), source.bytes().size());
        state.ResumeTiming();
        // Chosen at compile time: the timed loop carries no extra branch, and the fast and
        // reference forms share exactly the same preparation.
        if constexpr (Fast) {
            capture::kernels::sharpen(s.row(0), kW, kH, s.rowBytes(), strength, scratch);
        } else {
            capture::kernels::sharpenReference(s.row(0), kW, kH, s.rowBytes(), strength, scratch);
        }
        benchmark::DoNotOptimize(s.row(0));
    }
}
// Name() replaces the template spelling with the plain name, and the strength is appended to it,
// giving "BM_Sharpen/600". printSummary looks results up by these strings. The reference runs at
// 600 alone because that is the one strength with a printed ratio.
BENCHMARK(BM_Sharpen<true>)->Name("BM_Sharpen")->Arg(200)->Arg(250)->Arg(600)->Arg(900);
BENCHMARK(BM_Sharpen<false>)->Name("BM_SharpenReference")->Arg(600);

void BM_Turn(benchmark::State& state) {
    const StillImage source = loaded();
    for (auto _ : state) {
        state.PauseTiming();
        // Every pass turns a new copy, made with the timer stopped, so turns do not accumulate on
        // one image.
        StillImage s = source;
        state.ResumeTiming();
        s.rotate(9000);
        benchmark::DoNotOptimize(s.row(0));
    }
}
BENCHMARK(BM_Turn);

void BM_Trim(benchmark::State& state) {
    const StillImage source = loaded();
    for (auto _ : state) {
        state.PauseTiming();
        StillImage s = source;
        state.ResumeTiming();
        // A centred cut: (640 - 624) / 2 = 8 columns and (480 - 468) / 2 = 6 rows go from each
        // side.
        s.trim(8, 6, 624, 468);
        benchmark::DoNotOptimize(s.row(0));
    }
}
BENCHMARK(BM_Trim);

template <bool Fast>
void BM_PixelCopy(benchmark::State& state) {
    StillImage s = loaded();
    s.trim(8, 6, 624, 468);
    // 292032 pixels. The pixel kernels take a count and no row length, so the rows must follow
    // each other without gaps; a trimmed row is 624 * 3 = 1872 bytes, a multiple of four, and
    // needs no padding.
    const std::size_t n = std::size_t{624} * 468;
    std::vector<std::uint32_t> pixels(n);
    for (auto _ : state) {
        if constexpr (Fast) {
            capture::kernels::pack(s.row(0), n, pixels.data());
        } else {
            capture::kernels::packReference(s.row(0), n, pixels.data());
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_PixelCopy<true>)->Name("BM_PixelCopy");
BENCHMARK(BM_PixelCopy<false>)->Name("BM_PixelCopyReference");

template <bool Fast>
void BM_ColorCorrection(benchmark::State& state) {
    StillImage s = loaded();
    s.trim(8, 6, 624, 468);
    const std::size_t n = std::size_t{624} * 468;
    std::vector<std::uint32_t> pixels(n);
    // Filled once by the reference form for both variants, so they correct identical input. The
    // loop reads from pixels and writes to the image, so the input is not used up and needs no
    // restoring between passes.
    capture::kernels::packReference(s.row(0), n, pixels.data());
    for (auto _ : state) {
        if constexpr (Fast) {
            capture::kernels::correct(pixels.data(), n, s.row(0), 6, -4);
        } else {
            capture::kernels::correctReference(pixels.data(), n, s.row(0), 6, -4);
        }
        benchmark::DoNotOptimize(s.row(0));
    }
}
BENCHMARK(BM_ColorCorrection<true>)->Name("BM_ColorCorrection");
BENCHMARK(BM_ColorCorrection<false>)->Name("BM_ColorCorrectionReference");

// Input for both JPEG encoders and the file write. It sharpens the full frame before trimming, the
// order ProcessStill uses, but leaves out colour correction.
StillImage finishedStill() {
    StillImage s = loaded();
    s.sharpen(600);
    s.trim(8, 6, 624, 468);
    return s;
}

void BM_JpegEncode(benchmark::State& state) {
    const StillImage s = finishedStill();
    std::vector<std::uint8_t> jpeg;
    for (auto _ : state) {
        capture::encodeJpeg(s, 10, jpeg);
        benchmark::DoNotOptimize(jpeg.data());
    }
    // Read after the loop, so it is the size from the last pass; the input is the same in every
    // pass.
    state.counters["bytes"] = static_cast<double>(jpeg.size());
}
BENCHMARK(BM_JpegEncode);

// The reference: TurboJPEG at the same quality, 4:4:4, from the same BGR rows.
void BM_TurboJpegEncode(benchmark::State& state) {
    const StillImage s = finishedStill();
    tjhandle h = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    for (auto _ : state) {
        // The buffer starts out null and no flag forbids reallocation, so TurboJPEG allocates it
        // itself and it must be released with tjFree. The quality is derived from factor 10, as in
        // BM_JpegEncode; the summary's "q92" label is fixed text, so a new factor means editing it
        // too.
        tjCompress2(h, s.row(0), s.width(), static_cast<int>(s.rowBytes()), s.height(), TJPF_BGR,
                    &out, &size, TJSAMP_444, capture::jpegQualityForFactor(10), 0);
        benchmark::DoNotOptimize(out);
    }
    tjFree(out);
    tjDestroy(h);
}
BENCHMARK(BM_TurboJpegEncode);

std::string benchFolder() {
    static const std::string folder = [] {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal. If it fails it returns null, and the files go straight into /tmp.
        char pattern[] = "/tmp/korvane-bench-XXXXXX";
        return std::string(::mkdtemp(pattern) ? pattern : "/tmp");
    }();
    return folder;
}

// The file written as the station writes it: a temporary file, flushed, renamed into place.
void BM_JpegFileWrite(benchmark::State& state) {
    std::vector<std::uint8_t> jpeg;
    // Encoded once before the loop, so the timing covers the write alone. From the second pass on,
    // the write replaces an existing file.
    capture::encodeJpeg(finishedStill(), 10, jpeg);
    platform::AtomicFileWriter files;
    const std::string path = benchFolder() + "/Korvane.JPG";
    for (auto _ : state) {
        files.writeFile(path, jpeg, nullptr);
    }
}
BENCHMARK(BM_JpegFileWrite);

// One whole capture's processing and output: ProcessStill (load, flash field or not, sharpen,
// turn, trim, pixel copy), ApplyColorCorrection, OutputStill as a JPEG at factor 10. Rotation 1
// (the portrait station) turns the frame as well.
void BM_WholeCapture(benchmark::State& state) {
    Station st(static_cast<int>(state.range(0)));
    st.settings.m_RotationAngle = settings::Orientation::fromCode(static_cast<int>(state.range(1)));
    // A turned frame is 480 wide and 640 high, so the default 624-wide crop would not fit; 480 ×
    // 600 does.
    if (!st.settings.m_RotationAngle.isUpright()) {
        st.settings.m_CropWidth = 480;
        st.settings.m_CropHeight = 600;
    }
    st.settings.m_CaptureType = capture::kCaptureJpeg;
    st.settings.m_SaveFileType = 0;
    st.settings.m_JpgFileName = benchFolder() + "/Korvane.JPG";
    platform::AtomicFileWriter files;
    // Answers any request for a file name with no name, so a run cannot stop to wait for someone
    // to type one.
    struct NoNames final : capture::FileNameAsker {
        std::optional<std::string> askFileName(int, const std::string&) override { return {}; }
    } names;
    capture::StillOutput output(st.settings, st.notice, files, st.clipboard, names, {},
                                benchFolder() + "/recovered");
    for (auto _ : state) {
        // Needs no paused reset: ProcessStill begins by loading the frame again. The colour
        // correction then works on its result, and OutputStill reads the same still from the
        // processor.
        st.processor.ProcessStill(st.captureFrame());
        st.processor.ApplyColorCorrection();
        output.OutputStill(st.processor.still());
    }
}
// The argument names become part of the result's name, as in "BM_WholeCapture/flash:1/rotation:0".
// The summary finds these results by their common beginning.
BENCHMARK(BM_WholeCapture)
    ->ArgNames({"flash", "rotation"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1});

// The same without the file write (encoding only), to separate the disk's flush.
void BM_WholeCaptureInMemory(benchmark::State& state) {
    Station st(static_cast<int>(state.range(0)));
    std::vector<std::uint8_t> jpeg;
    for (auto _ : state) {
        st.processor.ProcessStill(st.captureFrame());
        st.processor.ApplyColorCorrection();
        capture::encodeJpeg(st.processor.still(), 10, jpeg);
    }
}
BENCHMARK(BM_WholeCaptureInMemory)->ArgName("flash")->Arg(0)->Arg(1);

// The ratios, then one capture step by step with each step's share.
void printSummary(const korvane::bench::BestTimes& times) {
    const auto ms = [&times](const std::string& name) { return times.seconds(name) * 1e3; };
    std::printf("\nFast form: %s\n", capture::kernels::fastFormName());
    std::printf("Ratios, reference time / our time (above 1: ours is faster)\n");
    times.printRatio("sharpen 600, portable vs fast", "BM_SharpenReference/600", "BM_Sharpen/600");
    times.printRatio("pixel copy, portable vs fast", "BM_PixelCopyReference", "BM_PixelCopy");
    times.printRatio("colour correction, portable vs fast", "BM_ColorCorrectionReference",
                     "BM_ColorCorrection");
    times.printRatio("JPEG q92 4:4:4, tjCompress2 vs ours", "BM_TurboJpegEncode", "BM_JpegEncode");

    std::printf("\nOne capture without flash, upright (sharpness 2), step by step:\n");
    // The second strings must match the registered benchmark names exactly, arguments included.
    // Turn and flash field are left out because an upright capture without flash does neither;
    // they are printed separately below the sum.
    const std::pair<const char*, const char*> steps[] = {
        {"load", "BM_Load"},
        {"sharpen (strength 600)", "BM_Sharpen/600"},
        {"trim", "BM_Trim"},
        {"pixel copy", "BM_PixelCopy"},
        {"colour correction", "BM_ColorCorrection"},
        {"JPEG encode", "BM_JpegEncode"},
        {"file write (flush, rename)", "BM_JpegFileWrite"},
    };
    double sum = 0;
    // The total needs its own pass because every printed share divides by it: a 2 ms step in an 8
    // ms sum shows as 25.0 %.
    for (const auto& [label, name] : steps) {
        sum += ms(name);
    }
    for (const auto& [label, name] : steps) {
        std::printf("  %-30s %8.3f ms %5.1f %%\n", label, ms(name), 100 * ms(name) / sum);
    }
    std::printf("  %-30s %8.3f ms\n", "sum of the steps", sum);
    std::printf("  %-30s %8.3f ms\n", "flash field (extra with flash)", ms("BM_FlashField"));
    std::printf("  %-30s %8.3f ms\n", "turn (extra when rotated)", ms("BM_Turn"));
    for (const char* s : {"BM_Sharpen/200", "BM_Sharpen/250", "BM_Sharpen/900"}) {
        std::printf("  %-30s %8.3f ms\n", s, ms(s));
    }
    std::printf("Whole captures, measured:\n");
    for (const auto& [name, seconds] : times.all()) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. It also picks up the BM_WholeCaptureInMemory results.
        if (name.rfind("BM_WholeCapture", 0) == 0) {
            std::printf("  %-46s %8.3f ms\n", name.c_str(), seconds * 1e3);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    return korvane::bench::runBenchmarks(argc, argv, printSummary);
}
