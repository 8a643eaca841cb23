/*
 * Measures how a PID's PCRs advance against the bytes sent between them. AddPcr decodes a PCR,
 * takes its step from the reference PCR, and then starts a new time base, skips a repeated value
 * or measures. A measured step updates the rate estimate first, then the accuracy judged against
 * it, then rings, histograms, error counts and extremes. The free functions hold the tick
 * arithmetic and the binning and keep no state. Calls must follow stream order, with the owner's
 * packet count advancing alongside.
 */
#include "core/PcrEntry.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"

namespace {
constexpr std::int64_t kTicksPerSecond = 27000000;
constexpr std::int64_t kNsPerTick = 37;
constexpr std::int64_t kBase33 = std::int64_t{1} << 33;
}  // namespace

CPcrEntry::CPcrEntry(int analyzer, int pid)
    : nPid(static_cast<std::int16_t>(pid)), nAnalyzer(static_cast<std::int16_t>(analyzer)) {}

std::int64_t PcrTickStep(std::int64_t lastTicks, std::int64_t ticks) {
    constexpr std::int64_t kCycle = kBase33 * 300;
    // The remainder keeps the sign of the difference, so a negative one is lifted into the cycle
    // first. From kCycle - 100 to 200 the difference is 300 - kCycle, which becomes a step of 300.
    std::int64_t step = (ticks - lastTicks) % kCycle;
    if (step < 0)
        step += kCycle;
    if (step > kCycle / 2)
        step -= kCycle;  // the shorter way round is backwards
    return step;
}

std::int64_t PcrTickStep(std::int32_t lastHigh, std::int32_t lastLow, std::int32_t lastExt, std::int32_t high,
                         std::int32_t low, std::int32_t ext) {
    auto ticks = [](std::int32_t h, std::int32_t l, std::int32_t e) {
        return (((static_cast<std::int64_t>(h) << 30) | l) * 300) + e;
    };
    return PcrTickStep(ticks(lastHigh, lastLow, lastExt), ticks(high, low, ext));
}

bool IsPcrDiscontinuity(std::int64_t stepTicks) {
    return stepTicks < 0 || stepTicks > PCR_DISCONTINUITY_LIMIT_MS * PCR_TICKS_PER_MS;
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
    // After bin 0, odd bins hold positive errors and even bins negative ones: -200 ns has step 1
    // and lands in bin 4, +900 ns in bin 9. Bins 7 and up lie beyond the 500 ns limit.
    return 1 + 2 * step + (accuracyNs < 0 ? 1 : 0);
}

int PcrIntervalBin(std::int64_t intervalMs) {
    if (intervalMs > 80)
        return 10;
    return static_cast<int>((intervalMs - 1) / 8);  // truncates towards zero: 0 ms falls into bin 0
}

int PcrStepBin(std::int64_t stepTicks) {
    // Rounds up, so that any excess over an edge moves to the next bin: 40.4 ms becomes 41 and bin
    // 5, while exactly 40 ms stays in bin 4.
    const std::int64_t wholeMsAbove = (std::max<std::int64_t>(stepTicks, 0) + PCR_TICKS_PER_MS - 1) / PCR_TICKS_PER_MS;
    return PcrIntervalBin(wholeMsAbove);
}

std::int32_t PcrStepMs(std::int64_t stepTicks) {
    const std::int64_t ms = (stepTicks + PCR_TICKS_PER_MS / 2) / PCR_TICKS_PER_MS;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, 0, std::numeric_limits<std::int32_t>::max()));
}

int CPcrEntry::AddPcr(const std::uint8_t* packet, CTsAnalyzer& owner) {
    const std::int32_t high = packet[6] >> 5;
    const std::int32_t low = ((packet[6] & 0x1F) << 25) | (packet[7] << 17) | (packet[8] << 9) | (packet[9] << 1) |
                             (packet[10] >> 7);
    const std::int32_t ext = ((packet[10] & 1) << 8) | packet[11];
    const bool signalled = (packet[5] & 0x80) != 0;  // discontinuity_indicator
    const bool fileSource = nAnalyzer == 1;

    auto startTimeBase = [&] {
        nLastBaseHigh = high;
        nLastBaseLow = low;
        nLastExt = ext;
        nLastPacket = owner.nPacketTotal;
        bNewTimeBase = 1;
    };
    if (bFirst) {
        startTimeBase();
        bFirst = 0;
        return 0;
    }

    const std::int64_t d = PcrTickStep(nLastBaseHigh, nLastBaseLow, nLastExt, high, low, ext);
    if (signalled || IsPcrDiscontinuity(d)) {
        // Time from another time base is no interval: neither the step nor
        // the bytes across it say anything about this PID's PCRs.
        if (!signalled) {
            ++nDiscontinuities;
            if (fileSource)
                owner.Engine().Alarm(ALARM_PCR_DISCONTINUITY).AddCount(0, 1, nPid);
        }
        startTimeBase();
        return 0;
    }
    const std::int64_t bytes = static_cast<std::int64_t>(owner.nPacketSize) * (owner.nPacketTotal - nLastPacket);
    const std::int64_t bits = 8 * bytes;
    if (d == 0 || bits <= 0) {
        // A repeated PCR value measures nothing; the next PCR is measured
        // against the same previous one.
        return 0;
    }
    bNewTimeBase = 0;

    // Counts measured steps, not PCRs received; the ring fill and the first-value cases below rely
    // on that.
    ++nPcrCount;
    const int n = nPcrCount < PCR_RATE_RING_SIZE ? nPcrCount : PCR_RATE_RING_SIZE;

    // 128-bit products: a long stretch without PCR must not overflow.
    const __int128 estimate = static_cast<__int128>(bits) * kTicksPerSecond / d;
    // 1000 packets of 188 bytes are 1,504,000 bits; over 1,080,000 ticks (40 ms) they give
    // 37,600,000 bit/s.
    aRate[nRateIndex] = static_cast<std::int32_t>(
        std::min<__int128>(estimate, std::numeric_limits<std::int32_t>::max()));
    nRateIndex = (nRateIndex + 1) % PCR_RATE_RING_SIZE;

    if (n == 1) {
        nRateAvg = aRate[0];
    } else if (n == 2) {
        nRateAvg = static_cast<std::int32_t>((static_cast<std::int64_t>(aRate[0]) + aRate[1]) / 2);
    } else {
        // From three rates on, the smallest and the largest are left out, so that one outlier does
        // not shift the average: 30, 38, 38 and 40 Mbit/s give 38.
        std::int64_t sum = 0;
        std::int32_t smallest = 270000000, largest = 0;
        for (int i = 0; i < n; ++i) {
            sum += aRate[i];
            if (aRate[i] < smallest)
                smallest = aRate[i];
            if (aRate[i] > largest)
                largest = aRate[i];
        }
        nRateAvg = static_cast<std::int32_t>((sum - smallest - largest) / (n - 2));
    }

    std::int64_t accuracy = 0;
    if (nRateAvg > 0) {
        // The time these bytes should take at the average rate, which already includes this step's
        // own rate, so the first measured step shows little but rounding. With 1,080,000 ticks
        // expected and no offset, a step of 1,080,010 is 10 * 37 = 370 ns late.
        const __int128 expectedTicks = static_cast<__int128>(bits) * kTicksPerSecond / nRateAvg;
        const __int128 error = (static_cast<__int128>(d) - expectedTicks) * kNsPerTick - nJitterOffset;
        accuracy = static_cast<std::int64_t>(std::clamp<__int128>(error, INT64_MIN / 2, INT64_MAX / 2));
    }
    // The accuracy is capped; the interval is at most the discontinuity limit.
    const std::int32_t intervalMs = PcrStepMs(d);
    const std::int32_t accuracyNs = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(accuracy, -PCR_ACCURACY_CAP_NS, PCR_ACCURACY_CAP_NS));

    nInterval = intervalMs;
    nLastInterval = intervalMs;
    aIntervalRing[nRingIndex] = intervalMs;
    nIntervalSum += intervalMs;
    // The ring has 21 slots for a window of 20: from the 21st step on, the slot after the one just
    // written holds the value that leaves the sum. Until then the averages show the latest value
    // alone.
    const int oldest = (nRingIndex + 1) % PCR_RING_SIZE;
    if (nPcrCount > 20) {
        nIntervalSum -= aIntervalRing[oldest];
        nIntervalAvg = (nIntervalSum + 10) / 20;  // rounded, as each interval is
    } else {
        nIntervalAvg = intervalMs;
    }

    // Judged on the ticks: 40.4 ms is over the limit though it shows as 40.
    if (d > PCR_INTERVAL_LIMIT_MS * PCR_TICKS_PER_MS) {
        ++nIntervalErrors;
        if (fileSource)
            owner.Engine().Alarm(ALARM_PCR_INTERVAL).AddCount(0, 1, nPid);
    }
    ++aIntervalHist[PcrStepBin(d)];

    nJitter = accuracyNs;
    const std::int32_t magnitude = accuracyNs < 0 ? -accuracyNs : accuracyNs;
    aJitterRing[nRingIndex] = magnitude;
    nJitterSum += magnitude;
    if (nPcrCount > 20) {
        nJitterSum -= aJitterRing[oldest];
        nJitterAvg = nJitterSum / 20;
    } else {
        nJitterAvg = magnitude;
    }
    // Both rings share this index, so it moves after both slots are written.
    nRingIndex = (nRingIndex + 1) % PCR_RING_SIZE;

    if (magnitude > PCR_ACCURACY_LIMIT_NS) {
        ++nJitterErrors;
        if (fileSource)
            owner.Engine().Alarm(ALARM_PCR_ACCURACY).AddCount(0, 1, nPid);
    }
    ++aJitterHist[PcrAccuracyBin(accuracyNs)];

    // PCR and packet count move together; otherwise the next step would compare ticks and bytes
    // over different stretches.
    nLastBaseHigh = high;
    nLastBaseLow = low;
    nLastExt = ext;
    nLastPacket = owner.nPacketTotal;
    nLastJitter = accuracyNs;

    // The first PID to measure a step becomes the reference if none is set, and the bit rate is
    // taken from the reference alone. It is scaled to 188-byte packets: 37,600,000 bit/s with
    // 204-byte packets gives 34,650,980.
    if (owner.nRefPcrPid == -1)
        owner.nRefPcrPid = nPid;
    if (owner.nRefPcrPid == nPid && owner.nPacketSize > 0)
        owner.nBitrate = static_cast<std::int32_t>(static_cast<std::int64_t>(nRateAvg) * 188 / owner.nPacketSize);

    // The fields start at 0, which would pass for a minimum, so the first step sets both ends.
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
