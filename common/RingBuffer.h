#pragma once
// The ring of equal slots shared by the capture, the playout and the
// decoder library. Producer and consumer meet through two counting
// semaphores (filled and free slots) and a stop byte that either side may
// set. The ring's owner allocates and frees it; users only take and give
// slots back.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "Semaphore.h"

inline constexpr std::int32_t RING_SPARE_BYTES = 512;
inline constexpr std::int32_t DEVICE_DATA_PIECE = 45120;
inline constexpr std::int32_t LIVE_SLOT_SIZE = 5 * DEVICE_DATA_PIECE;  // 225,600 bytes, 1,200 packets
inline constexpr std::int32_t LIVE_RING_SLOTS_AV = 50;
inline constexpr std::int32_t LIVE_RING_SLOTS_AUDIO = 12;
inline constexpr std::int32_t CAPTURE_RING_SLOTS = 450;

struct RING_BUFFER_ {
    std::uint8_t* pSlots = nullptr;            // slot 0; slot k at pSlots + k * nSlotSize
    std::unique_ptr<std::uint8_t[]> pBase;     // the allocation (spare bytes in front when asked for)
    std::unique_ptr<CSemaphore> pSemFilled;    // filled slots, released by the producer
    std::unique_ptr<CSemaphore> pSemFree;      // free slots, released by the consumer
    std::int32_t nSlotSize = 0;
    std::int32_t nSlotCount = 0;
    std::atomic<std::int32_t> nWriteIndex{0};
    std::atomic<std::int32_t> nReadIndex{0};
    std::atomic<std::uint8_t> bStop{0};

    RING_BUFFER_() = default;
    RING_BUFFER_(std::int32_t slotCount, std::int32_t slotSize) : nSlotSize(slotSize), nSlotCount(slotCount) {}
    RING_BUFFER_(const RING_BUFFER_&) = delete;
    RING_BUFFER_& operator=(const RING_BUFFER_&) = delete;

    bool HasMemory() const { return pSlots != nullptr; }
    std::uint8_t* Slot(std::int32_t index) const { return pSlots + static_cast<std::size_t>(index) * nSlotSize; }

    // Gives the ring memory for slotCount slots of nSlotSize bytes, with
    // RING_SPARE_BYTES in front of slot 0 when spareInFront is set.
    // Returns false (and leaves the ring without memory) when it cannot.
    bool Allocate(std::int32_t slotCount, bool spareInFront) {
        FreeMemory();
        if (slotCount <= 0 || nSlotSize <= 0)
            return false;
        std::size_t spare = spareInFront ? RING_SPARE_BYTES : 0;
        std::size_t bytes = spare + static_cast<std::size_t>(slotCount) * static_cast<std::size_t>(nSlotSize);
        pBase.reset(new (std::nothrow) std::uint8_t[bytes]);
        if (!pBase)
            return false;
        pSlots = pBase.get() + spare;
        nSlotCount = slotCount;
        nWriteIndex = 0;
        nReadIndex = 0;
        bStop = 0;
        return true;
    }

    // Creates both semaphores with their maximum at the slot count.
    void CreateSemaphores(std::int32_t filledInitial, std::int32_t freeInitial) {
        pSemFilled = std::make_unique<CSemaphore>(filledInitial, nSlotCount);
        pSemFree = std::make_unique<CSemaphore>(freeInitial, nSlotCount);
    }

    void FreeMemory() {
        pSlots = nullptr;
        pBase.reset();
    }
    void Free() {
        FreeMemory();
        pSemFilled.reset();
        pSemFree.reset();
    }
};
