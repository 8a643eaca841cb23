/*
 * Turns raw transport stream bytes into elementary-stream bytes for one video and one audio PID.
 * CTsPacketWalker finds packet alignment, picks out the two PIDs and gives each payload to
 * CPesDemux, which strips the PES header and passes the rest on to the IEsSink in place. Only
 * headers that straddle packets are copied, into a buffer kept per stream, so interleaved audio
 * and video do not disturb each other. Alignment, packet size and header state survive between
 * calls, so the bytes must arrive in stream order.
 */
#include "player/TsDemux.h"

#include <algorithm>
#include <cstring>

#include "common/ByteReader.h"

namespace {

// The 33-bit time stamp field of 5 bytes at p (marker bits dropped).
std::uint64_t ReadTimeStamp(const std::uint8_t* p) {
    CByteReader reader(p, 5);
    // The field is 3 + 15 + 15 bits, each part closed by a marker bit that the shift by one
    // removes; the mask also drops the 4-bit prefix. For 21 00 05 BF 21 (hex) the parts are 0, 2
    // and 24464, giving 2 x 32768 + 24464 = 90000.
    std::uint64_t high = (reader.bits(8) >> 1) & 7;
    std::uint64_t middle = reader.bits(16) >> 1;
    std::uint64_t low = reader.bits(16) >> 1;
    return (high << 30) | (middle << 15) | low;
}

// Steps over 2-byte filler units from p, never beyond end.
const std::uint8_t* SkipFiller(const std::uint8_t* p, const std::uint8_t* end) {
    // With a single byte left, p + 2 would pass end, so the step stops at end.
    while (p < end && *p == TS_FILLER_BYTE)
        p = end - p >= 2 ? p + 2 : end;
    return p;
}

}  // namespace

CPesDemux::HeaderResult CPesDemux::PesHeaderLength(const std::uint8_t* h, std::size_t count) {
    auto need = [](std::size_t n) { return HeaderResult{HeaderKind::NeedMore, n, 0, -1}; };
    if (count < 7)
        return need(7);
    // The top bits 10 in byte 6 tell the two header syntaxes apart, which is why 7 bytes are
    // needed before anything else can be decided.
    if ((h[6] & 0xC0) == 0x80) {
        // ISO/IEC 13818-1 PES header.
        if (count < 9)
            return need(9);
        // Byte 8 counts the header bytes after the first nine. A value of 5 gives length 14, the
        // shortest header with room for a 5-byte PTS at offset 9; the largest value, 255, gives
        // 264.
        std::size_t length = 9 + static_cast<std::size_t>(h[8]);
        if (count < length)
            return need(length);
        int pts = ((h[7] & 0x80) && length >= 14) ? 9 : -1;
        return {HeaderKind::Payload, 0, length, pts};
    }
    // ISO/IEC 11172-1 packet header: stuffing, STD buffer, time stamps.
    std::size_t length = 7;
    // h[length - 1] stays the byte under examination, and count has been checked to cover it. At
    // most 16 stuffing bytes are passed: two of them move length from 7 to 9, and h[8] is examined
    // next.
    while (h[length - 1] == 0xFF && length < 23) {
        ++length;
        if (count < length)
            return need(length);
    }
    if ((h[length - 1] & 0xC0) == 0x40) {
        length += 2;
        if (count < length)
            return need(length);
    }
    // The flag byte is itself the first byte of the time stamp and is already counted in length. A
    // PTS alone therefore adds 4 bytes, and a PTS with a DTS adds 9; otherwise the header ends
    // with this byte.
    std::size_t flagAt = length - 1;
    int kind = h[flagAt] >> 4;
    if (kind == 2)
        length += 4;
    else if (kind == 3)
        length += 9;
    if (count < length)
        return need(length);
    int pts = (kind == 2 || kind == 3) ? static_cast<int>(flagAt) : -1;
    return {HeaderKind::Payload, 0, length, pts};
}

CPesDemux::HeaderResult CPesDemux::ParseHeader(const std::uint8_t* h, std::size_t count, int stream) const {
    auto need = [](std::size_t n) { return HeaderResult{HeaderKind::NeedMore, n, 0, -1}; };
    auto skip = [](std::size_t n) { return HeaderResult{HeaderKind::Skip, 0, n, -1}; };
    if (count < 4)
        return need(4);
    // Without a start code nothing in the payload can be placed, so the stream is dropped until
    // its next payload start.
    if (h[0] != 0 || h[1] != 0 || h[2] != 1)
        return skip(0);
    const std::uint8_t c = h[3];
    if (c == 0xB9)
        return {HeaderKind::ProgramEnd, 0, 4, -1};
    if (c == 0xBA) {
        // A program stream pack header: consumed, then the stream waits for
        // the next payload start.
        if (count < 5)
            return need(5);
        // The 01 form of the pack header has 14 fixed bytes, and the low 3 bits of the last one
        // count up to 7 stuffing bytes. The 0010 form below is 12 bytes long.
        if ((h[4] & 0xC0) == 0x40) {
            if (count < 14)
                return need(14);
            std::size_t length = 14 + (h[13] & 7);
            if (count < length)
                return need(length);
            return skip(length);
        }
        if ((h[4] & 0xF0) == 0x20) {
            if (count < 12)
                return need(12);
            return skip(12);
        }
        return skip(5);
    }
    // A PES packet is taken only by the decoder of its PID's role.
    bool accepted = stream == DEMUX_STREAM_AUDIO
                        ? ((c == 0xBD && m_nAudioMode == AUDIO_MODE_AC3) ||
                           ((c & 0xE0) == 0xC0 && m_nAudioMode == AUDIO_MODE_MPEG))
                        : (m_byVideoStreamId != 0 && (c & 0xF0) == m_byVideoStreamId);
    // The video comparison ignores the low four bits of the code, so a configured 0xE0 takes 0xE0
    // to 0xEF, while a configured 0 takes no video.
    if (accepted)
        return PesHeaderLength(h, count);
    if (c < 0xB9)
        return skip(4);
    if (count < 6)
        return need(6);
    return skip(6);
}

int CPesDemux::Finish(DemuxStream& st, int index, const HeaderResult& result, const std::uint8_t* header,
                      const std::uint8_t* from, const std::uint8_t* to) {
    // Only the count is cleared: header may point into st.byHeader, whose bytes are still read
    // below for the time stamp.
    st.nCount = 0;
    switch (result.kind) {
    case HeaderKind::ProgramEnd:
        st.nState = DEMUX_SKIP;
        return 1;
    case HeaderKind::Skip:
    case HeaderKind::NeedMore:
        // The rest of this payload is dropped, and so are later ones until a payload start moves
        // the stream out of DEMUX_SKIP.
        st.nState = DEMUX_SKIP;
        return 0;
    case HeaderKind::Payload:
        break;
    }
    st.nState = DEMUX_DATA;
    if (index == DEMUX_STREAM_VIDEO) {
        // The time stamp goes out before the bytes it belongs to, even when the header fills the
        // packet and no bytes follow yet. The cast drops bit 32.
        if (result.ptsOffset >= 0)
            m_sink.OnVideoPts(static_cast<std::uint32_t>(ReadTimeStamp(header + result.ptsOffset)));
        if (from < to)
            m_sink.OnVideoBytes(from, to);
    } else if (from < to) {
        m_sink.OnAudioBytes(from, to);
    }
    return 0;
}

int CPesDemux::demuxPes(const std::uint8_t* from, const std::uint8_t* to, int payloadStart, int stream) {
    if ((stream != DEMUX_STREAM_VIDEO && stream != DEMUX_STREAM_AUDIO) || from >= to)
        return 0;
    g_nDemuxStream = stream;
    DemuxStream& st = m_streams[stream];
    const std::size_t available = static_cast<std::size_t>(to - from);

    if (payloadStart) {
        // A new PES packet restarts header parsing whatever came before.
        HeaderResult result = ParseHeader(from, available, stream);
        if (result.kind == HeaderKind::NeedMore) {
            // The payload will not outlive this call, so the partial header is saved for the
            // stream's next packet to complete.
            std::memcpy(st.byHeader, from, std::min(available, sizeof st.byHeader));
            st.nCount = static_cast<int>(std::min(available, sizeof st.byHeader));
            st.nState = DEMUX_HEADER;
            return 0;
        }
        return Finish(st, stream, result, from, from + result.length, to);
    }

    if (st.nState == DEMUX_DATA) {
        if (stream == DEMUX_STREAM_VIDEO)
            m_sink.OnVideoBytes(from, to);
        else
            m_sink.OnAudioBytes(from, to);
        return 0;
    }
    // There is no header to continue, as when reception begins in the middle of a PES packet; its
    // remaining bytes cannot be used.
    if (st.nState != DEMUX_HEADER || st.nCount == 0) {
        st.nState = DEMUX_SKIP;
        return 0;
    }

    // A header that straddles packets: complete it in the header buffer.
    const std::uint8_t* p = from;
    // Each pass parses from the first header byte again and learns a larger need. With 5 bytes
    // saved, an accepted packet asks for 7, then 9, then 9 plus byte 8. Since p moves only over
    // bytes copied into the header, it marks the start of the payload once parsing succeeds.
    for (;;) {
        HeaderResult result = ParseHeader(st.byHeader, static_cast<std::size_t>(st.nCount), stream);
        if (result.kind != HeaderKind::NeedMore)
            return Finish(st, stream, result, st.byHeader, p, to);
        if (result.need > sizeof st.byHeader) {
            st.nState = DEMUX_SKIP;
            st.nCount = 0;
            return 0;
        }
        std::size_t missing = result.need - static_cast<std::size_t>(st.nCount);
        std::size_t take = std::min(missing, static_cast<std::size_t>(to - p));
        std::memcpy(st.byHeader + st.nCount, p, take);
        st.nCount += static_cast<int>(take);
        p += take;
        if (take < missing)
            return 0;  // still unfinished: the next packet of the stream goes on
    }
}

const std::uint8_t* CTsPacketWalker::SearchSync(const std::uint8_t* pos, const std::uint8_t* end) {
    // The window of three packets also keeps the fixed-offset reads below inside the buffer: 612
    // bytes at size 204, 564 at size 188.
    const std::ptrdiff_t window = 3 * static_cast<std::ptrdiff_t>(m_nPacketSize);
    for (const std::uint8_t* c = pos; end - c >= window; ++c) {
        if (*c != TS_SYNC_BYTE)
            continue;
        // Filler is allowed between 188-byte packets, so the next sync byte may lie beyond c +
        // 188. Three sync bytes are demanded because 0x47 also occurs inside payloads.
        const std::uint8_t* next = SkipFiller(c + TS_PACKET_SIZE, end);
        if (next < end && *next == TS_SYNC_BYTE) {
            const std::uint8_t* third = end - next > TS_PACKET_SIZE ? SkipFiller(next + TS_PACKET_SIZE, end) : end;
            if (third < end && *third == TS_SYNC_BYTE) {
                m_nPacketSize = TS_PACKET_SIZE;
                return c;
            }
            continue;
        }
        // The 204-byte layout is tried only if byte 188 cannot be read as sync or filler. A parity
        // byte with one of those values makes this candidate fail, and the search moves on to a
        // later one.
        const std::uint8_t at188 = c[TS_PACKET_SIZE];
        if (at188 != TS_SYNC_BYTE && at188 != TS_FILLER_BYTE && end - c > 2 * TS_PACKET_SIZE_RS &&
            c[TS_PACKET_SIZE_RS] == TS_SYNC_BYTE && c[2 * TS_PACKET_SIZE_RS] == TS_SYNC_BYTE) {
            m_nPacketSize = TS_PACKET_SIZE_RS;
            return c;
        }
    }
    return nullptr;
}

void CTsPacketWalker::Packet(const std::uint8_t* packet) {
    ++m_nPackets;
    CByteReader reader(packet, TS_PACKET_SIZE);
    reader.u8();  // sync byte
    reader.bits(1);  // transport_error_indicator
    const int unitStart = static_cast<int>(reader.bits(1));
    reader.bits(1);  // transport_priority
    const int pid = static_cast<int>(reader.bits(13));
    reader.bits(2);  // transport_scrambling_control
    const int adaptation = static_cast<int>(reader.bits(2));
    reader.bits(4);  // continuity_counter
    int stream;
    if (pid == m_nVideoPid)
        stream = DEMUX_STREAM_VIDEO;
    else if (pid == m_nAudioPid)
        stream = DEMUX_STREAM_AUDIO;
    else
        return;
    std::size_t payload;
    // The adaptation field follows the 4 header bytes and its own length byte. A length of 7 puts
    // the payload at offset 12, leaving 176 bytes.
    if (adaptation == 3)
        payload = 5 + static_cast<std::size_t>(reader.u8());
    else if (adaptation == 1)
        payload = 4;
    else
        return;  // no payload
    // A length of 183 leaves no payload, and a damaged one can reach 5 + 255 = 260, beyond the
    // packet.
    if (payload >= TS_PACKET_SIZE)
        return;
    // The payload ends at byte 188, also in 204-byte packets.
    m_demux.demuxPes(packet + payload, packet + TS_PACKET_SIZE, unitStart, stream);
}

const std::uint8_t* CTsPacketWalker::Walk(const std::uint8_t* pos, const std::uint8_t* end,
                                          const std::atomic<std::uint8_t>* stop) {
    for (;;) {
        pos = SkipFiller(pos, end);
        // The unfinished packet stays with the caller, which must present it again with the
        // following bytes behind it.
        if (end - pos < m_nPacketSize)
            return pos;
        if (*pos != TS_SYNC_BYTE) {
            // A loss is counted once, on leaving sync, and not again while the search goes on over
            // several calls.
            if (m_bInSync)
                ++m_nSyncLosses;
            m_bInSync = false;
        }
        if (!m_bInSync) {
            const std::uint8_t* found = SearchSync(pos, end);
            if (!found) {
                // Keep the last packet's worth of bytes for the next search,
                // together with the bytes that follow them.
                const std::uint8_t* keep = end - m_nPacketSize;
                return keep > pos ? keep : pos;
            }
            pos = found;
            m_bInSync = true;
            if (end - pos < m_nPacketSize)
                return pos;
        }
        Packet(pos);
        pos += m_nPacketSize;
        // pos is already past the finished packet, so stopping here does not cause it to be
        // demultiplexed twice.
        if (stop && stop->load(std::memory_order_relaxed))
            return pos;
    }
}
