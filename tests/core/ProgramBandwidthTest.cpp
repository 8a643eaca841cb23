// The per-program bandwidth records: stream chains and their totals, the
// bounded record table of the analyser, and the refresh from the PIDs'
// current shares.

#include <gtest/gtest.h>

#include "SmallStack.h"
#include "core/AnalyzerEngine.h"
#include "core/ProgramBandwidth.h"
#include "core/TsAnalyzer.h"

TEST(ProgramBandwidth, StreamsAddUpToTheProgramTotals) {
    CProgramListNode program(3);
    // The rate is the share of the bit rate in kbit/s: 0.25 of 8000000 bit/s gives 2000, 0.125
    // gives 1000, and the program totals are their sums, 0.375 and 3000.
    program.AppendStream(0x100, STREAM_KIND_MPEG2_VIDEO, 0.25f, 8000000);
    program.AppendStream(0x101, STREAM_KIND_MPEG2_AUDIO, 0.125f, 8000000);
    EXPECT_EQ(program.StreamCount(), 2);
    EXPECT_FLOAT_EQ(program.fShare, 0.375f);
    EXPECT_FLOAT_EQ(program.fRate, 3000.0f);
    const CStreamListNode* video = program.FirstStream();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->nPid, 0x100);
    EXPECT_TRUE(video->IsVideo());
    EXPECT_TRUE(video->pNext->IsAudio());
    EXPECT_FLOAT_EQ(video->fRate, 2000.0f);
}

TEST(ProgramBandwidth, LongStreamChainsAreDeletedWithoutRecursion) {
    constexpr int kStreams = 200000;
    auto program = std::make_unique<CProgramListNode>(1);
    const CStreamListNode* last = nullptr;
    for (int i = 0; i < kStreams; ++i)
        last = &program->AppendStream(static_cast<std::uint16_t>(i & 0x1FFF), STREAM_KIND_MPEG2_AUDIO, 0.5f, 1000);
    // Every stream is kept, in the order appended, the last one at the end.
    int streams = 0;
    // Mismatches are counted and checked once after the walk, so a broken chain gives one failure
    // and not up to 200000.
    int outOfOrder = 0;
    const CStreamListNode* end = nullptr;
    for (const CStreamListNode* node = program->FirstStream(); node; node = node->pNext.get()) {
        // The PIDs repeat after 8192 streams, so the position is masked as it was when appending:
        // stream 8192 has PID 0 again.
        outOfOrder += node->nPid != (streams & 0x1FFF) ? 1 : 0;
        ++streams;
        end = node;
    }
    EXPECT_EQ(streams, kStreams);
    EXPECT_EQ(program->StreamCount(), kStreams);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(end, last);
    // Halves add up without rounding in a float of this size, so the total is exactly 100000
    // however many additions led to it.
    EXPECT_FLOAT_EQ(program->fShare, 0.5f * kStreams);
    EXPECT_FLOAT_EQ(program->fRate, 0.5f * kStreams);   // half of 1 kbit/s each
    // A destructor that recursed along the chain would overflow this stack.
    EXPECT_TRUE(RunOnSmallStack([&] { program.reset(); }));
    // The lambda holds the pointer by reference, so the reset on the small stack shows here; last
    // and end dangle from then on.
    EXPECT_EQ(program, nullptr);
}

TEST(ProgramBandwidth, RecordTableIsBoundedAndRefreshedFromTheCurrentShares) {
    CAnalyzerEngine engine;
    g_pEngine = &engine;
    g_nCurSource = 1;
    CTsAnalyzer& a = engine.Analyzer(1);
    a.nBitrate = 1000000;
    for (int i = 0; i < PROGRAM_BW_MAX; ++i)
        ASSERT_NE(AddProgramRecord(a, static_cast<std::uint16_t>(i + 1)), nullptr) << i;
    // The loop above has filled the table, so a further record is refused with null and the count
    // stays as it was.
    EXPECT_EQ(AddProgramRecord(a, 10001), nullptr) << "past the last slot";
    EXPECT_EQ(a.nProgramBwCount, PROGRAM_BW_MAX);
    EXPECT_FLOAT_EQ(LargestProgramShare(a), 0.0f);

    a.pProgramBw[0]->AppendStream(0x100, STREAM_KIND_MPEG2_VIDEO, 0, a.nBitrate);
    a.pProgramBw[0]->AppendStream(0x200, STREAM_KIND_MPEG2_AUDIO, 0.1f, a.nBitrate);   // no entry: kept
    // Two programs share PID 0x100, and one refresh must update both records from its single
    // entry.
    a.pProgramBw[1]->AppendStream(0x100, STREAM_KIND_MPEG2_VIDEO, 0, a.nBitrate);
    a.pPid[0x100] = std::make_unique<CPidEntry>(a, 0x100, 0, PID_KIND_ES_BASE + 2);
    a.pPid[0x100]->fShareNow = 0.5f;
    RefreshProgramRecords(a);
    // 0.5 from the entry of PID 0x100 plus the 0.1 kept for PID 0x200, which has none; 0.6 of
    // 1000000 bit/s is 600 kbit/s.
    EXPECT_FLOAT_EQ(a.pProgramBw[0]->fShare, 0.6f);
    EXPECT_FLOAT_EQ(a.pProgramBw[0]->fRate, 600.0f);
    EXPECT_FLOAT_EQ(a.pProgramBw[1]->fShare, 0.5f);
    // The largest single program counts, not the sum of 0.6 and 0.5.
    EXPECT_FLOAT_EQ(LargestProgramShare(a), 0.6f);

    a.pPid[0x100]->nSlot = -1;   // an unlisted entry keeps the last figures
    // A share unlike the earlier 0.5 would show up below if the refresh still read this entry.
    a.pPid[0x100]->fShareNow = 0.9f;
    RefreshProgramRecords(a);
    EXPECT_FLOAT_EQ(a.pProgramBw[1]->fShare, 0.5f);

    ClearProgramRecords(a);
    EXPECT_EQ(a.nProgramBwCount, 0);
    EXPECT_EQ(a.pProgramBw[0], nullptr);
    // The engine is a local of this test, so the global pointer is cleared before it goes out of
    // scope.
    g_pEngine = nullptr;
}
