/*
 * Holds a chain of streams per program and the totals over each chain. Records are cleared, added
 * in table order and filled by appending streams; later refreshes copy the current PID shares into
 * those streams and sum them again. nProgramBwCount tells how many leading slots of pProgramBw are
 * in use, and the loops that run up to it clamp it to the table size before indexing.
 */
#include "core/ProgramBandwidth.h"

#include <algorithm>

#include "core/TsAnalyzer.h"

CStreamListNode::~CStreamListNode() {
    std::unique_ptr<CStreamListNode> next = std::move(pNext);
    // Move assignment detaches the successor before the old node is deleted, so each node dies
    // with a null pNext and the stack stays flat on long chains.
    while (next)
        next = std::move(next->pNext);
}

CStreamListNode& CProgramListNode::AppendStream(std::uint16_t pid, std::uint8_t kind, float share,
                                                std::int32_t bitrate) {
    // The first stream fills pFirst, later ones the last node's pNext.
    std::unique_ptr<CStreamListNode>& slot = pLast ? pLast->pNext : pFirst;
    slot = std::make_unique<CStreamListNode>(pid, kind);
    pLast = slot.get();
    CStreamListNode& node = *pLast;
    node.fShare = share;
    node.fRate = ShareRateKbps(bitrate, share);
    fShare += node.fShare;
    fRate += node.fRate;
    return node;
}

void CProgramListNode::SumStreams() {
    // The stream values were overwritten in place, so the totals restart from zero instead of
    // growing on each refresh.
    fShare = 0;
    fRate = 0;
    for (const CStreamListNode* node = pFirst.get(); node; node = node->pNext.get()) {
        fShare += node->fShare;
        fRate += node->fRate;
    }
}

int CProgramListNode::StreamCount() const {
    int count = 0;
    for (const CStreamListNode* node = pFirst.get(); node; node = node->pNext.get())
        ++count;
    return count;
}

void ClearProgramRecords(CTsAnalyzer& analyzer) {
    for (auto& record : analyzer.pProgramBw)
        record.reset();
    analyzer.nProgramBwCount = 0;
}

CProgramListNode* AddProgramRecord(CTsAnalyzer& analyzer, std::uint16_t programNumber) {
    const auto count = static_cast<std::size_t>(std::max(analyzer.nProgramBwCount, 0));
    if (count >= analyzer.pProgramBw.size())
        return nullptr;
    analyzer.pProgramBw[count] = std::make_unique<CProgramListNode>(programNumber);
    ++analyzer.nProgramBwCount;
    return analyzer.pProgramBw[count].get();
}

void RefreshProgramRecords(CTsAnalyzer& analyzer) {
    const std::int32_t bitrate = analyzer.AverageBitrate();
    const int count = std::clamp<int>(analyzer.nProgramBwCount, 0, static_cast<int>(analyzer.pProgramBw.size()));
    for (int i = 0; i < count; ++i) {
        CProgramListNode* record = analyzer.pProgramBw[static_cast<std::size_t>(i)].get();
        if (!record)
            continue;
        for (CStreamListNode* node = record->FirstStream(); node; node = node->pNext.get()) {
            const CPidEntry* entry = analyzer.pPid[node->nPid & (PID_COUNT - 1)].get();
            if (!entry || entry->nSlot < 0)
                continue;
            node->fShare = entry->fShareNow;
            // An average of 40,000,000 bit/s with a share of 0.25 gives 10,000 kbit/s.
            node->fRate = ShareRateKbps(bitrate, entry->fShareNow);
        }
        record->SumStreams();
    }
}

float LargestProgramShare(const CTsAnalyzer& analyzer) {
    float largest = 0;
    const int count = std::clamp<int>(analyzer.nProgramBwCount, 0, static_cast<int>(analyzer.pProgramBw.size()));
    for (int i = 0; i < count; ++i)
        if (const CProgramListNode* record = analyzer.pProgramBw[static_cast<std::size_t>(i)].get())
            largest = std::max(largest, record->fShare);
    return largest;
}
