#pragma once
// The audio output: a driver behind a small table of operations. The one
// driver, "sdl", plays 16-bit stereo through SDL2 from a queue of 40 block
// buffers that the device's callback drains in order.
//
// Threading: Setup and Close run on the decoder thread, Play on the audio
// output thread; SetBlockFormat runs on the decoder thread while the audio
// output thread is parked (see CPcmRing). The buffer queue is shared with
// SDL's audio callback under m_mutex.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

inline constexpr int AO_QUEUE_BUFFERS = 40;
inline constexpr int AO_BUFFER_BYTES = 4608;  // 1152 stereo 16-bit pairs: one Layer II frame
inline constexpr int AO_FLAGS_STEREO = 2;
inline constexpr int AO_FLAGS_DOLBY = 10;
inline constexpr int AO_FLAGS_ADJUST_LEVEL = 0x20;
inline constexpr float AO_BIAS = 384.0f;

// Converts one PCM ring block to interleaved 16-bit stereo (samples pairs).
// channelsCode 0: AC-3 planar stereo of biased floats; 1: mono; 2: interleaved stereo.
void ConvertBlockToS16(int channelsCode, int samples, const float* block, std::int16_t* out);

class AoInstance {
public:
    virtual ~AoInstance() = default;
    // 0 when the rate is accepted, with the output flags, level and bias.
    virtual int Setup(int sampleRate, int& flags, float& level, float& bias) = 0;
    // Plays one block; 0 ok, 1 failure.
    virtual int Play(int flags, const float* block) = 0;
    virtual int Close() = 0;
    // Makes a Play that waits for a free buffer return (teardown).
    virtual void Abort() = 0;
    // Blocks handed to Play that the device has not finished taking; the
    // difference to the blocks published is how far audio is ahead of what
    // has been heard. A driver without a queue has none.
    virtual int QueuedBlocks() { return 0; }
    // Sample frames handed to Play that the device has not taken yet.
    virtual long QueuedFrames() { return 0; }
    // The device holds back its first block until Start, so that playing
    // begins with enough sound queued to ride out the decoder's slowest
    // step; it also starts by itself once its whole queue is full.
    virtual void Start() {}
    virtual bool Started() const { return true; }
    // The sample rate of the opened device (0 before the first block).
    virtual int PlayingRate() const { return 0; }
    // Milliseconds of sound the device itself holds after taking a block.
    virtual long DeviceLatencyMs() const { return 0; }

    void SetBlockFormat(int channelsCode, int samples) {
        m_nChannelsCode = channelsCode;
        m_nSamples = samples;
    }

protected:
    std::atomic<int> m_nChannelsCode{2};
    std::atomic<int> m_nSamples{0};
};

struct AoDriver {
    const char* name;
    std::unique_ptr<AoInstance> (*open)();
};
// The driver table, ending with an empty entry.
const AoDriver* aoDrivers();

std::unique_ptr<AoInstance> aoSdlOpen();
