// Packet sync of the file analysis: 188 and 204 bytes, garbage, sync losses
// (also across a chunk end), partial packets at the end, limits, errors.

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "TestNames.h"
#include "TsFixtures.h"

namespace {

// One input with the counts it must give. syncLosses is compared with four values: the loss and
// byte error counters and both alarm totals.
struct SyncCase {
    const char* name;
    Bytes content;
    int packetSize;
    int packets;
    int syncLosses;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        Append(out, p);
    return out;
}

// The counter wraps from 15 to 0 after sixteen packets, so a run longer than that still has no
// continuity gap.
Bytes Run204(int pid, int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
        TsPacketSpec s;
        s.pid = pid;
        s.cc = i & 0xF;
        Append(out, To204(MakeTsPacket(s)));
    }
    return out;
}

}  // namespace

class FileSync : public EngineTest, public ::testing::WithParamInterface<int> {};

TEST_F(EngineTest, SyncRuleTable) {
    // A loss counts only between packets: garbage in front of the first packet, a file of nothing
    // but garbage and a partial packet at the end all give 0. Later runs of the same PID carry on
    // the continuity counter, for example 40 packets before the gap give a start of 40 mod 16 = 8.
    // In the mixed case both halves are counted, 30 + 30 = 60, and the packet size reported is the
    // one found last.
    const SyncCase cases[] = {
        {"clean 188", MakeRun(0x100, 100), 188, 100, 0},
        {"clean 204", Run204(0x100, 100), 204, 100, 0},
        {"garbage before the first packet", Concat({MakeGarbage(1000), MakeRun(0x100, 50)}), 188, 50, 0},
        {"garbage between packets", Concat({MakeRun(0x100, 40), MakeGarbage(500), MakeRun(0x100, 40, 8)}), 188, 80, 1},
        {"two losses", Concat({MakeRun(0x100, 20), MakeGarbage(300, 2), MakeRun(0x100, 20, 4), MakeGarbage(77, 3),
                               MakeRun(0x100, 20, 8)}),
         188, 60, 2},
        {"only garbage", MakeGarbage(5000), 188, 0, 0},
        {"partial packet at the end", Concat({MakeRun(0x100, 10), Bytes(50, 0x47)}), 188, 10, 0},
        {"last whole packet", MakeRun(0x100, 3), 188, 3, 0},
        {"a single packet", MakeRun(0x100, 1), 188, 1, 0},
        {"empty file", Bytes{}, 188, 0, 0},
        {"188 then 204", Concat({MakeRun(0x100, 30), Run204(0x101, 30)}), 204, 60, 1},
    };
    for (const SyncCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one engine, so it is reset before each; otherwise counts of the previous
        // case could leak into the next.
        engine.Reset();
        TempTsFile file(c.content);
        CTsAnalyzer& a = Analyze(file.path());
        EXPECT_EQ(lastResult, 0);
        EXPECT_EQ(a.nPacketSize, c.packetSize);
        EXPECT_EQ(a.nPacketsAnalysed, c.packets);
        EXPECT_EQ(a.nSyncLossCount, c.syncLosses);
        EXPECT_EQ(a.nSyncByteErrors, c.syncLosses);
        EXPECT_EQ(AlarmTotal(ALARM_SYNC_LOSS), c.syncLosses);
        EXPECT_EQ(AlarmTotal(ALARM_SYNC_BYTE), c.syncLosses);
        EXPECT_TRUE(sink.messages().empty());
        if (c.packets == 0) {
            EXPECT_EQ(a.nPidCount, 0);
        }
    }
}

// One packet whose sync byte is damaged: one byte error and one loss, both
// logged at that packet (not at the good packet before it).
TEST_F(EngineTest, OneDamagedSyncByteCountsOnceAtItsPacket) {
    constexpr int kDamaged = 40;
    Bytes content = MakeRun(0x1FFF, 100);
    // Packet 40 starts at byte 40 * 188 = 7520, the position both alarms must carry.
    content[kDamaged * 188] = 0x07;
    struct Logged {
        int item;
        std::int32_t total;
        std::int64_t position;
    };
    std::vector<Logged> logged;
    // The handler sees every event, so the ones below the alarm flag are skipped. The file
    // position is a single global and not part of the event, which is why it is read here, while
    // the alarm is being delivered, and not after the analysis.
    sink.setEventHandler([&](std::uint32_t w, std::intptr_t) -> std::intptr_t {
        if (w >= EVT_ALARM_FLAG) {
            const AlarmWordParts parts = SplitAlarmWord(w);
            // Row and item are flattened to the numbering of the ALARM_ constants, twelve items to
            // a row: row 1, item 3 becomes 15.
            logged.push_back({12 * parts.row + parts.item, parts.total, g_nAlarmFilePosition.load()});
        }
        return 0;
    });
    TempTsFile file(content);
    CTsAnalyzer& a = Analyze(file.path());
    // The packet with the damaged sync byte is left out, the 99 others are all analysed.
    EXPECT_EQ(a.nPacketsAnalysed, 99);
    EXPECT_EQ(a.nSyncByteErrors, 1);
    EXPECT_EQ(a.nSyncLossCount, 1);
    EXPECT_EQ(AlarmTotal(ALARM_SYNC_BYTE), 1);
    EXPECT_EQ(AlarmTotal(ALARM_SYNC_LOSS), 1);
    ASSERT_EQ(logged.size(), 2u);
    for (const Logged& l : logged) {
        SCOPED_TRACE(l.item);
        EXPECT_TRUE(l.item == ALARM_SYNC_BYTE || l.item == ALARM_SYNC_LOSS);
        EXPECT_EQ(l.total, 1);
        EXPECT_EQ(l.position, kDamaged * 188);
    }
}

// The loss straddles the end of the first chunk at several offsets: every
// packet on both sides is analysed, exactly one loss counted, no read error.
TEST_P(FileSync, SyncLossAcrossAChunkEnd) {
    // The parameter is the distance from the chunk end back to garbageStart. Garbage runs on for
    // 300 bytes from there, so values below 300 put the chunk end inside it, 300 puts it right at
    // the first good packet, and 407 puts it 107 bytes into that packet.
    const int garbageStart = static_cast<int>(FILE_CHUNK_WHOLE) - GetParam();
    const int before = garbageStart / 188;
    Bytes content = MakeRun(0x100, before);
    // Whole packets rarely end exactly at garbageStart, so 0 to 187 extra garbage bytes fill the
    // rest.
    const int pad = garbageStart - before * 188;
    Append(content, MakeGarbage(static_cast<std::size_t>(pad + 300), 9));
    // Starting the counter at the number of packets already written keeps it continuous across the
    // gap.
    Append(content, MakeRun(0x100, 500, before));
    TempTsFile file(content);
    CTsAnalyzer& a = Analyze(file.path());
    EXPECT_EQ(a.nPacketsAnalysed, before + 500);
    EXPECT_EQ(a.nSyncLossCount, 1);
    EXPECT_TRUE(sink.messages().empty());
    // The offsets of the packets after the loss are where they are in the file.
    const CPidEntry& e = *a.pPid[0x100];
    // Index `before` is the first packet after the garbage, as the earlier ones take indexes 0 to
    // before - 1.
    EXPECT_EQ(e.packetOffsets[static_cast<std::size_t>(before)],
              static_cast<std::int64_t>(before) * 188 + pad + 300);
    EXPECT_EQ(e.packetOffsets.back(), static_cast<std::int64_t>(content.size()) - 188);
}
INSTANTIATE_TEST_SUITE_P(Offsets, FileSync, ::testing::Values(1, 100, 187, 188, 300, 407, 408, 409, 600),
                         NameFromNumber{"offset"});

TEST_F(EngineTest, PacketOffsetsAndCountsSpanChunks) {
    // Three chunks' worth of packets of two PIDs: counts and offsets exact.
    const int count = static_cast<int>(3 * FILE_CHUNK_WHOLE / 188) + 77;
    Bytes content;
    for (int i = 0; i < count; ++i) {
        TsPacketSpec s;
        s.pid = (i % 3 == 0) ? 0x200 : 0x201;
        // Each PID needs its own gapless counter. 0x200 takes packets 0, 3, 6 and counts i / 3;
        // 0x201 takes 1, 2, 4, 5 and must get 0, 1, 2, 3: for i = 4 that is 4 - 1 - 1 = 2.
        s.cc = (i % 3 == 0 ? i / 3 : i - i / 3 - 1) & 0xF;
        Append(content, MakeTsPacket(s));
    }
    TempTsFile file(content);
    CTsAnalyzer& a = Analyze(file.path());
    EXPECT_EQ(a.nPacketsAnalysed, count);
    EXPECT_EQ(a.pPid[0x200]->nPackets + a.pPid[0x201]->nPackets, count);
    // A packet dropped at a chunk border would leave a gap in one of the two counters and show up
    // here.
    EXPECT_EQ(a.pPid[0x200]->nCcErrors, 0);
    EXPECT_EQ(a.pPid[0x201]->nCcErrors, 0);
    const CPidEntry& e = *a.pPid[0x200];
    // Packet k of PID 0x200 is packet 3k of the file. Steps of 997 sample the whole list without
    // checking every entry.
    for (std::size_t k = 0; k < e.packetOffsets.size(); k += 997)
        EXPECT_EQ(e.packetOffsets[k], static_cast<std::int64_t>(k) * 3 * 188);
    EXPECT_EQ(a.nBytesDone.load(), static_cast<std::int64_t>(count) * 188);
}

TEST_F(EngineTest, LimitStopsAtTheLimitAndProgressReachesTheEnd) {
    // 74468 + 10 packets make 14,001,864 bytes, safely more than the limit of 13 million used
    // below.
    const int count = 14000000 / 188 + 10;
    TempTsFile file(MakeRun(0x100, count));
    CTsAnalyzer& a = Analyze(file.path(), 13);
    // Only whole packets count, so the end lies less than one packet below the limit: 69148 * 188
    // = 12,999,824.
    EXPECT_LE(a.nBytesDone.load(), 13000000);
    EXPECT_GT(a.nBytesDone.load(), 13000000 - 188);
    std::intptr_t lastFile = -1;
    bool done = false;
    for (const auto& n : sink.of(CRecordingSink::Kind::Progress)) {
        // The top four bits of wParam tell the kind of progress. The last file value must be 10000
        // although the file goes on beyond the limit.
        if ((n.wParam >> 28) == PROGRESS_FILE)
            lastFile = n.lParam;
        done = done || (n.wParam >> 28) == PROGRESS_DONE;
    }
    EXPECT_EQ(lastFile, 10000);
    EXPECT_TRUE(done);
}

// The error is posted once and no start event goes out, so a listener cannot wait for a done event
// that belongs to a start.
TEST_F(EngineTest, MissingFilePostsFileErrorAndReturnsOne) {
    CTsAnalyzer& a = Analyze("/nonexistent/folder/none.ts");
    EXPECT_EQ(lastResult, 1);
    const auto errors = sink.of(CRecordingSink::Kind::FileError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].wParam, 1u);
    EXPECT_EQ(errors[0].lParam, 1);
    EXPECT_EQ(sink.countEvent(EVT_FILE_START), 0u);
    EXPECT_EQ(a.nPidCount, 0);
}

TEST_F(EngineTest, EventsOfAnAnalysisComeInTheirOrder) {
    TempTsFile file(MakeRun(0x100, 1000));
    Analyze(file.path());
    const auto events = sink.of(CRecordingSink::Kind::Event);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().wParam, EVT_FILE_START);
    EXPECT_EQ(events.back().wParam, EVT_FILE_DONE);
    EXPECT_EQ(sink.countEvent(EVT_STATUS), 1u);
    EXPECT_EQ(sink.countEvent(EVT_PID_LIST), 1u);
    EXPECT_EQ(sink.countEvent(EVT_FILE_MARK_SYNTAX), 1u);  // end of file, any size
    for (const auto& n : events) {
        if (n.wParam == EVT_PID_LIST) {
            EXPECT_EQ(n.lParam, PidListParam(1, 0, 1));
        }
    }
    const auto states = sink.of(CRecordingSink::Kind::State);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].wParam, STATE_SHOW_ONLY);
    EXPECT_EQ(states[0].lParam, STATE_FILE_ANALYSIS);
    // Both flags must be cleared again once the analysis has returned.
    CTsAnalyzer& a = engine.Analyzer(1);
    EXPECT_EQ(a.bBusy.load(), 0);
    EXPECT_EQ(a.bActive.load(), 0);
}

TEST_F(EngineTest, PlayoutMeasurementSendsNothingButTheState) {
    // The mode has to be set before Analyze for the run to be silent.
    engine.nMode = MODE_PLAYOUT;
    TempTsFile file(MakeRun(0x100, 500));
    CTsAnalyzer& a = Analyze(file.path());
    EXPECT_EQ(a.nPacketsAnalysed, 500);
    EXPECT_TRUE(sink.of(CRecordingSink::Kind::Event).empty());
    EXPECT_TRUE(sink.of(CRecordingSink::Kind::Progress).empty());
    EXPECT_EQ(sink.of(CRecordingSink::Kind::State).size(), 1u);
}

TEST_F(EngineTest, PidListEventCarriesOldAndAddedCounts) {
    // The shift binds tighter than the bitwise or, so this is 1 + 160 + 1835008 = 1835169: first
    // value from bit 0, old count from bit 5, added count from bit 18.
    EXPECT_EQ(PidListParam(1, 5, 7), 1 | 5 << 5 | 7 << 18);
}
