#pragma once
// The ring of float PCM blocks between the audio decoders (producer, the
// decoder thread) and the audio output thread (consumer).
//
// The producer fills the write slot, publishes it and takes a free slot; the
// consumer takes a filled slot, plays it and gives it back. The two meet
// through the filled and free semaphores. A change of the block format
// re-sizes the ring only while the consumer is parked at the top of its loop,
// and the new semaphores are made for the new slot count; the semaphores are
// shared pointers so that a consumer never waits on a deleted one. Every wait
// is bounded so that both sides can look at their stop conditions.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "common/Semaphore.h"

inline constexpr int PCM_RING_FLOATS = 13824;
inline constexpr int PCM_CHANNELS_AC3 = 0;  // 256 samples left, then 256 right, biased floats
inline constexpr int PCM_CHANNELS_MONO = 1;
inline constexpr int PCM_CHANNELS_STEREO = 2;  // interleaved

class AoInstance;

class CPcmRing {
public:
    CPcmRing();

    // --- producer (decoder thread) ---
    bool IsSetUp() const { return m_nPcmBlock != 0; }
    int ChannelsCode() const { return m_nChannelsCode; }
    int Samples() const { return m_nSamples; }
    int Slots() const { return m_nPcmSlots; }
    int Block() const { return m_nPcmBlock; }
    // setupPcmRing: sizes the ring for blocks of channelsCode / samples and
    // tells the audio driver the block format. Once the ring is in use the
    // consumer is parked first (bounded wait); returns false when it would
    // not park (the format change is then not made).
    bool Setup(int channelsCode, int samples, AoInstance* driver, const std::function<bool()>& stop);
    float* WriteSlot() { return m_pPcmBuffer.get() + static_cast<std::size_t>(m_nPcmWriteSlot) * m_nPcmBlock; }
    // Hands the write slot to the consumer and moves to the next slot.
    void Publish();
    // Takes the next free slot, waiting in bounded steps. False when stop
    // was set or the consumer has ended.
    bool TakeFree(const std::function<bool()>& stop);
    bool TryTakeFree();
    // Published slots that the consumer has not given back yet.
    int Pending() const { return std::max(0, m_nPending.load()); }

    // --- consumer (audio output thread) ---
    void ConsumerStarted();
    void ConsumerEnded();
    bool ConsumerAlive() const { return m_bConsumerAlive.load(); }
    // The next filled slot, or null after at most about timeoutMs.
    const float* ConsumerNext(long timeoutMs);
    // Gives the slot returned by ConsumerNext back.
    void ConsumerDone();
    // Wakes a consumer blocked in ConsumerNext (teardown).
    void WakeConsumer();

private:
    struct AlignedDelete {
        void operator()(float* p) const;
    };
    std::unique_ptr<float[], AlignedDelete> m_pPcmBuffer;

    // Written by the producer while the consumer is parked or before it has
    // seen the ring; read by the consumer under m_mutex.
    int m_nChannelsCode = 0;
    int m_nSamples = 0;
    int m_nPcmBlock = 0;
    int m_nPcmSlots = 0;
    int m_nPcmWriteSlot = 0;  // producer only
    int m_nPcmReadSlot = 0;   // consumer only (reset while parked)
    std::shared_ptr<CSemaphore> m_pPcmSemFilled;
    std::shared_ptr<CSemaphore> m_pPcmSemFree;

    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_bReconfigure = false;
    bool m_bConsumerParked = false;
    std::shared_ptr<CSemaphore> m_consumerFree;  // the free semaphore of the slot being played
    std::atomic<bool> m_bConsumerAlive{false};
    // Producer adds, consumer subtracts; cleared with a re-size, whose
    // filled slots are never played.
    std::atomic<int> m_nPending{0};
};
