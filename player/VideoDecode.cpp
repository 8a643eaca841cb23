/*
 * Decodes MPEG video with libmpeg2 into frame buffers supplied by the video output, and draws each
 * picture when its time has come. decodeVideo hands over bytes and Parse runs the decoder's state
 * machine on them; a sequence header must set up the output before pictures can be drawn. Pacing
 * works from the last draw tick and the frame period in the shared PlayerState, and gives way to
 * the queued sound.
 */
#include "player/VideoDecode.h"

#include <algorithm>
#include <thread>

unsigned FramePeriodMs(unsigned framePeriod27MHz) {
    // 27 MHz is 27000 ticks per millisecond: 1080000 gives 40 and 900900 gives 33, the fraction
    // being cut off. A period below 1 ms, including 0, falls back to 40.
    unsigned ms = framePeriod27MHz / 27000;
    return ms == 0 ? 40 : ms;
}

CVideoDecoder::CVideoDecoder(PlayerState& state, VoInstance* output)
    : m_state(state), m_pVideoOut(output), m_pMpeg2Dec(mpeg2_init()) {}

CVideoDecoder::~CVideoDecoder() = default;

void CVideoDecoder::TagPicture(std::uint32_t pts) {
    if (m_pMpeg2Dec)
        mpeg2_tag_picture(m_pMpeg2Dec.get(), pts, 0);
}

void CVideoDecoder::decodeVideo(const std::uint8_t* from, const std::uint8_t* to) {
    if (!m_pMpeg2Dec || from >= to)
        return;
    // libmpeg2 only reads its input buffer.
    mpeg2_buffer(m_pMpeg2Dec.get(), const_cast<std::uint8_t*>(from), const_cast<std::uint8_t*>(to));
    // libmpeg2 keeps pointers into the caller's bytes rather than a copy, so they are parsed
    // before this call returns.
    Parse();
}

void CVideoDecoder::Flush() {
    static const std::uint8_t kSequenceEnd[4] = {0x00, 0x00, 0x01, 0xB7};
    // The end code makes libmpeg2 release the last reference picture, which it otherwise holds
    // back for display order.
    decodeVideo(kSequenceEnd, kSequenceEnd + sizeof kSequenceEnd);
}

void CVideoDecoder::Restart() {
    // A new decoder without our buffers: it waits for the next sequence header.
    m_pMpeg2Dec.reset(mpeg2_init());
    m_bSetUp = false;
    m_bCustomBuffers = false;
}

void CVideoDecoder::Parse() {
    while (m_pMpeg2Dec) {
        if (m_state.StopRequested())
            return;
        mpeg2dec_t* decoder = m_pMpeg2Dec.get();
        const mpeg2_info_t* info = mpeg2_info(decoder);
        mpeg2_state_t state = mpeg2_parse(decoder);
        switch (state) {
        case STATE_BUFFER:
            return;
        case STATE_SEQUENCE:
            OnSequence(info);
            if (!m_pMpeg2Dec)
                return;
            // The new decoder is created before the old one is freed, so the addresses differ.
            // info belonged to the old one and must not be touched after this point.
            if (m_pMpeg2Dec.get() != decoder)
                return;  // restarted: the rest of this buffer is dropped
            break;
        case STATE_PICTURE:
            if (m_bCustomBuffers) {
                std::uint8_t* planes[3];
                void* id = nullptr;
                m_pVideoOut->SetupFrameBuffer(planes, &id);
                mpeg2_set_buf(decoder, planes, id);
            }
            break;
        case STATE_SLICE:
        case STATE_END:
        case STATE_INVALID_END:
            // Pictures come out in display order, so this is often not the one just decoded, and
            // it is null while none is due.
            if (info->display_fbuf)
                DrawPicture(info->display_fbuf);
            break;
        default:
            break;
        }
        // This follows the drawing because one buffer can be displayed and discarded in the same
        // step.
        if (m_bCustomBuffers && info->discard_fbuf)
            m_pVideoOut->DiscardFrameBuffer(info->discard_fbuf->id);
    }
}

void CVideoDecoder::OnSequence(const mpeg2_info_t* info) {
    const mpeg2_sequence_t* sequence = info->sequence;
    if (!sequence || !m_pVideoOut)
        return;
    const int width = static_cast<int>(sequence->width);
    const int height = static_cast<int>(sequence->height);
    if (m_bSetUp && width == m_nWidth && height == m_nHeight)
        return;
    VoSetupResult result;
    if (m_pVideoOut->Setup(width, height, result) != 0 || !result.convert ||
        mpeg2_convert(m_pMpeg2Dec.get(), result.convert, nullptr) != 0) {
        if (m_bCustomBuffers) {
            // The decoder holds buffers of the old size: start afresh rather
            // than let it write a bigger picture into them.
            Restart();
        }
        // Pictures are ignored until a later sequence header brings a successful setup.
        m_bSetUp = false;
        return;
    }
    m_nWidth = width;
    m_nHeight = height;
    mpeg2_custom_fbuf(m_pMpeg2Dec.get(), 1);
    m_bCustomBuffers = true;
    // These two buffers serve as libmpeg2's reference frames; every STATE_PICTURE then supplies
    // one more.
    for (int i = 0; i < 2; ++i) {
        std::uint8_t* planes[3];
        void* id = nullptr;
        m_pVideoOut->SetupFrameBuffer(planes, &id);
        mpeg2_set_buf(m_pMpeg2Dec.get(), planes, id);
    }
    m_state.g_nFramePeriod = m_state.g_nNominalPeriod = FramePeriodMs(sequence->frame_period);
    m_bSetUp = true;
    ++m_state.stats.nVideoSetups;
}

void CVideoDecoder::DrawPicture(const mpeg2_fbuf_t* buffer) {
    if (!m_bSetUp || !m_pVideoOut->IsCurrentFrameBuffer(buffer->id))
        return;
    if (!m_state.bUnpaced) {
        std::int64_t now = TickCount();
        std::int64_t wait;
        // TickCount() is never 0, so 0 means nothing has been drawn. With a 40 ms period, a draw
        // 28 ms ago leaves 12 ms to wait; one 50 ms ago gives -10 and no wait.
        if (m_state.g_nLastDrawTick == 0)
            wait = m_state.g_nFramePeriod;
        else
            wait = static_cast<std::int64_t>(m_state.g_nFramePeriod) - (now - m_state.g_nLastDrawTick);
        if (wait > 0 && m_state.pAudioPacing) {
            // The picture's time never costs the sound its queue.
            const std::int64_t spare = std::max<std::int64_t>(0, m_state.pAudioPacing->SpareSoundMs());
            // With 12 ms to wait but only 5 ms of spare sound, the picture is drawn 7 ms early.
            if (wait > spare) {
                wait = spare;
                ++m_state.stats.nWaitsShortened;
            }
        }
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        if (m_state.pAudioPacing)
            m_state.pAudioPacing->NoteLowPoint();
    }
    // Taken before Draw, so the time spent drawing counts towards the next period. A late picture
    // shifts the schedule instead of making the following ones hurry.
    m_state.g_nLastDrawTick = TickCount();
    if (m_pVideoOut->Draw(buffer->buf, buffer->id) == 0) {
        if (m_state.stats.nPicturesDrawn++ == 0)
            m_state.stats.nFirstPictureTick = m_state.g_nLastDrawTick;
        m_state.stats.nLastPictureTick = m_state.g_nLastDrawTick;
    }
}
