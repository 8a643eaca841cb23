#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "PcrReference.h"
#include "TestData.h"
#include "TsFixtures.h"

namespace {

// The packet index of the first PMT section after the first PAT that names
// each PCR PID (before a PAT no PID is known to be a PMT): a packet that
// starts a section of table_id 0x02, read straight from the bytes.
std::map<int, std::int64_t> FirstPmtPacketOfEachPcrPid(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<int, std::int64_t> first;
    bool patSeen = false;
    for (std::size_t i = 0; i + 188 <= bytes.size(); i += 188) {
        const unsigned char* p = bytes.data() + i;
        if (p[0] != 0x47 || !(p[1] & 0x40) || !(p[3] & 0x10))
            continue;
        std::size_t at = 4;
        if (p[3] & 0x20)
            at += 1 + p[4];
        if (at >= 188)
            continue;
        at += 1 + p[at];   // pointer_field
        if (at + 12 > 188)
            continue;
        if (p[at] == 0x00 && (p[1] & 0x1F) == 0 && p[2] == 0)
            patSeen = true;
        if (!patSeen || p[at] != 0x02)
            continue;
        const int pcrPid = (p[at + 8] & 0x1F) << 8 | p[at + 9];
        first.emplace(pcrPid, static_cast<std::int64_t>(i / 188));
    }
    return first;
}

// One more than the largest 33-bit PCR base, where the base returns to 0.
constexpr std::int64_t kWrap = std::int64_t{1} << 33;
}

TEST(PcrTicks, DifferenceOverTheBaseWrap) {
    struct Case {
        std::int64_t lastBase;
        int lastExt;
        std::int64_t base;
        int ext;
        std::int64_t ticks;
    };
    const Case cases[] = {
        {1000, 0, 1001, 0, 300},
        {1000, 299, 1001, 0, 1},            // extension borrow
        {1000, 10, 1000, 20, 10},
        {kWrap - 1, 0, 0, 0, 300},          // the 33-bit base wraps
        {kWrap - 10, 100, 5, 50, 15 * 300 - 50},
        {(std::int64_t{1} << 30) - 1, 0, std::int64_t{1} << 30, 0, 300},  // the top 3 bits change
        {0, 0, 90000 * 100, 0, std::int64_t{90000} * 100 * 300},         // 100 s: past 32 bits
        {5000, 0, 4000, 0, -1000 * 300},                                     // backwards
    };
    for (const Case& c : cases) {
        auto high = [](std::int64_t b) { return static_cast<std::int32_t>(b >> 30); };
        auto low = [](std::int64_t b) { return static_cast<std::int32_t>(b & ((1 << 30) - 1)); };
        EXPECT_EQ(PcrTickStep(high(c.lastBase), low(c.lastBase), c.lastExt, high(c.base), low(c.base), c.ext), c.ticks)
            << c.lastBase << " -> " << c.base;
    }
}

TEST(PcrTicks, SignedStepAndDiscontinuities) {
    struct Case {
        std::int64_t lastBase;
        int lastExt;
        std::int64_t base;
        int ext;
        std::int64_t step;
        bool discontinuity;
    };
    constexpr std::int64_t kMs = 90;  // base ticks per ms
    const Case cases[] = {
        {1000, 0, 1000 + 30 * kMs, 0, 30 * 27000, false},
        {1000, 0, 1000, 0, 0, false},                                   // a repeated value
        {kWrap - 10 * kMs, 0, 20 * kMs, 0, 30 * 27000, false},           // over the wrap
        {1000, 0, 1000 + 100 * kMs, 0, 100 * 27000, false},               // the limit itself
        {1000, 0, 1000 + 100 * kMs, 1, 100 * 27000 + 1, true},
        {1000, 1, 1000, 0, -1, true},                                     // one tick back
        {5000, 0, 4000, 0, -1000 * 300, true},
        {10 * kMs, 0, kWrap - 10 * kMs, 0, -20 * kMs * 300, true},       // back over the wrap
        {0, 0, 3600 * 1000 * kMs, 0, std::int64_t{3600} * 1000 * 27000, true},  // an hour ahead
    };
    for (const Case& c : cases) {
        auto high = [](std::int64_t b) { return static_cast<std::int32_t>(b >> 30); };
        auto low = [](std::int64_t b) { return static_cast<std::int32_t>(b & ((1 << 30) - 1)); };
        const std::int64_t step =
            PcrTickStep(high(c.lastBase), low(c.lastBase), c.lastExt, high(c.base), low(c.base), c.ext);
        EXPECT_EQ(step, c.step) << c.lastBase << " -> " << c.base;
        EXPECT_EQ(IsPcrDiscontinuity(step), c.discontinuity) << c.lastBase << " -> " << c.base;
    }
}

TEST(PcrBins, StepsFallIntoTheBinOfTheirWholeMillisecondsAbove) {
    // 40.0 ms is within the limit, 40.01 ms over it: bins 4 and 5 on either
    // side of the 40 ms line; the figure shown is rounded.
    const struct {
        std::int64_t ticks;
        int bin;
        std::int32_t ms;
    } cases[] = {{0, 0, 0},           {27000, 0, 1},          {8 * 27000 + 1, 1, 8}, {40 * 27000, 4, 40},
                 {40 * 27000 + 270, 5, 40}, {33 * 27000 + 9000, 4, 33}, {34 * 27000 + 13500, 4, 35},
                 {80 * 27000, 9, 80}, {80 * 27000 + 1, 10, 80}, {100 * 27000, 10, 100}};
    for (const auto& c : cases) {
        EXPECT_EQ(PcrStepBin(c.ticks), c.bin) << c.ticks;
        EXPECT_EQ(PcrStepMs(c.ticks), c.ms) << c.ticks;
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

namespace {

// An accuracy further off than the cap is counted as the cap, and a step of more
// than the discontinuity limit measures nothing: every value of the rings,
// the extremes and the averages stay within those, and each 32-bit sum is
// the sum of the 20 values of its ring's window.
void ExpectBoundedStatistics(const CPcrEntry& p) {
    constexpr std::int32_t kWindow = 20;
    std::int64_t jitterRing = 0, intervalRing = 0;
    for (int i = 0; i < PCR_RING_SIZE; ++i) {
        EXPECT_GE(p.aJitterRing[i], 0) << i;
        EXPECT_LE(p.aJitterRing[i], PCR_ACCURACY_CAP_NS) << i;
        EXPECT_GE(p.aIntervalRing[i], 0) << i;
        EXPECT_LE(p.aIntervalRing[i], PCR_DISCONTINUITY_LIMIT_MS) << i;
        if (i != p.nRingIndex) {   // the slot the next PCR overwrites is out of the window
            jitterRing += p.aJitterRing[i];
            intervalRing += p.aIntervalRing[i];
        }
    }
    EXPECT_EQ(p.nJitterSum, jitterRing);
    EXPECT_EQ(p.nIntervalSum, intervalRing);
    EXPECT_LE(p.nJitterSum, kWindow * PCR_ACCURACY_CAP_NS);
    EXPECT_LE(p.nIntervalSum, kWindow * PCR_DISCONTINUITY_LIMIT_MS);
    EXPECT_GE(p.nJitterAvg, 0);
    EXPECT_LE(p.nJitterAvg, PCR_ACCURACY_CAP_NS);
    EXPECT_GE(p.nIntervalAvg, 0);
    EXPECT_LE(p.nIntervalAvg, PCR_DISCONTINUITY_LIMIT_MS);
    EXPECT_GE(p.nJitterMin, -PCR_ACCURACY_CAP_NS);
    EXPECT_LE(p.nJitterMax, PCR_ACCURACY_CAP_NS);
    EXPECT_GE(p.nJitter, -PCR_ACCURACY_CAP_NS);
    EXPECT_LE(p.nJitter, PCR_ACCURACY_CAP_NS);
    EXPECT_GE(p.nIntervalMin, 0);
    EXPECT_LE(p.nIntervalMax, PCR_DISCONTINUITY_LIMIT_MS);
    EXPECT_GE(p.nRateAvg, 0);
}

}  // namespace

TEST_F(PcrTest, DamagedPcrValuesKeepTheStatisticsBounded) {
    // Good PCRs, then values thrown far ahead and back by bit errors, twice
    // the ring's length: each one leaves the time base, so each is one
    // discontinuity and no interval or accuracy is measured across it.
    Bytes content = ConstantRateStream(5, 28, 30);
    int cc = 5;
    for (int k = 0; k < 2 * PCR_RING_SIZE; ++k) {
        const std::uint64_t base = (k % 2) ? (std::uint64_t{1} << 32) + k : 90 * 30 * (5 + k);
        Append(content, PcrPacket(0x100, cc++, base));
        Append(content, MakeRun(0x200, k % 2 ? 1 : 4000, k * 7));
    }
    CTsAnalyzer& a = AnalyzeWithPcrPid(content);
    const CPcrEntry& p = *a.pPcr[0];
    // The first of them (k = 0) still continues the good ones.
    EXPECT_EQ(p.nDiscontinuities, 2 * PCR_RING_SIZE - 1);
    EXPECT_EQ(AlarmTotal(ALARM_PCR_DISCONTINUITY), 2 * PCR_RING_SIZE - 1);
    EXPECT_EQ(p.nPcrCount, 5);
    EXPECT_EQ(p.nIntervalErrors, 0);
    EXPECT_EQ(p.nJitterErrors, 0);
    ExpectBoundedStatistics(p);
}

TEST_F(PcrTest, BytesFarFromTheRateKeepTheStatisticsBounded) {
    // PCRs 30 ms apart with 1 or 4000 packets between them, twice the ring's
    // length: absurd rate estimates and accuracies, and every sum and
    // average must stay meaningful.
    Bytes content = ConstantRateStream(5, 28, 30);
    int cc = 5;
    for (int k = 0; k < 2 * PCR_RING_SIZE; ++k) {
        Append(content, PcrPacket(0x100, cc++, 90 * 30 * (5 + k)));
        Append(content, MakeRun(0x200, k % 2 ? 1 : 4000, k * 7));
    }
    CTsAnalyzer& a = AnalyzeWithPcrPid(content);
    const CPcrEntry& p = *a.pPcr[0];
    EXPECT_GT(p.nPcrCount, 20);
    EXPECT_EQ(p.nDiscontinuities, 0);
    EXPECT_EQ(p.nIntervalAvg, 30);
    EXPECT_GT(p.nJitterErrors, 0);
    ExpectBoundedStatistics(p);
}

namespace {

// A constant-rate stream of 30 ms PCR steps whose PCR jumps by `jumpMs`
// (instead of stepping 30 ms) after `before` PCRs; `signalled` sets the
// discontinuity_indicator on the PCR after the jump.
Bytes JumpingPcrStream(int before, int after, std::int64_t jumpMs, bool signalled) {
    Bytes content;
    int cc = 0, fillCc = 0;
    std::int64_t base = 900000;
    for (int k = 0; k < before + after; ++k) {
        if (k == before)
            base += (jumpMs - 30) * 90;
        TsPacketSpec p;
        p.pid = 0x100;
        p.cc = cc++;
        p.hasPcr = true;
        p.payload = false;
        p.pcrBase = static_cast<std::uint64_t>(base);
        p.discontinuity = signalled && k == before;
        Append(content, MakeTsPacket(p));
        Append(content, MakeRun(0x200, 28, fillCc));
        fillCc += 28;
        base += 30 * 90;
    }
    return content;
}

}  // namespace

TEST_F(PcrTest, AJumpOfThePcrIsOneDiscontinuityAndNoIntervalOrAccuracyError) {
    struct Case {
        std::int64_t jumpMs;
        bool signalled;
        int discontinuities;
        int intervalErrors;
        int maxIntervalMs;
    };
    const Case cases[] = {
        {-10000, false, 1, 0, 30},  // a cut: the PCR goes back 10 s
        {-20, false, 1, 0, 30},     // a little back
        {101, false, 1, 0, 30},
        {60000, false, 1, 0, 30},
        {90, false, 0, 1, 90},      // late but within the time base: an interval error
        {-10000, true, 0, 0, 30},   // signalled: nothing counted
        {60000, true, 0, 0, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.jumpMs << " ms, signalled " << c.signalled);
        engine.Reset();
        CTsAnalyzer& a = AnalyzeWithPcrPid(JumpingPcrStream(20, 20, c.jumpMs, c.signalled));
        const CPcrEntry& p = *a.pPcr[0];
        EXPECT_EQ(p.nDiscontinuities, c.discontinuities);
        EXPECT_EQ(AlarmTotal(ALARM_PCR_DISCONTINUITY), c.discontinuities);
        EXPECT_EQ(p.nIntervalErrors, c.intervalErrors);
        EXPECT_EQ(AlarmTotal(ALARM_PCR_INTERVAL), c.intervalErrors);
        EXPECT_EQ(p.nIntervalMax, c.maxIntervalMs);
        EXPECT_EQ(p.nIntervalMin, 30);
        // The statistics go on from the PCR after the jump: every step but
        // the one across the jump is measured, at the stream's rate.
        const int measured = c.discontinuities || c.signalled ? 38 : 39;
        EXPECT_EQ(p.nPcrCount, measured);
        EXPECT_EQ(p.aIntervalHist[3], 38);
        const std::int64_t rate = 29LL * 188 * 8 * 1000 / 30;
        EXPECT_NEAR(p.nRateAvg, rate, rate / 1000);
        if (c.intervalErrors == 0) {
            EXPECT_EQ(p.nJitterErrors, 0);
            EXPECT_EQ(AlarmTotal(ALARM_PCR_ACCURACY), 0);
            EXPECT_LE(p.nJitterMax, 100);
            EXPECT_GE(p.nJitterMin, -100);
        }
        // The PID's span takes the same steps: the jump is bridged.
        const CPidEntry& pid = *a.pPid[0x100];
        EXPECT_EQ(pid.nSpanTicks, 38 * 30 * 27000 + (measured == 39 ? c.jumpMs * 27000 : 0));
        EXPECT_EQ(pid.nSpanPackets, 29 * measured);
    }
}


TEST_F(EngineTest, IntervalFiguresOfCapturesMatchTheirPcrValues) {
    for (const char* name : {"test-025", "test-108", "test-206.1", "test-026.csa"}) {
        SCOPED_TRACE(name);
        const std::string ts = std::string(name) + ".ts", csv = std::string("ref/") + name + ".pcr-3.44.csv";
        TSA_REQUIRE_DATA(ts);
        TSA_REQUIRE_DATA(csv);
        engine.Reset();
        const auto reference = ReferencePcrs(TestDataFile(csv));
        const auto packets = ReferencePcrPackets(TestDataFile(csv));
        const std::map<int, std::int64_t> pmtAt = FirstPmtPacketOfEachPcrPid(TestDataFile(ts).string());
        CTsAnalyzer& a = Analyze(TestDataFile(ts).string());
        int entries = 0;
        for (const auto& pcr : a.pPcr) {
            if (!pcr || pcr->nPcrCount == 0)
                continue;
            ++entries;
            SCOPED_TRACE(pcr->nPid);
            ASSERT_TRUE(reference.count(pcr->nPid));
            ASSERT_TRUE(pmtAt.count(pcr->nPid));
            const std::vector<std::int64_t>& all = reference.at(pcr->nPid);
            // The analysis measures every PCR after the first PMT that names the PID.
            const auto& at = packets.at(pcr->nPid);
            const auto measured = std::count_if(at.begin(), at.end(), [&](std::int64_t p) { return p > pmtAt.at(pcr->nPid); });
            EXPECT_EQ(pcr->nPcrCount + 1, measured);
            ASSERT_GE(all.size(), static_cast<std::size_t>(pcr->nPcrCount) + 1);
            const ReferenceIntervals r =
                IntervalsOf({all.end() - (pcr->nPcrCount + 1), all.end()});
            EXPECT_EQ(pcr->nIntervalErrors, r.over40);
            EXPECT_EQ(pcr->nIntervalMax, std::lround(r.maxMs));
            EXPECT_EQ(pcr->nIntervalMin, std::lround(r.minMs));
            EXPECT_NEAR(pcr->nIntervalAvg, r.last20MeanMs, 1.0);
            for (int k = 0; k < PCR_HIST_BINS; ++k)
                EXPECT_EQ(pcr->aIntervalHist[static_cast<std::size_t>(k)], r.bins[static_cast<std::size_t>(k)]) << k;
            EXPECT_EQ(pcr->nDiscontinuities, 0);
        }
        EXPECT_GT(entries, 0);
        EXPECT_EQ(AlarmTotal(ALARM_PCR_DISCONTINUITY), 0);
    }
}

TEST_F(EngineTest, ACaptureRepeatedHasOneDiscontinuityPerJoinAndNoFalsePtsErrors) {
    // Each join of the copies sets the PCRs back by the capture's length.
    struct Case {
        const char* name;
        int copies;
    } cases[] = {{"test-206.1", 3}, {"test-108", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ts = std::string(c.name) + ".ts", csv = std::string("ref/") + c.name + ".pcr-3.44.csv";
        TSA_REQUIRE_DATA(ts);
        TSA_REQUIRE_DATA(csv);
        engine.Reset();
        const auto reference = ReferencePcrs(TestDataFile(csv));
        std::ifstream in(TestDataFile(ts), std::ios::binary);
        const Bytes capture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Bytes content;
        for (int i = 0; i < c.copies; ++i)
            Append(content, capture);
        TempTsFile file(content);
        CTsAnalyzer& a = Analyze(file.path());
        int entries = 0, discontinuities = 0;
        for (const auto& pcr : a.pPcr) {
            if (!pcr)
                continue;
            ++entries;
            SCOPED_TRACE(pcr->nPid);
            EXPECT_EQ(pcr->nDiscontinuities, c.copies - 1);
            discontinuities += pcr->nDiscontinuities;
            // The steps over 40 ms that the capture has, in every copy but
            // perhaps the first (measured from its PMT on).
            const int over40 = IntervalsOf(reference.at(pcr->nPid)).over40;
            EXPECT_LE(pcr->nIntervalErrors, c.copies * over40);
            EXPECT_GE(pcr->nIntervalErrors, (c.copies - 1) * over40);
        }
        EXPECT_GT(entries, 0);
        EXPECT_EQ(AlarmTotal(ALARM_PCR_DISCONTINUITY), discontinuities);
        // The application tables (private sections, stream_type 5) carry no PES.
        int sectionPids = 0;
        for (const auto& entry : a.pPid) {
            if (!entry || entry->Kind() != PID_KIND_ES_BASE + 5 || entry->nUnitStarts == 0)
                continue;
            ++sectionPids;
            EXPECT_EQ(entry->nPtsErrors, 0) << entry->nPid;
        }
        EXPECT_GT(sectionPids, 0);
    }
}

TEST_F(EngineTest, FfmpegStreamsOfKnownPcrSpacing) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    // Without a mux rate ffmpeg sends a PCR with each video frame: the
    // spacing is one frame exactly. At a mux rate of 2.5 Mbit/s it sends one
    // every 30 ms, on the packet grid (28.3 to 30.1 ms).
    struct Case {
        const char* what;
        int frameRate;
        const char* muxRate;
        int minMs, maxMs, avgMs;
        int bin;          // the histogram bin of every step
        bool overLimit;   // every step counts an interval error
    };
    const Case cases[] = {
        {"CBR 30 ms", 25, "2500000", 28, 30, 30, 3, false},
        {"VBR 33.3 ms", 30, nullptr, 33, 33, 33, 4, false},
        {"VBR 50 ms", 20, nullptr, 50, 50, 50, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine.Reset();
        const auto path = std::filesystem::temp_directory_path() /
                          ("tsa-pcr-" + std::to_string(::getpid()) + "-" + std::to_string(c.frameRate) + ".ts");
        std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=" +
                              std::to_string(c.frameRate) +
                              ":duration=4 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 "
                              "-c:v mpeg2video -c:a mp2 -b:a 128k -f mpegts -pcr_period 30 ";
        if (c.muxRate)
            command += std::string("-b:v 1500k -muxrate ") + c.muxRate + " ";
        command += "'" + path.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        CTsAnalyzer& a = Analyze(path.string());
        std::filesystem::remove(path);
        ASSERT_TRUE(a.pPcr[0]);
        const CPcrEntry& p = *a.pPcr[0];
        EXPECT_GT(p.nPcrCount, 70);
        EXPECT_EQ(p.nIntervalMin, c.minMs);
        EXPECT_EQ(p.nIntervalMax, c.maxMs);
        EXPECT_EQ(p.nIntervalAvg, c.avgMs);
        EXPECT_EQ(p.aIntervalHist[static_cast<std::size_t>(c.bin)], p.nPcrCount);
        EXPECT_EQ(p.nIntervalErrors, c.overLimit ? p.nPcrCount : 0);
        EXPECT_EQ(AlarmTotal(ALARM_PCR_INTERVAL), c.overLimit ? p.nPcrCount : 0);
        EXPECT_EQ(p.nDiscontinuities, 0);
        // Video and audio carry a PTS at least every 200 ms.
        EXPECT_EQ(AlarmTotal(ALARM_PTS), 0);
    }
}
