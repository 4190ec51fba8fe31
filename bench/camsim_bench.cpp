// The simulated camera's frame cost while the head moves: what a 640 × 480 frame costs with the
// head still, panning, zooming, panning at full zoom and panning out of focus, against two
// references measured in the same run: the scene rendered anew for every frame (what a moving head
// would cost without the tile cache) and the JPEG encoding every compressed frame needs anyway. At
// the end the ratios (reference time / frame time; above 1 means the frame is cheaper) are printed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/best_times.h"
#include "platform/clock.h"
#include "sim/camera_device.h"
#include "sim/camera_head.h"
#include "sim/jpeg_encoder.h"
#include "sim/scene.h"

namespace {

using namespace korvane;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr auto kFramePeriod = std::chrono::microseconds(33333);

std::array<std::uint8_t, 256> identityCurve() {
    std::array<std::uint8_t, 256> c{};
    for (int i = 0; i < 256; ++i) {
        c[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    return c;
}

// A head on a virtual clock, commanded the way an operator would, rendering one frame per
// iteration 1/30 s apart.
class MovingHead {
  public:
    MovingHead() : head_(clock_, config_, config_.faults) {}

    void send(std::uint16_t code, std::uint16_t a = 0, std::uint16_t b = 0) {
        head_.command(code, a, b);
    }
    sim::CameraHead& head() { return head_; }
    const sim::SceneRenderer& renderer() const { return renderer_; }

    // One frame: time moves on, the module sets up the view, the scene is rendered.
    void frame(std::vector<std::uint8_t>& out) {
        clock_.advance(kFramePeriod);
        sim::View view;
        view.frameNumber = frame_++;
        head_.updateView(view);
        renderer_.render(out, kWidth, kHeight, view, curve_);
    }

  private:
    platform::VirtualClock clock_;
    sim::Config config_;
    sim::CameraHead head_;
    sim::SceneRenderer renderer_;
    std::array<std::uint8_t, 256> curve_ = identityCurve();
    std::uint32_t frame_ = 0;
};

// Runs frames while `steer` keeps the head moving; frames before the loop warm the cache the way
// a running camera's would be.
template <typename Steer>
void runFrames(benchmark::State& state, MovingHead& h, Steer&& steer) {
    std::vector<std::uint8_t> out(kWidth * kHeight * 2);
    for (int i = 0; i < 30; ++i) {
        steer(h);
        h.frame(out);
    }
    const std::uint64_t tiles = h.renderer().tilesRendered();
    double slowest = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        steer(h);
        h.frame(out);
        benchmark::DoNotOptimize(out.data());
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(
                                        std::chrono::steady_clock::now() - t0)
                                        .count());
    }
    // Tiles rendered per frame, and the slowest frame's wall time (which other processes on the
    // machine inflate).
    state.counters["tiles/frame"] = static_cast<double>(h.renderer().tilesRendered() - tiles) /
                                    static_cast<double>(state.iterations());
    state.counters["slowest_ms"] = slowest;
}

void BM_Frame_Still(benchmark::State& state) {
    MovingHead h;
    runFrames(state, h, [](MovingHead&) {});
}

// Pans right and left across the whole range at medium speed.
void BM_Frame_PanMedium(benchmark::State& state) {
    MovingHead h;
    bool right = true;
    h.send(64);
    runFrames(state, h, [&](MovingHead& m) {
        const auto s = m.head().state();
        if (!s.panMoving) {
            right = !right;
            m.send(right ? 64 : 63);
        }
    });
}

// Zooms in and out across the whole range at medium speed.
void BM_Frame_ZoomMedium(benchmark::State& state) {
    MovingHead h;
    bool in = true;
    h.send(1);
    runFrames(state, h, [&](MovingHead& m) {
        if (!m.head().state().zoomMoving) {
            in = !in;
            m.send(in ? 1 : 2);
        }
    });
}

// At full zoom a pan step moves the picture seven times as far.
void BM_Frame_PanMediumTele(benchmark::State& state) {
    MovingHead h;
    h.send(157, sim::head::kZoomMax);
    std::vector<std::uint8_t> out(kWidth * kHeight * 2);
    for (int i = 0; i < 90; ++i) {
        h.frame(out);
    }
    bool right = true;
    h.send(64);
    runFrames(state, h, [&](MovingHead& m) {
        if (!m.head().state().panMoving) {
            right = !right;
            m.send(right ? 64 : 63);
        }
    });
}

// Out of focus while panning: the blur is part of every frame.
void BM_Frame_FocusOffPanning(benchmark::State& state) {
    MovingHead h;
    h.send(10);
    bool right = true;
    h.send(64);
    runFrames(state, h, [&](MovingHead& m) {
        if (!m.head().state().panMoving) {
            right = !right;
            m.send(right ? 64 : 63);
        }
    });
}

// Reference: the window's scene rendered from nothing, as every frame would need it if nothing
// were kept between frames.
void BM_Reference_SceneAnew(benchmark::State& state) {
    std::vector<std::uint8_t> out(kWidth * kHeight * 2);
    const auto curve = identityCurve();
    sim::View view;
    for (auto _ : state) {
        sim::SceneRenderer renderer;
        renderer.setLookAhead(0);
        renderer.render(out, kWidth, kHeight, view, curve);
        benchmark::DoNotOptimize(out.data());
    }
}

// Reference: the JPEG encoding of one frame at the station's live quality.
void BM_Reference_JpegEncode(benchmark::State& state) {
    std::vector<std::uint8_t> frame(kWidth * kHeight * 2);
    sim::View view;
    sim::renderSceneYuy2(frame, kWidth, kHeight, view, identityCurve());
    for (auto _ : state) {
        auto jpeg = sim::encodeFrameJpeg(frame, kWidth, kHeight, sim::kAnnexKQuantZigzag);
        benchmark::DoNotOptimize(jpeg.data());
    }
}

BENCHMARK(BM_Frame_Still)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_PanMedium)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_ZoomMedium)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_PanMediumTele)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_FocusOffPanning)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_SceneAnew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_JpegEncode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return korvane::bench::runBenchmarks(argc, argv, [](const korvane::bench::BestTimes& times) {
        std::printf(
            "\nRatios (reference time / frame time; > 1: the frame is cheaper), CPU time:\n");
        for (const char* frame : {"BM_Frame_Still", "BM_Frame_PanMedium", "BM_Frame_ZoomMedium",
                                  "BM_Frame_PanMediumTele", "BM_Frame_FocusOffPanning"}) {
            for (const char* reference : {"BM_Reference_SceneAnew", "BM_Reference_JpegEncode"}) {
                const std::string label = std::string(frame + 3) + " vs " + (reference + 3);
                times.printRatio(label.c_str(), reference, frame);
            }
        }
    });
}
