#pragma once
// Statistics and decoding state of one PID of a source.
// Written by the analyser's feeding thread; read by the views during
// synchronous events.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/SegmentedArray.h"

class CTsAnalyzer;
class CPcrEntry;
class CSectionAssembler;
class CDsmccCollector;

// Kinds (bits 0-7 of dwKind).
enum PidKind : std::uint32_t {
    PID_KIND_PAT = 0,
    PID_KIND_CAT = 1,
    PID_KIND_PMT = 2,
    PID_KIND_TSDT = 3,
    PID_KIND_NIT = 4,
    PID_KIND_SDT_BAT = 5,
    PID_KIND_EIT = 6,
    PID_KIND_RST = 7,
    PID_KIND_TDT_TOT = 8,
    PID_KIND_DIT = 9,
    PID_KIND_SIT = 10,
    PID_KIND_NETSYN = 11,
    PID_KIND_NULL = 14,
    PID_KIND_UNKNOWN = 15,
    PID_KIND_ES_BASE = 16,        // 16 + stream_type
    PID_KIND_AC3 = 0x1F,
    PID_KIND_DSMCC_B = 0x22,
    PID_KIND_EMM = 0x30,
    PID_KIND_ECM_PROGRAM = 0x31,
    PID_KIND_ECM_ES = 0x32,
};
inline constexpr std::uint32_t PID_KIND_MASK = 0xFF;
inline constexpr std::uint32_t PID_FLAG_PCR = 0x100;
inline constexpr std::uint32_t PID_FLAG_SCRAMBLED = 0x200;

// Category values and the bits the packet path tests.
inline constexpr std::int16_t PID_CATEGORY_SECTION = 3;
inline constexpr std::int16_t PID_CATEGORY_NULL = 5;
inline constexpr std::int16_t PID_CATEGORY_PCR = 13;
inline constexpr std::int16_t PID_CATEGORY_FEEDS_SECTIONS = 2;
inline constexpr std::int16_t PID_CATEGORY_FEEDS_PCR = 8;

inline constexpr int NULL_PID = 0x1FFF;

// The type name of a kind as device-source entries show it ("" for none).
const char* PidKindName(std::uint32_t kind);

// Whether PES packets of a stream_id carry the optional header (flags,
// header length, PTS/DTS; ISO/IEC 13818-1 2.4.3.7).
bool StreamIdHasOptionalHeader(std::uint8_t streamId);

// Whether the bytes starting a unit (at least 4) are a PES header whose
// stream_id has the optional fields that carry a PTS.
bool PesStreamMayCarryPts(const std::uint8_t* unit);

class CPidEntry {
public:
    CPidEntry(CTsAnalyzer& owner, int pid, int slot, std::uint32_t kind);
    ~CPidEntry();
    CPidEntry(const CPidEntry&) = delete;
    CPidEntry& operator=(const CPidEntry&) = delete;

    // Per-packet statistics: counts, shares, rates, unit starts, PTS and
    // continuity checks. The packet's bytes must stay where they are until
    // the next packet of the PID or KeepLastPacket.
    void CountPacket(const std::uint8_t* packet, CTsAnalyzer& owner);
    // Copies the last packet counted, before its buffer is reused.
    void KeepLastPacket();
    // Hands the packet to the section assembler or the carousel collector.
    void FeedSection(const std::uint8_t* packet, CTsAnalyzer& owner);
    // The stream's bit rate (bit/s of 188-byte packets) that this PID's
    // PCRs measure over every continuous run of them; 0 when they measured
    // no time.
    double PcrSpanBitrate() const;
    // The stream's time by this PID's PCRs at the analyser's packet
    // `packetNumber`, in 27 MHz ticks: the span up to its last PCR and the
    // packets since then at `bitrate` (bit/s of 188-byte packets; at most
    // the 100 ms after which PCRs are discontinuous).
    std::int64_t PcrClockTicks(std::int32_t packetNumber, std::int32_t bitrate) const;

    std::uint32_t Kind() const { return dwKind & PID_KIND_MASK; }

    std::int16_t nAnalyzer;
    std::int16_t nSlot;
    std::int16_t nPid;
    std::uint32_t dwKind;
    std::uint8_t bPmtPidAlarm = 0;
    std::int32_t nCcErrors = 0;
    std::int32_t nRowImage = 9;
    std::int32_t nTeiCount = 0;
    float fShare = 0, fShareNow = 0;
    std::int32_t nPackets = 0;
    std::string szType;
    std::int16_t nCategory = 0;
    float fRateMax = 0, fRateMin = 0;   // kbit/s
    std::uint8_t bRateInit = 0;
    CPcrEntry* pPcrEntry = nullptr;     // owned by the analyser's PCR table
    std::unique_ptr<CSectionAssembler> pAssembler;
    std::uint8_t bLastTei = 0, bLastPusi = 0, byLastAfc = 0;
    std::uint8_t byCc = 0;
    std::uint8_t bFirst = 1;
    CSegmentedArray<std::int64_t> packetOffsets;
    CSegmentedArray<std::int32_t> unitStarts;
    std::int32_t nUnitStarts = 0;
    std::int16_t nComponentTag = -1;
    std::unique_ptr<CDsmccCollector> pDsmcc;
    std::int16_t nServiceKey = 0;
    std::uint8_t bLeadingPart = 0;
    CSegmentedArray<std::int64_t> pcrOffsets;
    std::int16_t nProgram = -1;
    std::int32_t nLastPtsPacket = 0;
    std::int64_t nLastPtsTicks = 0;     // the reference PCR clock at the last PTS
    std::int32_t nPtsErrors = 0;
    // Continuity: 1 once the last packet was repeated (a further copy is an
    // error), and the last packet itself, to tell a true duplicate (the same
    // bytes, the PCR aside) from a packet that only repeats the counter.
    // pLastPacket points into the caller's buffer while that holds it;
    // KeepLastPacket copies it before the buffer is reused, so that the
    // packet path copies nothing.
    std::uint8_t nDuplicates = 0;
    const std::uint8_t* pLastPacket = nullptr;
    std::array<std::uint8_t, 188> lastPacket{};
    // The time of the stream as this PID's PCRs tell it: the 27 MHz ticks
    // and the packets of the stream between consecutive PCRs, summed over
    // the pairs that belong to one continuous run. A pair across a
    // discontinuity (the indicator set, a backward step or a jump of more
    // than 100 ms) counts neither, so that a cut or a join in a file adds no
    // time that the stream did not take.
    std::int64_t nSpanTicks = 0;
    std::int64_t nSpanPackets = 0;
    std::int64_t nSpanLastPcr = -1;        // 27 MHz ticks, -1 before the first PCR
    std::int32_t nSpanLastPacket = 0;      // the analyser's packet clock at it

private:
    void AddPcrToSpan(const std::uint8_t* packet, std::int32_t packetNumber);
    void CheckPesHeader(const std::uint8_t* packet, CTsAnalyzer& owner);
    void CheckContinuity(const std::uint8_t* packet, CTsAnalyzer& owner);
    void CheckScrambling(const std::uint8_t* packet, CTsAnalyzer& owner);
};
