/*
 * Creates, empties and queries the model of one source, with nIndex choosing the path: 0 reads
 * PMTs from one shared section list, 1 and above from the section assembler of each PMT PID. A
 * full reset is FreeTables followed by Init, since Init alone leaves the PID vectors and the
 * carousels filled. RebuildPcrEntries ties the PIDs in pPcrPids to PCR slots and PID entries. The
 * check for absent elementary PIDs runs at once for index 0; otherwise CheckPmtPids arms it and
 * RunDuePmtPidCheck fires it later.
 */
#include "core/TsAnalyzer.h"

#include <algorithm>

#include "core/AnalyzerEngine.h"
#include "core/ProgramBandwidth.h"
#include "dsmcc/CarouselService.h"
#include "dsmcc/DsmccCollector.h"
#include "psisi/EitStore.h"
#include "psisi/SectionAssembler.h"
#include "psisi/SectionList.h"
#include "psisi/ServiceDirectory.h"
#include "psisi/SiSection.h"
#include "psisi/tables/PmtSection.h"

CTsAnalyzer::CTsAnalyzer(CAnalyzerEngine& engine, int index)
    : pEngine(&engine), nIndex(static_cast<std::int16_t>(index)) {
    // Init locks this mutex to clear the clock, so it must exist before that call. The time-outs,
    // interval extremes and byDeviceStream are set here and not in Init, so they outlive a Reset.
    pClockMutex = std::make_unique<std::mutex>();
    aTimeout = kDefaultTimeouts;
    aIntervalMax.fill(0);
    aIntervalMin.fill(0);
    byDeviceStream = 255;
    // Neither Init nor FreeTables touches the templates, so they stay valid across resets.
    if (nIndex == 1)
        for (int type = 1; type <= TEMPLATE_TYPES; ++type)
            pTemplate[type - 1] = CreateSection(type, this);
    bSdtActualSeen = 0;
    Init();
}

CTsAnalyzer::~CTsAnalyzer() {
    FreeTables();
    if (pPlayoutRing)
        pPlayoutRing->Free();
}

void CTsAnalyzer::Init() {
    for (auto& entry : pPid)
        entry.reset();
    aSlotPid.fill(-1);
    for (auto& pcr : pPcr)
        pcr.reset();
    for (auto& node : pProgramBw)
        node.reset();
    nProgramBwCount = 0;

    nPidCount = nPidCountSent = 0;
    nPcrCount = nPcrCountSent = 0;
    nDeviceStreamValue = 0;
    byState = 0;
    bySeen = 0;
    nPacketSize = 188;
    bSynced = 0;
    nBitrate = 0;
    nPacketTotal = 0;
    nSyncLossCount = 0;
    nSyncByteErrors = 0;
    nTsId = 0;
    nPmtCount = 0;
    nPmtSeen = 0;
    pServiceDir = std::make_unique<CServiceDirectory>();
    nNetworkId = 0;
    szNetworkName.clear();
    byNitState = 0;

    aTypeCount.fill(0);
    aTimeoutCount.fill(0);
    aTimeoutCountSent.fill(0);
    aIntervalCur.fill(0);
    aIntervalAvg.fill(0);
    aTableIdErrors.fill(0);
    aTableIdErrorsSent.fill(0);
    aShortIntervals.fill(0);
    nShortIntervalSum = 0;
    aIntervalSum.fill(0);
    for (auto& ring : aIntervalRing)
        ring.fill(0);
    aIntervalRingCount.fill(0);
    aIntervalRingIndex.fill(0);
    // Stream-wide section lists exist for index 0 only. For other sources these pointers are null,
    // and readers must go through the assembler of the PID.
    for (int type = 1; type <= SECTION_LIST_TYPES; ++type)
        pSectionList[type - 1] = nIndex == 0 ? std::make_unique<CSectionList>(type, -1, this) : nullptr;
    pEitStore = std::make_unique<CEitStore>();
    aSectionEvent.fill(0xFFFFFFFFu);
    {
        std::lock_guard lock(*pClockMutex);
        nStreamClock = 0;
    }
    nRefPcrPid = -1;
    bBusy = 0;
    bActive = 0;
    bPaused = 0;
    nBytesDone = 0;
    nFileSize = 0;
    bPatChanged = 0;
    bSkipPidPoll = 0;
    bRefreshPaused = 0;
    bSdtActualSeen = 0;
    nCurrentPacketOffset = 0;
    nPacketsAnalysed = 0;
    nPmtPidCheckFrom = -1;
}

// Leaves pServiceDir, pEitStore and the section lists null until Init runs. PID entries go before
// the PCR entries because they hold plain pointers to them.
void CTsAnalyzer::FreeTables() {
    for (auto& entry : pPid)
        entry.reset();
    for (auto& pcr : pPcr)
        pcr.reset();
    for (auto& node : pProgramBw)
        node.reset();
    pPcrPids.clear();
    pPmtPids.clear();
    pProgramNumbers.clear();
    pPmtPending.clear();
    for (auto& list : pSectionList)
        list.reset();
    pServiceDir.reset();
    pEitStore.reset();
    carousels.clear();
}

void CTsAnalyzer::Reset() {
    FreeTables();
    Init();
}

void CTsAnalyzer::ResetModelKeepingRun() {
    // A new stream begins inside the file: the model starts afresh while the
    // analysis itself (its flags, file and position) carries on.
    const std::uint8_t busy = bBusy, active = bActive, paused = bPaused;
    const std::int64_t fileSize = nFileSize, bytesDone = nBytesDone, analysed = nPacketsAnalysed;
    const std::int16_t packetSize = nPacketSize;
    const std::uint8_t synced = bSynced;
    // Reset overwrites all the values saved above, so they are put back after it. nPacketTotal is
    // not saved: it restarts at 0 for the new stream, while nPacketsAnalysed runs on.
    Reset();
    bBusy = busy;
    bActive = active;
    bPaused = paused;
    nFileSize = fileSize;
    nBytesDone = bytesDone;
    nPacketsAnalysed = analysed;
    nPacketSize = packetSize;
    bSynced = synced;
}

std::int32_t CTsAnalyzer::AverageBitrate() const {
    if (nIndex < 1 || nRefPcrPid < 0 || nRefPcrPid >= PID_COUNT)
        return nBitrate;
    const CPidEntry* reference = pPid[static_cast<std::size_t>(nRefPcrPid)].get();
    const double rate = reference ? reference->PcrSpanBitrate() : 0.0;
    // Written as a negation so that a NaN rate also falls back to nBitrate.
    if (!(rate > 0))
        return nBitrate;
    // Rounds to the nearest bit/s and caps at the largest int32, because converting a larger
    // double would be undefined: 38014705.6 becomes 38014706.
    return static_cast<std::int32_t>(std::min(rate + 0.5, 2147483647.0));
}

// Works on listed slots only, and keeps the old shares while no packet has been counted, which
// also avoids dividing by zero. With 250 of 1000 packets a PID gets 0.25, both as average and as
// current share.
void CTsAnalyzer::RefreshShares() {
    if (nPacketTotal <= 0)
        return;
    const double total = nPacketTotal;
    for (int slot = 0; slot < nPidCount; ++slot) {
        const int pid = aSlotPid[static_cast<std::size_t>(slot)];
        if (pid < 0)
            continue;
        if (CPidEntry* entry = pPid[static_cast<std::size_t>(pid)].get())
            entry->fShare = entry->fShareNow = static_cast<float>(entry->nPackets / total);
    }
}

bool CTsAnalyzer::InPlayoutMode() const { return pEngine->nMode.load(std::memory_order_relaxed) == MODE_PLAYOUT; }

bool CTsAnalyzer::IsPmtPid(int pid) const {
    return std::find(pPmtPids.begin(), pPmtPids.end(), static_cast<std::int16_t>(pid)) != pPmtPids.end();
}

// The PID is cut to 13 bits, so the index stays inside the table (8193 gives 1). `kind` matters
// only when the entry is made; an existing one keeps its own, and callers that need a flag must
// set it themselves.
CPidEntry& CTsAnalyzer::EntryFor(int pid, std::uint32_t kind) {
    auto& entry = pPid[pid & (PID_COUNT - 1)];
    if (!entry)
        entry = std::make_unique<CPidEntry>(*this, pid & (PID_COUNT - 1), -1, kind);
    return *entry;
}

namespace {
// The kept PMT of a program: the section with its program_number, in the
// list of its PMT PID (file source) or the device's PMT list.
const CPmtSection* ProgramPmt(const CTsAnalyzer& analyzer, std::size_t index) {
    // pPmtPids and pProgramNumbers run in parallel, so the index has to be valid in both.
    if (index >= analyzer.pPmtPids.size() || index >= analyzer.pProgramNumbers.size())
        return nullptr;
    const CSectionList* list = nullptr;
    if (analyzer.nIndex == 0) {
        // The device source keeps every PMT the device delivered in one list.
        list = analyzer.pSectionList[TABLE_TYPE_PMT - 1].get();
    } else {
        // Several programs may share one PMT PID, which is why the loop below still compares
        // program_number after the list has been found by PID.
        const int pid = analyzer.pPmtPids[index] & (PID_COUNT - 1);
        const CPidEntry* entry = analyzer.pPid[static_cast<std::size_t>(pid)].get();
        list = entry && entry->pAssembler ? entry->pAssembler->ListOfType(TABLE_TYPE_PMT) : nullptr;
    }
    for (const CSiSection* section = list ? list->Head() : nullptr; section; section = section->pNext.get()) {
        const auto* pmt = static_cast<const CPmtSection*>(section);
        // A PMT whose CRC failed is shown, but the model does not follow it.
        if (pmt->program_number == analyzer.pProgramNumbers[index] && pmt->MayChangeModel())
            return pmt;
    }
    return nullptr;
}
}  // namespace

// `program` is a position in pProgramNumbers counted from 1, not a program_number: 1 reads index
// 0. The result is also -1 while no usable PMT has been kept.
int CTsAnalyzer::ProgramPcrPid(int program) const {
    if (program < 1)
        return -1;
    const CPmtSection* pmt = ProgramPmt(*this, static_cast<std::size_t>(program - 1));
    return pmt ? pmt->PCR_PID : -1;
}

// All links are cleared first and then remade for the slots in use, so no PID entry still points
// to a PCR entry when the surplus slots are freed. With 60 announced and 55 PIDs stored, 50 slots
// are linked.
void CTsAnalyzer::RebuildPcrEntries() {
    // Never more than the table holds, whatever the PMTs announced.
    const int count = std::min<int>({nPcrCount, static_cast<int>(pPcrPids.size()), PCR_ENTRY_MAX});
    for (auto& entry : pPid)
        if (entry)
            entry->pPcrEntry = nullptr;
    for (int slot = 0; slot < count; ++slot)
        LinkPcrEntry(slot);
    for (int slot = count; slot < PCR_ENTRY_MAX; ++slot)
        pPcr[slot].reset();
}

void CTsAnalyzer::LinkPcrEntry(int slot) {
    const int pid = pPcrPids[static_cast<std::size_t>(slot)] & (PID_COUNT - 1);
    // An entry made when its PMT came keeps what it has measured since.
    if (!pPcr[slot] || pPcr[slot]->nPid != pid) {
        // The slot's former PID (of an earlier PAT) lets go of the entry that goes.
        if (pPcr[slot])
            if (CPidEntry* former = pPid[static_cast<std::size_t>(pPcr[slot]->nPid & (PID_COUNT - 1))].get();
                former && former->pPcrEntry == pPcr[slot].get())
                former->pPcrEntry = nullptr;
        pPcr[slot] = std::make_unique<CPcrEntry>(nIndex, pid);
    }
    CPidEntry& entry = EntryFor(pid, PID_KIND_UNKNOWN | PID_FLAG_PCR);
    // EntryFor applies the flag only to a new entry, so an existing one receives it here.
    entry.dwKind |= PID_FLAG_PCR;
    entry.pPcrEntry = pPcr[slot].get();
    // A DSMCC_B PID keeps its category bits and gains the PCR bit; for other kinds the category is
    // replaced.
    if (entry.Kind() == PID_KIND_DSMCC_B)
        entry.nCategory |= PID_CATEGORY_PCR;
    else
        entry.nCategory = PID_CATEGORY_PCR;
}

void CTsAnalyzer::CheckPmtPids() {
    if (nIndex == 0) {
        CountMissingPmtPids();
        return;
    }
    // A check already waiting keeps its start, so a stream of further PMTs cannot keep postponing
    // it.
    if (nPmtPidCheckFrom < 0)
        nPmtPidCheckFrom = nPacketTotal;
}

void CTsAnalyzer::RunDuePmtPidCheck(bool atEnd) {
    if (nPmtPidCheckFrom < 0)
        return;
    if (!atEnd) {
        // Without a bit rate the stream's time is unknown: the end decides.
        if (nBitrate <= 0)
            return;
        // Stream time comes from packets of 188 bytes, 1504 bits each. At 15040000 bit/s, 5000
        // packets make exactly 0.5 s, which is no longer below the limit, so the check runs.
        const double seconds = static_cast<double>(nPacketTotal - nPmtPidCheckFrom) * 188.0 * 8.0 / nBitrate;
        if (seconds < PMT_PID_TIMEOUT_SECONDS)
            return;
    }
    nPmtPidCheckFrom = -1;
    CountMissingPmtPids();
}

void CTsAnalyzer::CountMissingPmtPids() {
    auto check = [this](const CPmtSection& pmt) {
        for (const CPmtStream* stream = pmt.FirstStream(); stream; stream = stream->pNext.get()) {
            const int pid = stream->elementary_PID & (PID_COUNT - 1);
            const CPidEntry* entry = pPid[static_cast<std::size_t>(pid)].get();
            // An entry alone does not prove that packets came, since EntryFor can make one
            // beforehand; hence the test of the share. A PID named by several PMTs is counted once
            // for each mention.
            if (!entry || entry->fShare < 1e-7f)
                pEngine->Alarm(ALARM_PMT_PID).AddCount(0, 1, pid);
        }
    };
    if (nIndex >= 1) {
        for (std::size_t i = 0; i < pPmtPids.size(); ++i)
            if (const CPmtSection* pmt = ProgramPmt(*this, i))
                check(*pmt);
        return;
    }
    // Walks every kept PMT in the shared list, without matching it to the program numbers.
    const CSectionList* list = pSectionList[TABLE_TYPE_PMT - 1].get();
    for (const CSiSection* section = list ? list->Head() : nullptr; section; section = section->pNext.get())
        if (section->MayChangeModel())
            check(static_cast<const CPmtSection&>(*section));
}
