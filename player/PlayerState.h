#pragma once
// The state that the parts of one playback share. A new playback starts
// with a fresh object (the start values below), and a new playback begins
// only after every thread of the previous one has been joined.
//
// Threading: the fields in the first group are read and written on the
// decoder thread only; the atomics are shared with the audio output thread,
// the file reader thread or the program's monitor.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "player/TsDemux.h"

// What the video pacing needs of the sound, so that waiting for a picture's
// time never lets the output queue run dry (decoder thread).
class IAudioPacing {
public:
    virtual ~IAudioPacing() = default;
    // Milliseconds the decoder may still wait before the queued sound falls
    // below what the consumer needs; a large value while nothing plays.
    virtual long SpareSoundMs() = 0;
    // After each picture's wait, the queue is at its lowest.
    virtual void NoteLowPoint() = 0;
};

struct PlayerStats {
    std::atomic<std::uint64_t> nPicturesDrawn{0};
    std::atomic<std::int64_t> nFirstPictureTick{0};   // TickCount() of the first and the last drawn picture
    std::atomic<std::int64_t> nLastPictureTick{0};
    std::atomic<std::uint64_t> nVideoSetups{0};
    std::atomic<std::uint64_t> nMpaFrames{0};         // MPEG audio frames decoded
    std::atomic<std::uint64_t> nMpaFramesRefused{0};
    std::atomic<std::uint64_t> nAc3Frames{0};         // AC-3 frames decoded
    std::atomic<std::uint64_t> nAc3FramesRefused{0};
    std::atomic<std::uint64_t> nBlocksPublished{0};
    std::atomic<std::uint64_t> nBlocksDropped{0};     // dropped by the input-fill pacing
    std::atomic<std::uint64_t> nBlocksPlayed{0};
    std::atomic<std::uint64_t> nSlotsProcessed{0};
    std::atomic<std::uint64_t> nBytesProcessed{0};
    std::atomic<std::uint64_t> nPacketsSeen{0};       // TS packets of any PID walked over
    std::atomic<std::uint64_t> nSyncLosses{0};
    std::atomic<std::uint64_t> nPcmRingSetups{0};
    std::atomic<std::uint64_t> nWaitsShortened{0};    // picture waits cut so as not to starve the sound
    std::atomic<bool> bAudioSwitchedOff{false};       // the audio output ended early
    std::atomic<bool> bAudioPlayedOut{false};         // the end of the file waited for the last sound
};

struct PlayerState {
    // Decoder thread only.
    unsigned g_nFramePeriod = 0;    // ms
    unsigned g_nNominalPeriod = 0;  // ms, 0 until the first sequence header was handled
    float g_fInputFill = 0.5f;
    float g_fFillHigh = 0.76f;
    float g_fFillLow = 0.24f;
    int g_nAudioMode = AUDIO_MODE_NONE;
    bool g_bAudioSetupPending = true;
    float g_fAc3Gain = 4.0f;
    std::int64_t g_nLastDrawTick = 0;
    int g_nPcmInFlight = 0;
    bool bHasVideo = false;
    bool bUnpaced = false;  // tests: no frame-period waits
    IAudioPacing* pAudioPacing = nullptr;  // set while the sound plays

    // Shared.
    std::atomic<bool> g_bAudioEnabled{false};
    std::atomic<int> g_nAoFlags{0};
    std::atomic<std::int64_t> g_nFileSize{0};
    std::atomic<std::int64_t> g_nFileConsumed{0};
    std::atomic<bool> bAbort{false};  // the library itself ends the playback (unload)
    // The input ring's stop byte; read on the decoder thread only, while the
    // ring exists.
    const std::atomic<std::uint8_t>* pRingStop = nullptr;

    bool StopRequested() const {
        return bAbort.load(std::memory_order_relaxed) || (pRingStop && pRingStop->load(std::memory_order_relaxed));
    }

    PlayerStats stats;
};

// Milliseconds of a monotonic clock, never 0.
inline std::int64_t TickCount() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1;
}
