// Section assembly from TS packets: splits, pointer fields, stuffing,
// continuity and duplicates, and the routing of sections to the lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "GuardedBytes.h"
#include "SectionFixtures.h"
#include "EngineFixture.h"
#include "psisi/SectionAssembler.h"
#include "psisi/SectionList.h"
#include "psisi/SiSection.h"
#include "psisi/tables/PatSection.h"

using namespace section_test;

namespace {

// Builds TS packets, passes them one at a time to section assemblers on Analyzer(1), and checks
// which sections reach which list. An assembler carries its pending bytes from packet to packet,
// so packet order and continuity counters are part of every input. The feeding helper advances the
// analyzer's packet count, which together with the bitrate serves as the clock for the interval
// checks. A final run with random packets checks memory bounds and that assembly recovers
// afterwards.
class SectionAssemblerTest : public EngineTest {
protected:
    CTsAnalyzer& analyzer() { return engine.Analyzer(1); }

    // The assembler receives a bare pointer, so the vector must hold a whole 188-byte packet. The
    // count moves on first, which gives each packet its own position in time.
    int Feed(CSectionAssembler& assembler, const Bytes& packet) {
        ++analyzer().nPacketTotal;
        return assembler.OnTsPacket(packet.data());
    }
    // Results are dropped here; tests that depend on the return value call Feed directly.
    void FeedAll(CSectionAssembler& assembler, const std::vector<Bytes>& packets) {
        for (const Bytes& p : packets)
            Feed(assembler, p);
    }
    int SectionsAdded() {
        int n = 0;
        for (const auto& notice : sink.of(CRecordingSink::Kind::Event))
            if (notice.wParam == EVT_SECTION_ADDED)
                ++n;
        return n;
    }
};

// A section of table_id 0x80 (goes to the first list and is refused there)
// of exactly `size` bytes, used to place the next section at a chosen byte.
Bytes Filler(std::size_t size) { return ShortSection(0x80, Bytes(size - 3, 0x00)); }

}  // namespace

TEST_F(SectionAssemblerTest, TwoSectionsInOnePacketAreBothDispatchedAndStuffingEndsIt) {
    CSectionAssembler assembler(analyzer(), 0x10, {TABLE_TYPE_NIT_ACTUAL, TABLE_TYPE_NIT_OTHER});
    // The body is two empty loops, each a zero length under four set reserved bits. Each section
    // is thus 8 + 4 + 4 = 16 bytes, and both fit in one packet with plenty of stuffing behind
    // them.
    const Bytes actual = LongSection(0x40, 1, {0xF0, 0x00, 0xF0, 0x00});
    const Bytes other = LongSection(0x41, 2, {0xF0, 0x00, 0xF0, 0x00});
    const auto packets = Packetize(0x10, {actual, other});
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(Feed(assembler, packets[0]), 0);
    EXPECT_EQ(assembler.List(0)->nCount, 1);
    EXPECT_EQ(assembler.List(1)->nCount, 1);
    EXPECT_EQ(assembler.PendingBytes(), 0u);
}

// A section that starts in the last one or two bytes of a packet is
// completed from the next packet, with or without a new section start in it.
struct SplitCase {
    // With 1 only the table_id is in the first packet, with 2 also the upper half of
    // section_length. In both cases the section's size is unknown until the next packet arrives.
    std::size_t headerBytesInFirstPacket;
    // When true, the second packet has a pointer_field in front of the rest of the header, and
    // that byte must not be taken for section data.
    bool nextPacketStartsASection;
};

class SectionSplitTest : public SectionAssemblerTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SectionSplitTest, SplitHeaderIsCompleted) {
    const SplitCase c = GetParam();
    CSectionAssembler assembler(analyzer(), 0x11, {TABLE_TYPE_SDT_ACTUAL, TABLE_TYPE_SDT_OTHER, TABLE_TYPE_BAT});
    // 183 payload bytes after the pointer_field: the filler leaves exactly
    // the chosen number of bytes for the SDT's header.
    const Bytes filler = Filler(183 - c.headerBytesInFirstPacket);
    const Bytes sdt = Sdt(0x42, 1, 1, {{0x10, ServiceDescriptor(1, Text("P"), Text("One"))}});
    std::vector<Bytes> sections = {filler, sdt};
    if (c.nextPacketStartsASection)
        sections.push_back(Sdt(0x46, 2, 1, {{0x20, {}}}));
    const auto packets = Packetize(0x11, sections);
    ASSERT_EQ(packets.size(), 2u);
    // Confirms the premise of the case: bit 0x40 of byte 1 is payload_unit_start_indicator, set
    // only if a section begins in the second packet.
    EXPECT_EQ((packets[1][1] & 0x40) != 0, c.nextPacketStartsASection);
    FeedAll(assembler, packets);
    // The filler was routed to this list too but refused, so the one section counted is the SDT.
    EXPECT_EQ(assembler.List(0)->nCount, 1);
    EXPECT_EQ(assembler.List(1)->nCount, c.nextPacketStartsASection ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Splits, SectionSplitTest,
                         ::testing::Values(SplitCase{1, false}, SplitCase{2, false}, SplitCase{1, true},
                                           SplitCase{2, true}),
                         [](const auto& info) {
                             // GoogleTest wants unique names made of letters, digits and
                             // underscores, for example headerBytes1_nextSection.
                             return "headerBytes" + std::to_string(info.param.headerBytesInFirstPacket) +
                                    (info.param.nextPacketStartsASection ? "_nextSection" : "");
                         });

TEST_F(SectionAssemblerTest, PointerFieldShorterThanThePendingRestDropsIt) {
    CSectionAssembler assembler(analyzer(), 0x10, {TABLE_TYPE_NIT_ACTUAL, TABLE_TYPE_NIT_OTHER});
    // 8 header bytes, 300 body bytes and 4 CRC bytes make 312, more than the 183 that fit behind
    // the pointer_field, so the first packet leaves a rest pending.
    const Bytes longNit = LongSection(0x40, 1, Bytes(300, 0xF0));
    auto first = Packetize(0x10, {longNit});
    const Bytes other = LongSection(0x41, 2, {0xF0, 0x00, 0xF0, 0x00});
    // Starting at counter 1 keeps continuity intact after first[0], so the drop can only come from
    // the pointer_field.
    auto second = Packetize(0x10, {other}, 1);
    Feed(assembler, first[0]);
    EXPECT_GT(assembler.PendingBytes(), 0u);
    Feed(assembler, second[0]);   // pointer_field 0: the NIT lost its rest
    EXPECT_EQ(assembler.List(0)->nCount, 0);
    EXPECT_EQ(assembler.List(1)->nCount, 1);
}

TEST_F(SectionAssemblerTest, ContinuityBreakDropsThePendingSection) {
    CSectionAssembler assembler(analyzer(), 0x10, {TABLE_TYPE_NIT_ACTUAL, TABLE_TYPE_NIT_OTHER});
    Bytes body = {0xF0, 0x00};
    Bytes loop;
    // 60 entries of 6 bytes give a loop of 360 bytes and a section of 376. With the pointer_field
    // that is 377 bytes, or 184 + 184 + 9, hence three packets.
    for (int i = 0; i < 60; ++i) {
        Put16(loop, static_cast<unsigned>(i));
        Put16(loop, 1);
        Put16(loop, 0xF000);
    }
    Put16(body, 0xF000u | static_cast<unsigned>(loop.size()));
    body.insert(body.end(), loop.begin(), loop.end());
    const Bytes nit = LongSection(0x40, 1, body);
    auto packets = Packetize(0x10, {nit});
    ASSERT_EQ(packets.size(), 3u);
    // The counters now run 0, 1, 5. Only the low four bits change, as the upper ones hold the
    // scrambling and adaptation field bits.
    packets[2][3] = static_cast<std::uint8_t>((packets[2][3] & 0xF0) | 0x05);   // one packet lost
    FeedAll(assembler, packets);
    EXPECT_EQ(assembler.List(0)->nCount, 0);
    EXPECT_EQ(assembler.PendingBytes(), 0u);

    // The same section with a duplicated middle packet is assembled once.
    CSectionAssembler again(analyzer(), 0x10, {TABLE_TYPE_NIT_ACTUAL, TABLE_TYPE_NIT_OTHER});
    auto intact = Packetize(0x10, {nit});
    // A packet repeated with the same counter must not add its payload twice; the extra 184 bytes
    // would displace the rest of the section and spoil its CRC_32.
    FeedAll(again, {intact[0], intact[1], intact[1], intact[2]});
    ASSERT_EQ(again.List(0)->nCount, 1);
    EXPECT_EQ(again.List(0)->Head()->bCrcFailed, 0);
}

TEST_F(SectionAssemblerTest, BadPacketsResetAndContinuationsWithoutStartAreIgnored) {
    CSectionAssembler assembler(analyzer(), 0x10, {TABLE_TYPE_NIT_ACTUAL, TABLE_TYPE_NIT_OTHER});
    const Bytes nit = LongSection(0x40, 1, Bytes(300, 0xF0));
    auto packets = Packetize(0x10, {nit});
    Feed(assembler, packets[0]);

    Bytes adaptation182 = packets[1];
    adaptation182[3] = static_cast<std::uint8_t>(0x30 | (adaptation182[3] & 0x0F));
    // 4 header bytes, the length byte and 182 adaptation bytes leave a single payload byte. The
    // assembler answers -1 and also gives up the section begun by packets[0].
    adaptation182[4] = 182;
    EXPECT_EQ(Feed(assembler, adaptation182), -1);
    EXPECT_EQ(assembler.PendingBytes(), 0u);

    TsPacketSpec continuation;
    continuation.pid = 0x10;
    continuation.cc = 3;
    continuation.data = Bytes(184, 0x00);
    // Nothing is pending after the reset and this packet starts no section, so its payload belongs
    // to none.
    EXPECT_EQ(Feed(assembler, MakeTsPacket(continuation)), -1);

    // A pointer_field that points at or past the end of the payload.
    TsPacketSpec pointerPastEnd;
    pointerPastEnd.pid = 0x10;
    pointerPastEnd.cc = 4;
    pointerPastEnd.pusi = true;
    // Even a full payload of 184 bytes leaves only offsets 0 to 182 behind the pointer_field, so
    // 183 is out of range.
    pointerPastEnd.data = {183};
    EXPECT_EQ(Feed(assembler, MakeTsPacket(pointerPastEnd)), -1);
    EXPECT_EQ(assembler.List(0)->nCount, 0);
}

TEST_F(SectionAssemblerTest, RoutesByTableIdAndDropsTheStuffingTable) {
    CSectionAssembler times(analyzer(), 0x14, {TABLE_TYPE_TDT, TABLE_TYPE_TOT});
    const Bytes tdt = ShortSection(0x70, {0xE8, 0x5E, 0x12, 0x00, 0x00});
    const Bytes tot = ShortSection(0x73, {0xE8, 0x5E, 0x12, 0x00, 0x00, 0xF0, 0x00}, true);
    const Bytes stuffing = ShortSection(0x72, {0x00, 0x00});
    // The stuffing section comes first and must be stepped over by its length for the others to be
    // found. The TOT precedes the TDT, against the order of the lists, so only the table_id can
    // decide the routing.
    FeedAll(times, Packetize(0x14, {stuffing, tot, tdt}));
    EXPECT_EQ(times.ListOfType(TABLE_TYPE_TDT)->nCount, 1);
    EXPECT_EQ(times.ListOfType(TABLE_TYPE_TOT)->nCount, 1);

    CSectionAssembler sdtBat(analyzer(), 0x11, {TABLE_TYPE_SDT_ACTUAL, TABLE_TYPE_SDT_OTHER, TABLE_TYPE_BAT});
    const Bytes bat = LongSection(0x4A, 7, {0xF0, 0x00, 0xF0, 0x00});
    FeedAll(sdtBat, Packetize(0x11, {bat}));
    EXPECT_EQ(sdtBat.ListOfType(TABLE_TYPE_BAT)->nCount, 1);
    EXPECT_EQ(sdtBat.ListOfType(TABLE_TYPE_SDT_ACTUAL)->nCount, 0);
    // None of the sections above, the stuffing table included, may count as a table_id error.
    // Types start at 1, the array at 0.
    for (int type = 1; type <= TABLE_ID_ERROR_TYPES; ++type)
        EXPECT_EQ(analyzer().aTableIdErrors[type - 1], 0) << type;
}

TEST_F(SectionAssemblerTest, RepeatedPatIsKeptOnceAndFeedsTheIntervals) {
    CSectionAssembler assembler(analyzer(), 0x00, {TABLE_TYPE_PAT});
    analyzer().nBitrate = 1504000;   // 1000 packets per second
    const Bytes pat = Pat(1, {{1, 0x100}});
    for (int i = 0; i < 100; ++i) {
        // Feed adds one more packet, which makes 600 packets, or 0.6 s at this bitrate.
        analyzer().nPacketTotal += 599;   // 0.6 s after the last one
        // The counter advances each time, otherwise the packet would pass for a duplicate instead
        // of a new occurrence of the PAT.
        auto packets = Packetize(0x00, {pat}, i);
        Feed(assembler, packets[0]);
    }
    EXPECT_EQ(assembler.List(0)->nCount, 1);
    EXPECT_EQ(SectionsAdded(), 1);
    const int t = TABLE_TYPE_PAT - 1;
    EXPECT_NEAR(analyzer().aIntervalCur[t], 0.6, 1e-4);
    EXPECT_NEAR(analyzer().aIntervalAvg[t], 0.6, 1e-4);
    // 100 arrivals give 99 intervals. The ring count stops at its capacity, so this check needs
    // INTERVAL_RING_SIZE to be no more than 99.
    EXPECT_EQ(analyzer().aIntervalRingCount[t], INTERVAL_RING_SIZE);
    EXPECT_EQ(analyzer().aTimeoutCount[t], 99);   // 0.6 s > 0.5 s + 0.05 s each time
}

TEST_F(SectionAssemblerTest, LongGapsAreMeasuredWithoutOverflow) {
    CSectionAssembler assembler(analyzer(), 0x14, {TABLE_TYPE_TDT, TABLE_TYPE_TOT});
    analyzer().nBitrate = 2000000;
    const Bytes tdt = ShortSection(0x70, {0xE8, 0x5E, 0x12, 0x00, 0x00});
    Feed(assembler, Packetize(0x14, {tdt}, 0)[0]);
    // 3,000,000 packets: 188 × packets × 8 leaves 32 bits.
    analyzer().nPacketTotal += 3000000;
    Feed(assembler, Packetize(0x14, {tdt}, 1)[0]);
    // 188 × 3,000,001 × 8 is 4,512,001,504 bits, or about 2256 s. Wrapped to 32 bits the product
    // would be 217,034,208 and the interval only about 108.5 s.
    EXPECT_NEAR(analyzer().aIntervalCur[TABLE_TYPE_TDT - 1], 188.0 * 3000001 * 8 / 2000000, 0.01);
    EXPECT_EQ(analyzer().aTimeoutCount[TABLE_TYPE_TDT - 1], 1);
}

TEST_F(SectionAssemblerTest, RandomPacketsNeverReadPastThePacket) {
    // The fixed seed repeats the same packets on every run, so a failure can be reproduced.
    std::mt19937 rng(11);
    CSectionAssembler pat(analyzer(), 0x00, {TABLE_TYPE_PAT});
    CSectionAssembler nit(analyzer(), 0x10, {TABLE_TYPE_NIT_ACTUAL, TABLE_TYPE_NIT_OTHER});
    CSectionAssembler sdt(analyzer(), 0x11, {TABLE_TYPE_SDT_ACTUAL, TABLE_TYPE_SDT_OTHER, TABLE_TYPE_BAT});
    CSectionAssembler eit(analyzer(), 0x12, {}, true);
    CSectionAssembler times(analyzer(), 0x14, {TABLE_TYPE_TDT, TABLE_TYPE_TOT});
    CSectionAssembler* all[] = {&pat, &nit, &sdt, &eit, &times};
    int unexpectedResults = 0;
    for (int round = 0; round < 20000; ++round) {
        Bytes packet(188);
        for (auto& b : packet)
            b = static_cast<std::uint8_t>(rng());
        packet[0] = 0x47;
        if (rng() % 4 == 0)
            packet[5] = static_cast<std::uint8_t>(rng() % 8);   // short pointer_fields, so sections start
        // Section heads with plausible table_ids and lengths.
        if (rng() % 2)
            packet[6] = static_cast<std::uint8_t>((rng() & 1) ? 0x40 + rng() % 0x40 : rng() % 4);
        CSectionAssembler& target = *all[rng() % 5];
        const CGuardedBytes guarded(packet);   // a read past the packet faults
        ++analyzer().nPacketTotal;
        const int result = target.OnTsPacket(guarded.Span().data());
        // Unexpected results are counted and checked once after the loop, so a fault does not
        // print thousands of failures.
        unexpectedResults += result != 0 && result != -1 ? 1 : 0;
    }
    EXPECT_EQ(unexpectedResults, 0);
    // After the noise and a section cut short, the next valid section of
    // each PID is assembled whole and kept.
    auto holds = [](const CSectionAssembler& assembler, const Bytes& section) {
        // Searches all lists and compares whole sections byte by byte. Counts would prove nothing
        // here, since the noise may have left sections of its own.
        for (int i = 0; i < assembler.ListCount(); ++i)
            for (const CSiSection* kept = assembler.List(i)->Head(); kept; kept = kept->pNext.get())
                if (std::ranges::equal(kept->Bytes(), section))
                    return true;
        return false;
    };
    const struct {
        CSectionAssembler* assembler;
        Bytes section;
    } next[] = {
        {&pat, Pat(0x0BAD, {{1, 0x100}}, 9)},
        {&nit, LongSection(0x40, 0x0BAD, {0xF0, 0x00, 0xF0, 0x00}, 9)},
        {&sdt, Sdt(0x42, 0x0BAD, 1, {{0x10, ServiceDescriptor(1, Text("P"), Text("One"))}})},
        {&times, ShortSection(0x70, {0xE8, 0x5E, 0x12, 0x34, 0x56})},
    };
    for (const auto& n : next) {
        // Only the first packet of a 1000-byte section is fed, which leaves 817 bytes outstanding
        // when the valid section arrives.
        Feed(*n.assembler, Packetize(n.assembler->Pid(), {Filler(1000)}, 3)[0]);
        // Counter 4 follows the 3 above, so the unfinished filler must give way to the new section
        // start and not to a continuity break.
        FeedAll(*n.assembler, Packetize(n.assembler->Pid(), {n.section}, 4));
        EXPECT_TRUE(holds(*n.assembler, n.section)) << "PID " << n.assembler->Pid();
    }
}
