/*
 * Checks how a PID entry gets its kind, name, category and section assembler, and how PIDs are
 * given slots. Most tests construct entries directly, after setting the state that the constructor
 * depends on: the current source, the MPEG-2-only switch and the list of PMT PIDs. The last one
 * runs an analysis and reads the slot table.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "TsFixtures.h"
#include "psisi/SectionAssembler.h"

TEST_F(EngineTest, FileSourceEntriesAreNamedByPid) {
    struct Case {
        int pid;
        std::uint32_t kind;
        const char* name;
        std::int16_t category;
        bool assembler;
    };
    // A known name does not imply an assembler: 0x0015 has none. PID 0x0016 is unknown but shares
    // category 3 with the named low PIDs, while the equally unknown 0x0100 has category 0.
    const Case cases[] = {
        {0x0000, PID_KIND_PAT, "PAT", 3, true},        {0x0001, PID_KIND_CAT, "CAT", 3, true},
        {0x0002, PID_KIND_TSDT, "TSDT", 3, true},      {0x0010, PID_KIND_NIT, "NIT", 3, true},
        {0x0011, PID_KIND_SDT_BAT, "SDT/BAT", 3, true}, {0x0012, PID_KIND_EIT, "EIT", 3, true},
        {0x0013, PID_KIND_RST, "RST", 3, true},        {0x0014, PID_KIND_TDT_TOT, "TDT/TOT", 3, true},
        {0x0015, PID_KIND_NETSYN, "NETSYN", 3, false}, {0x001E, PID_KIND_DIT, "DIT", 3, true},
        {0x001F, PID_KIND_SIT, "SIT", 3, true},        {0x0016, PID_KIND_UNKNOWN, "未知类型", 3, false},
        {0x0100, PID_KIND_UNKNOWN, "未知类型", 0, false}, {NULL_PID, PID_KIND_NULL, "空包", 5, false},
    };
    CTsAnalyzer& a = engine.Analyzer(1);
    for (const Case& c : cases) {
        CPidEntry e(a, c.pid, 0, PID_KIND_UNKNOWN);
        EXPECT_EQ(e.Kind(), c.kind) << c.pid;
        EXPECT_EQ(e.szType, c.name) << c.pid;
        EXPECT_EQ(e.nCategory, c.category) << c.pid;
        EXPECT_EQ(e.pAssembler != nullptr, c.assembler) << c.pid;
    }
    CPidEntry sdt(a, 0x11, 0, PID_KIND_UNKNOWN);
    // One PID carries several tables here, so its assembler needs a separate list for each of the
    // types 7, 8 and 9.
    EXPECT_EQ(sdt.pAssembler->ListCount(), 3);
    for (int type : {7, 8, 9})
        EXPECT_TRUE(sdt.pAssembler->ListOfType(type)) << type;
    CPidEntry eit(a, 0x12, 0, PID_KIND_UNKNOWN);
    EXPECT_TRUE(eit.pAssembler->FeedsEitStore());
}

TEST_F(EngineTest, Mpeg2OnlyMakesSiPidsOrdinary) {
    // The switch must be set before the entries are built. PID 0x10 then loses its name and
    // assembler, while 0x01 remains the CAT.
    engine.bMpeg2Only = 1;
    CPidEntry nit(engine.Analyzer(1), 0x10, 0, PID_KIND_UNKNOWN);
    EXPECT_EQ(nit.Kind(), PID_KIND_UNKNOWN);
    EXPECT_FALSE(nit.pAssembler);
    CPidEntry cat(engine.Analyzer(1), 0x01, 0, PID_KIND_UNKNOWN);
    EXPECT_EQ(cat.szType, "CAT");
}

TEST_F(EngineTest, PmtPidsAboveTheSiLimitGetAPmtAssembler) {
    CTsAnalyzer& a = engine.Analyzer(1);
    // The PID must be listed before the entry is built; nothing else marks 0x810 as a PMT.
    a.pPmtPids = {0x810};
    CPidEntry e(a, 0x810, 0, PID_KIND_UNKNOWN);
    EXPECT_EQ(e.Kind(), PID_KIND_PMT);
    EXPECT_EQ(e.szType, "PMT");
    ASSERT_TRUE(e.pAssembler);
    EXPECT_EQ(e.pAssembler->ListCount(), 1);
    EXPECT_TRUE(e.pAssembler->ListOfType(3));
}

TEST_F(EngineTest, DeviceSourceEntriesAreNamedByKind) {
    // With source 0 the name follows from the kind passed in and not from the PID. The global is
    // put back at the end because later tests rely on source 1.
    g_nCurSource = 0;
    CPidEntry e(engine.Analyzer(0), 0x200, 0, 18);
    EXPECT_EQ(e.szType, "MPEG2视频");
    EXPECT_FALSE(e.pAssembler);
    CPidEntry n(engine.Analyzer(0), 0x201, 0, 15);
    EXPECT_EQ(n.szType, "未知");
    g_nCurSource = 1;
}

TEST_F(EngineTest, PidsGetSlotsInOrderOfFirstAppearance) {
    CTsAnalyzer& a = engine.Analyzer(1);
    a.EntryFor(0x300, PID_KIND_UNKNOWN);  // made earlier, without a slot
    Bytes content;
    for (int pid : {0x200, 0x100, 0x300, 0x200}) {
        TsPacketSpec p;
        p.pid = pid;
        Append(content, MakeTsPacket(p));
    }
    TempTsFile file(content);
    Analyze(file.path());
    // The second 0x200 takes no new slot, and 0x300 gets slot 2 by its place in the stream
    // although its entry was made first.
    EXPECT_EQ(a.nPidCount, 3);
    EXPECT_EQ(a.aSlotPid[0], 0x200);
    EXPECT_EQ(a.aSlotPid[1], 0x100);
    EXPECT_EQ(a.aSlotPid[2], 0x300);
    EXPECT_EQ(a.pPid[0x300]->nSlot, 2);
}
