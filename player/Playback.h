#pragma once
// One playback: its threads (file reader in file mode, decoder, audio
// output), the file ring it owns in file mode, and the shared state. The
// process keeps one at a time; a new playback starts only after the threads
// of the previous one have been joined.
//
// Threading: the decoder thread runs the input loop, the demultiplexer, both
// decoders and the video output; the reader fills the file ring; the audio
// output thread plays the PCM ring. The program's monitor reads the record.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/Event.h"
#include "common/RingBuffer.h"
#include "player/DllVelin.h"
#include "player/PlayerState.h"
#include "player/TsDemux.h"

inline constexpr std::int32_t FILE_RING_SLOTS = 30;
inline constexpr std::int32_t FILE_SLOT_SIZE = 383520;  // 188 x 2040 = 204 x 1880
inline constexpr long PREVIOUS_PLAYBACK_WAIT_MS = 5000;

class CAudioDecoder;
class CVideoDecoder;

class CPlayback : private IEsSink {
public:
    explicit CPlayback(DECODE_PARAM_* param);
    ~CPlayback() override;
    CPlayback(const CPlayback&) = delete;
    CPlayback& operator=(const CPlayback&) = delete;

    // Starts the playback; DECODE_WORK_STARTED or DECODE_WORK_FAILED.
    int Start();
    // Waits up to timeoutMs for every thread to end; true when they have.
    bool WaitEnded(long timeoutMs);
    // Joins threads that have ended (after WaitEnded).
    void Join();
    // Asks every thread to end and joins them.
    void Abort();

    const PlayerState& State() const { return m_state; }

private:
    int startFileDecoding();
    int startLiveDecoding();
    void fileReaderThread();
    void decoderThread();
    int tsPacketLoop();
    bool WaitForSlot(CSemaphore* semaphore);
    void ThreadEnded();

    void OnVideoBytes(const std::uint8_t* from, const std::uint8_t* to) override;
    void OnAudioBytes(const std::uint8_t* from, const std::uint8_t* to) override;
    void OnVideoPts(std::uint32_t pts) override;

    DECODE_PARAM_* m_pParam;
    const bool m_bFileMode;
    std::string m_strFile;
    RING_BUFFER_* m_pRing = nullptr;
    std::unique_ptr<RING_BUFFER_> m_pFileRing;
    // Per file-ring slot: bytes read, and whether it is the file's last piece.
    // Written by the reader before it releases pSemFilled for the slot.
    std::vector<std::int32_t> m_slotLength;
    std::vector<std::uint8_t> m_slotLast;

    PlayerState m_state;
    CVideoDecoder* m_pVideo = nullptr;  // decoder thread, valid during the input loop
    CAudioDecoder* m_pAudio = nullptr;

    CManualResetEvent m_loopDone;  // the input loop no longer touches the ring
    CManualResetEvent m_allEnded;
    std::atomic<int> m_nThreadsRunning{0};
    std::thread m_reader;
    std::thread m_decoder;
};

// The statistics of the current or last playback (tests).
const PlayerStats* LastPlaybackStats();
// Whether every thread of the current or last playback has ended within timeoutMs (tests).
bool LastPlaybackEnded(long timeoutMs);
