// Test frames: a moving pattern encoded in the forms a camera may send.

#include "uvc/tests/test_frames.h"

#include <turbojpeg.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "sim/jpeg_encoder.h"
#include "uvc/frame_bridge.h"
#include "uvc/recorded_video_device.h"

namespace korvane::uvc::test {

// Draws a numbered test picture, encodes it in one of four camera forms and builds recordings from
// the results. A picture starts as RGB; the station and YUYV forms pass through toYuy2 first,
// while the two libjpeg-turbo forms are compressed straight from RGB. withFrames asks a recorded
// device made from the JSON for its stream size and fills a new recording with such frames.
// withDamage takes a recording that already has frames and spoils some of them, so it has to come
// after withFrames.
std::vector<std::uint8_t> patternRgb(int w, int h, int index) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    const int sq = h / 6;
    // Moves 37 pixels for each index and wraps before the right edge. At 640 x 480 the square is
    // 80 wide and the range 560: index 15 gives 555, index 16 gives 592 - 560 = 32. The max keeps
    // the divisor positive when the picture is no wider than the square.
    const int sx = (index * 37) % std::max(1, w - sq);
    const int sy = h / 2 - sq / 2;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            if (y < h / 3) {
                // Six equal bars, 0 to 5, in the order red, yellow, green, cyan, blue, magenta;
                // each channel is high in three neighbouring bars, counted round the end.
                const int bar = x * 6 / w;
                p[0] = (bar == 0 || bar == 1 || bar == 5) ? 200 : 40;
                p[1] = (bar == 1 || bar == 2 || bar == 3) ? 200 : 40;
                p[2] = (bar == 3 || bar == 4 || bar == 5) ? 200 : 40;
            } else {
                const auto g = static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1));
                p[0] = p[1] = p[2] = g;
            }
            // Drawn last, so it covers the ramp. At 480 rows it takes rows 200 to 279, clear of
            // the bars that end at row 159.
            if (x >= sx && x < sx + sq && y >= sy && y < sy + sq) {
                p[0] = 250;
                p[1] = 240;
                p[2] = 60;
            }
        }
    }
    return rgb;
}

namespace {

// Full-range YUY2 of an RGB picture (the JPEG colour space).
// Full range (as a JPEG holds it), or the video levels a camera's YUYV has (Y 16..235, U and V
// 16..240).
std::vector<std::uint8_t> toYuy2(const std::vector<std::uint8_t>& rgb, int w, int h,
                                 bool videoLevels = false) {
    // 219 is 235 - 16 and 224 is 240 - 16. White at the video levels gives 255 * 219 / 255 + 16 =
    // 235.
    const double ys = videoLevels ? 219.0 / 255.0 : 1.0;
    const double y0 = videoLevels ? 16.0 : 0.0;
    const double cs = videoLevels ? 224.0 / 255.0 : 1.0;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 2);
    auto clamp = [](double v) {
        // The 0.5 rounds, since the cast cuts off. The clamp is needed at full range: pure red
        // gives V = 127.5 + 128, which would round to 256.
        return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
    };
    for (int y = 0; y < h; ++y) {
        // Two pixels share one U and one V, so the width must be even: k = 1 reads pixel x + 1.
        for (int x = 0; x < w; x += 2) {
            double u = 0;
            double v = 0;
            for (int k = 0; k < 2; ++k) {
                const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x + k) * 3];
                const double Y = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
                // The four bytes of a pair are Y0 U Y1 V, so the two Y values go to offsets 0 and
                // 2.
                out[(static_cast<std::size_t>(y) * w + x) * 2 + 2 * k] = clamp(y0 + Y * ys);
                u += -0.168736 * p[0] - 0.331264 * p[1] + 0.5 * p[2];
                v += 0.5 * p[0] - 0.418688 * p[1] - 0.081312 * p[2];
            }
            // The sums cover two pixels, hence the half; 128 is the zero point of the signed
            // colour difference.
            out[(static_cast<std::size_t>(y) * w + x) * 2 + 1] = clamp(u / 2 * cs + 128);
            out[(static_cast<std::size_t>(y) * w + x) * 2 + 3] = clamp(v / 2 * cs + 128);
        }
    }
    return out;
}

}  // namespace

Frame makeFrame(FrameKind kind, int w, int h, int index) {
    Frame f;
    f.width = w;
    f.height = h;
    const auto rgb = patternRgb(w, h, index);
    switch (kind) {
        case FrameKind::Station:
            f.fourcc = kFourccMjpeg;
            f.bytes = sim::encodeFrameJpeg(toYuy2(rgb, w, h), w, h, sim::kAnnexKQuantZigzag);
            break;
        case FrameKind::Yuyv:
            f.fourcc = kFourccYuyv;
            f.bytes = toYuy2(rgb, w, h, true);
            break;
        case FrameKind::Dht422:
        case FrameKind::Jpeg420: {
            f.fourcc = kFourccMjpeg;
            tjhandle tj = tjInitCompress();
            // A null pointer with size 0 makes libjpeg-turbo allocate the output itself, so it has
            // to be released with tjFree after the copy. If compression fails, the frame keeps its
            // size and fourcc but has no bytes.
            unsigned char* out = nullptr;
            unsigned long size = 0;
            const int sub = kind == FrameKind::Dht422 ? TJSAMP_422 : TJSAMP_420;
            if (tj != nullptr && tjCompress2(tj, rgb.data(), w, w * 3, h, TJPF_RGB, &out, &size,
                                             sub, 85, TJFLAG_ACCURATEDCT) == 0) {
                f.bytes.assign(out, out + size);
            }
            tjFree(out);
            if (tj != nullptr) {
                tjDestroy(tj);
            }
            break;
        }
    }
    return f;
}

Json withFrames(const Json& recording, FrameKind kind, int count) {
    std::string error;
    auto device = RecordedVideoDevice::fromJson(recording, error);
    StreamMode mode;
    if (device) {
        mode = chooseStreamMode(device->formats());
    }
    // A fourcc of 0 means no mode was chosen.
    const int w = mode.fourcc != 0 ? mode.width : 640;
    const int h = mode.fourcc != 0 ? mode.height : 480;
    Json out = Json::object();
    // Frames already in the recording are not carried over, nor is any key outside these four. A
    // key that is absent stays absent instead of becoming null.
    for (const char* key : {"card", "note", "formats", "controls"}) {
        if (const Json* v = member(recording, key)) {
            out[key] = *v;
        }
    }
    Json frames = Json::array();
    for (int i = 0; i < count; ++i) {
        frames.push_back(frameJson(makeFrame(kind, w, h, i)));
    }
    out["frames"] = std::move(frames);
    return out;
}

std::vector<std::uint8_t> damageJpeg(const std::vector<std::uint8_t>& jpeg,
                                     const std::string& how) {
    std::vector<std::uint8_t> out = jpeg;
    if (how == "cut") {
        // Keeps the first two thirds, rounded down: 1000 bytes become 666, and the end-of-image
        // marker is lost.
        out.resize(out.size() * 2 / 3);
    } else if (how == "corrupt") {
        // Entropy data from the middle on crossed by markers the data cannot hold.
        for (std::size_t i = out.size() / 2; i + 2 < out.size(); i += 97) {
            // One hit every 97 bytes. For 1000 bytes they start at 500 and the last is at 985; the
            // loop's bound keeps both bytes inside the data and leaves the final byte alone.
            out[i] = 0xFF;
            out[i + 1] = 0xC8;
        }
    } else if (how == "padded") {
        out.insert(out.end(), 300, 0x00);
    }
    return out;
}

Json withDamage(const Json& recording) {
    std::string error;
    auto device = RecordedVideoDevice::fromJson(recording, error);
    Json out = Json::object();
    for (const char* key : {"card", "note", "formats", "controls"}) {
        if (const Json* v = member(recording, key)) {
            out[key] = *v;
        }
    }
    Json frames = Json::array();
    const char* kinds[] = {"cut", "corrupt", "error", "padded"};
    // A recording that cannot be read gives an empty frame list, not an error.
    for (std::size_t i = 0; device && i < device->frames().size(); ++i) {
        Frame f = device->frames()[i];
        // Frames 5, 11, 17 and 23 get cut, corrupt, error and padded, then 29 starts again with
        // cut. A recording needs 24 frames to show each kind.
        const std::string how = i % 6 == 5 ? kinds[(i / 6) % 4] : "";
        // Raw YUYV bytes are left as they are, but such a frame can still get the error flag
        // below.
        if (f.fourcc != kFourccYuyv && how != "error") {
            f.bytes = damageJpeg(f.bytes, how);
        }
        Json fj = frameJson(f);
        if (how == "error") {
            fj["error"] = true;
        }
        frames.push_back(std::move(fj));
    }
    out["frames"] = std::move(frames);
    return out;
}

// Matches the exact text. On an unknown word it returns false and leaves kind untouched.
bool parseKind(const std::string& text, FrameKind& kind) {
    if (text == "station") {
        kind = FrameKind::Station;
    } else if (text == "dht422") {
        kind = FrameKind::Dht422;
    } else if (text == "420") {
        kind = FrameKind::Jpeg420;
    } else if (text == "yuyv") {
        kind = FrameKind::Yuyv;
    } else {
        return false;
    }
    return true;
}

}  // namespace korvane::uvc::test
