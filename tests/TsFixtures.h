/*
 * Builds transport stream bytes in memory and puts them in temporary files. A test fills a
 * TsPacketSpec, MakeTsPacket turns it into one 188-byte packet, and Append joins packets into a
 * stream; MakeRun does all this for one PID. TempTsFile then writes such a buffer to disk, and its
 * path is good only while the object lives.
 */
#pragma once
// Small transport stream fixtures for tests: packets built field by field,
// and temporary files to analyse.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

using Bytes = std::vector<std::uint8_t>;

struct TsPacketSpec {
    int pid = 0x100;
    int cc = 0;
    bool pusi = false;
    bool tei = false;
    int scrambling = 0;       // transport_scrambling_control
    bool payload = true;
    bool adaptation = false;
    bool discontinuity = false;
    bool hasPcr = false;
    std::uint64_t pcrBase = 0;  // 33 bits
    int pcrExt = 0;             // 9 bits
    Bytes data;                 // payload bytes (the rest is stuffed with 0xFF)
};

inline Bytes MakeTsPacket(const TsPacketSpec& s) {
    Bytes p(188, 0xFF);
    p[0] = 0x47;
    p[1] = static_cast<std::uint8_t>((s.tei ? 0x80 : 0) | (s.pusi ? 0x40 : 0) | ((s.pid >> 8) & 0x1F));
    p[2] = static_cast<std::uint8_t>(s.pid & 0xFF);
    // A PCR or the discontinuity flag brings in the adaptation field even when adaptation is
    // false, because both are stored inside it.
    const int afc = (s.adaptation || s.hasPcr || s.discontinuity ? 2 : 0) | (s.payload ? 1 : 0);
    p[3] = static_cast<std::uint8_t>((s.scrambling & 3) << 6 | afc << 4 | (s.cc & 0xF));
    std::size_t pos = 4;
    if (afc & 2) {
        // Counts the bytes after the length byte: the flags byte alone is 1, flags and six PCR
        // bytes are 7. Without payload the field must fill the packet, 188 - 4 - 1 = 183.
        std::size_t afLength = s.hasPcr ? 7 : 1;
        if (!s.payload)
            afLength = 183;
        p[4] = static_cast<std::uint8_t>(afLength);
        p[5] = static_cast<std::uint8_t>((s.discontinuity ? 0x80 : 0) | (s.hasPcr ? 0x10 : 0));
        if (s.hasPcr) {
            const std::uint64_t b = s.pcrBase & ((std::uint64_t{1} << 33) - 1);
            p[6] = static_cast<std::uint8_t>(b >> 25);
            p[7] = static_cast<std::uint8_t>(b >> 17);
            p[8] = static_cast<std::uint8_t>(b >> 9);
            p[9] = static_cast<std::uint8_t>(b >> 1);
            // The lowest base bit goes on top, the six reserved bits are ones, and the top bit of
            // the 9-bit extension goes at the bottom.
            p[10] = static_cast<std::uint8_t>(((b & 1) << 7) | 0x7E | ((s.pcrExt >> 8) & 1));
            p[11] = static_cast<std::uint8_t>(s.pcrExt & 0xFF);
        }
        pos = 5 + afLength;
    }
    // Data past the packet's end is dropped: after a PCR the payload starts at byte 12, so 176
    // bytes fit.
    if (s.payload)
        for (std::size_t i = 0; i < s.data.size() && pos + i < 188; ++i)
            p[pos + i] = s.data[i];
    return p;
}

inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// A 204-byte packet: the 188 bytes and a 16-byte trailer.
inline Bytes To204(const Bytes& packet188) {
    Bytes p = packet188;
    p.resize(204, 0x00);
    return p;
}

// N packets of one PID with a running continuity counter.
inline Bytes MakeRun(int pid, int count, int firstCc = 0) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
        TsPacketSpec s;
        s.pid = pid;
        // The counter has four bits: firstCc 14 gives 14, 15, 0, 1.
        s.cc = (firstCc + i) & 0xF;
        Append(out, MakeTsPacket(s));
    }
    return out;
}

// Random bytes without any 0x47, so no sync can be found in them.
inline Bytes MakeGarbage(std::size_t size, unsigned seed = 1) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out) {
        b = static_cast<std::uint8_t>(rng());
        if (b == 0x47)
            b = 0x48;
    }
    return out;
}

// A file in the temporary folder, removed with the object.
class TempTsFile {
public:
    explicit TempTsFile(const Bytes& content, const std::string& stem = "tsa") {
        static int counter = 0;
        // The process id keeps parallel test programs apart, the counter the objects within one.
        m_path = std::filesystem::temp_directory_path() /
                 (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".ts");
        std::FILE* f = std::fopen(m_path.c_str(), "wb");
        if (f) {
            if (!content.empty())
                std::fwrite(content.data(), 1, content.size(), f);
            std::fclose(f);
        }
    }
    ~TempTsFile() {
        std::error_code ec;
        std::filesystem::remove(m_path, ec);
    }
    // A copy's destructor would remove the file while the other object still needs it.
    TempTsFile(const TempTsFile&) = delete;
    TempTsFile& operator=(const TempTsFile&) = delete;
    std::string path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};
