// Tones of a given pitch and length, played on the desktop's audio output.
#include "platform/qt/tone.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QByteArray>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace korvane::platform {

namespace {

// Computes a faded sine as 16-bit samples, converts it to a format the default output takes, and
// pushes it into a QAudioSink piece by piece. play() prepares the sink and sends the first piece
// through feed(); no timer runs here, so the rest goes out only as the caller calls feed() again.
// The encoded bytes, the count already sent, the sink and its device carry the tone between these
// calls.
constexpr double kAmplitude = 0.5 * 32767.0;
constexpr unsigned kFadeMs = 5;
// In microseconds: 100 ms, which is 9600 bytes of mono 16-bit sound at 48000 Hz.
constexpr qint64 kBufferUs = 100000;

// The sample formats tried, best first: mono 16-bit at the usual rates.
constexpr int kRates[] = {48000, 44100};

// The tone in `format` (16-bit or 32-bit float, any number of channels, every channel the same).
QByteArray encode(const std::vector<std::int16_t>& tone, const QAudioFormat& format) {
    const int channels = std::max(1, format.channelCount());
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(tone.size()) * channels * format.bytesPerSample());
    for (const std::int16_t sample : tone) {
        for (int c = 0; c < channels; ++c) {
            if (format.sampleFormat() == QAudioFormat::Float) {
                // Float samples run from -1 to 1, so 16384 becomes 0.5.
                const float f = static_cast<float>(sample) / 32768.0f;
                bytes.append(reinterpret_cast<const char*>(&f), sizeof f);
            } else {
                bytes.append(reinterpret_cast<const char*>(&sample), sizeof sample);
            }
        }
    }
    return bytes;
}

class AudioTonePlayer final : public TonePlayer {
  public:
    bool play(unsigned hz, unsigned ms) override {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            return false;
        }
        const std::optional<QAudioFormat> format = pickFormat(device);
        if (!format) {
            return false;
        }
        // Made before stop(), so a call that fails up to here leaves an earlier tone sounding.
        const std::vector<std::int16_t> tone =
            sineTone(hz, ms, static_cast<unsigned>(format->sampleRate()));
        if (tone.empty()) {
            return false;
        }
        // The tone before, if still sounding, gives way to this one.
        stop();
        pcm_ = encode(tone, *format);
        sent_ = 0;
        sink_ = std::make_unique<QAudioSink>(device, *format);
        // A short buffer: playback starts once it is full, and the rest follows as it drains.
        sink_->setBufferSize(std::min<qint64>(pcm_.size(), format->bytesForDuration(kBufferUs)));
        out_ = sink_->start();
        if (out_ == nullptr || sink_->error() != QAudio::NoError) {
            stop();
            return false;
        }
        feed();
        // Not one byte was taken, so no sound can come: false lets the caller fall back.
        if (sent_ == 0) {
            stop();
            return false;
        }
        return true;
    }

    void feed() override {
        // The output takes what its buffer has room for; the rest follows at the next feed.
        while (out_ != nullptr && sent_ < pcm_.size()) {
            const qint64 room = sink_->bytesFree();
            if (room <= 0) {
                return;
            }
            const qint64 n =
                out_->write(pcm_.constData() + sent_, std::min(room, pcm_.size() - sent_));
            // sent_ stays as it was, so the next feed() offers the same bytes again.
            if (n <= 0) {
                return;
            }
            sent_ += n;
        }
    }

    ~AudioTonePlayer() override { stop(); }

  private:
    static std::optional<QAudioFormat> pickFormat(const QAudioDevice& device) {
        for (const int rate : kRates) {
            QAudioFormat format;
            format.setSampleRate(rate);
            format.setChannelCount(1);
            format.setSampleFormat(QAudioFormat::Int16);
            if (device.isFormatSupported(format)) {
                return format;
            }
        }
        // The device's own format may have several channels, which encode() fills alike; sample
        // types encode() cannot write are turned down.
        QAudioFormat preferred = device.preferredFormat();
        if (preferred.isValid() && preferred.sampleRate() > 0 &&
            (preferred.sampleFormat() == QAudioFormat::Int16 ||
             preferred.sampleFormat() == QAudioFormat::Float)) {
            return preferred;
        }
        return std::nullopt;
    }

    void stop() {
        // The device belongs to the sink and dies with it; a null out_ also turns later feed()
        // calls into no-ops.
        out_ = nullptr;
        if (sink_) {
            sink_->stop();
            sink_.reset();
        }
    }

    std::unique_ptr<QAudioSink> sink_;
    QIODevice* out_ = nullptr;
    QByteArray pcm_;
    qint64 sent_ = 0;
};

}  // namespace

std::vector<std::int16_t> sineTone(unsigned hz, unsigned ms, unsigned sampleRate) {
    if (hz == 0 || ms == 0 || sampleRate == 0) {
        return {};
    }
    const std::size_t count = static_cast<std::size_t>(sampleRate) * ms / 1000;
    // 240 samples at 48000 Hz; a tone under 10 ms fades over half its length instead, so the two
    // ramps never overlap.
    const std::size_t fade =
        std::min<std::size_t>(static_cast<std::size_t>(sampleRate) * kFadeMs / 1000, count / 2);
    std::vector<std::int16_t> samples(count);
    // The phase advance per sample: 1000 Hz at 48000 samples a second repeats every 48 samples.
    const double step = 2.0 * std::numbers::pi * hz / sampleRate;
    for (std::size_t i = 0; i < count; ++i) {
        double gain = 1.0;
        if (fade > 0 && i < fade) {
            gain = static_cast<double>(i) / static_cast<double>(fade);
        } else if (fade > 0 && count - 1 - i < fade) {
            // Mirrors the fade-in, reaching exactly 0 on the last sample.
            gain = static_cast<double>(count - 1 - i) / static_cast<double>(fade);
        }
        // The peak of 16383.5 rounds to 16384 at most, well within 16 bits.
        samples[i] = static_cast<std::int16_t>(
            std::lround(kAmplitude * gain * std::sin(step * static_cast<double>(i))));
    }
    return samples;
}

std::unique_ptr<TonePlayer> makeAudioTonePlayer() {
    return std::make_unique<AudioTonePlayer>();
}

}  // namespace korvane::platform
