#pragma once
// Per-program bandwidth records: one CProgramListNode per program of the
// basic information view's tree, with one CStreamListNode per elementary
// stream of its PMT. The view builds them on every program rebuild and
// refreshes their shares on every rate event; the analyser owns them so
// that they live from one program rebuild to the next (or to its reset).
//
// Threads: written and read on the UI thread during synchronous engine
// events only.

#include <cstdint>
#include <memory>

class CTsAnalyzer;

// Stream kinds as the records keep them: stream_type + 16.
inline constexpr std::uint8_t STREAM_KIND_MPEG1_VIDEO = 17;
inline constexpr std::uint8_t STREAM_KIND_MPEG2_VIDEO = 18;
inline constexpr std::uint8_t STREAM_KIND_MPEG1_AUDIO = 19;
inline constexpr std::uint8_t STREAM_KIND_MPEG2_AUDIO = 20;
inline constexpr std::uint8_t STREAM_KIND_AC3_AUDIO = 0x91;   // stream_type 0x81 + 16, kept in 8 bits

class CStreamListNode {
public:
    CStreamListNode(std::uint16_t pid, std::uint8_t kind) : nPid(pid), byKind(kind) {}
    // Deletes the rest of the chain without recursion.
    ~CStreamListNode();
    CStreamListNode(const CStreamListNode&) = delete;
    CStreamListNode& operator=(const CStreamListNode&) = delete;

    bool IsVideo() const { return byKind == STREAM_KIND_MPEG1_VIDEO || byKind == STREAM_KIND_MPEG2_VIDEO; }
    bool IsAudio() const {
        return byKind == STREAM_KIND_MPEG1_AUDIO || byKind == STREAM_KIND_MPEG2_AUDIO || byKind == STREAM_KIND_AC3_AUDIO;
    }

    std::uint16_t nPid;
    std::uint8_t byKind;
    float fRate = 0;    // kbit/s
    float fShare = 0;   // current share of the PID, 0..1
    std::unique_ptr<CStreamListNode> pNext;
};

class CProgramListNode {
public:
    explicit CProgramListNode(std::uint16_t programNumber) : program_number(programNumber) {}
    CProgramListNode(const CProgramListNode&) = delete;
    CProgramListNode& operator=(const CProgramListNode&) = delete;

    // Appends a stream at the end of the chain, in constant time, and adds
    // it to the totals.
    CStreamListNode& AppendStream(std::uint16_t pid, std::uint8_t kind, float share, std::int32_t bitrate);
    // Totals recomputed from the streams.
    void SumStreams();
    const CStreamListNode* FirstStream() const { return pFirst.get(); }
    CStreamListNode* FirstStream() { return pFirst.get(); }
    int StreamCount() const;

    std::uint16_t program_number;
    float fRate = 0;    // kbit/s, sum of the streams
    float fShare = 0;   // sum of the streams' current shares

private:
    // The chain grows only through AppendStream, which keeps pLast on its
    // last node (null while the chain is empty).
    std::unique_ptr<CStreamListNode> pFirst;
    CStreamListNode* pLast = nullptr;
};

// kbit/s of a share of the stream's bit rate.
inline float ShareRateKbps(std::int32_t bitrate, float share) {
    return static_cast<float>(static_cast<double>(bitrate) * share * 0.001);
}

// The records of an analyser: dropped, or made one by one into its bounded
// table (null when the table is full: a program past the last slot gets
// no record, the others keep theirs).
void ClearProgramRecords(CTsAnalyzer& analyzer);
CProgramListNode* AddProgramRecord(CTsAnalyzer& analyzer, std::uint16_t programNumber);
// Refreshes every record's streams from the current shares of the listed
// PID entries (unlisted or missing PIDs keep their last values).
void RefreshProgramRecords(CTsAnalyzer& analyzer);
// The largest total share over the records (0 without records).
float LargestProgramShare(const CTsAnalyzer& analyzer);
