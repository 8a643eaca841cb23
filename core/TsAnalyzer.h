#pragma once
// The model of one transport stream source: PID table, PCR entries, stream
// and TR 101 290 counters, PSI/SI repetition statistics, section lists, EPG
// store, service directory, carousel services, stream clock and the state
// of the analysed file.
//
// Threads: only the feeding thread writes the model (the file analysis for
// the file source, the device control thread for the device source). Views
// read it during synchronous engine events, while that thread waits.
// pClockMutex guards nStreamClock; the engine's pMutex the constellation.
// bBusy, bActive and bPaused are set by the shell and polled by the
// analysis, hence atomic.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/RingBuffer.h"
#include "core/PcrEntry.h"
#include "core/PidEntry.h"

class CAnalyzerEngine;
class CSiSection;
class CSectionList;
class CServiceDirectory;
class CEitStore;
class CCarouselService;
class CProgramListNode;

inline constexpr int PID_COUNT = 8192;
inline constexpr int PCR_ENTRY_MAX = 50;
inline constexpr int PROGRAM_BW_MAX = 100;
inline constexpr int SECTION_LIST_TYPES = 14;
inline constexpr int TIMEOUT_TYPES = 18;
inline constexpr int TABLE_ID_ERROR_TYPES = 15;
inline constexpr int TEMPLATE_TYPES = 15;
inline constexpr int INTERVAL_RING_SIZE = 32;
inline constexpr int RECORD_BUFFER_BYTES = 320000;
inline constexpr int CONSTELLATION_BYTES = 4100;
// How long a PID referred to by a PMT may stay away after the PMT, in
// seconds of stream.
inline constexpr double PMT_PID_TIMEOUT_SECONDS = 0.5;

// Default PSI/SI time-outs in seconds by table type 1..18 (-1 = off).
inline constexpr std::array<float, TIMEOUT_TYPES> kDefaultTimeouts = {
    0.5f, 0.5f, 0.5f, 10, 10, 10, 2, 10, 10, -1, 30, 30, -1, -1, 2, 10, 10, 30};

// Program state bits of byState.
inline constexpr std::uint8_t PROGRAM_STATE_PAT = 0x01;
inline constexpr std::uint8_t PROGRAM_STATE_LIST_COMPLETE = 0x03;
inline constexpr std::uint8_t PROGRAM_STATE_ALL_PMTS = 0x07;

// Chunk sizes of the file analysis: 188 × 2040 = 204 × 1880 bytes, and six of them.
inline constexpr std::int64_t FILE_CHUNK_UNIT = 383520;
inline constexpr std::int64_t FILE_CHUNK_WHOLE = 6 * FILE_CHUNK_UNIT;

class CTsAnalyzer {
public:
    CTsAnalyzer(CAnalyzerEngine& engine, int index);
    ~CTsAnalyzer();
    CTsAnalyzer(const CTsAnalyzer&) = delete;
    CTsAnalyzer& operator=(const CTsAnalyzer&) = delete;

    void Init();
    void FreeTables();
    void Reset();

    // Analyses strFile; limitMb 0 = whole file. 0 after an analysis, 1 when
    // the file cannot be opened.
    int AnalyzeFile(int limitMb);
    void PublishCounters();
    // A repetition time-out of table type `type` (1-based) whose time ran out
    // `packetsAgo` packets before the current one: counted, and for a file
    // logged at the position where it ran out.
    void CountTimeout(int type, std::int64_t packetsAgo);
    void RebuildPcrEntries();
    // The entry of PCR slot `slot` (made unless it is of the same PID) and
    // its PID's link to it.
    void LinkPcrEntry(int slot);
    // The elementary PIDs of the PMTs that have not occurred count on
    // "PMT指定PID错误". The device source checks at once; the file source
    // gives the PIDs their time-out of stream first (multiplexers send a PMT
    // before its streams), see RunDuePmtPidCheck.
    void CheckPmtPids();
    // File source, per packet and at the end of the file (atEnd): runs a
    // check that CheckPmtPids armed once its time-out of stream has passed.
    void RunDuePmtPidCheck(bool atEnd);
    void WriteReport(std::FILE* file, int page);   // report pages 0, 1, 3, 5, 6 (core/ReportPages.cpp)

    // The entry of a PID, made (without a slot) when it does not exist yet.
    CPidEntry& EntryFor(int pid, std::uint32_t kind);
    bool IsPmtPid(int pid) const;
    // PCR PID named by the PMT of program number `program` (from 1), or -1.
    int ProgramPcrPid(int program) const;

    // The stream's bit rate over everything analysed (bit/s of 188-byte
    // packets): for a file, the packets over the time that the reference
    // PCR PID's PCRs span, discontinuities bridged (nBitrate, the recent
    // estimate, until they span any); the device's figure for the device.
    // 0 while no rate is known.
    std::int32_t AverageBitrate() const;
    // A file's shares: each listed PID's packets over all packets analysed,
    // so that the shares of one moment add up to 1.
    void RefreshShares();

    CAnalyzerEngine& Engine() const { return *pEngine; }
    bool InPlayoutMode() const;

    CAnalyzerEngine* pEngine;
    std::int16_t nIndex;
    std::array<std::unique_ptr<CPidEntry>, PID_COUNT> pPid;
    std::array<std::int16_t, PID_COUNT> aSlotPid;
    std::array<std::unique_ptr<CPcrEntry>, PCR_ENTRY_MAX> pPcr;
    std::int16_t nPidCount = 0;
    std::int16_t nPidCountSent = 0;
    std::int16_t nPcrCount = 0;
    std::int16_t nPcrCountSent = 0;
    std::vector<std::int16_t> pPcrPids;
    std::int16_t nDeviceStreamValue = 0;
    std::uint8_t byState = 0;
    std::uint8_t bySeen = 0;
    std::int16_t nPacketSize = 188;
    std::uint8_t bSynced = 0;
    std::int32_t nBitrate = 0;
    std::int32_t nPacketTotal = 0;
    std::int32_t nSyncLossCount = 0;
    std::int32_t nSyncByteErrors = 0;
    std::uint16_t nTsId = 0;
    std::int16_t nPmtCount = 0;
    std::int16_t nPmtSeen = 0;
    std::vector<std::int16_t> pPmtPids;
    std::vector<std::uint16_t> pProgramNumbers;
    std::vector<std::int32_t> pPmtPending;   // program_number until its first PMT, then -1
    std::unique_ptr<CServiceDirectory> pServiceDir;
    std::uint16_t nNetworkId = 0;
    std::string szNetworkName;
    std::uint8_t byNitState = 0;
    std::uint32_t nStreamClock = 0;
    std::unique_ptr<std::mutex> pClockMutex;
    std::array<std::unique_ptr<CSectionList>, SECTION_LIST_TYPES> pSectionList;
    std::array<std::int32_t, SECTION_LIST_TYPES> aTypeCount{};
    std::array<std::int32_t, TIMEOUT_TYPES> aTimeoutCount{};
    std::array<std::int32_t, TIMEOUT_TYPES> aTimeoutCountSent{};
    std::array<float, TIMEOUT_TYPES> aIntervalCur{};
    std::array<float, TIMEOUT_TYPES> aIntervalAvg{};
    std::array<float, TIMEOUT_TYPES> aTimeout{};
    std::array<std::int32_t, TABLE_ID_ERROR_TYPES> aTableIdErrors{};
    std::array<std::int32_t, TABLE_ID_ERROR_TYPES> aTableIdErrorsSent{};
    std::array<std::int32_t, TIMEOUT_TYPES> aShortIntervals{};
    std::int32_t nShortIntervalSum = 0;
    std::array<float, TIMEOUT_TYPES> aIntervalMax{};
    std::array<float, TIMEOUT_TYPES> aIntervalMin{};
    std::vector<std::uint8_t> recordBuffer;
    std::unique_ptr<CEitStore> pEitStore;
    std::uint16_t nSectionChange = 0;
    std::array<std::uint32_t, 256> aSectionEvent;
    std::int32_t nInputStatus = 0;
    std::array<float, 4> aCategoryAvg{};
    std::array<float, 4> aCategoryNow{};
    std::uint8_t byDeviceStream = 255;
    std::string strFile;
    std::atomic<std::uint8_t> bDone{0};
    std::atomic<std::uint8_t> bBusy{0};
    std::atomic<std::uint8_t> bActive{0};
    std::atomic<std::uint8_t> bPaused{0};
    std::int16_t nRefPcrPid = -1;
    std::int16_t nPlayoutTag = 0;
    std::atomic<std::int64_t> nBytesDone{0};
    std::unique_ptr<RING_BUFFER_> pPlayoutRing;
    std::int64_t nFileSize = 0;
    std::uint8_t bPatChanged = 0;
    std::array<std::unique_ptr<CSiSection>, TEMPLATE_TYPES> pTemplate;
    std::array<float, TIMEOUT_TYPES> aIntervalSum{};
    std::array<std::array<float, INTERVAL_RING_SIZE>, TIMEOUT_TYPES> aIntervalRing{};
    std::array<std::int16_t, TIMEOUT_TYPES> aIntervalRingCount{};
    std::array<std::int16_t, TIMEOUT_TYPES> aIntervalRingIndex{};
    std::uint8_t bSkipPidPoll = 0;
    std::atomic<std::uint8_t> bRefreshPaused{0};
    std::array<std::uint8_t, CONSTELLATION_BYTES> constellation{};
    std::vector<std::unique_ptr<CCarouselService>> carousels;
    std::uint8_t bSdtActualSeen = 0;
    std::array<std::unique_ptr<CProgramListNode>, PROGRAM_BW_MAX> pProgramBw;
    std::int32_t nProgramBwCount = 0;

    // nPacketTotal when a PMT check of the file source was armed, -1 when none waits.
    std::int32_t nPmtPidCheckFrom = -1;

    // File offset of the packet being analysed.
    std::int64_t nCurrentPacketOffset = 0;
    // Packets of the file analysed, across new streams within the file.
    std::int64_t nPacketsAnalysed = 0;

private:
    friend class CFileAnalysis;
    void CountMissingPmtPids();
    void ResetModelKeepingRun();
};
