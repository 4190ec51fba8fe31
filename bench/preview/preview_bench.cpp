// Speed of one preview tick: the frame read (from the in-process simulated camera: compressed
// 640 × 480 at quality 75), the decode straight into the display's 32-bit picture and the paint
// of the display window on Qt's offscreen platform, against references in the same run.
//
// Time is the calling thread's CPU time (CLOCK_THREAD_CPUTIME_ID) per iteration, median over
// the iterations: what the station's one thread spends, undisturbed by other work sharing the
// cores. In the station the camera's work (rendering and encoding the frame) happens in the
// camera or its simulator process, so it is timed separately inside the device's read and taken
// out of the station's share.
//
//  - BM_Tick_Simulator/r: PreviewTick + repaint of the window with rotation r, frames from the
//    simulator; counters: tick_us (all), camera_us (inside the device's read), station_us
//    (the difference) and cpu_share_30fps_pct (station_us × 30 per second).
//  - BM_Tick_Replay/r: the same with the device handing back one recorded frame of the
//    simulator (a copy of its bytes), so all of the time is the station's; paired per iteration
//    with the reference tick: libjpeg-turbo's tjDecompress2 of the same bytes to bottom-up BGR
//    and the repaint of a widget that draws a native 32-bit 640 × 480 image 1:1.
//  - BM_Paint/r: the display window's paint into a window-sized image, paired with drawing a
//    native 32-bit 640 × 480 image into the same image: 1:1 for the upright paint, through the
//    same turn and scale for the turned ones (ours draws a picture decoded turned through a
//    scale alone).
//  - BM_Split/r: where the station's time per frame goes, with the replayed frame: read (inside
//    the device's read), decode (parse and decode of the same bytes by a decoder of its own
//    straight into a 32-bit picture turned as the rotation says), paint (the window's paint into
//    a surface of the raster backing store's format, as a repaint draws into the backing store)
//    and the rest (the tick's time not in the read or decode: the camera link's own work and the
//    loop). Each part is its median over the iterations, so the parts add up only nearly.
// The ratios (reference time / our time; above 1 means ours is faster) and the CPU share at 30
// frames per second are printed at the end.

#include <turbojpeg.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTransform>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "camera/camera_link.h"
#include "camera/camera_properties.h"
#include "decode/jpeg_decoder.h"
#include "decode/pixel_convert.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/notice.h"
#include "preview/display_window.h"
#include "preview/preview_loop.h"
#include "settings/settings_store.h"
#include "sim/camera_device.h"

namespace {

using namespace korvane;

double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The simulator's device handle, with the time spent inside its frame reads measured, and able
// to hand back one recorded frame instead of producing a new one.
class BenchDevice final : public platform::Device {
  public:
    explicit BenchDevice(std::unique_ptr<platform::Device> inner) : inner_(std::move(inner)) {}

    bool control(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                 std::uint32_t& returned) override {
        return inner_->control(code, in, out, returned);
    }

    bool read(std::span<std::uint8_t> buffer, std::uint32_t& got) override {
        const double t0 = threadSeconds();
        bool ok = true;
        if (replay && !recorded.empty()) {
            got = static_cast<std::uint32_t>(std::min(buffer.size(), recorded.size()));
            std::memcpy(buffer.data(), recorded.data(), got);
        } else {
            ok = inner_->read(buffer, got);
            if (ok && record) {
                recorded.assign(buffer.begin(), buffer.begin() + got);
                record = false;
            }
        }
        cameraSeconds += threadSeconds() - t0;
        return ok;
    }

    bool replay = false;
    bool record = false;
    std::vector<std::uint8_t> recorded;
    double cameraSeconds = 0;

  private:
    std::unique_ptr<platform::Device> inner_;
};

class BenchBus final : public platform::DeviceBus {
  public:
    explicit BenchBus(sim::InProcessBus& inner) : inner_(inner) {}
    std::optional<std::string> firstInterface() override { return inner_.firstInterface(); }
    std::unique_ptr<platform::Device> open(const std::string& path) override {
        auto handle = inner_.open(path);
        if (!handle) {
            return nullptr;
        }
        auto device = std::make_unique<BenchDevice>(std::move(handle));
        last = device.get();
        return device;
    }
    BenchDevice* last = nullptr;

  private:
    sim::InProcessBus& inner_;
};

class IdleTimer final : public preview::PreviewTimer {
  public:
    void start(unsigned) override {}
    void stop() override {}
};

// A widget that paints a native 32-bit picture 1:1: the cheapest paint of a live picture.
class ReferenceWindow final : public QWidget {
  public:
    explicit ReferenceWindow(const QImage& image, QWidget* parent)
        : QWidget(parent), image_(image) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), image_);
    }

  private:
    const QImage& image_;
};

// The station's preview as the main window composes it, on the simulated camera.
struct Station {
    Station() : device(sim::Config{}, clock, nullptr), simBus(device), bus(simBus) {
        platform::setSystemClock(&clock);
        Camera_SetDeviceBus(&bus);
        using namespace camera;
        ok = Open_Camera() == kDone &&
             Set_CameraProperty(kPropWindowWidth, kLiveWidth, 4) == kDone &&
             Set_CameraProperty(kPropWindowHeight, kLiveHeight, 4) == kDone &&
             Set_CameraProperty(kPropOutputWidth, kLiveWidth, 4) == kDone &&
             Set_CameraProperty(kPropOutputHeight, kLiveHeight, 4) == kDone &&
             Set_CameraProperty(kPropFormat, kFormatBgr24, 4) == kDone &&
             Set_CameraProperty(kPropCompressed, 1, 4) == kDone &&
             Set_CameraProperty(kPropQuality, 75, 4) == kDone;
        settings.m_CropLeft = 8;
        settings.m_CropTop = 6;
        mainWindow.resize(700, 700);
        mainWindow.show();
        loop.ScheduleFirstTick();
        loop.StartPreview();
        loop.PreviewTick();  // the set-up tick
        window = maker.window();
        ok = ok && window != nullptr && bus.last != nullptr;
        if (ok) {
            bus.last->record = true;
            loop.PreviewTick();
            ok = !bus.last->recorded.empty();
        }
        native = QImage(640, 480, QImage::Format_RGB32);
        native.fill(Qt::darkGray);
        reference = std::make_unique<ReferenceWindow>(native, &mainWindow);
        reference->setGeometry(0, 0, 640, 480);
        reference->show();
        reference->lower();
    }

    ~Station() {
        Close_Camera();
        Camera_SetDeviceBus(nullptr);
        platform::setSystemClock(nullptr);
    }

    // The rotation's crop ("No Cropping") and window size.
    void setRotation(int rotation) {
        settings.m_RotationAngle = settings::Orientation::fromCode(rotation);
        if (rotation == 0) {
            settings.m_CropWidth = 624;
            settings.m_CropHeight = 468;
            settings.m_CropLeft = 8;
            settings.m_CropTop = 6;
            window->setGeometry(0, 0, 640, 480);
        } else {
            settings.m_CropWidth = 480;
            settings.m_CropHeight = 600;
            settings.m_CropLeft = 0;
            settings.m_CropTop = 20;
            window->setGeometry(0, 0, 480, 600);
        }
    }

    platform::VirtualClock clock;
    sim::CameraDevice device;
    sim::InProcessBus simBus;
    BenchBus bus;
    settings::SettingsRecord settings;
    QWidget mainWindow;
    IdleTimer timer;
    preview::QtDisplayWindowMaker maker{mainWindow};
    preview::DisplayPicture picture;
    platform::RecordingNotice notice;
    preview::PreviewLoop loop{timer, maker, picture, settings, notice};
    preview::CDisplayWindow* window = nullptr;
    QImage native;
    std::unique_ptr<ReferenceWindow> reference;
    bool ok = false;
};

Station* station = nullptr;

// Medians of the last run of each benchmark, for the summary.
std::map<std::string, double> results;

void BM_Tick_Simulator(benchmark::State& state) {
    Station& s = *station;
    s.setRotation(static_cast<int>(state.range(0)));
    s.bus.last->replay = false;
    std::vector<double> tick, camera, own;
    for (auto _ : state) {
        const double camera0 = s.bus.last->cameraSeconds;
        const double t0 = threadSeconds();
        s.loop.PreviewTick();
        s.window->repaint();
        const double t = threadSeconds() - t0;
        const double c = s.bus.last->cameraSeconds - camera0;
        tick.push_back(t);
        camera.push_back(c);
        own.push_back(t - c);
    }
    const std::string key = "sim/" + std::to_string(state.range(0));
    results[key + "/tick"] = median(tick);
    results[key + "/camera"] = median(camera);
    results[key + "/station"] = median(own);
    state.counters["tick_us"] = median(tick) * 1e6;
    state.counters["camera_us"] = median(camera) * 1e6;
    state.counters["station_us"] = median(own) * 1e6;
    state.counters["cpu_share_30fps_pct"] = median(own) * 30 * 100;
}

void BM_Tick_Replay(benchmark::State& state) {
    Station& s = *station;
    s.setRotation(static_cast<int>(state.range(0)));
    s.bus.last->replay = true;
    tjhandle turbo = tjInitDecompress();
    std::vector<std::uint8_t> bgr(camera::kLiveFrameBytes);
    const std::vector<std::uint8_t>& jpeg = s.bus.last->recorded;
    std::vector<double> ours, reference;
    for (auto _ : state) {
        const double t0 = threadSeconds();
        tjDecompress2(turbo, jpeg.data(), static_cast<unsigned long>(jpeg.size()), bgr.data(), 640,
                      0, 480, TJPF_BGR, TJFLAG_ACCURATEDCT | TJFLAG_FASTUPSAMPLE | TJFLAG_BOTTOMUP);
        s.reference->repaint();
        const double t1 = threadSeconds();
        s.loop.PreviewTick();
        s.window->repaint();
        const double t2 = threadSeconds();
        reference.push_back(t1 - t0);
        ours.push_back(t2 - t1);
        benchmark::DoNotOptimize(bgr.data());
    }
    tjDestroy(turbo);
    s.bus.last->replay = false;
    const std::string key = "replay/" + std::to_string(state.range(0));
    results[key + "/ours"] = median(ours);
    results[key + "/reference"] = median(reference);
    state.counters["ours_us"] = median(ours) * 1e6;
    state.counters["reference_us"] = median(reference) * 1e6;
    state.counters["ratio"] = median(reference) / median(ours);
    state.counters["cpu_share_30fps_pct"] = median(ours) * 30 * 100;
}

void BM_Paint(benchmark::State& state) {
    Station& s = *station;
    s.setRotation(static_cast<int>(state.range(0)));
    QImage target(s.window->size(), QImage::Format_RGB32);
    // Upright, the reference is the plain 1:1 blit; turned, the native picture drawn through
    // the same turn and scale as ours.
    const preview::PaintPlan plan =
        s.picture.planPaint(true, s.loop.cropRect(), s.loop.orientation());
    const preview::AffineMap& m = plan.toWindow;
    const QTransform turn(m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
    const QRectF source(plan.source.x, plan.source.y, plan.source.width, plan.source.height);
    const bool upright = state.range(0) == 0;
    std::vector<double> ours, reference;
    for (auto _ : state) {
        const double t0 = threadSeconds();
        {
            QPainter painter(&target);
            if (upright) {
                painter.drawImage(QPoint(0, 0), s.native);
            } else {
                painter.setTransform(turn);
                painter.drawImage(source, s.native, source);
            }
        }
        const double t1 = threadSeconds();
        {
            QPainter painter(&target);
            s.window->paintPicture(painter);
        }
        const double t2 = threadSeconds();
        reference.push_back(t1 - t0);
        ours.push_back(t2 - t1);
        benchmark::DoNotOptimize(target.constBits());
    }
    const std::string key = "paint/" + std::to_string(state.range(0));
    results[key + "/ours"] = median(ours);
    results[key + "/reference"] = median(reference);
    state.counters["ours_us"] = median(ours) * 1e6;
    state.counters["reference_us"] = median(reference) * 1e6;
    state.counters["ratio"] = median(reference) / median(ours);
}

void BM_Split(benchmark::State& state) {
    Station& s = *station;
    s.setRotation(static_cast<int>(state.range(0)));
    s.bus.last->replay = true;
    const std::vector<std::uint8_t>& jpeg = s.bus.last->recorded;
    JpegDecoder* decoder = nullptr;
    if (Jpeg_CreateDecoder(&decoder, kJpegOutputYuv422) != 0) {
        state.SkipWithError("no decoder");
        return;
    }
    std::vector<std::uint8_t> picture(camera::kLivePictureBytes);
    const PictureTurn turn = preview::pictureTurn(s.settings.m_RotationAngle);
    const std::size_t stride =
        static_cast<std::size_t>(turnedWidth(turn, camera::kLiveWidth, camera::kLiveHeight)) * 4;
    // The window's paint into a surface of the raster backing store's format and size.
    QImage target(s.window->size(), QImage::Format_RGB32);
    std::vector<double> read, decode, paint, rest, total;
    for (auto _ : state) {
        const double camera0 = s.bus.last->cameraSeconds;
        const double t0 = threadSeconds();
        s.loop.PreviewTick();
        const double t1 = threadSeconds();
        {
            QPainter painter(&target);
            s.window->paintPicture(painter);
        }
        const double t2 = threadSeconds();
        int w = 0, h = 0;
        Jpeg_ParseHeaders(decoder, jpeg.data(), static_cast<std::uint32_t>(jpeg.size()), &w, &h);
        Jpeg_DecodeFrameXrgb32(decoder, picture.data(), stride, turn);
        const double t3 = threadSeconds();
        const double r = s.bus.last->cameraSeconds - camera0;
        read.push_back(r);
        paint.push_back(t2 - t1);
        decode.push_back(t3 - t2);
        rest.push_back(std::max(0.0, (t1 - t0) - r - (t3 - t2)));
        total.push_back(t2 - t0);
        benchmark::DoNotOptimize(picture.data());
        benchmark::DoNotOptimize(target.constBits());
    }
    Jpeg_DestroyDecoder(&decoder);
    s.bus.last->replay = false;
    const std::string key = "split/" + std::to_string(state.range(0));
    const std::pair<const char*, std::vector<double>*> parts[] = {{"read", &read},
                                                                  {"decode", &decode},
                                                                  {"paint", &paint},
                                                                  {"rest", &rest},
                                                                  {"total", &total}};
    for (const auto& [name, values] : parts) {
        results[key + "/" + name] = median(*values);
        state.counters[std::string(name) + "_us"] = median(*values) * 1e6;
    }
    state.counters["cpu_share_30fps_pct"] = median(total) * 30 * 100;
}

BENCHMARK(BM_Tick_Simulator)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tick_Replay)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paint)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Split)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void printSummary() {
    auto us = [](const std::string& key) { return results.count(key) ? results[key] * 1e6 : 0.0; };
    std::printf("\nOne preview tick (median thread CPU time per tick):\n");
    for (int r = 0; r <= 2; ++r) {
        const std::string sim = "sim/" + std::to_string(r);
        const std::string replay = "replay/" + std::to_string(r);
        const std::string paint = "paint/" + std::to_string(r);
        if (!results.count(sim + "/tick")) {
            continue;
        }
        std::printf(
            "  rotation %d: tick %.0f us = camera (simulator) %.0f us + station %.0f us;"
            " station CPU at 30 fps %.1f %%\n",
            r, us(sim + "/tick"), us(sim + "/camera"), us(sim + "/station"),
            us(sim + "/station") * 30 / 1e4);
        if (results.count(replay + "/ours")) {
            std::printf(
                "              replayed frame: ours %.0f us vs reference (turbo + native blit)"
                " %.0f us, ratio %.2f; CPU at 30 fps %.1f %%\n",
                us(replay + "/ours"), us(replay + "/reference"),
                us(replay + "/reference") / us(replay + "/ours"), us(replay + "/ours") * 30 / 1e4);
        }
        const std::string split = "split/" + std::to_string(r);
        if (results.count(split + "/total")) {
            std::printf(
                "              per frame: read %.0f + decode %.0f + paint %.0f + rest %.0f us"
                " (total %.0f us); CPU at 30 fps %.1f %%\n",
                us(split + "/read"), us(split + "/decode"), us(split + "/paint"),
                us(split + "/rest"), us(split + "/total"), us(split + "/total") * 30 / 1e4);
        }
        if (results.count(paint + "/ours")) {
            std::printf(
                "              paint: ours %.0f us vs native 32-bit image %s %.0f us,"
                " ratio %.2f\n",
                us(paint + "/ours"), r == 0 ? "1:1" : "turned alike", us(paint + "/reference"),
                us(paint + "/reference") / us(paint + "/ours"));
        }
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char name[] = "korvane-bench-preview";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Station s;
    if (!s.ok) {
        std::fprintf(stderr, "the simulated camera did not deliver a preview frame\n");
        return 1;
    }
    station = &s;
    std::printf("frames: simulator scene, 640 x 480, quality 75, %zu bytes\n",
                s.bus.last->recorded.size());
    benchmark::RunSpecifiedBenchmarks();
    printSummary();
    benchmark::Shutdown();
    station = nullptr;
    return 0;
}
