#pragma once
// The device's measurements, read by polling on the device control thread:
// stream status, TR 101 290 counters, PID and PCR records, the PCR graph,
// RF status and constellation, the time-out table, the section store and
// the EIT store. Every reply is received whole and read through a
// CByteReader; counts and indexes from the device are checked against the
// bytes received and the arrays they index. Results go into the device
// analyser (pAnalyzer[0]) and the engine, with the same alarms and events
// as the file analysis.
//
// Threads: the device control thread only.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

class CAnalyzerEngine;
class CDeviceLink;
class CEitSubtable;
class CTsAnalyzer;

class CDevicePoller {
public:
    explicit CDevicePoller(CDeviceLink& link);

    // Each returns false when a request or a reply failed (the link ends).
    bool ReadSectionTimeouts();
    bool PollStreamStatus();
    bool PollTr101290();
    bool PollPidAndPcrStats();
    bool PollPcrGraph();
    bool PollRfAndConstellation();
    bool PollSections();
    // STEP_DONE, STEP_FAILED, STEP_EIT_RESHAPED, or the result of an
    // interleaved control step that stopped the mirror.
    int SyncEitStore();

    // Consecutive PID polls lie at least this far apart.
    std::chrono::steady_clock::time_point lastPidPoll{};
    // Advanced whenever the device analyser's model is replaced (engine
    // reset, new stream): a running mirror holds pointers into it and stops.
    std::atomic<std::uint32_t> modelGeneration{0};

private:
    bool PollPcrStats(CTsAnalyzer& device);
    void PublishTr101290(CTsAnalyzer& device, const std::uint32_t* shortIntervals);
    int MirrorService(CTsAnalyzer& device, int c, int i, bool full, std::uint32_t generation);
    // The mirror's step of its own for the control thread; non-zero result
    // when the mirror must stop with it.
    bool InterleavedStep(CTsAnalyzer& device, std::uint32_t generation, int& result);
    bool QueryEitStore(std::uint32_t selector, std::uint32_t c = 0, std::uint32_t i = 0, std::uint32_t p4 = 0);

    int m_mirrorCycle = 0;

    CDeviceLink& m_link;
    CAnalyzerEngine& m_engine;
    std::vector<std::uint8_t> m_buffer;
};

// The device source's counters after DEVCMD_RESET_COUNTERS.
void ResetDeviceCounters(CAnalyzerEngine& engine, CTsAnalyzer& analyzer);
// Records a TS or SI trigger condition when its mask bit is set and queues the capture.
void RaiseTsTrigger(CAnalyzerEngine& engine, std::uint32_t bit);
void RaiseSiTrigger(CAnalyzerEngine& engine, std::uint32_t bit);

// The stop judgement of mirrored EIT section j from the device's 8-bit
// transmission counter, read at every walk of its slot; `check` on the stop
// check passes. The counter wraps after 255, and a walk may come long after
// the last one: a section counts as stopped only when its counter stood
// still at every walk since the previous check. The base is the counter of
// the walk that first mirrored the section.
void TakeEitTransmissionBase(CEitSubtable& sub, std::size_t j, std::uint8_t count);
bool EitSectionStopped(CEitSubtable& sub, std::size_t j, std::uint8_t count, bool check);
