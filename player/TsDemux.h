#pragma once
// The TS packet walk and the PES demultiplexer of one video and one audio
// PID. Both work in place on the caller's bytes, never block and never read
// beyond the end they are given.
//
// Used by the decoder thread only.

#include <atomic>
#include <cstddef>
#include <cstdint>

inline constexpr int TS_PACKET_SIZE = 188;
inline constexpr int TS_PACKET_SIZE_RS = 204;  // with 16 parity bytes
inline constexpr std::uint8_t TS_SYNC_BYTE = 0x47;
inline constexpr std::uint8_t TS_FILLER_BYTE = 0x4A;  // first byte of a 2-byte filler unit between packets

inline constexpr int AUDIO_MODE_NONE = -1;
inline constexpr int AUDIO_MODE_MPEG = 0;
inline constexpr int AUDIO_MODE_AC3 = 1;

inline constexpr int DEMUX_HEADER = 0;
inline constexpr int DEMUX_DATA = 1;
inline constexpr int DEMUX_SKIP = 2;
inline constexpr int PES_HEADER_BUFFER = 268;

inline constexpr int DEMUX_STREAM_VIDEO = 0;
inline constexpr int DEMUX_STREAM_AUDIO = 1;

// Receives the elementary-stream bytes that the demultiplexer strips out.
class IEsSink {
public:
    virtual ~IEsSink() = default;
    virtual void OnVideoBytes(const std::uint8_t* from, const std::uint8_t* to) = 0;
    virtual void OnAudioBytes(const std::uint8_t* from, const std::uint8_t* to) = 0;
    // The low 32 bits of the PTS of the video PES whose bytes follow.
    virtual void OnVideoPts(std::uint32_t pts) = 0;
};

struct DemuxStream {
    int nState = DEMUX_SKIP;
    int nCount = 0;  // bytes of an unfinished header in byHeader
    std::uint8_t byHeader[PES_HEADER_BUFFER] = {};
};

class CPesDemux {
public:
    CPesDemux(int audioMode, std::uint8_t videoStreamId, IEsSink& sink)
        : m_nAudioMode(audioMode), m_byVideoStreamId(videoStreamId), m_sink(sink) {}

    // One TS payload [from, to) of the stream `stream` (DEMUX_STREAM_*).
    // Returns 1 at a program end code, else 0.
    int demuxPes(const std::uint8_t* from, const std::uint8_t* to, int payloadStart, int stream);

    const DemuxStream& Stream(int index) const { return m_streams[index]; }
    int g_nDemuxStream = 0;

private:
    enum class HeaderKind { NeedMore, Skip, ProgramEnd, Payload };
    struct HeaderResult {
        HeaderKind kind = HeaderKind::NeedMore;
        std::size_t need = 0;    // NeedMore: bytes the header must have
        std::size_t length = 0;  // Skip / Payload: header bytes consumed
        int ptsOffset = -1;      // Payload: where a PTS field begins, if any
    };
    // Looks at the first `count` header bytes of stream `stream`.
    HeaderResult ParseHeader(const std::uint8_t* header, std::size_t count, int stream) const;
    // The PES header length L of a PES packet of an accepted stream id.
    static HeaderResult PesHeaderLength(const std::uint8_t* header, std::size_t count);
    // Acts on a complete header result; the payload bytes after it are [from, to).
    int Finish(DemuxStream& stream, int index, const HeaderResult& result, const std::uint8_t* header,
               const std::uint8_t* from, const std::uint8_t* to);

    int m_nAudioMode;
    std::uint8_t m_byVideoStreamId;
    IEsSink& m_sink;
    DemuxStream m_streams[2];
};

// The packet walk over contiguous ring bytes, with packet sync for 188- and
// 204-byte packets and 2-byte 0x4A filler units between packets.
class CTsPacketWalker {
public:
    CTsPacketWalker(int videoPid, int audioPid, CPesDemux& demux) : m_nVideoPid(videoPid), m_nAudioPid(audioPid), m_demux(demux) {}

    // Walks the packets from pos while a whole packet fits before end, and
    // returns where the next packet (or the next sync search) begins: at most
    // one packet's worth of bytes before end. Checks *stop after every packet
    // and returns at once when it is set.
    const std::uint8_t* Walk(const std::uint8_t* pos, const std::uint8_t* end, const std::atomic<std::uint8_t>* stop);

    int PacketSize() const { return m_nPacketSize; }
    bool InSync() const { return m_bInSync; }
    std::uint64_t PacketsSeen() const { return m_nPackets; }
    std::uint64_t SyncLosses() const { return m_nSyncLosses; }

private:
    // Looks for three packets in a row from pos; returns the first, or null.
    const std::uint8_t* SearchSync(const std::uint8_t* pos, const std::uint8_t* end);
    void Packet(const std::uint8_t* packet);

    int m_nVideoPid;
    int m_nAudioPid;
    CPesDemux& m_demux;
    int m_nPacketSize = TS_PACKET_SIZE_RS;
    bool m_bInSync = false;
    std::uint64_t m_nPackets = 0;
    std::uint64_t m_nSyncLosses = 0;
};
