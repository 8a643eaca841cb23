#pragma once
// The decoder and player library's public face: the playback record and the
// four exports through which the program starts a playback and follows it.
//
// Threading: the program fills the record before decoderWork and afterwards
// only reads nStatus, fFill and pRing (and sets the ring's bStop); the
// library writes nStatus and fFill from its decoder thread and, in file mode,
// pRing from its reader thread. Those three fields are atomics for that reason.

#include <atomic>
#include <cstdint>

#include "common/RingBuffer.h"

#if defined(_WIN32)
#define DLLVELIN_API __declspec(dllexport)
#else
#define DLLVELIN_API __attribute__((visibility("default")))
#endif

inline constexpr std::uint8_t STREAM_ID_VIDEO = 0xE0;
inline constexpr std::uint8_t STREAM_ID_AC3 = 0xBD;
inline constexpr std::uint8_t STREAM_ID_MPEG_AUDIO = 0xC0;
inline constexpr std::uint8_t AC3_SUBSTREAM_ID = 0x80;

// Bits of DECODE_PARAM_::nStatus.
inline constexpr std::int32_t DECODE_STATUS_RUNNING = 0x1;
inline constexpr std::int32_t DECODE_STATUS_INPUT_ALARM = 0x4;

// Values of DECODE_PARAM_::nSource.
inline constexpr std::uint32_t DECODE_SOURCE_LIVE = 0;
inline constexpr std::uint32_t DECODE_SOURCE_FILE = 1;

// Results of decoderWork.
inline constexpr int DECODE_WORK_STARTED = 0;
inline constexpr int DECODE_WORK_FAILED = 1;  // file cannot be opened, or the previous playback has not ended

// The playback request and status record, shared by the program and the library.
struct DECODE_PARAM_ {
    std::uint32_t nSource = DECODE_SOURCE_FILE;   // 0 live capture ring, 1 recorded file
    const char* strFile = nullptr;                // file path (NUL-terminated), empty in live mode
    std::int16_t nInputType = 0;                  // 0: transport stream packets
    std::atomic<RING_BUFFER_*> pRing{nullptr};    // live: the program's capture ring; file: the library's ring
    std::int16_t nVideoPid = -1;                  // negative: no video
    std::int16_t nAudioPid = -1;                  // negative: no audio
    std::uint8_t byVideoStreamId = 0;             // STREAM_ID_VIDEO or 0
    std::uint8_t byAudioStreamId = 0;             // STREAM_ID_AC3, STREAM_ID_MPEG_AUDIO or 0
    std::uint8_t byAc3SubstreamId = AC3_SUBSTREAM_ID;
    std::atomic<std::int32_t> nStatus{0};         // DECODE_STATUS_* bits, written by the library
    std::atomic<float> fFill{0.5f};               // live input ring fill 0..1, written by the library
    std::int16_t nPlay = 1;                       // 1: play audio
};

extern "C" {
// Pointer to the record of the current playback; NULL while there is none.
DLLVELIN_API extern DECODE_PARAM_* g_pDecPar;

DLLVELIN_API int initDll();
// After the end of a playback: waits (bounded) until every thread of the
// library has ended. 0 when the record may be freed; 1 when a thread still
// runs, and the record must then be kept.
DLLVELIN_API int finiDll();
// Starts the playback described by *g_pDecPar. DECODE_WORK_STARTED when the
// playback threads run, DECODE_WORK_FAILED when nothing was started.
DLLVELIN_API int decoderWork();
}
