#pragma once
// Helpers of the player tests: reading captures, collecting the elementary
// streams that the demultiplexer strips out, and building TS packets.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "player/TsDemux.h"

inline std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteWholeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

class CEsCollector : public IEsSink {
public:
    void OnVideoBytes(const std::uint8_t* from, const std::uint8_t* to) override {
        video.insert(video.end(), from, to);
        ++videoCalls;
    }
    void OnAudioBytes(const std::uint8_t* from, const std::uint8_t* to) override {
        audio.insert(audio.end(), from, to);
        ++audioCalls;
    }
    void OnVideoPts(std::uint32_t pts) override { videoPts.push_back(pts); }

    std::vector<std::uint8_t> video, audio;
    std::vector<std::uint32_t> videoPts;
    int videoCalls = 0, audioCalls = 0;
};

// Walks a whole buffer as the input loop would walk one big slot.
inline void DemuxBuffer(const std::vector<std::uint8_t>& ts, int videoPid, int audioPid, int audioMode,
                        CEsCollector& sink, std::uint8_t videoStreamId = 0xE0) {
    CPesDemux demux(audioMode, videoStreamId, sink);
    CTsPacketWalker walker(videoPid, audioPid, demux);
    walker.Walk(ts.data(), ts.data() + ts.size(), nullptr);
}

// One 188-byte TS packet: header, optional adaptation field of
// adaptationLength bytes (-1: none), payload padded with 0xFF stuffing in
// the adaptation field so that the packet is full.
inline std::vector<std::uint8_t> MakePacket(int pid, bool unitStart, const std::vector<std::uint8_t>& payload,
                                            int continuity = 0, bool forceAdaptation = false) {
    std::vector<std::uint8_t> p(188, 0xFF);
    p[0] = 0x47;
    p[1] = static_cast<std::uint8_t>((unitStart ? 0x40 : 0) | ((pid >> 8) & 0x1F));
    p[2] = static_cast<std::uint8_t>(pid & 0xFF);
    std::size_t room = 184;
    if (payload.size() < room || forceAdaptation) {
        std::size_t adaptation = room - payload.size();  // bytes of the adaptation field incl. its length byte
        p[3] = static_cast<std::uint8_t>(0x30 | (continuity & 15));
        p[4] = static_cast<std::uint8_t>(adaptation - 1);
        if (adaptation > 1)
            p[5] = 0x00;  // no flags
        std::copy(payload.begin(), payload.end(), p.begin() + 4 + static_cast<long>(adaptation));
    } else {
        p[3] = static_cast<std::uint8_t>(0x10 | (continuity & 15));
        std::copy(payload.begin(), payload.begin() + 184, p.begin() + 4);
    }
    return p;
}

// A PES packet of stream id with an MPEG-2 header (optionally with a PTS).
inline std::vector<std::uint8_t> MakePes(std::uint8_t streamId, const std::vector<std::uint8_t>& data,
                                         bool withPts = false, std::uint64_t pts = 0) {
    std::vector<std::uint8_t> pes = {0x00, 0x00, 0x01, streamId, 0, 0, 0x80, static_cast<std::uint8_t>(withPts ? 0x80 : 0),
                                     static_cast<std::uint8_t>(withPts ? 5 : 0)};
    if (withPts) {
        pes.push_back(static_cast<std::uint8_t>(0x21 | ((pts >> 29) & 0x0E)));
        pes.push_back(static_cast<std::uint8_t>(pts >> 22));
        pes.push_back(static_cast<std::uint8_t>(0x01 | ((pts >> 14) & 0xFE)));
        pes.push_back(static_cast<std::uint8_t>(pts >> 7));
        pes.push_back(static_cast<std::uint8_t>(0x01 | ((pts << 1) & 0xFE)));
    }
    pes.insert(pes.end(), data.begin(), data.end());
    return pes;
}

// Splits a PES packet into TS packets of one PID.
inline std::vector<std::uint8_t> Packetise(int pid, const std::vector<std::uint8_t>& pes, int firstChunk = 184) {
    std::vector<std::uint8_t> ts;
    std::size_t pos = 0;
    int cc = 0;
    bool first = true;
    while (pos < pes.size()) {
        std::size_t chunk = std::min<std::size_t>(first ? static_cast<std::size_t>(firstChunk) : 184, pes.size() - pos);
        std::vector<std::uint8_t> part(pes.begin() + static_cast<long>(pos), pes.begin() + static_cast<long>(pos + chunk));
        auto packet = MakePacket(pid, first, part, cc++);
        ts.insert(ts.end(), packet.begin(), packet.end());
        pos += chunk;
        first = false;
    }
    return ts;
}

inline std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(seed + i * 7);
    return v;
}

// Runs a shell command and returns whether it succeeded.
inline bool RunCommand(const std::string& command) { return std::system(command.c_str()) == 0; }

inline bool HaveFfmpeg() { return RunCommand("ffmpeg -version >/dev/null 2>&1"); }
