// The program model built by the PAT and the PMTs: program list, PAT
// changes, PMT versions, stream kinds, PCR PIDs and their alarms, and
// sections whose CRC fails.

#include <gtest/gtest.h>

#include "SectionFixtures.h"
#include "EngineFixture.h"
#include "core/PidEntry.h"
#include "dsmcc/CarouselService.h"
#include "psisi/SectionAssembler.h"
#include "psisi/SectionList.h"
#include "psisi/tables/PatSection.h"
#include "psisi/tables/PmtSection.h"

using namespace section_test;

namespace {

// Feeds hand-built PAT and PMT sections to analyser 1 and checks the program list, PID entries,
// PCR table, alarms and notices that follow. PATs go to a section list owned by the fixture. PMTs
// go to the list inside the assembler that an accepted PAT sets up for the PMT PID, so AddPat has
// to run before AddPmt. Both helpers advance nPacketTotal and pass it on as the arrival, so later
// sections get higher positions.
class PatPmtTest : public EngineTest {
protected:
    CTsAnalyzer& analyzer() { return engine.Analyzer(1); }

    int AddPat(const Bytes& pat) { return patList.AddSection(pat, ++analyzer().nPacketTotal); }
    // The PMT goes to the list of its PMT PID's assembler, as in a file.
    int AddPmt(int pid, const Bytes& pmt) {
        CPidEntry& entry = analyzer().EntryFor(pid, PID_KIND_UNKNOWN);
        // An entry can exist without an assembler when no PAT has named its PID. The value -10
        // keeps this apart from the results 0 and 1 that the tests expect from the list.
        if (!entry.pAssembler)
            return -10;
        return entry.pAssembler->ListOfType(TABLE_TYPE_PMT)->AddSection(pmt, ++analyzer().nPacketTotal);
    }
    // The code is compared in the low 24 bits of wParam; the top byte is masked off.
    int EventCount(std::uint32_t code) {
        int n = 0;
        for (const auto& notice : sink.of(CRecordingSink::Kind::Event))
            if ((notice.wParam & 0xFFFFFF) == code)
                ++n;
        return n;
    }
    std::int32_t CrcCount(int cause) { return engine.Alarm(ALARM_CRC).pCause[static_cast<std::size_t>(cause)]->nCount; }

    // The initializer uses engine, which is a base class member and therefore already constructed
    // at this point.
    CSectionList patList{TABLE_TYPE_PAT, 0, &engine.Analyzer(1)};
};

}  // namespace

// Program 0 names the network PID and is no program, so three entries give a count of 2. The PMT
// PIDs and program numbers are parallel arrays. The first PAT posts the change notice but leaves
// bPatChanged at 0.
TEST_F(PatPmtTest, PatBuildsTheProgramListAndTakesTheNetworkPid) {
    ASSERT_EQ(AddPat(Pat(0x12, {{0, 0x10}, {1, 0x100}, {2, 0x200}})), 0);
    const auto& pat = static_cast<const CPatSection&>(*patList.Head());
    EXPECT_EQ(pat.nProgramCount, 2);
    EXPECT_EQ(pat.nNetworkPid, 0x10);
    EXPECT_EQ(analyzer().nPmtCount, 2);
    EXPECT_EQ(analyzer().pPmtPids, (std::vector<std::int16_t>{0x100, 0x200}));
    EXPECT_EQ(analyzer().pProgramNumbers, (std::vector<std::uint16_t>{1, 2}));
    EXPECT_EQ(analyzer().nTsId, 0x12);
    EXPECT_EQ(analyzer().byState, PROGRAM_STATE_PAT);
    EXPECT_EQ(EventCount(EVT_PAT_CHANGED), 1);
    EXPECT_EQ(analyzer().bPatChanged, 0);
}

struct PatChangeCase {
    const char* name;
    std::vector<std::pair<int, int>> programs;
    int version;
    bool changes;
};

// The comparison looks at the number of programs and the first and last PMT PID. Replacing 0x200
// by 0x250 in the middle therefore goes unnoticed, while 0x310 in last place is a change. Even
// then the old list of three PIDs stays, also when the new PAT has four programs.
TEST_F(PatPmtTest, LaterPatVersionsChangeTheListOnlyWhenCountFirstOrLastDiffer) {
    const std::vector<PatChangeCase> cases = {
        {"same PIDs, new version", {{1, 0x100}, {2, 0x200}, {3, 0x300}}, 1, false},
        {"other middle PID", {{1, 0x100}, {2, 0x250}, {3, 0x300}}, 2, false},
        {"other first PID", {{1, 0x110}, {2, 0x200}, {3, 0x300}}, 3, true},
        {"other last PID", {{1, 0x100}, {2, 0x200}, {3, 0x310}}, 4, true},
        {"one program more", {{1, 0x100}, {2, 0x200}, {3, 0x300}, {4, 0x400}}, 5, true},
    };
    for (const PatChangeCase& c : cases) {
        engine.Analyzer(1).Reset();
        CSectionList list(TABLE_TYPE_PAT, 0, &analyzer());
        ASSERT_EQ(list.AddSection(Pat(1, {{1, 0x100}, {2, 0x200}, {3, 0x300}}), 10), 0);
        // Taken after the first PAT, which posts a notice of its own; the sink also still holds
        // those of earlier cases.
        const int eventsBefore = EventCount(EVT_PAT_CHANGED);
        ASSERT_EQ(list.AddSection(Pat(1, c.programs, c.version), 20), 0) << c.name;
        EXPECT_EQ(list.nCount, 2) << c.name;
        EXPECT_EQ(analyzer().bPatChanged, c.changes ? 1 : 0) << c.name;
        EXPECT_EQ(EventCount(EVT_PAT_CHANGED) - eventsBefore, c.changes ? 1 : 0) << c.name;
        EXPECT_EQ(analyzer().pPmtPids.size(), 3u) << c.name;   // never rebuilt in place
    }
}

TEST_F(PatPmtTest, PatNotCurrentIsKeptButBuildsNothing) {
    ASSERT_EQ(AddPat(Pat(1, {{1, 0x100}}, 0, false)), 0);
    EXPECT_EQ(patList.nCount, 1);
    EXPECT_EQ(analyzer().nPmtCount, 0);
    EXPECT_EQ(analyzer().byState, 0);
}

// The state moves on with the third PMT, when each program of the PAT has one, and the notice is
// posted just once. A PCR PID of 0x1FFF takes no place in the PCR table, yet ProgramPcrPid returns
// it; -1 is the answer for a program without a PMT.
TEST_F(PatPmtTest, PmtsCompleteTheProgramListOnceAndNameTheirStreams) {
    ASSERT_EQ(AddPat(Pat(1, {{1, 0x100}, {2, 0x200}, {3, 0x300}})), 0);
    ASSERT_EQ(AddPmt(0x100, Pmt(1, 0x101, {{0x02, 0x101, {}}, {0x03, 0x102, {}}})), 0);
    ASSERT_EQ(AddPmt(0x200, Pmt(2, 0x201, {{0x81, 0x202, {}}, {0x1B, 0x201, {}}, {0x86, 0x203, {}}})), 0);
    EXPECT_EQ(analyzer().byState, PROGRAM_STATE_PAT);
    EXPECT_EQ(EventCount(EVT_PROGRAMS), 0);
    ASSERT_EQ(AddPmt(0x300, Pmt(3, 0x1FFF, {{0x04, 0x301, {}}})), 0);
    EXPECT_EQ(analyzer().byState, PROGRAM_STATE_ALL_PMTS);
    EXPECT_EQ(EventCount(EVT_PROGRAMS), 1);

    struct Expected {
        int pid;
        std::uint32_t kind;
        const char* name;
    };
    const Expected streams[] = {{0x101, 0x12, "MPEG2 视频"}, {0x102, 0x13, "MPEG1 音频"}, {0x202, 0x1F, "AC3音频"},
                                {0x201, 0x20, "H.264 视频"}, {0x203, 0x21, "用户私用"}, {0x301, 0x14, "MPEG2 音频"}};
    for (const Expected& e : streams) {
        const CPidEntry* entry = analyzer().pPid[static_cast<std::size_t>(e.pid)].get();
        ASSERT_NE(entry, nullptr) << e.pid;
        EXPECT_EQ(entry->Kind(), e.kind) << e.pid;
        EXPECT_EQ(entry->szType, e.name) << e.pid;
    }
    EXPECT_EQ(analyzer().pPid[0x202]->nProgram, 2);
    // The upper 16 bits of dwKind carry the program number, which Kind() leaves out: it gives 0x1F
    // for this PID.
    EXPECT_EQ(analyzer().pPid[0x202]->dwKind >> 16, 2u);
    // PCR PIDs 0x101 and 0x201; 0x1FFF is accepted silently.
    EXPECT_EQ(analyzer().nPcrCount, 2);
    EXPECT_EQ(analyzer().pPcrPids[0], 0x101);
    EXPECT_EQ(analyzer().pPcrPids[1], 0x201);
    EXPECT_NE(analyzer().pPcr[1], nullptr);
    EXPECT_EQ(analyzer().pPid[0x201]->pPcrEntry, analyzer().pPcr[1].get());
    EXPECT_EQ(analyzer().ProgramPcrPid(2), 0x201);
    EXPECT_EQ(analyzer().ProgramPcrPid(3), 0x1FFF);
    EXPECT_EQ(analyzer().ProgramPcrPid(4), -1);
    EXPECT_EQ(engine.Alarm(ALARM_PCR_PID).nTotal, 0);
}

// Result 1 means that the list did not take the PMT. The refused version has no side effects
// either: its extra stream 0x102 gets no entry.
TEST_F(PatPmtTest, OnlyTheFirstPmtVersionOfAProgramIsAccepted) {
    ASSERT_EQ(AddPat(Pat(1, {{1, 0x100}})), 0);
    ASSERT_EQ(AddPmt(0x100, Pmt(1, 0x101, {{0x02, 0x101, {}}}, 1)), 0);
    EXPECT_EQ(AddPmt(0x100, Pmt(1, 0x101, {{0x02, 0x101, {}}, {0x03, 0x102, {}}}, 2)), 1);
    EXPECT_EQ(AddPmt(0x100, Pmt(9, 0x101, {{0x02, 0x101, {}}})), 1);   // not in the PAT
    EXPECT_EQ(analyzer().pPid[0x100]->pAssembler->ListOfType(TABLE_TYPE_PMT)->nCount, 1);
    EXPECT_EQ(analyzer().pPid[0x102], nullptr);
}

TEST_F(PatPmtTest, PcrPidInsideTheSiRangeCountsAnAlarm) {
    ASSERT_EQ(AddPat(Pat(1, {{1, 0x100}, {2, 0x200}})), 0);
    ASSERT_EQ(AddPmt(0x100, Pmt(1, 0x11, {{0x02, 0x101, {}}})), 0);
    EXPECT_EQ(engine.Alarm(ALARM_PCR_PID).nTotal, 1);
    EXPECT_EQ(analyzer().nPcrCount, 0);

    // With MPEG-2 rules only, 0x0020 is an ordinary PCR PID.
    engine.bMpeg2Only = 1;
    ASSERT_EQ(AddPmt(0x200, Pmt(2, 0x20, {{0x02, 0x201, {}}})), 0);
    // The refused PID 0x11 used up no slot, so 0x20 lands in the first one.
    EXPECT_EQ(analyzer().nPcrCount, 1);
    EXPECT_EQ(analyzer().pPcrPids[0], 0x20);
}

// Sixty programs with a PCR PID each are more than the table takes. The surplus PIDs are left out,
// but their PMTs are still accepted with 0 and complete the program list.
TEST_F(PatPmtTest, PcrPidsStopAtTheTableSize) {
    std::vector<std::pair<int, int>> programs;
    for (int i = 0; i < 60; ++i)
        programs.push_back({i + 1, 0x100 + i});
    ASSERT_EQ(AddPat(Pat(1, programs)), 0);
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(AddPmt(0x100 + i, Pmt(static_cast<std::uint16_t>(i + 1), 0x800 + i, {{0x02, 0x800 + i, {}}})), 0);
    EXPECT_EQ(analyzer().nPcrCount, PCR_ENTRY_MAX);
    EXPECT_EQ(analyzer().byState, PROGRAM_STATE_ALL_PMTS);
    EXPECT_NE(analyzer().pPcr[PCR_ENTRY_MAX - 1], nullptr);
}

// The list keeps the broken PAT beside the good one, hence a count of 2, while repetitions of
// either add nothing. The alarm counts by cause: 0 for the PAT and 2 for the PMT.
TEST_F(PatPmtTest, SectionsWithAFailedCrcAreShownButChangeNothingUntilAGoodCopy) {
    const Bytes pat = Pat(1, {{1, 0x100}});
    ASSERT_EQ(AddPat(BreakCrc(pat)), 0);
    EXPECT_EQ(patList.nCount, 1);
    EXPECT_EQ(patList.Head()->bCrcFailed, 1);
    EXPECT_EQ(CrcCount(0), 1);
    EXPECT_EQ(analyzer().byState, 0);
    ASSERT_EQ(AddPat(BreakCrc(pat)), 0);   // a bad repetition: not kept, but counted
    EXPECT_EQ(patList.nCount, 1);
    EXPECT_EQ(CrcCount(0), 2);
    ASSERT_EQ(AddPat(pat), 0);   // the good copy builds the list
    EXPECT_EQ(patList.nCount, 2);
    EXPECT_EQ(analyzer().nPmtCount, 1);
    ASSERT_EQ(AddPat(pat), 0);
    EXPECT_EQ(patList.nCount, 2);

    const Bytes pmt = Pmt(1, 0x101, {{0x02, 0x101, {}}, {0x0B, 0x102, {}}});
    ASSERT_EQ(AddPmt(0x100, BreakCrc(pmt)), 0);
    EXPECT_EQ(CrcCount(2), 1);
    EXPECT_EQ(analyzer().pPid[0x101], nullptr);
    EXPECT_EQ(analyzer().nPmtSeen, 0);
    EXPECT_TRUE(analyzer().carousels.empty());
    // The broken copy does not count as the first version of program 1; otherwise this one would
    // be refused with 1. The carousel takes the program number as its serviceId.
    ASSERT_EQ(AddPmt(0x100, pmt), 0);
    EXPECT_EQ(analyzer().nPmtSeen, 1);
    EXPECT_EQ(analyzer().byState, PROGRAM_STATE_ALL_PMTS);
    ASSERT_NE(analyzer().pPid[0x102], nullptr);
    EXPECT_EQ(analyzer().pPid[0x102]->Kind(), PID_KIND_DSMCC_B);
    EXPECT_EQ(analyzer().pPid[0x102]->szType, "13818-6 类型B");
    EXPECT_NE(analyzer().pPid[0x102]->pDsmcc, nullptr);
    EXPECT_EQ(analyzer().pPid[0x102]->nServiceKey, 1);
    ASSERT_EQ(analyzer().carousels.size(), 1u);
    EXPECT_EQ(analyzer().carousels[0]->serviceId, 1);
    EXPECT_EQ(analyzer().carousels[0]->esPids, (std::vector<std::uint16_t>{0x102}));
}

// The PAT arrives through the assembler of PID 0 and names that same PID for a PMT. Setting up a
// fresh assembler there would destroy the object whose OnTsPacket is still running, so the pointer
// must stay the same.
TEST_F(PatPmtTest, PatNamingThePatPidAsAPmtPidLeavesItsAssembler) {
    analyzer().EntryFor(0, PID_KIND_PAT);
    CSectionAssembler* before = analyzer().pPid[0]->pAssembler.get();
    ASSERT_NE(before, nullptr);
    const auto packets = Packetize(0, {Pat(1, {{1, 0x0000}, {2, 0x100}})});
    EXPECT_EQ(before->OnTsPacket(packets[0].data()), 0);
    EXPECT_EQ(analyzer().pPid[0]->pAssembler.get(), before);
    EXPECT_EQ(analyzer().pPid[0]->Kind(), PID_KIND_PAT);
    EXPECT_EQ(before->List(0)->nCount, 1);
}

// The reference taken before the PAT is read after it, so the entry has to be changed in place and
// not replaced by a new one.
TEST_F(PatPmtTest, AnExistingEntryBecomesAPmtPidWithAFreshAssembler) {
    CPidEntry& entry = analyzer().EntryFor(0x100, PID_KIND_UNKNOWN);
    EXPECT_EQ(entry.pAssembler, nullptr);
    ASSERT_EQ(AddPat(Pat(1, {{1, 0x100}})), 0);
    EXPECT_EQ(entry.Kind(), PID_KIND_PMT);
    EXPECT_EQ(entry.szType, "PMT");
    EXPECT_EQ(entry.nCategory, PID_CATEGORY_SECTION);
    ASSERT_NE(entry.pAssembler, nullptr);
    EXPECT_NE(entry.pAssembler->ListOfType(TABLE_TYPE_PMT), nullptr);
}

// The PMT claims PID 0x11 as a DSM-CC stream and PID 0 as video. Both keep the kind fixed by their
// PID, and 0x11 gets no DSM-CC part, so SDT and BAT sections still reach their assembler.
TEST_F(PatPmtTest, PmtCannotTakeAnSiPidAwayFromItsAssembler) {
    analyzer().EntryFor(0x11, PID_KIND_UNKNOWN);
    ASSERT_EQ(AddPat(Pat(1, {{1, 0x100}})), 0);
    ASSERT_EQ(AddPmt(0x100, Pmt(1, 0x1FFF, {{0x0B, 0x11, {}}, {0x02, 0x0000, {}}})), 0);
    EXPECT_EQ(analyzer().pPid[0x11]->Kind(), PID_KIND_SDT_BAT);
    EXPECT_EQ(analyzer().pPid[0x11]->pDsmcc, nullptr);
    EXPECT_NE(analyzer().pPid[0x11]->pAssembler, nullptr);
    EXPECT_EQ(analyzer().pPid[0x00]->Kind(), PID_KIND_PAT);
}
