// Tones of a given pitch and length: the PCM samples, and the player that sends them to the
// desktop's audio output.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace korvane::platform {

// A sine of `hz` lasting `ms` milliseconds at `sampleRate` samples a second, 16-bit mono, at half
// of full scale. The first and last few milliseconds fade in and out so that the tone starts and
// ends without a click. Empty for a zero pitch, length or rate.
std::vector<std::int16_t> sineTone(unsigned hz, unsigned ms, unsigned sampleRate);

// Plays tones without waiting for them to end.
class TonePlayer {
  public:
    virtual ~TonePlayer() = default;
    // Starts a tone of `hz` for `ms` milliseconds and returns at once; false when there is no
    // audio output to play it on (the caller then falls back to the bell).
    virtual bool play(unsigned hz, unsigned ms) = 0;
    // Hands the output as much of the tone still to play as it takes now, and returns at once.
    // The caller calls it every few milliseconds while it waits out the tone's length.
    virtual void feed() {}
};

// The desktop's default audio output through Qt Multimedia.
std::unique_ptr<TonePlayer> makeAudioTonePlayer();

}  // namespace korvane::platform
