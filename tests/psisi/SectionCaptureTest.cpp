// Real captures analysed whole: the programs, PIDs, services and sections
// that the file analysis builds from them.

#include <gtest/gtest.h>

#include "DescriptorTestSections.h"
#include "SectionFixtures.h"
#include "TestData.h"
#include "EngineFixture.h"
#include "psisi/SectionAssembler.h"
#include "psisi/SectionList.h"
#include "psisi/ServiceDirectory.h"
#include "psisi/tables/CatSection.h"
#include "psisi/tables/NitSection.h"
#include "psisi/tables/PatSection.h"
#include "psisi/tables/PmtSection.h"
#include "psisi/tables/RstSection.h"
#include "psisi/tables/SdtSection.h"
#include "psisi/tables/TdtSection.h"
#include "psisi/SiTime.h"

namespace {

// Shared lookup for the capture tests. A capture is first run through Analyze, whose outcome is
// left in lastResult, and the sections kept for one PID are then read through ListOf.
class SectionCaptureTest : public EngineTest {
protected:
    // Goes from the PID's entry to its assembler and from there to the list of one table type. A
    // PID without an entry or without an assembler gives null, so a test asserts on the result
    // first where the list itself is in question.
    const CSectionList* ListOf(CTsAnalyzer& a, int pid, int type) {
        const CPidEntry* entry = a.pPid[static_cast<std::size_t>(pid)].get();
        return entry && entry->pAssembler ? entry->pAssembler->ListOfType(type) : nullptr;
    }
};

}  // namespace

// One-program capture followed from the PAT through the PMT and SDT to the model. program_number
// and PMT PID are both 0x0810 here, so this test cannot notice the two being swapped; the pack
// test further down uses values that differ.
TEST_F(SectionCaptureTest, Test025ProgramsAndServices) {
    TSA_REQUIRE_DATA("test-025.ts");
    CTsAnalyzer& a = Analyze(TestDataFile("test-025.ts").string());
    ASSERT_EQ(lastResult, 0);
    ASSERT_EQ(a.nPmtCount, 1);
    EXPECT_EQ(a.pProgramNumbers[0], 0x0810);
    EXPECT_EQ(a.pPmtPids[0], 0x0810);
    // Programs are numbered from 1 in this call but from 0 in the arrays: ProgramPcrPid(1) belongs
    // to pProgramNumbers[0]. The nProgram value checked below counts the same way and is a
    // position, not the program_number 0x0810.
    EXPECT_EQ(a.ProgramPcrPid(1), 0x0100);
    EXPECT_EQ(a.nTsId, 1);
    EXPECT_EQ(a.byState, PROGRAM_STATE_ALL_PMTS);
    // ASSERT rather than EXPECT, because the next lines dereference the entry and a null one must
    // end the test instead of crashing it.
    ASSERT_NE(a.pPid[0x1000], nullptr);
    EXPECT_EQ(a.pPid[0x1000]->Kind(), 0x12u);
    EXPECT_EQ(a.pPid[0x1000]->szType, "MPEG2 视频");
    EXPECT_EQ(a.pPid[0x1001]->Kind(), 0x13u);
    EXPECT_EQ(a.pPid[0x1001]->nProgram, 1);
    // The PCR travels on a PID of its own here, 0x0100, apart from the streams on 0x1000 and
    // 0x1001, and still has to get an entry with PCR data attached.
    ASSERT_NE(a.pPid[0x0100], nullptr);
    EXPECT_NE(a.pPid[0x0100]->pPcrEntry, nullptr);

    ASSERT_EQ(a.pServiceDir->Count(), 1);
    const CTsServiceList& list = *a.pServiceDir->lists[0];
    EXPECT_EQ(list.original_network_id, 1);
    EXPECT_EQ(list.transport_stream_id, 1);
    EXPECT_EQ(list.bActual, 1);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.services[0]->service_id, 0x0810);
    EXPECT_EQ(list.services[0]->szServiceName, "P1.1");
    EXPECT_EQ(list.services[0]->szProviderName, "DVB");
    EXPECT_EQ(list.services[0]->nTypeCode, 1);

    // One kept section of each table, its repetitions measured.
    EXPECT_EQ(ListOf(a, 0x0000, TABLE_TYPE_PAT)->nCount, 1);
    EXPECT_EQ(ListOf(a, 0x0810, TABLE_TYPE_PMT)->nCount, 1);
    EXPECT_EQ(ListOf(a, 0x0011, TABLE_TYPE_SDT_ACTUAL)->nCount, 1);
    EXPECT_EQ(static_cast<const CPatSection*>(ListOf(a, 0, TABLE_TYPE_PAT)->Head())->byVersion, 1);
    // Table types start at 1, so the per-type arrays are indexed with type - 1. A repeated PAT
    // leaves nCount at 1 but still feeds the interval ring, which is why the ring must hold values
    // although only one section was kept.
    EXPECT_GT(a.aIntervalRingCount[TABLE_TYPE_PAT - 1], 0);
    EXPECT_GT(a.aIntervalAvg[TABLE_TYPE_PAT - 1], 0.0f);
    EXPECT_EQ(engine.Alarm(ALARM_CRC).nTotal, 0);
}

// A section with a bad CRC is kept and flagged but must not reach the program model. The test
// therefore looks at both sides: the list is filled, while the PMT and PCR counts stay at zero.
TEST_F(SectionCaptureTest, Test143PmtCrcFailuresChangeNoModel) {
    TSA_REQUIRE_DATA("test-143.ts");
    CTsAnalyzer& a = Analyze(TestDataFile("test-143.ts").string());
    ASSERT_EQ(lastResult, 0);
    // This count is positive although every PMT is bad, because it comes from the PAT; nPmtSeen
    // below counts the PMTs that were accepted.
    ASSERT_GE(a.nPmtCount, 1);
    const CSectionList* pmts = ListOf(a, 0x3C, TABLE_TYPE_PMT);
    ASSERT_NE(pmts, nullptr);
    ASSERT_GT(pmts->nCount, 0);
    // The chain is owned through pNext, so the walk only borrows pointers with get(). The
    // assertion on nCount before it keeps an empty list from passing without a single check.
    for (const CSiSection* s = pmts->Head(); s; s = s->pNext.get())
        EXPECT_EQ(s->bCrcFailed, 1);
    EXPECT_GT(engine.Alarm(ALARM_CRC).pCause[2]->nCount, 0);
    EXPECT_EQ(a.nPmtSeen, 0);
    // The mask for all PMTs contains the PAT bit as well. Masking with it and comparing with the
    // PAT state shows that the PAT was taken and the PMT part is still open, whatever other bits
    // byState holds.
    EXPECT_EQ(a.byState & PROGRAM_STATE_ALL_PMTS, PROGRAM_STATE_PAT);
    EXPECT_EQ(a.nPcrCount, 0);
    EXPECT_EQ(a.ProgramPcrPid(1), -1);   // only a failed PMT names it
}

// Covers a multiplex with several programs whose SDTs describe both the actual and another
// transport stream.
TEST_F(SectionCaptureTest, Test108ProgramsAndServicesOfBothSdts) {
    TSA_REQUIRE_DATA("test-108.ts");
    CTsAnalyzer& a = Analyze(TestDataFile("test-108.ts").string());
    ASSERT_EQ(lastResult, 0);
    EXPECT_EQ(a.nTsId, 0x4800);
    EXPECT_EQ(a.nPmtCount, 8);
    EXPECT_EQ(a.nPmtSeen, 8);
    // A program whose PCR PID is unknown yields -1, and PIDs up to 0x1F are set aside for tables,
    // so one comparison rules out both. The program number is streamed to tell which of the eight
    // failed.
    for (int program = 1; program <= a.nPmtCount; ++program)
        EXPECT_GT(a.ProgramPcrPid(program), 0x1F) << program;
    // The total runs over all lists, so the 26 services include those announced for other streams.
    // One list with bActual at 0 is enough to set sawOther.
    int services = 0;
    bool sawOther = false;
    for (const auto& list : a.pServiceDir->lists) {
        services += list->Count();
        sawOther = sawOther || !list->bActual;
    }
    EXPECT_EQ(services, 26);
    EXPECT_TRUE(sawOther);
    EXPECT_EQ(a.szNetworkName, "Rai");
    EXPECT_EQ(a.bSdtActualSeen, 1);
    EXPECT_NE(ListOf(a, 0x11, TABLE_TYPE_SDT_OTHER), nullptr);
    EXPECT_GT(ListOf(a, 0x11, TABLE_TYPE_SDT_OTHER)->nCount, 0);
}

// The table pack of test-005 carries every table on PID 0x00C8; each
// section is decoded by its class and compared with the reference.
TEST_F(SectionCaptureTest, Test005EveryTableClassDecodesItsSection) {
    TSA_REQUIRE_DATA("test-005.pack.ts");
    const auto sections = descriptor_test::ReadSections(TestDataFile("test-005.pack.ts").string(), 0xC8);
    ASSERT_GE(sections.size(), 11u);
    // No file is analysed here. The analyzer only serves as the owner that CreateSection needs,
    // and it receives what decoding writes into the model.
    CTsAnalyzer& a = engine.Analyzer(1);
    int decoded = 0;
    for (const auto& bytes : sections) {
        int type = 0;
        // The first byte of a section is its table_id. Sections with an id not listed here are
        // skipped before the counter, so having at least 11 sections in the pack agrees with
        // exactly 9 decoded ones at the end.
        switch (bytes[0]) {
        case 0x00: type = TABLE_TYPE_PAT; break;
        case 0x01: type = TABLE_TYPE_CAT; break;
        case 0x02: type = TABLE_TYPE_PMT; break;
        case 0x40: type = TABLE_TYPE_NIT_ACTUAL; break;
        case 0x41: type = TABLE_TYPE_NIT_OTHER; break;
        case 0x42: type = TABLE_TYPE_SDT_ACTUAL; break;
        case 0x70: type = TABLE_TYPE_TDT; break;
        case 0x71: type = TABLE_TYPE_RST; break;
        case 0x73: type = TABLE_TYPE_TOT; break;
        default: continue;
        }
        // Must be set before the section is parsed. 0x456 is the program_number that the PMT
        // checks below expect.
        if (type == TABLE_TYPE_PMT)
            a.pPmtPending = {0x456};   // the pack's PAT does not list its PMT
        auto section = CreateSection(type, &a, 0xC8);
        // The header is parsed before the body, and both calls return 0 on success. ASSERT leaves
        // the whole test at the first failure, so later sections are then not tried.
        ASSERT_EQ(section->ParseHeader(bytes), 0) << type;
        ASSERT_EQ(section->Parse(bytes), 0) << type;
        EXPECT_EQ(section->bCrcFailed, 0) << type;
        ++decoded;
        switch (type) {
        case TABLE_TYPE_PAT: {
            const auto& pat = static_cast<const CPatSection&>(*section);
            EXPECT_EQ(pat.byVersion, 8);
            EXPECT_EQ(pat.transport_stream_id, 0x12);
            // The network PID comes from the entry with program_number 0. It is kept apart and
            // does not count as a program, hence only two programs follow.
            EXPECT_EQ(pat.nNetworkPid, 0x10);
            ASSERT_EQ(pat.nProgramCount, 2);
            EXPECT_EQ(pat.programs[0].program_map_PID, 0x1234);
            EXPECT_EQ(pat.programs[1].program_number, 2);
            EXPECT_EQ(pat.programs[1].program_map_PID, 0x0678);
            break;
        }
        case TABLE_TYPE_CAT:
            EXPECT_EQ(section->byVersion, 29);
            ASSERT_NE(static_cast<const CCatSection&>(*section).descriptors, nullptr);
            EXPECT_EQ(static_cast<const CCatSection&>(*section).descriptors->nCount, 4);
            break;
        case TABLE_TYPE_PMT: {
            const auto& pmt = static_cast<const CPmtSection&>(*section);
            EXPECT_EQ(pmt.program_number, 0x456);
            EXPECT_EQ(pmt.PCR_PID, 0x1234);
            ASSERT_NE(pmt.descriptors, nullptr);
            EXPECT_EQ(pmt.descriptors->nCount, 1);
            ASSERT_EQ(pmt.nStreamCount, 1);
            EXPECT_EQ(pmt.FirstStream()->stream_type, 0x12);
            EXPECT_EQ(pmt.FirstStream()->elementary_PID, 0x567);
            EXPECT_EQ(pmt.FirstStream()->descriptors->nCount, 2);
            break;
        }
        case TABLE_TYPE_NIT_ACTUAL: {
            const auto& nit = static_cast<const CNitSection&>(*section);
            // The entries form a chain. The assertion on the count comes first because the checks
            // below follow FirstEntry() and its pNext without testing them for null.
            EXPECT_EQ(nit.network_id, 0x4589);
            ASSERT_EQ(nit.nEntryCount, 2);
            EXPECT_EQ(nit.FirstEntry()->transport_stream_id, 0x14);
            EXPECT_EQ(nit.FirstEntry()->original_network_id, 0x282);
            EXPECT_EQ(nit.FirstEntry()->descriptors->nCount, 2);
            EXPECT_EQ(nit.FirstEntry()->pNext->transport_stream_id, 0x1234);
            // Decoding the NIT also changes the analyzer: the network name ends up there, not just
            // in the section.
            EXPECT_EQ(a.szNetworkName, "net 1");
            break;
        }
        case TABLE_TYPE_SDT_ACTUAL: {
            const auto& sdt = static_cast<const CSdtSection&>(*section);
            EXPECT_EQ(sdt.transport_stream_id, 0x7896);
            EXPECT_EQ(sdt.original_network_id, 0x46AC);
            ASSERT_EQ(sdt.nServiceCount, 2);
            EXPECT_EQ(sdt.FirstService()->service_id, 0x4659);
            EXPECT_EQ(sdt.FirstService()->EIT_present_following_flag, 1);
            EXPECT_EQ(sdt.FirstService()->EIT_schedule_flag, 0);
            EXPECT_EQ(sdt.FirstService()->pNext->service_id, 0x46A9);
            EXPECT_EQ(sdt.FirstService()->pNext->free_CA_mode, 1);
            EXPECT_EQ(sdt.FirstService()->pNext->running_status, 3);
            break;
        }
        case TABLE_TYPE_RST: {
            const auto& rst = static_cast<const CRstSection&>(*section);
            ASSERT_EQ(rst.nEntryCount, 3);
            EXPECT_EQ(rst.entries[0].transport_stream_id, 0x1238);
            EXPECT_EQ(rst.entries[0].event_id, 0xA673);
            EXPECT_EQ(rst.entries[2].running_status, 4);
            break;
        }
        case TABLE_TYPE_TDT: {
            const auto& tdt = static_cast<const CTdtSection&>(*section);
            SiDate date;
            // The first two bytes are the Modified Julian Date, high byte first. 12 September 2017
            // is day 58008, or 0xE298, so the bytes are 0xE2 and 0x98.
            MjdToDate(static_cast<std::uint16_t>(tdt.UTC_time[0] << 8 | tdt.UTC_time[1]), date);
            EXPECT_EQ(date.year, 2017);
            EXPECT_EQ(date.month, 9);
            EXPECT_EQ(date.day, 12);
            // Hours, minutes and seconds are BCD, so the hex digits read as the time itself: 0x14,
            // 0x27, 0x12 is 14:27:12.
            EXPECT_EQ(tdt.UTC_time[2], 0x14);
            EXPECT_EQ(tdt.UTC_time[3], 0x27);
            EXPECT_EQ(tdt.UTC_time[4], 0x12);
            break;
        }
        case TABLE_TYPE_TOT: {
            const auto& tot = static_cast<const CTotSection&>(*section);
            EXPECT_EQ(tot.UTC_time[3], 0x28);
            ASSERT_NE(tot.descriptors, nullptr);
            EXPECT_EQ(tot.descriptors->nCount, 1);
            // 0x58 is the tag of the local_time_offset_descriptor, the one a TOT normally carries.
            EXPECT_EQ(tot.descriptors->Head()->descriptor_tag, 0x58);
            break;
        }
        default: break;
        }
    }
    // Guards against a pack in which a table is absent: the checks inside the loop would then
    // simply not run and the test would pass.
    EXPECT_EQ(decoded, 9);
}
