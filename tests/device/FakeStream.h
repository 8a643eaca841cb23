#pragma once
// The device emulator's own look at a TS file: what a hardware analyser
// would have measured on it (packet size, PIDs in order of appearance with
// kinds and counts, continuity and transport errors, PCRs, the rate, the
// repetition of the PSI/SI tables) and the packet streams a capture filter
// lets through. Written apart from the program's analyser on purpose, so
// that one can check the other.

#include <cstdint>
#include <string>
#include <vector>

struct FakePid {
    int pid = 0;
    std::uint32_t kind = 15;
    bool scrambled = false;
    std::uint32_t packets = 0;
    std::uint32_t ccErrors = 0;
    std::uint32_t teiErrors = 0;
};

struct FakePcr {
    int pid = 0;
    std::uint32_t count = 0;
    std::vector<std::int32_t> intervalsMs;   // between consecutive PCRs
    std::uint32_t intervalErrors = 0;       // intervals over 40 ms
};

// One whole section, with the PID and table type it came on.
struct FakeSection {
    int pid = 0;
    int tableType = 0;
    std::vector<std::uint8_t> bytes;
};

class CFakeStream {
public:
    // False when the file cannot be read or holds no packets.
    bool Load(const std::string& path);

    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    int PacketSize() const { return m_packetSize; }
    std::size_t PacketCount() const { return m_bytes.size() / m_packetSize; }
    std::uint32_t Bitrate() const { return m_bitrate; }
    const std::vector<FakePid>& Pids() const { return m_pids; }
    const std::vector<FakePcr>& Pcrs() const { return m_pcrs; }
    const std::vector<FakeSection>& Sections() const { return m_sections; }
    bool AllPmtsSeen() const { return m_patSeen && m_pmtsSeen == m_pmtPids.size(); }
    // Average repetition interval in seconds per table type 1..18 (0: not seen).
    double TableInterval(int tableType) const;

    // The packets a capture filter passes, in file order: all of them, a
    // PID pair (0xFFFF halves: none) or a PID list.
    std::vector<std::uint8_t> Filtered(int filterKind, std::uint32_t pidPair, const std::vector<int>& pids) const;

private:
    void Analyse();
    void ParsePat(const std::uint8_t* section, std::size_t size);
    void ParsePmt(const std::uint8_t* section, std::size_t size);
    int TableTypeOf(int pid, int tableId) const;
    FakePid& PidRecord(int pid);

    std::vector<std::uint8_t> m_bytes;
    int m_packetSize = 188;
    std::uint32_t m_bitrate = 0;
    std::vector<FakePid> m_pids;
    std::vector<int> m_pidIndex = std::vector<int>(8192, -1);
    std::vector<FakePcr> m_pcrs;
    std::vector<FakeSection> m_sections;
    std::vector<int> m_pmtPids;
    std::vector<std::pair<int, std::uint32_t>> m_esKinds;   // from the PMTs, applied after the walk
    std::size_t m_pmtsSeen = 0;
    bool m_patSeen = false;
    std::vector<std::uint32_t> m_tableCounts = std::vector<std::uint32_t>(19, 0);
};
