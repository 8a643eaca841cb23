/*
 * Collects AC-3 or MPEG audio frames from stream pieces of any size, decodes them into a ring of
 * PCM blocks and plays the ring from a second thread. The decoding side goes from decodeAc3 or
 * decodeMpegAudio through EnsureRing to Publish, which also adjusts g_nFramePeriod by how much
 * sound is queued. audioOutThread takes the blocks and hands them to the driver. The two sides
 * meet in m_ring and in the flags of m_state: clearing g_bAudioEnabled stops both. The driver is
 * started only when enough sound is queued, or by PlayOut at the end of a short stream.
 */
#include "player/AudioDecode.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "player/AudioOut.h"

namespace {
constexpr int kAc3HeaderBytes = 7;
constexpr int kAc3Blocks = 6;
}  // namespace

// In a mode other than AC-3 and MPEG neither decoder is made and m_bOk is still true; both decode
// methods then return at once.
CAudioDecoder::CAudioDecoder(PlayerState& state, AoInstance* driver)
    : m_state(state), m_pAudioOut(driver), m_stop([this] { return m_state.StopRequested(); }) {
    if (m_state.g_nAudioMode == AUDIO_MODE_AC3) {
        m_pA52State.reset(a52_init(0));
        m_bOk = m_pA52State != nullptr;
    } else if (m_state.g_nAudioMode == AUDIO_MODE_MPEG) {
        m_pMpaDecoder = std::make_unique<MpaDecoder>();
        m_bOk = m_ring.WriteSlot() != nullptr;
    } else {
        m_bOk = true;
    }
}

CAudioDecoder::~CAudioDecoder() = default;

// Keeps the ring while its shape fits and no setup is pending. The pending flag is cleared only
// after a successful Setup, so after a failure the next call tries again.
bool CAudioDecoder::EnsureRing(int channelsCode, int samples) {
    if (m_ring.IsSetUp() && !m_state.g_bAudioSetupPending && m_ring.ChannelsCode() == channelsCode &&
        m_ring.Samples() == samples)
        return true;
    if (!m_ring.Setup(channelsCode, samples, m_pAudioOut, m_stop))
        return false;
    m_state.g_bAudioSetupPending = false;
    // The count belongs to the blocks of the old ring; Publish counts up again from zero.
    m_state.g_nPcmInFlight = 0;
    ++m_state.stats.nPcmRingSetups;
    return true;
}

// A null block means that the samples are already in the ring's write slot. A dropped block
// returns before m_ring.Publish, so the next one overwrites the same slot.
void CAudioDecoder::Publish(const float* block, PacingBounds bounds) {
    PlayerState& s = m_state;
    const float fill = s.g_fInputFill;
    if (fill < s.g_fFillLow) {
        if (s.g_nFramePeriod < s.g_nNominalPeriod + bounds.low)
            s.g_nFramePeriod += 2;
        // Raising the threshold keeps the dropping going until the input has recovered: a fill of
        // 0.20 is below 0.24 and sets 0.54, a following 0.40 is dropped too, and 0.60 passes and
        // puts both thresholds back.
        s.g_fFillLow = 0.54f;
        ++s.stats.nBlocksDropped;
        return;
    }
    if (fill > s.g_fFillHigh) {
        // Unsigned on purpose: with a small nominal period the rule does not lower it.
        if (s.g_nFramePeriod > s.g_nNominalPeriod - bounds.high && s.g_nFramePeriod > bounds.floor)
            s.g_nFramePeriod -= 2;
        // The mirror case: 0.80 is above 0.76 and sets 0.46, so a following 0.60 is dropped and
        // 0.40 passes.
        s.g_fFillHigh = 0.46f;
        ++s.stats.nBlocksDropped;
        return;
    }
    s.g_fFillHigh = 0.76f;
    s.g_fFillLow = 0.24f;
    if (block)
        std::memcpy(m_ring.WriteSlot(), block, static_cast<std::size_t>(m_ring.Block()) * sizeof(float));
    m_ring.Publish();
    ++s.stats.nBlocksPublished;

    bool got;
    // Without video there is no picture period to steer, and waiting for a free slot is all that
    // holds the decoder back.
    if (!s.bHasVideo) {
        got = m_ring.TakeFree(m_stop);
    } else if (s.g_nPcmInFlight + 1 <= m_ring.Slots() - 2) {
        // Start-up after a ring setup: with 8 slots, say, the first 6 blocks are counted here and
        // leave the period alone.
        ++s.g_nPcmInFlight;
        got = m_ring.TakeFree(m_stop);
    } else {
        // One pacing step per picture: the low point of the queue since the
        // last step tells whether the decoder runs ahead of the sound. The
        // blocks of one PES arrive together, so a look at every block would
        // see the queue at its highest and hold its low point near empty.
        const bool step = m_bLowPointFresh;
        m_bLowPointFresh = false;
        if (!step) {
            got = m_ring.TryTakeFree() || m_ring.TakeFree(m_stop);
        } else if (m_nLowPointMs <= TargetMs() && m_ring.TryTakeFree()) {
            if (s.g_nFramePeriod > s.g_nNominalPeriod - 12)
                s.g_nFramePeriod -= 1;
            got = true;
        } else {
            if (s.g_nFramePeriod != 0 && s.g_nFramePeriod < s.g_nNominalPeriod + 12)
                s.g_nFramePeriod += 1;
            got = m_ring.TakeFree(m_stop);
        }
    }
    // Comes after the block is published, so that the block counts towards the start level.
    StartOutputWhenQueued();
    // A failed take alone is not enough: it also happens on a stop request, which must not be
    // recorded as an audio failure.
    if (!got && !m_ring.ConsumerAlive() && !s.StopRequested()) {
        // The output thread has ended: audio goes off, video goes on.
        s.g_bAudioEnabled = false;
        s.stats.bAudioSwitchedOff = true;
    }
}

// Sound in the ring plus sound in the driver's queue, or -1 while it can't be measured. Six
// pending AC-3 blocks and 1024 queued frames at 48000 Hz are 6 * 256 + 1024 = 2560 frames, or 53
// ms.
long CAudioDecoder::QueuedSoundMs() {
    if (!m_pAudioOut || !m_ring.IsSetUp() || m_nSampleRate <= 0 || !m_pAudioOut->Started())
        return -1;
    const long samples = m_ring.ChannelsCode() == PCM_CHANNELS_AC3 ? 256 : m_ring.Samples();
    const long frames = m_ring.Pending() * samples + m_pAudioOut->QueuedFrames();
    return frames * 1000 / m_nSampleRate;
}

// The least sound that should stay queued: one device latency and a margin. If the driver reports
// no latency, 1024 frames are assumed, which at 48000 Hz gives 21 + 1 = 22 ms before the margin.
long CAudioDecoder::FloorMs() {
    long period = m_pAudioOut ? m_pAudioOut->DeviceLatencyMs() : 0;
    if (period <= 0 && m_nSampleRate > 0)
        period = 1024L * 1000 / m_nSampleRate + 1;  // what the device is asked for
    return period + SOUND_STEP_MARGIN_MS;
}

// The floor plus one picture, because Publish corrects the period once per picture and the queue
// drains in between. A nominal period of 0 counts as 40 ms.
long CAudioDecoder::TargetMs() {
    const long picture = m_state.g_nNominalPeriod != 0 ? static_cast<long>(m_state.g_nNominalPeriod) : 40;
    return FloorMs() + picture;
}

// Negative when less than the floor is queued. LONG_MAX means that nothing could be measured, so a
// caller looking for a shortage finds none.
long CAudioDecoder::SpareSoundMs() {
    const long queued = QueuedSoundMs();
    return queued < 0 ? LONG_MAX : queued - FloorMs();
}

// Keeps the smallest reading since Publish last used one: 90, 70 and 85 ms give 70. The first
// reading after that replaces the old value, and an unmeasurable one is skipped so that -1 can't
// become the minimum.
void CAudioDecoder::NoteLowPoint() {
    const long queued = QueuedSoundMs();
    if (queued < 0)
        return;
    m_nLowPointMs = m_bLowPointFresh ? std::min(m_nLowPointMs, queued) : queued;
    m_bLowPointFresh = true;
}

void CAudioDecoder::StartOutputWhenQueued() {
    if (!m_pAudioOut || m_pAudioOut->Started() || m_nSampleRate <= 0)
        return;
    // Worked out here again because QueuedSoundMs returns -1 until the output has started.
    const long samples = m_ring.ChannelsCode() == PCM_CHANNELS_AC3 ? 256 : m_ring.Samples();
    const long queuedMs = (m_ring.Pending() * samples + m_pAudioOut->QueuedFrames()) * 1000 / m_nSampleRate;
    // A picture more than the target, so that the first low point is there.
    const long picture = m_state.g_nNominalPeriod != 0 ? static_cast<long>(m_state.g_nNominalPeriod) : 40;
    // With a floor of 30 ms and a picture of 40 ms the target is 70 ms and the output starts at
    // 110 ms.
    if (queuedMs >= TargetMs() + picture)
        m_pAudioOut->Start();
}

// Counted in blocks, not in time; PlayOut waits for it to reach zero.
int CAudioDecoder::AudioBacklog() {
    return m_ring.Pending() + (m_pAudioOut ? m_pAudioOut->QueuedBlocks() : 0);
}

// Waits at the end of the stream until the queued sound has been played. Leaving early, on a stop,
// audio switched off, an ended output thread or the deadline, leaves bAudioPlayedOut unset.
void CAudioDecoder::PlayOut(const std::function<bool()>& stop) {
    if (!m_pAudioOut || !m_ring.IsSetUp() || !m_state.g_bAudioEnabled || !m_ring.ConsumerAlive())
        return;
    // A stream too short to fill the start queue still plays.
    m_pAudioOut->Start();
    const int rate = m_pAudioOut->PlayingRate();
    const int samples = m_ring.ChannelsCode() == PCM_CHANNELS_AC3 ? 256 : m_ring.Samples();
    if (rate <= 0 || samples <= 0)
        return;
    // Bounded by what the ring and the output queue can hold, and a margin.
    const long blockMs = static_cast<long>(samples) * 1000 / rate + 1;
    const long limitMs = (m_ring.Slots() + AO_QUEUE_BUFFERS) * blockMs + PLAY_OUT_MARGIN_MS;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    auto waitUntilGone = [&] {
        while (AudioBacklog() > 0) {
            if (stop() || !m_state.g_bAudioEnabled || !m_ring.ConsumerAlive() ||
                std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };
    if (!waitUntilGone())
        return;
    // The device still sounds its own buffer after taking the last block.
    const auto heard = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_pAudioOut->DeviceLatencyMs());
    while (std::chrono::steady_clock::now() < heard && !stop())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m_state.stats.bAudioPlayedOut = true;
}

// m_nAc3End is the number of bytes wanted: 7 while a header is collected, then the whole frame
// length. It and the fill count outlive the call, so a frame may be spread over several calls.
void CAudioDecoder::decodeAc3(const std::uint8_t* from, const std::uint8_t* to) {
    if (!m_pA52State)
        return;
    while (from < to) {
        if (!m_state.g_bAudioEnabled || m_state.StopRequested())
            return;
        int take = std::min<int>(static_cast<int>(to - from), m_nAc3End - m_nAc3Fill);
        std::memcpy(m_ac3Frame + m_nAc3Fill, from, static_cast<std::size_t>(take));
        m_nAc3Fill += take;
        from += take;
        if (m_nAc3Fill < m_nAc3End)
            return;
        if (m_nAc3End == kAc3HeaderBytes) {
            int flags = 0, rate = 0, bitrate = 0;
            int length = a52_syncinfo(m_ac3Frame, &flags, &rate, &bitrate);
            // A length of 0 means no sync word. The upper bound keeps the copies above inside
            // m_ac3Frame.
            if (length < kAc3HeaderBytes || length > static_cast<int>(sizeof m_ac3Frame)) {
                // Moves on by one byte and keeps the other six, since a header may begin at any of
                // them.
                std::memmove(m_ac3Frame, m_ac3Frame + 1, kAc3HeaderBytes - 1);
                m_nAc3Fill = kAc3HeaderBytes - 1;
                continue;
            }
            // The header stays in the buffer and the rest is appended: a 1536-byte frame needs
            // 1529 more bytes.
            m_nAc3End = length;
            continue;
        }
        DecodeAc3Frame();
        m_nAc3Fill = 0;
        m_nAc3End = kAc3HeaderBytes;
    }
}

void CAudioDecoder::DecodeAc3Frame() {
    int flags = 0, rate = 0, bitrate = 0;
    if (a52_syncinfo(m_ac3Frame, &flags, &rate, &bitrate) == 0) {
        ++m_state.stats.nAc3FramesRefused;
        return;
    }
    if (!m_bAc3OutputTried) {
        // The first frame sizes the ring and sets the driver up, once.
        m_bAc3OutputTried = true;
        if (!EnsureRing(PCM_CHANNELS_AC3, 256))
            return;
        int aoFlags = 0;
        float level = 1.0f, bias = AO_BIAS;
        if (m_pAudioOut && m_pAudioOut->Setup(rate, aoFlags, level, bias) == 0) {
            m_nAc3RequestFlags = aoFlags | AO_FLAGS_ADJUST_LEVEL;
            m_fAc3Level = level * m_state.g_fAc3Gain;
            m_fAc3Bias = bias;
            m_state.g_nAoFlags = m_nAc3RequestFlags;
            m_nSampleRate = rate;
            m_bAc3OutputReady = true;
        }
    }
    if (!m_bAc3OutputReady) {
        ++m_state.stats.nAc3FramesRefused;
        return;
    }
    // Copies, because a52_frame writes the flags and level it really used into them; the stored
    // request must stay unchanged for the next frame.
    int outFlags = m_nAc3RequestFlags;
    sample_t level = m_fAc3Level;
    if (a52_frame(m_pA52State.get(), m_ac3Frame, &outFlags, &level, m_fAc3Bias) != 0) {
        ++m_state.stats.nAc3FramesRefused;
        return;
    }
    // The flags liba52 really produced (stereo or Dolby surround) go to the player.
    m_state.g_nAoFlags = outFlags | AO_FLAGS_ADJUST_LEVEL;
    ++m_state.stats.nAc3Frames;
    // A frame holds six blocks of 256 samples. a52_block decodes each into the same liba52 buffer,
    // so Publish has to copy a block before the next is decoded. An error drops the rest of the
    // frame, while the blocks already published stay.
    for (int block = 0; block < kAc3Blocks; ++block) {
        if (a52_block(m_pA52State.get()) != 0)
            break;
        Publish(a52_samples(m_pA52State.get()), {20, 20, 6});
        // Publish may itself have switched the audio off.
        if (!m_state.g_bAudioEnabled || m_state.StopRequested())
            break;
    }
}

// m_nMpaEnd is 0 while a header is sought and the frame length, header included, while the body is
// collected. As in decodeAc3, the state outlives the call.
void CAudioDecoder::decodeMpegAudio(const std::uint8_t* from, const std::uint8_t* to) {
    if (!m_pMpaDecoder)
        return;
    while (from < to) {
        if (!m_state.g_bAudioEnabled || m_state.StopRequested())
            return;
        if (m_nMpaEnd == 0) {
            // Looking for a header: four bytes (five with the look-back byte).
            const int want = m_bMpaLookBack ? 5 : MPA_HEADER_BYTES;
            int take = std::min<int>(static_cast<int>(to - from), want - m_nMpaFill);
            std::memcpy(m_mpaFrame + m_nMpaFill, from, static_cast<std::size_t>(take));
            m_nMpaFill += take;
            from += take;
            if (m_nMpaFill < want)
                return;
            auto word = [this](int at) {
                return static_cast<std::uint32_t>(m_mpaFrame[at]) << 24 |
                       static_cast<std::uint32_t>(m_mpaFrame[at + 1]) << 16 |
                       static_cast<std::uint32_t>(m_mpaFrame[at + 2]) << 8 | m_mpaFrame[at + 3];
            };
            MpaFrameInfo info;
            int start = -1;
            if (m_bMpaLookBack) {
                // Where the previous frame was expected to end first, then one
                // byte before it: a frame whose header began in the last byte
                // of the previous one.
                if (mpaSyncFrame(word(1), info) == 0)
                    start = 1;
                else if (mpaSyncFrame(word(0), info) == 0)
                    start = 0;
                m_bMpaLookBack = false;
                if (start < 0) {
                    std::memmove(m_mpaFrame, m_mpaFrame + 1, 4);
                    m_nMpaFill = 4;
                    if (mpaSyncFrame(word(0), info) == 0)
                        start = 0;
                }
            } else if (mpaSyncFrame(word(0), info) == 0) {
                start = 0;
            }
            if (start < 0) {
                std::memmove(m_mpaFrame, m_mpaFrame + 1, MPA_HEADER_BYTES - 1);
                m_nMpaFill = MPA_HEADER_BYTES - 1;
                continue;
            }
            // Brings the header to the front of the buffer. With start 1 the four header bytes
            // remain; with start 0 after a look-back all five stay, the fifth being the first byte
            // after the header.
            if (start > 0) {
                std::memmove(m_mpaFrame, m_mpaFrame + start, static_cast<std::size_t>(m_nMpaFill - start));
                m_nMpaFill -= start;
            }
            m_mpaInfo = info;
            m_nMpaEnd = info.nFrameLength;
            continue;
        }
        int take = std::min<int>(static_cast<int>(to - from), m_nMpaEnd - m_nMpaFill);
        std::memcpy(m_mpaFrame + m_nMpaFill, from, static_cast<std::size_t>(take));
        m_nMpaFill += take;
        from += take;
        if (m_nMpaFill < m_nMpaEnd)
            return;
        DecodeMpaFrame(m_mpaInfo);
        // Keep the frame's last byte: the next header may begin there.
        const std::uint8_t last = m_mpaFrame[m_nMpaEnd - 1];
        m_nMpaEnd = 0;
        // Only 0xFF can be the first byte of an MPEG audio header, so another value needs no
        // look-back.
        if (last == 0xFF) {
            m_mpaFrame[0] = last;
            m_nMpaFill = 1;
            m_bMpaLookBack = true;
        } else {
            m_nMpaFill = 0;
        }
    }
}

// The ring must have the frame's shape before decoding, since the decoder writes straight into its
// write slot. Unlike AC-3, the driver is set up for each frame, so a new sample rate reaches it. A
// refused frame is not published and its slot is used again.
void CAudioDecoder::DecodeMpaFrame(const MpaFrameInfo& info) {
    const int channelsCode = info.bTwoChannels ? PCM_CHANNELS_STEREO : PCM_CHANNELS_MONO;
    if (!EnsureRing(channelsCode, info.SamplesPerChannel())) {
        ++m_state.stats.nMpaFramesRefused;
        return;
    }
    int flags = 0;
    float level = 1.0f, bias = AO_BIAS;
    if (!m_pAudioOut || m_pAudioOut->Setup(info.nSampleRate, flags, level, bias) != 0) {
        ++m_state.stats.nMpaFramesRefused;
        return;
    }
    m_state.g_nAoFlags = flags | AO_FLAGS_ADJUST_LEVEL;
    m_nSampleRate = info.nSampleRate;
    if (m_pMpaDecoder->mpaDecodeFrame({m_mpaFrame, static_cast<std::size_t>(info.nFrameLength)}, info,
                                      m_ring.WriteSlot()) != 0) {
        ++m_state.stats.nMpaFramesRefused;
        return;
    }
    ++m_state.stats.nMpaFrames;
    // Null because the samples are already in the slot. The whole frame is one ring block, where
    // AC-3 makes six.
    Publish(nullptr, {12, 18, 5});
}

// Body of the output thread. ConsumerEnded runs on each way out of the loop; it is how Publish and
// PlayOut learn that nobody empties the ring.
void CAudioDecoder::audioOutThread() {
    m_ring.ConsumerStarted();
    while (m_state.g_bAudioEnabled && !m_state.bAbort) {
        const float* slot = m_ring.ConsumerNext(50);
        if (!slot)
            continue;
        // The flag may have been cleared during the wait; the slot is given back unplayed.
        if (!m_state.g_bAudioEnabled) {
            m_ring.ConsumerDone();
            break;
        }
        // A missing driver counts as a failed Play and ends the thread. The slot is given back
        // before the result is tested, so a failure does not keep it.
        int result = m_pAudioOut ? m_pAudioOut->Play(m_state.g_nAoFlags, slot) : 1;
        m_ring.ConsumerDone();
        if (result != 0)
            break;
        ++m_state.stats.nBlocksPlayed;
    }
    m_ring.ConsumerEnded();
}

// The output thread may be waiting in the driver or in the ring, so both are woken. No flag is
// changed here: clear g_bAudioEnabled or set bAbort first, or the thread may go back to waiting.
void CAudioDecoder::WakeOutput() {
    if (m_pAudioOut)
        m_pAudioOut->Abort();
    m_ring.WakeConsumer();
}
