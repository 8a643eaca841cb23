// Section lists: device records, the TDT clock test of the device source,
// and a PAT that changes in the middle of a file.

#include <gtest/gtest.h>

#include <ctime>

#include "SectionFixtures.h"
#include "SmallStack.h"
#include "EngineFixture.h"
#include "psisi/SectionAssembler.h"
#include "psisi/SectionList.h"
#include "psisi/tables/PmtSection.h"
#include "psisi/tables/TdtSection.h"

using namespace section_test;

namespace {

// Checks section lists fed with device records, with single sections and by the analysis of a
// whole file, as well as the destruction of a very long list. The helpers build a device record
// around a section and a TDT relative to the PC clock. The tests set g_nCurSource to suit the
// analyzer they use, 0 for the device and 1 for the file, before adding sections, because the
// clock test depends on the source.
class SectionListTest : public EngineTest {
protected:
    static Bytes Record(int pid, std::uint32_t recordId, const Bytes& section) {
        // A record has a lead of seven bytes: 'G', the PID under three set bits, and the record id
        // with its high byte first. PID 0x14 with id 0x0B000001 gives 47 E0 14 0B 00 00 01, and
        // the section follows.
        Bytes r = {'G', static_cast<std::uint8_t>(0xE0 | (pid >> 8)), static_cast<std::uint8_t>(pid)};
        for (int shift = 24; shift >= 0; shift -= 8)
            r.push_back(static_cast<std::uint8_t>(recordId >> shift));
        r.insert(r.end(), section.begin(), section.end());
        return r;
    }
    // A TDT for a time `offset` seconds from now.
    static Bytes TdtAt(long offset) {
        const std::time_t when = std::time(nullptr) + offset;
        std::tm tm{};
        gmtime_r(&when, &tm);
        // Date and time of day both derive from the same UTC instant, so an offset that crosses
        // midnight changes them together. 40587 is the Modified Julian Date of 1 January 1970; day
        // 20000 after it becomes 60587, or 0xECAB.
        const long days = static_cast<long>(when / 86400);
        const unsigned mjd = static_cast<unsigned>(40587 + days);
        // Packs two decimal digits into one byte, so 59 becomes 0x59. Values must stay within 0 to
        // 99.
        auto bcd = [](int v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); };
        return ShortSection(0x70, {static_cast<std::uint8_t>(mjd >> 8), static_cast<std::uint8_t>(mjd), bcd(tm.tm_hour),
                                   bcd(tm.tm_min), bcd(tm.tm_sec)});
    }
};

}  // namespace

TEST_F(SectionListTest, DeviceRecordsBeforeABadLeadStay) {
    g_nCurSource = 0;
    CTsAnalyzer& device = engine.Analyzer(0);
    CSectionList& list = *device.pSectionList[TABLE_TYPE_CAT - 1];
    Bytes records = Record(1, 0x02000001, LongSection(0x01, 0xFFFF, {}, 1));
    Append(records, Record(1, 0x02000002, LongSection(0x01, 0xFFFF, {}, 2)));
    EXPECT_EQ(list.AddSectionRecords(records), 2);   // no repetition test for the device
    EXPECT_EQ(list.nCount, 2);
    EXPECT_EQ(list.nRecordId, 0x02000002);

    Bytes bad = Record(1, 0x02000003, LongSection(0x01, 0xFFFF, {}, 3));
    Bytes broken = Record(1, 0x02000004, LongSection(0x01, 0xFFFF, {}, 4));
    broken[0] = 'X';
    Append(bad, broken);
    // The result is -1 although record 3, ahead of the bad lead, was added. A caller cannot take
    // -1 to mean that the list is unchanged.
    EXPECT_EQ(list.AddSectionRecords(bad), -1);
    EXPECT_EQ(list.nCount, 3);

    // A record whose section claims more bytes than were delivered.
    Bytes truncated = Record(1, 0x02000005, LongSection(0x01, 0xFFFF, {0x09, 0x04, 0, 1, 0xE1, 0}));
    truncated.resize(truncated.size() - 3);
    EXPECT_EQ(list.AddSectionRecords(truncated), -1);
    EXPECT_EQ(list.nCount, 3);

    // The section leaves the list and the caller owns it from here on, so a second request for the
    // same id finds nothing.
    auto taken = list.TakeSection(0x02000002);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(list.nCount, 2);
    EXPECT_EQ(list.TakeSection(0x02000002), nullptr);
    // The earlier failures leave no trace: the list still accepts records.
    EXPECT_EQ(list.AddSectionRecords(Record(1, 0x02000006, LongSection(0x01, 0xFFFF, {}, 5))), 1);
    EXPECT_EQ(list.nCount, 3);
}

TEST_F(SectionListTest, DeviceTdtFarFromThePcClockRaisesItsAlarm) {
    g_nCurSource = 0;
    CSectionList& list = *engine.Analyzer(0).pSectionList[TABLE_TYPE_TDT - 1];
    // The trigger flag checked below depends on this mask.
    engine.dwSiTriggerMask = SI_TRIGGER_TDT_TIME;
    // The section is built from the current time, so the tolerance must absorb the moment between
    // building and checking it.
    ASSERT_EQ(list.AddSectionRecords(Record(0x14, 0x0B000001, TdtAt(0))), 1);
    EXPECT_EQ(engine.Alarm(ALARM_TDT_TIME).nTotal, 0);
    ASSERT_EQ(list.AddSectionRecords(Record(0x14, 0x0B000002, TdtAt(400))), 1);
    EXPECT_EQ(engine.Alarm(ALARM_TDT_TIME).nTotal, 1);
    EXPECT_EQ(engine.dwSiTriggerFlags & SI_TRIGGER_TDT_TIME, SI_TRIGGER_TDT_TIME);
    // A clock that is behind counts just like one that is ahead, and the section is kept in either
    // case.
    ASSERT_EQ(list.AddSectionRecords(Record(0x14, 0x0B000003, TdtAt(-400))), 1);
    EXPECT_EQ(engine.Alarm(ALARM_TDT_TIME).nTotal, 2);
    EXPECT_EQ(list.nCount, 3);

    // The file source makes no clock test.
    g_nCurSource = 1;
    CSectionList fileList(TABLE_TYPE_TDT, 0x14, &engine.Analyzer(1));
    ASSERT_EQ(fileList.AddSection(TdtAt(4000), 5), 0);
    EXPECT_EQ(engine.Alarm(ALARM_TDT_TIME).nTotal, 2);
}

TEST_F(SectionListTest, PatChangeInTheMiddleOfAFileStartsTheModelAfresh) {
    Bytes file;
    int cc0 = 0, ccPmt = 0;
    auto add = [&](int pid, const Bytes& section, int& cc) {
        // The counter moves on by one per section, not per packet, which is right only while each
        // section fits in one packet. Each PID needs a counter of its own.
        for (const Bytes& p : Packetize(pid, {section}, cc++))
            Append(file, p);
    };
    const Bytes pat1 = Pat(1, {{1, 0x100}});
    const Bytes pmt1 = Pmt(1, 0x101, {{0x02, 0x101, {}}});
    const Bytes pat2 = Pat(1, {{7, 0x200}}, 1);
    const Bytes pmt2 = Pmt(7, 0x201, {{0x03, 0x201, {}}});
    for (int i = 0; i < 5; ++i) {
        add(0, pat1, cc0);
        add(0x100, pmt1, ccPmt);
    }
    int ccPmt2 = 0;
    for (int i = 0; i < 5; ++i) {
        add(0, pat2, cc0);
        add(0x200, pmt2, ccPmt2);
    }
    TempTsFile ts(file);
    int resets = 0;
    // Only the change from pat1 to pat2 may cause a reset; neither the first PAT nor the
    // repetitions may.
    sink.setEventHandler([&](std::uint32_t code, std::intptr_t) {
        resets += code == EVT_RESET_ALL ? 1 : 0;
        return std::intptr_t{0};
    });
    CTsAnalyzer& a = Analyze(ts.path());
    ASSERT_EQ(lastResult, 0);
    EXPECT_EQ(resets, 1);
    ASSERT_EQ(a.nPmtCount, 1);
    EXPECT_EQ(a.pProgramNumbers[0], 7);
    EXPECT_EQ(a.pPmtPids[0], 0x200);
    // ProgramPcrPid counts programs from 1, while the arrays above start at 0.
    EXPECT_EQ(a.ProgramPcrPid(1), 0x201);
    EXPECT_EQ(a.byState, PROGRAM_STATE_ALL_PMTS);
    // PID 0x101 was known only from the first PMT, so its entry must have gone with the old model.
    EXPECT_EQ(a.pPid[0x101], nullptr);
}

namespace {

// Counts its destructions, so that a test sees every section of a list go.
class CCountedTdtSection : public CTdtSection {
public:
    // The counter is held by reference and must outlive every section that uses it.
    CCountedTdtSection(CTsAnalyzer* owner, int& destroyed) : CTdtSection(TABLE_TYPE_TDT, owner), m_destroyed(destroyed) {}
    ~CCountedTdtSection() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

}  // namespace

TEST_F(SectionListTest, LongChainsAreDeletedWithoutRecursion) {
    // Each section owns the next one through pNext, so plain destruction would nest one destructor
    // call per section, 300000 deep.
    constexpr int kSections = 300000;
    int destroyed = 0;
    auto list = std::make_unique<CSectionList>(TABLE_TYPE_TDT, 0x14, &engine.Analyzer(0));
    std::unique_ptr<CSiSection> head;
    for (int i = 0; i < kSections; ++i) {
        auto section = std::make_unique<CCountedTdtSection>(&engine.Analyzer(0), destroyed);
        // Linking in front takes constant time and only moves ownership, so building the chain
        // destroys nothing.
        section->pNext = std::move(head);
        head = std::move(section);
    }
    list->pHead = std::move(head);
    // A destructor that recursed along the chain would overflow this stack.
    EXPECT_TRUE(RunOnSmallStack([&] { list.reset(); }));
    EXPECT_EQ(list, nullptr);
    // Shows that the whole chain was destroyed, not merely that the stack held.
    EXPECT_EQ(destroyed, kSections);
}
