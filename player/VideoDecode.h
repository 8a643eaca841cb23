#pragma once
// Video decoding on the decoder thread: libmpeg2 parses the elementary
// stream, the video output is set up at the first sequence header (and
// again when the picture size changes), and every finished picture is
// drawn, paced by the frame period.

#include <cstdint>
#include <memory>

#include "player/Codecs.h"
#include "player/PlayerState.h"
#include "player/VideoOut.h"

// The frame period in whole ms for a sequence's frame_period (27 MHz
// units); a missing or forbidden frame rate counts as 25 frames per second.
unsigned FramePeriodMs(unsigned framePeriod27MHz);

class CVideoDecoder {
public:
    CVideoDecoder(PlayerState& state, VoInstance* output);
    ~CVideoDecoder();
    CVideoDecoder(const CVideoDecoder&) = delete;
    CVideoDecoder& operator=(const CVideoDecoder&) = delete;

    bool Ok() const { return m_pMpeg2Dec != nullptr; }

    void decodeVideo(const std::uint8_t* from, const std::uint8_t* to);
    void TagPicture(std::uint32_t pts);
    // End of the input: hands libmpeg2 a sequence end code so that the
    // pictures it still holds are shown too.
    void Flush();

private:
    struct Mpeg2Deleter {
        void operator()(mpeg2dec_t* decoder) const { mpeg2_close(decoder); }
    };
    void Parse();
    void OnSequence(const mpeg2_info_t* info);
    void DrawPicture(const mpeg2_fbuf_t* buffer);
    void Restart();

    PlayerState& m_state;
    VoInstance* m_pVideoOut;
    std::unique_ptr<mpeg2dec_t, Mpeg2Deleter> m_pMpeg2Dec;
    bool m_bSetUp = false;
    bool m_bCustomBuffers = false;
    int m_nWidth = 0;
    int m_nHeight = 0;
};
