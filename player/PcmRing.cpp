/*
 * Moves PCM blocks between two threads through one fixed buffer that is cut into slots anew for
 * each block format. Semaphores count the slots, while the mutex guards the switch to another
 * layout and the semaphore pointers. Both sides copy a pointer under the mutex and wait on the
 * copy after unlocking, so a waiting thread does not hold up Setup. Setup has to succeed before
 * the producer writes a slot.
 */
#include "player/PcmRing.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "player/AudioOut.h"

void CPcmRing::AlignedDelete::operator()(float* p) const { std::free(p); }

CPcmRing::CPcmRing() {
    // aligned_alloc memory has to go back through free, hence the custom deleter. If it fails, the
    // buffer stays null and Setup refuses.
    void* memory = std::aligned_alloc(16, PCM_RING_FLOATS * sizeof(float));
    if (memory)
        std::memset(memory, 0, PCM_RING_FLOATS * sizeof(float));
    m_pPcmBuffer.reset(static_cast<float*>(memory));
}

bool CPcmRing::Setup(int channelsCode, int samples, AoInstance* driver, const std::function<bool()>& stop) {
    if (!m_pPcmBuffer)
        return false;
    // Stereo with 1152 samples makes blocks of 2304 floats and 6 slots; the AC3 code makes 27
    // slots of 512, which fill the buffer exactly.
    int block = channelsCode == PCM_CHANNELS_AC3 ? 512 : channelsCode * samples;
    int slots = channelsCode == PCM_CHANNELS_AC3 ? 27 : PCM_RING_FLOATS / block;
    if (block <= 0 || slots < 3)
        return false;

    std::unique_lock lock(m_mutex);
    if (m_pPcmSemFilled && m_bConsumerAlive) {
        // The ring is in use: park the consumer before it changes.
        m_bReconfigure = true;
        m_cond.notify_all();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // The parked flag is read under the mutex, which the consumer needs to leave its wait, so
        // it cannot move on until Setup has finished the switch and unlocked.
        while (!m_bConsumerParked && m_bConsumerAlive && !stop()) {
            if (m_cond.wait_until(lock, deadline) == std::cv_status::timeout)
                break;
        }
        // Withdrawing the request lets the consumer go on with the old ring, which is still whole.
        if (!m_bConsumerParked && m_bConsumerAlive) {
            m_bReconfigure = false;
            m_cond.notify_all();
            return false;
        }
    }
    m_nChannelsCode = channelsCode;
    m_nSamples = samples;
    m_nPcmBlock = block;
    m_nPcmSlots = slots;
    m_nPcmWriteSlot = 0;
    m_nPcmReadSlot = 0;
    m_pPcmSemFilled = std::make_shared<CSemaphore>(0, slots);
    // The producer holds slot 0 without taking it, and one more slot is kept back. With 6 slots
    // the count starts at 4, so at most 5 blocks are published before TakeFree has to wait.
    m_pPcmSemFree = std::make_shared<CSemaphore>(slots - 2, slots);
    m_nPending = 0;
    if (driver)
        driver->SetBlockFormat(channelsCode, samples);
    m_bReconfigure = false;
    m_cond.notify_all();
    return true;
}

void CPcmRing::Publish() {
    std::shared_ptr<CSemaphore> filled;
    {
        std::lock_guard lock(m_mutex);
        filled = m_pPcmSemFilled;
    }
    // Counted before the release, so the consumer cannot subtract a block that has not been added
    // yet.
    ++m_nPending;
    if (filled)
        filled->Release();
    if (++m_nPcmWriteSlot >= m_nPcmSlots)
        m_nPcmWriteSlot = 0;
}

bool CPcmRing::TakeFree(const std::function<bool()>& stop) {
    std::shared_ptr<CSemaphore> free;
    {
        std::lock_guard lock(m_mutex);
        free = m_pPcmSemFree;
    }
    if (!free)
        return false;
    while (!stop()) {
        if (free->Wait(100))
            return true;
        if (!m_bConsumerAlive)
            return false;
    }
    return false;
}

bool CPcmRing::TryTakeFree() {
    std::shared_ptr<CSemaphore> free;
    {
        std::lock_guard lock(m_mutex);
        free = m_pPcmSemFree;
    }
    return free && free->Wait(0);
}

void CPcmRing::ConsumerStarted() {
    m_bConsumerAlive = true;
}

void CPcmRing::ConsumerEnded() {
    std::lock_guard lock(m_mutex);
    m_bConsumerAlive = false;
    m_bConsumerParked = false;
    m_cond.notify_all();
}

const float* CPcmRing::ConsumerNext(long timeoutMs) {
    std::shared_ptr<CSemaphore> filled;
    {
        std::unique_lock lock(m_mutex);
        if (m_bReconfigure) {
            m_bConsumerParked = true;
            m_cond.notify_all();
            m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_bReconfigure; });
            m_bConsumerParked = false;
            return nullptr;
        }
        filled = m_pPcmSemFilled;
        if (!filled) {
            // The first audio frame has not sized the ring yet.
            m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs));
            return nullptr;
        }
    }
    if (!filled->Wait(timeoutMs))
        return nullptr;
    std::lock_guard lock(m_mutex);
    if (filled != m_pPcmSemFilled)
        return nullptr;  // a slot of a ring that has been re-sized since
    // Remembered so that ConsumerDone credits the ring this slot came from.
    m_consumerFree = m_pPcmSemFree;
    return m_pPcmBuffer.get() + static_cast<std::size_t>(m_nPcmReadSlot) * m_nPcmBlock;
}

void CPcmRing::ConsumerDone() {
    std::shared_ptr<CSemaphore> free;
    {
        std::lock_guard lock(m_mutex);
        if (++m_nPcmReadSlot >= m_nPcmSlots)
            m_nPcmReadSlot = 0;
        free.swap(m_consumerFree);
        if (free)
            --m_nPending;
    }
    if (free)
        free->Release();
}

// The extra releases carry no data; they end waits on either semaphore, and the notify ends waits
// on the condition.
void CPcmRing::WakeConsumer() {
    std::shared_ptr<CSemaphore> filled, free;
    {
        std::lock_guard lock(m_mutex);
        filled = m_pPcmSemFilled;
        free = m_pPcmSemFree;
        m_cond.notify_all();
    }
    if (filled)
        filled->Release();
    if (free)
        free->Release();
}
