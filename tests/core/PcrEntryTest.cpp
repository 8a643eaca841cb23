/*
 * Checks the PCR arithmetic first on its own and then through whole analyses of generated streams.
 * The tick and histogram functions are fed tables of boundary values. The stream tests build
 * packets whose PCRs advance by a known time, register the PCR PID with the analyser, run the
 * analysis and compare the resulting PCR record with figures worked out from the packet spacing.
 * The remaining tests cover repeated and damaged PCR values and the rebuilding of the PCR records.
 */
#include <gtest/gtest.h>

#include <limits>

#include "EngineFixture.h"
#include "TsFixtures.h"

namespace {
// One more than the largest 33-bit PCR base, where the base returns to 0.
constexpr std::int64_t kWrap = std::int64_t{1} << 33;
}

// One base step is worth 300 extension ticks, so the result is 300 times the base difference plus
// the extension difference. From kWrap - 10 to 5 is 15 steps across the wrap, and the extension
// falls from 100 to 50, which gives 4500 - 50 = 4450.
TEST(PcrTicks, DifferenceOverTheBaseWrap) {
    struct Case {
        std::int64_t lastBase;
        int lastExt;
        std::int64_t base;
        int ext;
        // The largest 32-bit value stands for a difference that cannot be used: 100 s would be
        // 2,700,000,000 ticks, above 2,147,483,647, and a step backwards gives the same result.
        std::int64_t ticks;
    };
    const Case cases[] = {
        {1000, 0, 1001, 0, 300},
        {1000, 299, 1001, 0, 1},            // extension borrow
        {1000, 10, 1000, 20, 10},
        {kWrap - 1, 0, 0, 0, 300},          // the 33-bit base wraps
        {kWrap - 10, 100, 5, 50, 15 * 300 - 50},
        {(std::int64_t{1} << 30) - 1, 0, std::int64_t{1} << 30, 0, 300},  // the top 3 bits change
        {0, 0, 90000 * 100, 0, std::numeric_limits<std::int32_t>::max()},  // 100 s: does not fit
        {5000, 0, 4000, 0, std::numeric_limits<std::int32_t>::max()},      // backwards
    };
    for (const Case& c : cases) {
        // PcrTickDifference takes each base in two parts, the top 3 bits and the low 30. The case
        // around 1 << 30 makes the carry between them matter.
        auto high = [](std::int64_t b) { return static_cast<std::int32_t>(b >> 30); };
        auto low = [](std::int64_t b) { return static_cast<std::int32_t>(b & ((1 << 30) - 1)); };
        EXPECT_EQ(PcrTickDifference(high(c.lastBase), low(c.lastBase), c.lastExt, high(c.base), low(c.base), c.ext),
                  c.ticks)
            << c.lastBase << " -> " << c.base;
    }
}

TEST(PcrBins, AccuracyAndIntervalHistograms) {
    // Bin 0 holds -50 to 50 ns. Further out, positive errors go to odd bins and negative ones to
    // even bins, and a limit belongs to the inner bin: 150 is still in bin 1, 151 is in bin 3.
    const std::pair<std::int64_t, int> accuracy[] = {{0, 0},   {50, 0},   {-50, 0},  {51, 1},   {-51, 2},
                                                     {150, 1}, {151, 3},  {-300, 4}, {500, 5},  {-501, 8},
                                                     {800, 7}, {801, 9},  {-5000, 10}};
    for (const auto& [ns, bin] : accuracy)
        EXPECT_EQ(PcrAccuracyBin(ns), bin) << ns;
    // Bins are 8 ms wide with their upper limit included, (ms - 1) / 8, and 10 takes everything
    // longer: 8 gives 0, 9 gives 1, 80 gives 9 and 81 gives 10.
    const std::pair<std::int64_t, int> interval[] = {{0, 0}, {1, 0}, {8, 0}, {9, 1}, {30, 3}, {40, 4},
                                                     {80, 9}, {81, 10}, {500, 10}};
    for (const auto& [ms, bin] : interval)
        EXPECT_EQ(PcrIntervalBin(ms), bin) << ms;
}

namespace {

Bytes PcrPacket(int pid, int cc, std::uint64_t base, int ext = 0) {
    TsPacketSpec p;
    p.pid = pid;
    p.cc = cc;
    p.hasPcr = true;
    p.payload = false;
    p.pcrBase = base;
    p.pcrExt = ext;
    return MakeTsPacket(p);
}

// A constant-rate stream: `fill` packets of another PID between PCRs that
// advance by `stepMs` each.
Bytes ConstantRateStream(int pcrs, int fill, int stepMs, std::uint64_t firstBase = 0) {
    Bytes content;
    int cc = 0;
    for (int k = 0; k < pcrs; ++k) {
        // The base counts 90 per millisecond, so a 30 ms step adds 2700. The remainder keeps a
        // stream that starts just below the wrap within 33 bits.
        Append(content, PcrPacket(0x100, k, (firstBase + static_cast<std::uint64_t>(k) * stepMs * 90) % kWrap));
        for (int i = 0; i < fill; ++i) {
            TsPacketSpec p;
            p.pid = 0x200;
            p.cc = cc++;
            Append(content, MakeTsPacket(p));
        }
    }
    return content;
}

}  // namespace

class PcrTest : public EngineTest {
protected:
    // The streams carry no PMT to name a PCR PID, so it is entered by hand. The list and its count
    // must be set before RebuildPcrEntries, and the records must exist before the analysis runs.
    CTsAnalyzer& AnalyzeWithPcrPid(const Bytes& content) {
        CTsAnalyzer& a = engine.Analyzer(1);
        a.pPcrPids = {0x100};
        a.nPcrCount = 1;
        a.RebuildPcrEntries();
        file = std::make_unique<TempTsFile>(content);
        return Analyze(file->path());
    }
    std::unique_ptr<TempTsFile> file;
};

TEST_F(PcrTest, SinglePcrHasNoStatistics) {
    CTsAnalyzer& a = AnalyzeWithPcrPid(ConstantRateStream(1, 10, 30));
    const CPcrEntry& p = *a.pPcr[0];
    // The count is of intervals between PCRs, so a single PCR leaves it at 0; forty PCRs give 39
    // in the next test.
    EXPECT_EQ(p.nPcrCount, 0);
    EXPECT_EQ(p.nRateAvg, 0);
    EXPECT_EQ(p.nIntervalAvg, 0);
    EXPECT_EQ(a.nBitrate, 0);
}

TEST_F(PcrTest, ConstantRateEveryThirtyMilliseconds) {
    // 29 packets per 30 ms step: 29 × 188 × 8 bits / 0.03 s.
    CTsAnalyzer& a = AnalyzeWithPcrPid(ConstantRateStream(40, 28, 30));
    const CPcrEntry& p = *a.pPcr[0];
    const std::int64_t rate = 29LL * 188 * 8 * 1000 / 30;
    EXPECT_EQ(p.nPcrCount, 39);
    EXPECT_NEAR(p.nRateAvg, rate, rate / 1000);
    EXPECT_EQ(p.nIntervalAvg, 30);
    EXPECT_EQ(p.aIntervalHist[3], 39);
    EXPECT_EQ(p.nIntervalErrors, 0);
    EXPECT_EQ(AlarmTotal(ALARM_PCR_INTERVAL), 0);
    EXPECT_LE(p.nJitterAvg, 500);
    EXPECT_EQ(p.nIntervalMax, 30);
    EXPECT_EQ(p.nIntervalMin, 30);
    EXPECT_EQ(a.nRefPcrPid, 0x100);
    EXPECT_NEAR(a.nBitrate, rate, rate / 1000);
}

TEST_F(PcrTest, LongIntervalsCountErrors) {
    // Ten PCRs make nine intervals of 60 ms, and each must raise one error and one alarm.
    CTsAnalyzer& a = AnalyzeWithPcrPid(ConstantRateStream(10, 50, 60));
    const CPcrEntry& p = *a.pPcr[0];
    EXPECT_EQ(p.nIntervalErrors, 9);
    EXPECT_EQ(AlarmTotal(ALARM_PCR_INTERVAL), 9);
    EXPECT_EQ(p.aIntervalHist[7], 9);  // 60 ms: (60 - 1) / 8
}

TEST_F(PcrTest, BaseWrapIsAShortNormalInterval) {
    // The first base lies 100 ms before the wrap. The fourth PCR is still 10 ms short of it and
    // the fifth 20 ms past it, so one interval crosses it.
    CTsAnalyzer& a = AnalyzeWithPcrPid(ConstantRateStream(20, 28, 30, kWrap - 90 * 100));
    const CPcrEntry& p = *a.pPcr[0];
    EXPECT_EQ(p.nIntervalErrors, 0);
    EXPECT_EQ(p.nIntervalMax, 30);
}

TEST_F(PcrTest, RepeatedPcrValueDividesByNothing) {
    Bytes content;
    int cc = 0;
    for (int k = 0; k < 6; ++k) {
        // The bases run 0, 0, 2700, 2700, 5400, 5400: three of the five intervals are zero ticks
        // long and cannot serve as a divisor for a rate.
        const std::uint64_t base = static_cast<std::uint64_t>(k / 2) * 2700;  // each value twice
        Append(content, PcrPacket(0x100, cc++, base));
        Append(content, MakeRun(0x200, 5, k * 5));
    }
    CTsAnalyzer& a = AnalyzeWithPcrPid(content);
    const CPcrEntry& p = *a.pPcr[0];
    EXPECT_GT(p.nPcrCount, 0);
    EXPECT_GT(p.nRateAvg, 0);
}

TEST_F(EngineTest, RebuildPcrEntriesNeverMakesMoreThanFifty) {
    CTsAnalyzer& a = engine.Analyzer(1);
    for (int i = 0; i < 60; ++i)
        a.pPcrPids.push_back(static_cast<std::int16_t>(0x100 + i));
    a.nPcrCount = 60;
    a.RebuildPcrEntries();
    int entries = 0;
    for (const auto& p : a.pPcr)
        entries += p != nullptr;
    EXPECT_EQ(entries, PCR_ENTRY_MAX);
    // A PCR PID without an entry gets one of kind 15 with the PCR bit.
    const CPidEntry& e = *a.pPid[0x100];
    EXPECT_EQ(e.Kind(), PID_KIND_UNKNOWN);
    EXPECT_TRUE(e.dwKind & PID_FLAG_PCR);
    EXPECT_EQ(e.nCategory, PID_CATEGORY_PCR);
    EXPECT_EQ(e.pPcrEntry, a.pPcr[0].get());
    EXPECT_EQ(e.nSlot, -1);
    // This PID is past the fifty records, so no PID entry was made for it either.
    EXPECT_FALSE(a.pPid[0x100 + 55]);
    // Rebuilding again leaves no entry pointing at a freed PCR record.
    a.pPcrPids.resize(1);
    a.nPcrCount = 1;
    a.RebuildPcrEntries();
    // The PID entry itself survives the rebuild and only loses its link to the deleted record.
    EXPECT_EQ(a.pPid[0x101]->pPcrEntry, nullptr);
    EXPECT_EQ(a.pPid[0x100]->pPcrEntry, a.pPcr[0].get());
}

TEST_F(PcrTest, DamagedPcrValuesKeepTheStatisticsBounded) {
    // Good PCRs, then values thrown far ahead and back by bit errors, twice
    // the ring's length: every sum and average must stay meaningful.
    Bytes content = ConstantRateStream(5, 28, 30);
    int cc = 5;
    for (int k = 0; k < 2 * PCR_RING_SIZE; ++k) {
        // Even steps continue the 30 ms schedule of the good PCRs, from 13500 on; odd steps jump
        // to about 2^32, half the base's range.
        const std::uint64_t base = (k % 2) ? (std::uint64_t{1} << 32) + k : 90 * 30 * (5 + k);
        Append(content, PcrPacket(0x100, cc++, base));
        // Runs of 1 and 4000 packets alternate, so the distance between PCRs swings as wildly as
        // their values.
        Append(content, MakeRun(0x200, k % 2 ? 1 : 4000, k * 7));
    }
    CTsAnalyzer& a = AnalyzeWithPcrPid(content);
    const CPcrEntry& p = *a.pPcr[0];
    EXPECT_GT(p.nPcrCount, 20);
    EXPECT_GE(p.nJitterAvg, 0);
    EXPECT_GE(p.nIntervalAvg, 0);
    EXPECT_GE(p.nJitterSum, 0);
    EXPECT_GE(p.nIntervalSum, 0);
    EXPECT_GT(p.nJitterErrors, 0);
    EXPECT_GE(p.nRateAvg, 0);
}
