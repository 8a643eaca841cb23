#pragma once
// Audio decoding on the decoder thread: whole AC-3 (liba52) or MPEG audio
// Layer I/II frames are assembled from the elementary-stream bytes, decoded
// into the PCM ring and published with the pacing of the video frame period
// against the PCM ring and the live input fill. audioOutThread plays them.
//
// Threading: decodeAc3 / decodeMpegAudio run on the decoder thread;
// audioOutThread on its own thread; they share the PCM ring (CPcmRing) and
// the atomics of PlayerState.

#include <cstdint>
#include <functional>
#include <memory>

#include "player/Codecs.h"
#include "player/MpaDecoder.h"
#include "player/PcmRing.h"
#include "player/PlayerState.h"

class AoInstance;

inline constexpr long PLAY_OUT_MARGIN_MS = 500;
// Beyond the device's period: a picture's decode and draw, and the
// scheduler's slack, between two looks at the queue.
inline constexpr long SOUND_STEP_MARGIN_MS = 25;

class CAudioDecoder : public IAudioPacing {
public:
    // Creates the audio decoder state of the playback's audio mode; Ok()
    // tells whether that worked.
    CAudioDecoder(PlayerState& state, AoInstance* driver);
    ~CAudioDecoder() override;
    CAudioDecoder(const CAudioDecoder&) = delete;
    CAudioDecoder& operator=(const CAudioDecoder&) = delete;

    bool Ok() const { return m_bOk; }

    void decodeAc3(const std::uint8_t* from, const std::uint8_t* to);
    void decodeMpegAudio(const std::uint8_t* from, const std::uint8_t* to);

    // Body of the audio output thread.
    void audioOutThread();
    // Teardown: wakes the output thread after g_bAudioEnabled was cleared.
    void WakeOutput();
    // End of a file: waits until the queued audio has been played, at most
    // as long as the ring and the output queue take to play, and not once
    // stop() is true.
    void PlayOut(const std::function<bool()>& stop);

    CPcmRing& Ring() { return m_ring; }

    // IAudioPacing (decoder thread).
    long SpareSoundMs() override;
    void NoteLowPoint() override;
    // Milliseconds of sound published and not yet taken by the device; -1
    // while the device is not playing.
    long QueuedSoundMs();
    // The least sound that must stay queued: the device's period, which it
    // takes at once, and a margin for one decoding step.
    long FloorMs();
    // Where the pacing holds the queue's low point: the floor and one
    // picture, since the low point is seen only once per picture.
    long TargetMs();

private:
    struct PacingBounds {
        unsigned low;   // L: most the period may grow while the input runs dry
        unsigned high;  // H: most it may shrink while the input overflows
        unsigned floor; // M: smallest period
    };
    // Publishes the write slot (after copying `block` there when given).
    void Publish(const float* block, PacingBounds bounds);
    void DecodeAc3Frame();
    void DecodeMpaFrame(const MpaFrameInfo& info);
    bool EnsureRing(int channelsCode, int samples);
    // Blocks published but not yet taken by the device.
    int AudioBacklog();
    void StartOutputWhenQueued();

    PlayerState& m_state;
    AoInstance* m_pAudioOut;
    CPcmRing m_ring;
    std::function<bool()> m_stop;
    bool m_bOk = false;
    int m_nSampleRate = 0;  // of the last frame the driver accepted
    long m_nLowPointMs = 0;  // least sound queued since the last pacing step
    bool m_bLowPointFresh = false;

    // AC-3 frame assembly.
    struct A52Deleter {
        void operator()(a52_state_t* state) const { a52_free(state); }
    };
    std::unique_ptr<a52_state_t, A52Deleter> m_pA52State;
    std::uint8_t m_ac3Frame[3840];
    int m_nAc3Fill = 0;
    int m_nAc3End = 7;
    int m_nAc3RequestFlags = 0;
    float m_fAc3Level = 1.0f;
    float m_fAc3Bias = 384.0f;
    bool m_bAc3OutputReady = false;
    bool m_bAc3OutputTried = false;

    // MPEG audio frame assembly.
    std::unique_ptr<MpaDecoder> m_pMpaDecoder;
    std::uint8_t m_mpaFrame[MPA_MAX_FRAME_BYTES + 8];
    int m_nMpaFill = 0;
    int m_nMpaEnd = 0;           // frame length once the header was found, else 0
    bool m_bMpaLookBack = false; // m_mpaFrame[0] is the last byte of the previous frame
    MpaFrameInfo m_mpaInfo;
};
