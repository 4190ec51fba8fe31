// Speed of the preview's work on 640 × 480 frames, against references measured in the same run.
// Two corpora: the simulator's scene (smooth), and the same scene with fine texture and sensor
// noise laid over it (testkit::addDetail), whose frames are two to three times larger at the same
// quality and spend most of their decoding time in the entropy decoder. Benchmarks taking two
// arguments name the quality and the corpus (0 the scene, 1 the detailed frames).
//  - decode and convert to 24-bit bottom-up BGR: our Jpeg_ParseHeaders + Jpeg_DecodeFrame +
//    Convert_Yuy2ToBgr24 against libjpeg-turbo's tjDecompress2 to TJPF_BGR with
//    TJFLAG_ACCURATEDCT | TJFLAG_FASTUPSAMPLE | TJFLAG_BOTTOMUP, on the same bytes, at quality 75
//    (the preview) and 100 (the capture);
//  - Convert_Yuy2ToBgr24 against libyuv's YUY2ToARGB followed by ARGBToRGB24, and against a plain
//    copy of the source frame.
// At the end the ratios (reference time / our time; above 1 means ours is faster) are printed in
// two forms: from the paired benchmarks, which time reference and ours back to back in every
// iteration (both see the same disturbance from other work on the machine), and from the
// separate benchmarks' fastest CPU time per iteration (steadier with --benchmark_repetitions=N).

#include <turbojpeg.h>

#include <libyuv.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "bench/best_times.h"
#include "camera/camera_tables.h"
#include "decode/jpeg_decoder.h"
#include "decode/pixel_convert.h"
#include "sim/jpeg_encoder.h"
#include "sim/scene.h"
#include "testsupport/decode_testkit/jpeg_testkit.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

using Bytes = std::vector<std::uint8_t>;

// The scene the simulated camera shows at the preview: a 640 × 480 window of its sensor through
// the station's default tone curve (lift 0, blend 70), encoded with the quantisation tables the
// station uploads for the quality.
Bytes renderScene() {
    Bytes yuy2(static_cast<std::size_t>(kWidth) * kHeight * 2);
    const auto curve = korvane::makeToneCurve(0, 70);
    if (!korvane::sim::renderSceneYuy2(yuy2, kWidth, kHeight, korvane::sim::View{}, curve)) {
        std::fprintf(stderr, "rendering the scene failed\n");
        std::exit(1);
    }
    return yuy2;
}

Bytes encodeScene(const Bytes& yuy2, int quality) {
    const auto tables = korvane::makeQuantTables(static_cast<unsigned>(quality));
    Bytes frame = korvane::sim::encodeFrameJpeg(yuy2, kWidth, kHeight, tables);
    if (frame.empty()) {
        std::fprintf(stderr, "encoding the scene failed\n");
        std::exit(1);
    }
    return frame;
}

struct Frames {
    Bytes yuy2;
    Bytes q75;
    Bytes q100;
    Bytes detailedYuy2;
    Bytes detailed75;
    Bytes detailed100;
};

const Frames& frames() {
    static const Frames f = [] {
        Frames out;
        out.yuy2 = renderScene();
        out.q75 = encodeScene(out.yuy2, 75);
        out.q100 = encodeScene(out.yuy2, 100);
        out.detailedYuy2 = out.yuy2;
        korvane::testkit::addDetail(out.detailedYuy2, kWidth, kHeight, 5);
        out.detailed75 = encodeScene(out.detailedYuy2, 75);
        out.detailed100 = encodeScene(out.detailedYuy2, 100);
        return out;
    }();
    return f;
}

// The frame of `quality` (75 or 100) from corpus 0 (the scene) or 1 (the detailed frames).
const Bytes& frameFor(int quality, int corpus = 0) {
    if (corpus == 1) {
        return quality == 75 ? frames().detailed75 : frames().detailed100;
    }
    return quality == 75 ? frames().q75 : frames().q100;
}

int corpusOf(const benchmark::State& state) {
    return state.range(1) != 0 ? 1 : 0;
}

void BM_Ours_DecodeToBgr(benchmark::State& state) {
    const Bytes& frame = frameFor(static_cast<int>(state.range(0)), corpusOf(state));
    korvane::JpegDecoder* decoder = nullptr;
    korvane::Jpeg_CreateDecoder(&decoder, 1);
    Bytes yuy2(static_cast<std::size_t>(kWidth) * kHeight * 2);
    Bytes bgr(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (auto _ : state) {
        int w = 0, h = 0;
        if (korvane::Jpeg_ParseHeaders(decoder, frame.data(),
                                       static_cast<std::uint32_t>(frame.size()), &w, &h) != 0 ||
            w != kWidth || h != kHeight) {
            state.SkipWithError("frame refused");
            break;
        }
        korvane::Jpeg_DecodeFrame(decoder, yuy2.data());
        korvane::Convert_Yuy2ToBgr24(bgr.data(), w, h, yuy2.data());
        benchmark::DoNotOptimize(bgr.data());
        benchmark::ClobberMemory();
    }
    korvane::Jpeg_DestroyDecoder(&decoder);
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
}

void BM_Turbo_DecodeToBgr(benchmark::State& state) {
    const Bytes& frame = frameFor(static_cast<int>(state.range(0)), corpusOf(state));
    tjhandle handle = tjInitDecompress();
    Bytes bgr(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (auto _ : state) {
        if (tjDecompress2(handle, frame.data(), static_cast<unsigned long>(frame.size()),
                          bgr.data(), kWidth, 0, kHeight, TJPF_BGR,
                          TJFLAG_ACCURATEDCT | TJFLAG_FASTUPSAMPLE | TJFLAG_BOTTOMUP) != 0) {
            state.SkipWithError(tjGetErrorStr2(handle));
            break;
        }
        benchmark::DoNotOptimize(bgr.data());
        benchmark::ClobberMemory();
    }
    tjDestroy(handle);
}

void BM_Ours_ConvertBgr(benchmark::State& state) {
    const Bytes& yuy2 = frames().yuy2;
    Bytes bgr(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (auto _ : state) {
        korvane::Convert_Yuy2ToBgr24(bgr.data(), kWidth, kHeight, yuy2.data());
        benchmark::DoNotOptimize(bgr.data());
        benchmark::ClobberMemory();
    }
}

void BM_Libyuv_ConvertBgr(benchmark::State& state) {
    const Bytes& yuy2 = frames().yuy2;
    Bytes argb(static_cast<std::size_t>(kWidth) * kHeight * 4);
    Bytes bgr(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (auto _ : state) {
        libyuv::YUY2ToARGB(yuy2.data(), kWidth * 2, argb.data(), kWidth * 4, kWidth, kHeight);
        // A negative height turns the rows bottom-up, as ours does.
        libyuv::ARGBToRGB24(argb.data(), kWidth * 4, bgr.data(), kWidth * 3, kWidth, -kHeight);
        benchmark::DoNotOptimize(bgr.data());
        benchmark::ClobberMemory();
    }
}

void BM_Memcpy_SourceFrame(benchmark::State& state) {
    const Bytes& yuy2 = frames().yuy2;
    Bytes copy(yuy2.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), yuy2.data(), yuy2.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

// The same comparisons measured pairwise: each iteration times the reference and ours back to
// back (which goes first alternates), so that both see the same disturbance from other work on
// the machine; the counter `ratio` is the median of the reference times over the median of ours.
// Times are the thread's CPU time, which leaves out the periods the thread waits for a core.
double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

template <class Ours, class Reference>
void runPaired(benchmark::State& state, Ours ours, Reference reference) {
    std::vector<double> oursTimes, referenceTimes;
    bool oursFirst = false;
    for (auto _ : state) {
        const double t0 = threadSeconds();
        if (oursFirst) {
            ours();
        } else {
            reference();
        }
        const double t1 = threadSeconds();
        if (oursFirst) {
            reference();
        } else {
            ours();
        }
        const double t2 = threadSeconds();
        const double first = t1 - t0;
        const double second = t2 - t1;
        oursTimes.push_back(oursFirst ? first : second);
        referenceTimes.push_back(oursFirst ? second : first);
        oursFirst = !oursFirst;
    }
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    if (!oursTimes.empty()) {
        const double o = median(oursTimes);
        const double r = median(referenceTimes);
        state.counters["ours_us"] = o * 1e6;
        state.counters["reference_us"] = r * 1e6;
        state.counters["ratio"] = r / o;
    }
}

void BM_Paired_DecodeToBgr(benchmark::State& state) {
    const Bytes& frame = frameFor(static_cast<int>(state.range(0)), corpusOf(state));
    korvane::JpegDecoder* decoder = nullptr;
    korvane::Jpeg_CreateDecoder(&decoder, 1);
    tjhandle handle = tjInitDecompress();
    Bytes yuy2(static_cast<std::size_t>(kWidth) * kHeight * 2);
    Bytes bgrOurs(static_cast<std::size_t>(kWidth) * kHeight * 3);
    Bytes bgrTurbo(bgrOurs.size());
    runPaired(
        state,
        [&] {
            int w = 0, h = 0;
            korvane::Jpeg_ParseHeaders(decoder, frame.data(),
                                       static_cast<std::uint32_t>(frame.size()), &w, &h);
            korvane::Jpeg_DecodeFrame(decoder, yuy2.data());
            korvane::Convert_Yuy2ToBgr24(bgrOurs.data(), w, h, yuy2.data());
            benchmark::DoNotOptimize(bgrOurs.data());
            benchmark::ClobberMemory();
        },
        [&] {
            tjDecompress2(handle, frame.data(), static_cast<unsigned long>(frame.size()),
                          bgrTurbo.data(), kWidth, 0, kHeight, TJPF_BGR,
                          TJFLAG_ACCURATEDCT | TJFLAG_FASTUPSAMPLE | TJFLAG_BOTTOMUP);
            benchmark::DoNotOptimize(bgrTurbo.data());
            benchmark::ClobberMemory();
        });
    tjDestroy(handle);
    korvane::Jpeg_DestroyDecoder(&decoder);
}

void BM_Paired_ConvertBgr(benchmark::State& state) {
    const Bytes& yuy2 = frames().yuy2;
    Bytes argb(static_cast<std::size_t>(kWidth) * kHeight * 4);
    Bytes bgrOurs(static_cast<std::size_t>(kWidth) * kHeight * 3);
    Bytes bgrYuv(bgrOurs.size());
    runPaired(
        state,
        [&] {
            korvane::Convert_Yuy2ToBgr24(bgrOurs.data(), kWidth, kHeight, yuy2.data());
            benchmark::DoNotOptimize(bgrOurs.data());
            benchmark::ClobberMemory();
        },
        [&] {
            libyuv::YUY2ToARGB(yuy2.data(), kWidth * 2, argb.data(), kWidth * 4, kWidth, kHeight);
            libyuv::ARGBToRGB24(argb.data(), kWidth * 4, bgrYuv.data(), kWidth * 3, kWidth,
                                -kHeight);
            benchmark::DoNotOptimize(bgrYuv.data());
            benchmark::ClobberMemory();
        });
}

BENCHMARK(BM_Ours_DecodeToBgr)
    ->Args({75, 0})
    ->Args({100, 0})
    ->Args({75, 1})
    ->Args({100, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Turbo_DecodeToBgr)
    ->Args({75, 0})
    ->Args({100, 0})
    ->Args({75, 1})
    ->Args({100, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_ConvertBgr)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Libyuv_ConvertBgr)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy_SourceFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paired_DecodeToBgr)
    ->Args({75, 0})
    ->Args({100, 0})
    ->Args({75, 1})
    ->Args({100, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paired_ConvertBgr)->Unit(benchmark::kMicrosecond);

// One line of the summary: the paired benchmark's median ratio and the separate benchmarks'
// ratio of fastest times.
void ratioLine(const korvane::bench::BestTimes& times, const char* label, const std::string& paired,
               const std::string& reference, const std::string& ours) {
    char pairedText[32] = "-";
    if (std::vector<double> p = times.ratios(paired); !p.empty()) {
        std::nth_element(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(p.size() / 2), p.end());
        std::snprintf(pairedText, sizeof pairedText, "%.2f", p[p.size() / 2]);
    }
    char separateText[32] = "-";
    const double r = times.seconds(reference);
    const double o = times.seconds(ours);
    if (r > 0 && o > 0) {
        std::snprintf(separateText, sizeof separateText, "%.2f", r / o);
    }
    std::printf("  %-44s %8s %10s\n", label, pairedText, separateText);
}

void printSummary(const korvane::bench::BestTimes& times) {
    std::printf("\nframes: the simulator's scene, 640 x 480, q75 %zu bytes, q100 %zu bytes\n",
                frames().q75.size(), frames().q100.size());
    std::printf("        detailed (texture and noise), q75 %zu bytes, q100 %zu bytes\n",
                frames().detailed75.size(), frames().detailed100.size());
    std::printf("Ratios, reference time / our time (above 1: ours is faster)\n");
    std::printf("  %-44s %8s %10s\n", "", "paired", "separate");
    ratioLine(times, "scene    q75  decode+convert vs tjDecompress2", "BM_Paired_DecodeToBgr/75/0",
              "BM_Turbo_DecodeToBgr/75/0", "BM_Ours_DecodeToBgr/75/0");
    ratioLine(times, "scene    q100 decode+convert vs tjDecompress2", "BM_Paired_DecodeToBgr/100/0",
              "BM_Turbo_DecodeToBgr/100/0", "BM_Ours_DecodeToBgr/100/0");
    ratioLine(times, "detailed q75  decode+convert vs tjDecompress2", "BM_Paired_DecodeToBgr/75/1",
              "BM_Turbo_DecodeToBgr/75/1", "BM_Ours_DecodeToBgr/75/1");
    ratioLine(times, "detailed q100 decode+convert vs tjDecompress2", "BM_Paired_DecodeToBgr/100/1",
              "BM_Turbo_DecodeToBgr/100/1", "BM_Ours_DecodeToBgr/100/1");
    ratioLine(times, "Convert_Yuy2ToBgr24 vs libyuv", "BM_Paired_ConvertBgr",
              "BM_Libyuv_ConvertBgr", "BM_Ours_ConvertBgr");
    ratioLine(times, "Convert_Yuy2ToBgr24 vs memcpy of the source", "", "BM_Memcpy_SourceFrame",
              "BM_Ours_ConvertBgr");
    std::printf(
        "  paired: median over iterations that time both back to back; separate: fastest CPU\n"
        "  time of the separate benchmarks.\n");
}

}  // namespace

int main(int argc, char** argv) {
    // The frames are made before any benchmark times anything.
    frames();
    return korvane::bench::runBenchmarks(argc, argv, printSummary);
}
