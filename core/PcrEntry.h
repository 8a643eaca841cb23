#pragma once
// Interval, accuracy and rate statistics of one PCR PID, with the rings and
// histograms that the PCR view draws. Written by the thread that feeds the
// analyser; read by the views during synchronous events.

#include <array>
#include <cstdint>

class CTsAnalyzer;

inline constexpr int PCR_RING_SIZE = 21;
inline constexpr int PCR_RATE_RING_SIZE = 8;
inline constexpr int PCR_HIST_BINS = 11;
inline constexpr int PCR_GRAPH_SIZE = 100;
inline constexpr std::int32_t PCR_INTERVAL_LIMIT_MS = 40;
inline constexpr std::int32_t PCR_ACCURACY_LIMIT_NS = 500;
// A PCR further than this from the previous one of its PID, or behind it,
// starts a new time base: without the discontinuity_indicator that is a
// PCR discontinuity.
inline constexpr std::int32_t PCR_DISCONTINUITY_LIMIT_MS = 100;
inline constexpr std::int64_t PCR_TICKS_PER_MS = 27000;
// A measured accuracy further off than this counts as this: bytes far from
// the rate (a damaged stream) make it absurd, and 21 capped values still sum
// within the 32 bits the rings keep.
inline constexpr std::int32_t PCR_ACCURACY_CAP_NS = 50000000;   // 50 ms

class CPcrEntry {
public:
    CPcrEntry(int analyzer, int pid);

    // Evaluates the PCR in bytes 6..11 of a packet whose adaptation field
    // carries one. owner supplies the packet clock and receives the bit rate.
    // The interval is the PCR values' own (27 MHz ticks); the accuracy
    // compares it with the bytes sent at the estimated rate. A PCR that
    // starts a new time base (discontinuity_indicator, or a jump) measures
    // nothing: the next PCR is measured from it.
    int AddPcr(const std::uint8_t* packet, CTsAnalyzer& owner);

    std::int16_t nPid;
    std::int16_t nAnalyzer;
    std::int32_t nPcrCount = 0;
    std::int32_t nJitterAvg = 0;     // ns
    std::int32_t nJitter = 0;        // ns, signed
    std::int32_t nIntervalAvg = 0;   // ms
    std::int32_t nInterval = 0;      // ms
    std::array<std::int32_t, PCR_HIST_BINS> aJitterHist{};
    std::array<std::int32_t, PCR_HIST_BINS> aIntervalHist{};
    std::int32_t nJitterErrors = 0;
    std::int32_t nIntervalErrors = 0;
    std::int32_t nLastBaseHigh = 0, nLastBaseLow = 0, nLastExt = 0;
    std::int32_t nRateAvg = 0;       // bit/s
    std::array<std::int32_t, PCR_RATE_RING_SIZE> aRate{};
    std::int32_t nJitterOffset = 0;
    std::int32_t nRateIndex = 0;
    std::uint8_t bFirst = 1;
    std::int32_t nLastPacket = 0;
    std::int32_t nLastJitter = 0;
    std::array<std::int32_t, PCR_RING_SIZE> aJitterRing{};
    std::int32_t nJitterSum = 0;
    std::int32_t nRingIndex = 0;
    std::int32_t nLastInterval = 0;
    std::array<std::int32_t, PCR_RING_SIZE> aIntervalRing{};
    std::int32_t nIntervalSum = 0;
    std::int16_t nGraphValue = 0;
    std::int16_t nGraphIndex = 0;
    std::array<std::int16_t, PCR_GRAPH_SIZE> aJitterGraph{};
    std::array<std::int16_t, PCR_GRAPH_SIZE> aIntervalGraph{};
    std::int64_t nLastPcrOffset = 0;
    std::int32_t nIntervalMax = 0, nIntervalMin = 0;
    std::int32_t nJitterMax = 0, nJitterMin = 0;
    // Jumps of the PCR without the discontinuity_indicator (each counted
    // once on "PCR不连续错误").
    std::int32_t nDiscontinuities = 0;
    // 1 when the last PCR started a new time base (the first PCR, a
    // signalled or an unsignalled discontinuity) instead of measuring a step.
    std::uint8_t bNewTimeBase = 1;
};

// The signed 27 MHz ticks from one PCR to the next: the 33-bit base wraps,
// so a step is taken as the shorter way round (negative: backwards). The
// PCRs as 27 MHz ticks (base × 300 + extension), or split as in the packet.
std::int64_t PcrTickStep(std::int64_t lastTicks, std::int64_t ticks);
std::int64_t PcrTickStep(std::int32_t lastHigh, std::int32_t lastLow, std::int32_t lastExt, std::int32_t high,
                         std::int32_t low, std::int32_t ext);
// Whether a step between two PCRs of a PID leaves the time base: backwards
// or more than PCR_DISCONTINUITY_LIMIT_MS ahead.
bool IsPcrDiscontinuity(std::int64_t stepTicks);

// Accuracy histogram bin of a signed accuracy error in ns.
int PcrAccuracyBin(std::int64_t accuracyNs);
// Interval histogram bin of an interval in ms.
int PcrIntervalBin(std::int64_t intervalMs);
// Interval histogram bin of a step in 27 MHz ticks: bin k holds the steps
// over 8k and up to 8k + 8 ms, so that bins 5 and up are the steps over the
// 40 ms limit.
int PcrStepBin(std::int64_t stepTicks);
// A step in whole ms, rounded.
std::int32_t PcrStepMs(std::int64_t stepTicks);
