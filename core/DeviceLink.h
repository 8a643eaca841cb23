#pragma once
// The link to the hardware analyser: the control connection with its
// handshake, the device control thread that executes the engine's command
// words and polls the device on a ten-step schedule, and the device data
// thread that carries captures from and playouts to the device.
//
// Threads: ConnectDevice, Disconnect and RunSubCommand are called by the
// shell or by capture and playout threads. Only the control thread uses the
// control socket after the handshake; only the data thread uses the data
// socket. The completion counters are guarded by m_doneMutex. Sleeps of the
// protocol go through Sleep(), which tests shorten with the timing scale.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/DeviceProtocol.h"
#include "core/Socket.h"

class CAnalyzerEngine;
class CDevicePoller;

struct DeviceLinkTiming {
    double sleepScale = 1.0;          // every protocol sleep is multiplied by this
    long connectTimeoutMs = 3000;
    long sendTimeoutMs = 5000;
    long replyTimeoutMs = 5000;       // a silent device fails the step after this long
    long completionTimeoutMs = 120000;  // longest wait of a producer for its sub-command
};

// Results of one control step.
enum DeviceStepResult : int {
    STEP_FAILED = 0,        // a request was not sent in full or a reply did not arrive
    STEP_DONE = 1,
    STEP_PAUSED = 3,
    STEP_DISCONNECT = 4,
    STEP_STOPPED = 5,
    STEP_EIT_RESHAPED = 6,
};

// The step counter of the control thread.
extern std::atomic<std::int32_t> g_nPollCount;

class CDeviceLink {
public:
    explicit CDeviceLink(CAnalyzerEngine& engine, DeviceLinkTiming timing = {});
    ~CDeviceLink();
    CDeviceLink(const CDeviceLink&) = delete;
    CDeviceLink& operator=(const CDeviceLink&) = delete;

    // Opens the control connection, checks the device and starts both
    // threads: CONNECT_OK or a negative ConnectResult. address: IPv4 with
    // the first octet most significant.
    int ConnectDevice(bool bindLocalPort, std::uint32_t address);
    // The shell's disconnect: the control thread switches off what the
    // device still runs (capture, input), waits briefly for the device to
    // confirm, and says goodbye; waits for both threads to end.
    void Disconnect();
    // Waits until both threads have ended (the link failed or was closed).
    void WaitForEnd();
    bool ThreadsRunning() const { return m_controlRunning.load() || m_dataRunning.load(); }

    // Queues a sub-command and waits for its own completion. 0 when the
    // control thread executed it, -1 when the link ended first (or was not
    // up, or the queue was full).
    int RunSubCommand(std::int16_t subCommand, std::int16_t subParam = 0);

    // Switches the device polls off and returns once no poll is running any
    // more, so that the model stays as the last whole poll left it (a poll
    // under way may switch polls on again: they are switched off until they
    // stay off). 0, or -1 when the link ended first.
    int StopPolling();

    void Sleep(long ms) const;
    // Work that the calling thread must keep doing while it waits on the
    // link (the GUI thread answers the threads' synchronous events): from
    // then on, waits of RunSubCommand and Sleep on that thread run it every
    // few milliseconds. An empty function switches it off.
    void SetWaitPump(std::function<void()> pump);
    CAnalyzerEngine& Engine() const { return m_engine; }
    const DeviceLinkTiming& Timing() const { return m_timing; }

    // The control channel, for the control thread and its polls.
    bool SendRequest(const DeviceRequest& request);
    bool SendBytes(const void* data, std::size_t n);
    bool ReceiveExactly(void* data, std::size_t n);
    // One receive: the count, or a SocketResult.
    long ReceiveSome(void* data, std::size_t n);

    // One step of the control thread: a command word, or -1 for an idle poll.
    int ExecuteDeviceCommand(std::int64_t word);
    // A step of its own for the queue and the polls, taken by long mirrors.
    int RunInterleavedStep();

    // True while the data thread is inside its capture or playout side;
    // WaitDataSideIdle returns once it has left (or the thread has ended).
    bool DataSideBusy() const { return m_dataSideBusy.load(); }
    void WaitDataSideIdle();
    // Set when the last capture ended because the data connection failed.
    bool CaptureFailed() const { return m_captureFailed.load(); }

    // Counts of the data thread, for progress checks and benchmarks.
    std::int64_t BytesReceived() const { return m_bytesReceived.load(); }
    std::int64_t BytesSent() const { return m_bytesSent.load(); }

private:
    void ControlThreadProc();
    void DataThreadProc(std::uint32_t address);
    bool ConnectDataSocket(CSocket& socket, std::uint32_t address);
    void CaptureSide(CSocket& socket);
    void PlayoutSide(CSocket& socket);
    int IdlePoll();
    int ExecuteSubCommand(int sub, int param);
    void CompleteSubCommand();
    void FailPendingCommands();
    bool LinkUp() const;
    void JoinThreads();
    void LeaveDeviceStopped();

    CAnalyzerEngine& m_engine;
    DeviceLinkTiming m_timing;
    CSocket m_control;
    std::unique_ptr<CDevicePoller> m_poller;
    std::thread m_controlThread;
    std::thread m_dataThread;
    std::atomic<bool> m_controlRunning{false};
    std::atomic<bool> m_dataRunning{false};
    std::atomic<bool> m_abort{false};   // the owner is going away: leave at once
    bool PumpHere() const;
    mutable std::mutex m_pumpMutex;
    std::function<void()> m_pump;
    std::thread::id m_pumpThread;
    int m_lastResult = STEP_DONE;
    // What this link left switched on in the device (the control thread's
    // own, set at the handshake before it starts): switched off again
    // before the goodbye.
    bool m_deviceInputOn = false;
    bool m_deviceCaptureOn = false;

    // Completion of sub-commands: the n-th queued sub-command is done when
    // m_subDone reaches n, failed when m_subFailedUpTo does.
    std::mutex m_submitMutex;
    std::mutex m_doneMutex;
    std::condition_variable m_doneCv;
    std::uint64_t m_subQueued = 0;
    std::uint64_t m_subDone = 0;
    std::uint64_t m_subFailedUpTo = 0;

    std::mutex m_dataSideMutex;
    std::condition_variable m_dataSideCv;
    std::atomic<bool> m_dataSideBusy{false};
    std::atomic<bool> m_captureFailed{false};
    std::atomic<std::int64_t> m_bytesReceived{0};
    std::atomic<std::int64_t> m_bytesSent{0};
};
