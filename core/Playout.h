#pragma once
// Playout: a recorded TS file sent to the device, which outputs it. A
// reader thread fills the file analyser's playout ring from a start offset
// and loops at the end of the file; the device data thread sends the slots;
// the device is set up, started and stopped through the command queue.
//
// The playout ring (the file analyser's pPlayoutRing, owned by the caller)
// keeps its free-slot semaphore in pSemFilled and its filled-slot semaphore
// in pSemFree. Threads: Start/StopPlayout on the caller's thread; the reader
// thread is owned and joined here.

#include <atomic>
#include <cstdint>
#include <thread>

class CDeviceLink;
class CTsAnalyzer;

inline constexpr std::int32_t PLAYOUT_RING_SLOTS = 400;

// Fills the analyser's playout ring from its strFile. -1 when a read is
// already running, 1 when the file cannot be opened, 0 at its end (or stop).
int ReadPlayoutFile(CTsAnalyzer& file, bool loop);

class CPlayout {
public:
    explicit CPlayout(CDeviceLink& link);
    ~CPlayout();
    CPlayout(const CPlayout&) = delete;
    CPlayout& operator=(const CPlayout&) = delete;

    // 0 when the device plays out; 1 when the file cannot be opened (then
    // nothing is started and the ring's semaphores are gone again); -1
    // without a playout ring, with a playout running, or while the file
    // analyser is busy with another read.
    int StartPlayout();
    void StopPlayout();
    int SendPlayoutStart();
    int SendPlayoutStop();
    bool Running() const { return m_running.load(); }

private:
    CDeviceLink& m_link;
    std::thread m_reader;
    std::atomic<int> m_readerResult{0};
    std::atomic<bool> m_readerDone{true};
    std::atomic<bool> m_running{false};
};
