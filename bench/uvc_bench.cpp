// The bridge's cost per 640 × 480 frame on its way from the camera to the station's link: a frame
// passed through (the JPEG checked and copied), a 4:2:0 JPEG with its own tables transcoded for
// compressed transfer (decoded, turned into 4:2:2, encoded as the station's JPEG) and for
// uncompressed transfer (decoded to YUY2), a 16:9 frame cropped and scaled; against a plain
// memcpy of the frame and libjpeg-turbo's decode of the same JPEG, measured in the same run. At
// the end the ratios (reference time / bridge time) are printed.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/best_times.h"
#include "sim/jpeg_encoder.h"
#include "uvc/frame_bridge.h"
#include "uvc/recorded_video_device.h"
#include "uvc/tests/test_frames.h"

namespace {

using namespace korvane;
using uvc::test::FrameKind;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A recorded camera sending frames of one kind at a size, streamed through the bridge's source.
class Camera {
  public:
    Camera(FrameKind kind, int w, int h) {
        uvc::Json r = uvc::Json::object();
        r["card"] = "bench";
        uvc::Json f = uvc::Json::object();
        f["fourcc"] = kind == FrameKind::Yuyv ? "YUYV" : "MJPG";
        uvc::Json sizes = uvc::Json::array();
        sizes.push_back(uvc::Json(std::to_string(w) + "x" + std::to_string(h)));
        f["sizes"] = std::move(sizes);
        uvc::Json formats = uvc::Json::array();
        formats.push_back(std::move(f));
        r["formats"] = std::move(formats);
        uvc::Json frames = uvc::Json::array();
        for (int i = 0; i < 4; ++i) {
            frames.push_back(uvc::frameJson(uvc::test::makeFrame(kind, w, h, i)));
        }
        r["frames"] = std::move(frames);
        std::string error;
        device_ = uvc::RecordedVideoDevice::fromJson(r, error);
        source_ = std::make_unique<uvc::CameraFrames>(*device_,
                                                      uvc::chooseStreamMode(device_->formats()));
    }

    // One frame as the station's device delivers it: the source's frame, encoded as the
    // station's JPEG when the transfer is compressed and the source gave a picture.
    std::size_t frame(bool compressed) {
        const auto form = source_->frame(sim::View{}, kWidth, kHeight, compressed, picture_, jpeg_);
        if (form == sim::FrameSource::Form::Yuy2 && compressed) {
            jpeg_ = sim::encodeFrameJpeg(picture_, kWidth, kHeight, sim::kAnnexKQuantZigzag);
        }
        return form == sim::FrameSource::Form::Jpeg || compressed ? jpeg_.size() : picture_.size();
    }

    const uvc::Frame& first() const { return device_->frames().front(); }

  private:
    std::unique_ptr<uvc::RecordedVideoDevice> device_;
    std::unique_ptr<uvc::CameraFrames> source_;
    std::vector<std::uint8_t> picture_ = std::vector<std::uint8_t>(kWidth * kHeight * 2);
    std::vector<std::uint8_t> jpeg_;
};

void run(benchmark::State& state, Camera& camera, bool compressed) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(camera.frame(compressed));
    }
}

void BM_Bridge_PassThrough(benchmark::State& state) {
    Camera camera(FrameKind::Station, kWidth, kHeight);
    run(state, camera, true);
}

void BM_Bridge_Transcode420Compressed(benchmark::State& state) {
    Camera camera(FrameKind::Jpeg420, kWidth, kHeight);
    run(state, camera, true);
}

void BM_Bridge_Transcode420Uncompressed(benchmark::State& state) {
    Camera camera(FrameKind::Jpeg420, kWidth, kHeight);
    run(state, camera, false);
}

void BM_Bridge_Wide420Uncompressed(benchmark::State& state) {
    Camera camera(FrameKind::Jpeg420, 1280, 720);
    run(state, camera, false);
}

void BM_Bridge_YuyvAsItIs(benchmark::State& state) {
    Camera camera(FrameKind::Yuyv, kWidth, kHeight);
    run(state, camera, false);
}

// References: a memcpy of the frame the station gets, libjpeg-turbo decoding the camera's JPEG.
void memcpyOf(benchmark::State& state, std::size_t bytes) {
    std::vector<std::uint8_t> src(bytes, 7);
    std::vector<std::uint8_t> dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::ClobberMemory();
    }
}

void BM_Reference_MemcpyStationJpeg(benchmark::State& state) {
    memcpyOf(state, uvc::test::makeFrame(FrameKind::Station, kWidth, kHeight, 0).bytes.size());
}

void BM_Reference_MemcpyYuy2(benchmark::State& state) {
    memcpyOf(state, kWidth * kHeight * 2);
}

void turboDecode(benchmark::State& state, const uvc::Frame& frame, int pixelFormat) {
    tjhandle tj = tjInitDecompress();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(frame.width) * frame.height * 4);
    for (auto _ : state) {
        tjDecompress2(tj, frame.bytes.data(), static_cast<unsigned long>(frame.bytes.size()),
                      out.data(), frame.width, 0, frame.height, pixelFormat, TJFLAG_ACCURATEDCT);
        benchmark::ClobberMemory();
    }
    tjDestroy(tj);
}

void BM_Reference_TurboDecode420(benchmark::State& state) {
    turboDecode(state, uvc::test::makeFrame(FrameKind::Jpeg420, kWidth, kHeight, 0), TJPF_BGRA);
}

void BM_Reference_TurboDecodeStationJpeg(benchmark::State& state) {
    turboDecode(state, uvc::test::makeFrame(FrameKind::Station, kWidth, kHeight, 0), TJPF_BGRA);
}

BENCHMARK(BM_Bridge_PassThrough)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bridge_Transcode420Compressed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bridge_Transcode420Uncompressed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bridge_Wide420Uncompressed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bridge_YuyvAsItIs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference_MemcpyStationJpeg)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference_MemcpyYuy2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference_TurboDecode420)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference_TurboDecodeStationJpeg)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return korvane::bench::runBenchmarks(argc, argv, [](const korvane::bench::BestTimes& times) {
        std::printf(
            "\nRatios (reference time / bridge time; < 1: the bridge costs more), CPU "
            "time:\n");
        times.printRatio("PassThrough vs MemcpyStationJpeg", "BM_Reference_MemcpyStationJpeg",
                         "BM_Bridge_PassThrough");
        times.printRatio("PassThrough vs TurboDecodeStationJpeg",
                         "BM_Reference_TurboDecodeStationJpeg", "BM_Bridge_PassThrough");
        for (const char* t :
             {"BM_Bridge_Transcode420Compressed", "BM_Bridge_Transcode420Uncompressed",
              "BM_Bridge_Wide420Uncompressed"}) {
            times.printRatio((std::string(t + 10) + " vs MemcpyYuy2").c_str(),
                             "BM_Reference_MemcpyYuy2", t);
            times.printRatio((std::string(t + 10) + " vs TurboDecode420").c_str(),
                             "BM_Reference_TurboDecode420", t);
        }
        times.printRatio("YuyvAsItIs vs MemcpyYuy2", "BM_Reference_MemcpyYuy2",
                         "BM_Bridge_YuyvAsItIs");
    });
}
