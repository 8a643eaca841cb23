#include "player/AudioOut.h"

#include <SDL.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <vector>

#include "player/SdlSupport.h"

void ConvertBlockToS16(int channelsCode, int samples, const float* block, std::int16_t* out) {
    auto plain = [](float f) {
        float scaled = f * 32767.0f;
        scaled = std::clamp(scaled, -32768.0f, 32767.0f);
        return static_cast<std::int16_t>(scaled);  // truncated toward zero
    };
    auto biased = [](float f) -> std::int16_t {
        if (f >= 385.0f)
            return 32767;
        if (f < 383.0f)
            return -32768;
        // Between 256 and 512 a float steps by 2^-15, so the low 16 bits of
        // its pattern are (f - 384) * 32768 exactly.
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(std::bit_cast<std::uint32_t>(f) & 0xFFFF));
    };
    switch (channelsCode) {
    case 0:
        for (int i = 0; i < 256; ++i) {
            out[2 * i] = biased(block[i]);
            out[2 * i + 1] = biased(block[256 + i]);
        }
        break;
    case 1:
        for (int i = 0; i < samples; ++i)
            out[2 * i] = out[2 * i + 1] = plain(block[i]);
        break;
    default:
        for (int j = 0; j < 2 * samples; ++j)
            out[j] = plain(block[j]);
        break;
    }
}

namespace {

class CAoSdl final : public AoInstance {
public:
    // SDL's audio subsystem starts on the opening (decoder) thread; when it
    // cannot, every Play fails and the player goes on without audio.
    CAoSdl() : m_bSubsystem(SdlInitSubSystem(SDL_INIT_AUDIO) == 0) {}
    ~CAoSdl() override { Close(); }

    int Setup(int sampleRate, int& flags, float& level, float& bias) override {
        if (m_bOpened && sampleRate != m_nSampleRate)
            return 1;
        m_nSampleRate = sampleRate;
        flags = m_nOutputFlags;
        level = 1.0f;
        bias = AO_BIAS;
        return 0;
    }

    int Play(int flags, const float* block) override {
        flags &= 0x1F;
        const int channelsCode = m_nChannelsCode;
        const int samples = channelsCode == 0 ? 256 : m_nSamples.load();
        if (samples <= 0 || samples * 4 > AO_BUFFER_BYTES)
            return 1;
        if (!m_bOpened) {
            if (OpenDevice() != 0)
                return 1;
            m_nOutputFlags = flags;
        } else if (flags != m_nOutputFlags) {
            bool surroundSwap = (flags == AO_FLAGS_STEREO && m_nOutputFlags == AO_FLAGS_DOLBY) ||
                                (flags == AO_FLAGS_DOLBY && m_nOutputFlags == AO_FLAGS_STEREO);
            if (!surroundSwap)
                return 1;
            m_nOutputFlags = flags;
        }

        const int h = m_nNextHeader;
        m_nNextHeader = (h + 1) % AO_QUEUE_BUFFERS;
        Buffer& buffer = m_buffers[h];
        {
            // Wait for the device to finish the buffer; a notification
            // replaces polling at half a block's playing time.
            std::unique_lock lock(m_mutex);
            while (!buffer.done) {
                if (m_bAbort)
                    return 1;
                if (!m_bStarted) {
                    // The whole queue waits for a device that was never
                    // started: start it rather than stall the decoder.
                    lock.unlock();
                    Start();
                    lock.lock();
                    continue;
                }
                m_cond.wait_for(lock, std::chrono::milliseconds(50));
            }
        }
        ConvertBlockToS16(channelsCode, samples, block, buffer.samples);
        {
            std::lock_guard lock(m_mutex);
            buffer.length = samples * 4;
            buffer.offset = 0;
            buffer.done = false;
        }
        ++m_nPlayed;
        return 0;
    }

    int Close() override {
        if (const SDL_AudioDeviceID device = m_device.exchange(0)) {
            // Queued buffers are discarded, not drained.
            SDL_CloseAudioDevice(device);
        }
        if (m_bSubsystem) {
            SdlQuitSubSystem(SDL_INIT_AUDIO);
            m_bSubsystem = false;
        }
        return 0;
    }

    void Abort() override {
        std::lock_guard lock(m_mutex);
        m_bAbort = true;
        m_cond.notify_all();
    }

    int QueuedBlocks() override {
        std::lock_guard lock(m_mutex);
        int queued = 0;
        for (const Buffer& buffer : m_buffers)
            queued += buffer.done ? 0 : 1;
        return queued;
    }

    long QueuedFrames() override {
        std::lock_guard lock(m_mutex);
        long bytes = 0;
        for (const Buffer& buffer : m_buffers)
            bytes += buffer.done ? 0 : buffer.length - buffer.offset;
        return bytes / 4;
    }

    // Any thread. SDL's device lock is taken outside m_mutex: the callback
    // holds it while it takes m_mutex.
    void Start() override {
        m_bStartWanted = true;
        const SDL_AudioDeviceID device = m_device;
        if (device != 0 && !m_bStarted.exchange(true))
            SDL_PauseAudioDevice(device, 0);
    }

    bool Started() const override { return m_bStarted; }

    int PlayingRate() const override { return m_bOpened ? m_nSampleRate.load() : 0; }

    long DeviceLatencyMs() const override {
        const int rate = m_nDeviceRate;
        return rate > 0 ? static_cast<long>(m_nDeviceSamples) * 1000 / rate + 1 : 0;
    }

private:
    struct Buffer {
        std::int16_t samples[AO_BUFFER_BYTES / 2] = {};
        int length = 0;  // bytes
        int offset = 0;  // bytes already handed to the device
        bool done = true;
    };

    int OpenDevice() {
        if (!m_bSubsystem)
            return 1;
        SDL_AudioSpec want{};
        want.freq = m_nSampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &CAoSdl::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // Opened paused: see Start.
        const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device == 0)
            return 1;
        m_nDeviceRate = have.freq;
        m_nDeviceSamples = have.samples;
        m_bOpened = true;
        m_device = device;
        if (m_bStartWanted)
            Start();
        return 0;
    }

    static void SDLCALL Callback(void* userdata, Uint8* stream, int length) {
        static_cast<CAoSdl*>(userdata)->Fill(stream, length);
    }

    // SDL's audio thread: hands the queued buffers over in order, silence
    // when the queue has run dry.
    void Fill(Uint8* stream, int length) {
        std::lock_guard lock(m_mutex);
        int written = 0;
        while (written < length) {
            Buffer& buffer = m_buffers[m_nPlayHeader];
            if (buffer.done)
                break;
            int take = std::min(length - written, buffer.length - buffer.offset);
            std::memcpy(stream + written, reinterpret_cast<const Uint8*>(buffer.samples) + buffer.offset,
                        static_cast<std::size_t>(take));
            written += take;
            buffer.offset += take;
            if (buffer.offset >= buffer.length) {
                buffer.done = true;
                m_nPlayHeader = (m_nPlayHeader + 1) % AO_QUEUE_BUFFERS;
                m_cond.notify_all();
            }
        }
        if (written < length)
            std::memset(stream + written, 0, static_cast<std::size_t>(length - written));
    }

    std::atomic<SDL_AudioDeviceID> m_device{0};  // set by the output thread, cleared by Close
    std::atomic<bool> m_bStartWanted{false};
    std::atomic<bool> m_bStarted{false};
    bool m_bSubsystem = false;
    Buffer m_buffers[AO_QUEUE_BUFFERS];
    int m_nNextHeader = 0;  // audio output thread
    int m_nPlayHeader = 0;  // SDL's callback, under m_mutex
    std::atomic<int> m_nSampleRate{0};
    std::atomic<bool> m_bOpened{false};
    std::atomic<int> m_nDeviceRate{0};     // as the device was opened
    std::atomic<int> m_nDeviceSamples{0};  // per channel in the device's own buffer
    std::atomic<int> m_nOutputFlags{AO_FLAGS_STEREO};
    std::uint64_t m_nPlayed = 0;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_bAbort = false;
};

const AoDriver kAoDrivers[] = {
    {"sdl", &aoSdlOpen},
    {nullptr, nullptr},
};

}  // namespace

const AoDriver* aoDrivers() { return kAoDrivers; }

std::unique_ptr<AoInstance> aoSdlOpen() { return std::make_unique<CAoSdl>(); }
