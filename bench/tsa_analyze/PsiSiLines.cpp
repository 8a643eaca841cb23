// The driver's program, service and section lines.

#include <array>
#include <cstdio>

#include "Extensions.h"
#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"
#include "psisi/EitStore.h"
#include "psisi/SectionAssembler.h"
#include "psisi/SectionList.h"
#include "psisi/ServiceDirectory.h"
#include "psisi/SiSection.h"
#include "psisi/tables/EitSection.h"

namespace {

// Figures for one table type. A section with a bad CRC counts in both fields, so crcFailures never
// exceeds kept.
struct SectionTally {
    int kept = 0;
    int crcFailures = 0;
};
using Tallies = std::array<SectionTally, TABLE_TYPE_COUNT>;

// Table types start at 1 and array slots at 0, so type 1 goes to slot 0 and type TABLE_TYPE_COUNT
// to the last one. Types outside that range are dropped, which keeps the index inside the array.
void Count(Tallies& tallies, const CSiSection& section) {
    if (section.nTableType < 1 || section.nTableType > TABLE_TYPE_COUNT)
        return;
    SectionTally& tally = tallies[static_cast<std::size_t>(section.nTableType - 1)];
    ++tally.kept;
    tally.crcFailures += section.bCrcFailed ? 1 : 0;
}

// Follows the pNext chain from the head; a null list counts as an empty one.
void CountList(Tallies& tallies, const CSectionList* list) {
    for (const CSiSection* s = list ? list->Head() : nullptr; s; s = s->pNext.get())
        Count(tallies, *s);
}

void CountEitStore(Tallies& tallies, const CEitStore* store) {
    if (!store)
        return;
    for (int t = 0; t < store->TransportStreamCount(); ++t)
        for (int s = 0; s < store->ServiceCount(t); ++s) {
            const CEitService* service = store->Service(t, s);
            if (!service)
                continue;
            // Subtable and section slots may be empty, so both levels are tested before a section
            // is counted.
            for (const auto& subtable : service->pSubtable)
                if (subtable)
                    for (const auto& section : subtable->pSection)
                        if (section)
                            Count(tallies, *section);
        }
}

}  // namespace

void PrintPsiSiLines(CAnalyzerEngine& /*engine*/, CTsAnalyzer& analyzer) {
    // Two parallel arrays describe the programs, and the loop stops at the shorter one.
    // ProgramPcrPid is given a number from 1, so index 0 asks for program 1.
    for (std::size_t i = 0; i < analyzer.pPmtPids.size() && i < analyzer.pProgramNumbers.size(); ++i) {
        const int pcr = analyzer.ProgramPcrPid(static_cast<int>(i + 1));
        // The PMT PID is cut to its 13 bits, the PCR PID to 16: a pcr of -1 would print as 0xffff.
        std::printf("program 0x%04x pmt 0x%04x pcr 0x%04x\n", analyzer.pProgramNumbers[i],
                    static_cast<unsigned>(analyzer.pPmtPids[i]) & 0x1FFF, static_cast<unsigned>(pcr) & 0xFFFF);
    }

    if (analyzer.pServiceDir)
        for (const auto& list : analyzer.pServiceDir->lists)
            for (const auto& record : list->services)
                std::printf("service 0x%04x 0x%04x 0x%04x \"%s\"\n", list->original_network_id,
                            list->transport_stream_id, record->service_id, record->szServiceName.c_str());

    Tallies tallies{};
    // Analyzer 0 has its section lists in pSectionList; for the others they are gathered from the
    // assembler of each PID that has one.
    if (analyzer.nIndex == 0) {
        for (const auto& list : analyzer.pSectionList)
            CountList(tallies, list.get());
    } else {
        for (const auto& entry : analyzer.pPid)
            if (entry && entry->pAssembler)
                for (int l = 0; l < entry->pAssembler->ListCount(); ++l)
                    CountList(tallies, entry->pAssembler->List(l));
    }
    // Added to the same tallies whichever branch ran above.
    CountEitStore(tallies, analyzer.pEitStore.get());
    // Types with no sections are printed too, so the number of these lines is the same for every
    // stream.
    for (int type = 1; type <= TABLE_TYPE_COUNT; ++type) {
        const SectionTally& tally = tallies[static_cast<std::size_t>(type - 1)];
        std::printf("sections %d %d %d\n", type, tally.kept, tally.crcFailures);
    }
}
