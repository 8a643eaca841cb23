/*
 * Measures a PCR PID each time a PCR arrives, by comparing the 27 MHz ticks since the previous one
 * with the bytes that passed meanwhile. AddPcr turns the two into a bit rate, smooths it over the
 * last eight measurements, and derives interval and accuracy from the smoothed rate. Those feed
 * the running averages, histograms, extremes and alarms. The packet count of the owning analyser
 * is the byte clock, and one reference PID sets that analyser's bit rate in return.
 */
#include "core/PcrEntry.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"

namespace {
constexpr std::int64_t kTicksPerSecond = 27000000;
// One tick is 37.04 ns; the fraction is dropped.
constexpr std::int64_t kNsPerTick = 37;
constexpr std::int64_t kBase33 = std::int64_t{1} << 33;
}  // namespace

CPcrEntry::CPcrEntry(int analyzer, int pid)
    : nPid(static_cast<std::int16_t>(pid)), nAnalyzer(static_cast<std::int16_t>(analyzer)) {}

// Subtracts base and extension separately, borrowing one base unit (300 ticks) when the extension
// runs backwards. From base 100, extension 290 to base 101, extension 10: extDiff is -280 + 300 =
// 20, baseDiff is 1 - 1 = 0, so 20 ticks.
std::int64_t PcrTickDifference(std::int32_t lastHigh, std::int32_t lastLow, std::int32_t lastExt, std::int32_t high,
                               std::int32_t low, std::int32_t ext) {
    std::int64_t extDiff = ext - lastExt;
    std::int64_t borrow = 0;
    if (extDiff < 0) {
        extDiff += 300;
        borrow = 1;
    }
    std::int64_t base = (static_cast<std::int64_t>(high) << 30) | low;
    std::int64_t lastBase = (static_cast<std::int64_t>(lastHigh) << 30) | lastLow;
    std::int64_t baseDiff = base - lastBase - borrow;
    if (baseDiff < 0)
        baseDiff += kBase33;  // the 33-bit base wrapped
    std::int64_t d = baseDiff * 300 + extDiff;
    // A PCR that steps backwards looks like almost a full wrap and ends up at this cap, about 79.5
    // s.
    if (d > std::numeric_limits<std::int32_t>::max())
        d = std::numeric_limits<std::int32_t>::max();
    return d;
}

int PcrAccuracyBin(std::int64_t accuracyNs) {
    std::int64_t magnitude = accuracyNs < 0 ? -accuracyNs : accuracyNs;
    if (magnitude <= 50)
        return 0;
    int step;
    if (magnitude <= 150)
        step = 0;
    else if (magnitude <= 300)
        step = 1;
    else if (magnitude <= 500)
        step = 2;
    else if (magnitude <= 800)
        step = 3;
    else
        step = 4;
    // Bin 0 holds errors up to 50 ns; above that, odd bins are positive and even ones negative.
    // -200 ns has step 1 and lands in bin 1 + 2 + 1 = 4.
    return 1 + 2 * step + (accuracyNs < 0 ? 1 : 0);
}

// Bins are 8 ms wide: 1 to 8 ms give bin 0, 9 to 16 ms bin 1, 73 to 80 ms bin 9.
int PcrIntervalBin(std::int64_t intervalMs) {
    if (intervalMs > 80)
        return 10;
    return static_cast<int>((intervalMs - 1) / 8);  // truncates towards zero: 0 ms falls into bin 0
}

int CPcrEntry::AddPcr(const std::uint8_t* packet, CTsAnalyzer& owner) {
    // The 33-bit base is split into its top 3 bits and its lower 30 so that each part fits a
    // signed 32-bit field.
    const std::int32_t high = packet[6] >> 5;
    const std::int32_t low = ((packet[6] & 0x1F) << 25) | (packet[7] << 17) | (packet[8] << 9) | (packet[9] << 1) |
                             (packet[10] >> 7);
    const std::int32_t ext = ((packet[10] & 1) << 8) | packet[11];

    // The first PCR has nothing to be measured against and only sets the reference point.
    if (bFirst) {
        nLastBaseHigh = high;
        nLastBaseLow = low;
        nLastExt = ext;
        nLastPacket = owner.nPacketTotal;
        bFirst = 0;
        return 0;
    }

    const std::int64_t d = PcrTickDifference(nLastBaseHigh, nLastBaseLow, nLastExt, high, low, ext);
    const std::int64_t bytes = static_cast<std::int64_t>(owner.nPacketSize) * (owner.nPacketTotal - nLastPacket);
    const std::int64_t bits = 8 * bytes;
    if (d <= 0 || bits <= 0) {
        // A repeated PCR value (or two in one packet) measures nothing; the
        // next PCR is measured against the same previous one.
        return 0;
    }

    ++nPcrCount;
    const int n = nPcrCount < PCR_RATE_RING_SIZE ? nPcrCount : PCR_RATE_RING_SIZE;

    // 128-bit products: a long stretch without PCR must not overflow.
    const __int128 estimate = static_cast<__int128>(bits) * kTicksPerSecond / d;
    // 1000 packets of 188 bytes are 1,504,000 bits; over 1,080,000 ticks (40 ms) that makes
    // 37,600,000 bit/s.
    aRate[nRateIndex] = static_cast<std::int32_t>(
        std::min<__int128>(estimate, std::numeric_limits<std::int32_t>::max()));
    nRateIndex = (nRateIndex + 1) % PCR_RATE_RING_SIZE;

    if (n == 1) {
        nRateAvg = aRate[0];
    } else if (n == 2) {
        nRateAvg = static_cast<std::int32_t>((static_cast<std::int64_t>(aRate[0]) + aRate[1]) / 2);
    } else {
        std::int64_t sum = 0;
        std::int32_t smallest = 270000000, largest = 0;
        for (int i = 0; i < n; ++i) {
            sum += aRate[i];
            if (aRate[i] < smallest)
                smallest = aRate[i];
            if (aRate[i] > largest)
                largest = aRate[i];
        }
        // Leaving out both extremes keeps one bad PCR from pulling the average: 30, 31 and 40
        // Mbit/s give 31.
        nRateAvg = static_cast<std::int32_t>((sum - smallest - largest) / (n - 2));
    }

    const bool fileSource = nAnalyzer == 1;
    std::int64_t interval = 0;
    std::int64_t accuracy = 0;
    // The interval is the byte distance at the average rate, not the PCR difference itself.
    // Accuracy is how far that difference strays from the ticks expected at this rate: 10 ticks
    // too many are +370 ns with a zero nJitterOffset.
    if (nRateAvg > 0) {
        interval = static_cast<std::int64_t>(static_cast<__int128>(bytes) * 8 * 1000 / nRateAvg);
        const __int128 expectedTicks = static_cast<__int128>(bits) * kTicksPerSecond / nRateAvg;
        const __int128 error = (static_cast<__int128>(d) - expectedTicks) * kNsPerTick - nJitterOffset;
        accuracy = static_cast<std::int64_t>(std::clamp<__int128>(error, INT64_MIN / 2, INT64_MAX / 2));
    }
    // A damaged PCR can make both values absurd; bounded, 21 of them still
    // sum within 32 bits (the rings keep 32-bit sums).
    constexpr std::int64_t kIntervalCapMs = 10000000;      // about 2.8 hours
    constexpr std::int64_t kAccuracyCapNs = 50000000;      // 50 ms
    const std::int32_t intervalMs = static_cast<std::int32_t>(std::clamp<std::int64_t>(interval, 0, kIntervalCapMs));
    const std::int32_t accuracyNs =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(accuracy, -kAccuracyCapNs, kAccuracyCapNs));

    nInterval = intervalMs;
    nLastInterval = intervalMs;
    aIntervalRing[nRingIndex] = intervalMs;
    nIntervalSum += intervalMs;
    // The ring has one slot more than the 20 values averaged, so the value leaving the window is
    // still there, in the slot after the newest. At the 21st measurement slot 20 is written and
    // slot 0 subtracted; the next one may then overwrite slot 0.
    const int oldest = (nRingIndex + 1) % PCR_RING_SIZE;
    if (nPcrCount > 20) {
        nIntervalSum -= aIntervalRing[oldest];
        nIntervalAvg = nIntervalSum / 20;
    } else {
        nIntervalAvg = intervalMs;
    }

    if (intervalMs > PCR_INTERVAL_LIMIT_MS) {
        ++nIntervalErrors;
        if (fileSource)
            owner.Engine().Alarm(ALARM_PCR_INTERVAL).AddCount(0, 1, nPid);
    }
    ++aIntervalHist[PcrIntervalBin(intervalMs)];

    nJitter = accuracyNs;
    const std::int32_t magnitude = accuracyNs < 0 ? -accuracyNs : accuracyNs;
    // The average is taken over magnitudes, since signed errors would cancel out; histogram and
    // extremes keep the sign.
    aJitterRing[nRingIndex] = magnitude;
    nJitterSum += magnitude;
    if (nPcrCount > 20) {
        nJitterSum -= aJitterRing[oldest];
        nJitterAvg = nJitterSum / 20;
    } else {
        nJitterAvg = magnitude;
    }
    nRingIndex = (nRingIndex + 1) % PCR_RING_SIZE;

    if (magnitude > PCR_ACCURACY_LIMIT_NS) {
        ++nJitterErrors;
        if (fileSource)
            owner.Engine().Alarm(ALARM_PCR_ACCURACY).AddCount(0, 1, nPid);
    }
    ++aJitterHist[PcrAccuracyBin(accuracyNs)];

    nLastBaseHigh = high;
    nLastBaseLow = low;
    nLastExt = ext;
    nLastPacket = owner.nPacketTotal;
    nLastJitter = accuracyNs;

    if (owner.nRefPcrPid == -1)
        owner.nRefPcrPid = nPid;
    // nBitrate counts 188 bytes per packet whatever the stored size: 40.8 Mbit/s measured on
    // 204-byte packets becomes 37.6 Mbit/s.
    if (owner.nRefPcrPid == nPid && owner.nPacketSize > 0)
        owner.nBitrate = static_cast<std::int32_t>(static_cast<std::int64_t>(nRateAvg) * 188 / owner.nPacketSize);

    // The first measurement seeds the extremes; starting from 0, the interval minimum could never
    // rise.
    if (nPcrCount == 1) {
        nIntervalMax = nIntervalMin = intervalMs;
        nJitterMax = nJitterMin = accuracyNs;
    } else {
        if (intervalMs > nIntervalMax)
            nIntervalMax = intervalMs;
        if (intervalMs < nIntervalMin)
            nIntervalMin = intervalMs;
        if (accuracyNs > nJitterMax)
            nJitterMax = accuracyNs;
        if (accuracyNs < nJitterMin)
            nJitterMin = accuracyNs;
    }
    return 0;
}
