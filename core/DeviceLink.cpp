/*
 * Runs the control side of a connection to the analyser hardware: a handshake on a local socket,
 * then a thread that takes one queued word or one scheduled measurement per step. ConnectDevice
 * checks the device, resets the shared counters and starts the control and data threads;
 * Disconnect sets the mode that ends the control loop and joins both. Other threads hand over
 * sub-commands through the engine's queue and wait on numbered tickets, which the control thread
 * completes in queue order or fails together when it leaves. The step counter g_nPollCount decides
 * which measurement is due, and a failed send or reply ends the loop.
 */
#include "core/DeviceLink.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/ByteReader.h"
#include "core/AnalyzerEngine.h"
#include "core/DevicePolls.h"
#include "core/TsAnalyzer.h"
#include "psisi/EitStore.h"

// The last decimal digit selects the work of a step: 1 to 6 are polls in IdlePoll, 7 is the EIT
// mirror in ControlThreadProc, and the others are free for queued words.
std::atomic<std::int32_t> g_nPollCount{0};

namespace {

constexpr long kQueueWaitMs = 100;
constexpr long kStepSleepMs = 100;
// The wrap and restart values both end in 0, so the ten-step schedule goes on unbroken: 29999 is
// followed by 9000 instead of 30000. The restart also lies above 80, which keeps the EIT mirror
// enabled.
constexpr std::int32_t kPollCountWrap = 30000;
constexpr std::int32_t kPollCountRestart = 9000;
// A sub-command that asks nothing of the device: its completion only tells
// that the control thread has finished the step it was in.
constexpr std::int16_t kSubSynchronise = 0x7F;
// The longest wait at the goodbye for the device to confirm that it stopped.
constexpr long kStopConfirmMs = 1000;

// Reads a big-endian word, so the bytes 00 00 01 2C give 300. The casts come before the shifts
// because a byte of 0x80 or more moved up by 24 would not fit a signed int.
std::uint32_t Be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Three bytes must equal the prefix; the fourth may be anything except zero.
bool IdentityMatches(const std::uint8_t* answer) {
    return answer[0] == kDeviceIdentityPrefix[0] && answer[1] == kDeviceIdentityPrefix[1] &&
           answer[2] == kDeviceIdentityPrefix[2] && answer[3] != 0;
}

}  // namespace

CDeviceLink::CDeviceLink(CAnalyzerEngine& engine, DeviceLinkTiming timing) : m_engine(engine), m_timing(timing) {}

CDeviceLink::~CDeviceLink() {
    // The orderly goodbye has to come before m_abort is raised, because the abort flag ends the
    // control loop and cuts sleeps short without it. The join afterwards also covers a data thread
    // that outlived the control thread, since destroying a joinable std::thread terminates the
    // program.
    if (m_controlRunning.load())
        Disconnect();
    m_abort = true;
    JoinThreads();
}

void CDeviceLink::SetWaitPump(std::function<void()> pump) {
    std::lock_guard lock(m_pumpMutex);
    m_pump = std::move(pump);
    // The pump belongs to the thread that calls this function; waits on other threads do not run
    // it.
    m_pumpThread = std::this_thread::get_id();
}

bool CDeviceLink::PumpHere() const {
    std::function<void()> pump;
    {
        std::lock_guard lock(m_pumpMutex);
        if (!m_pump || m_pumpThread != std::this_thread::get_id())
            return false;
        // The function is copied and run outside the lock, so a pump may itself call SetWaitPump
        // or wait on the link without a deadlock.
        pump = m_pump;
    }
    pump();
    return true;
}

void CDeviceLink::Sleep(long ms) const {
    // Computed in microseconds so that small scales keep their fraction: 100 ms at a scale of
    // 0.001 is still 100 microseconds.
    const auto total = std::chrono::microseconds(static_cast<long long>(ms * 1000.0 * m_timing.sleepScale));
    const auto end = std::chrono::steady_clock::now() + total;
    // Cut in slices so that a link being torn down is not held up.
    while (!m_abort.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            break;
        const auto left = end - now;
        // Pumping threads wake every 5 ms to stay responsive, others every 50 ms, which is also
        // about how long a raised m_abort can go unnoticed here.
        const auto slice = PumpHere() ? std::chrono::milliseconds(5) : std::chrono::milliseconds(50);
        std::this_thread::sleep_for(left < slice ? left : slice);
    }
}

bool CDeviceLink::LinkUp() const { return m_engine.bConnected.load() != 0 && !m_abort.load(); }

// May be called repeatedly, as a thread already joined is skipped. It must not be called from
// either of the two threads, which would then wait for itself.
void CDeviceLink::JoinThreads() {
    if (m_controlThread.joinable())
        m_controlThread.join();
    if (m_dataThread.joinable())
        m_dataThread.join();
}

int CDeviceLink::ConnectDevice(bool bindLocalPort, std::uint32_t address) {
    if (m_controlRunning.load() || m_dataRunning.load())
        return CONNECT_FAILED;  // one link at a time
    // Threads that ended by themselves stay joinable until joined, and assigning a new thread to a
    // joinable std::thread terminates the program.
    JoinThreads();
    m_abort = false;

    // The handshake uses a local socket that moves into m_control only on success, so each early
    // return leaves the members of the link as they were.
    CSocket socket;
    if (!socket.Open())
        return CONNECT_FAILED;
    EnginePostState(STATE_SAVE_AND_SHOW, STATE_NOT_CONNECTED);
    if (bindLocalPort && !socket.BindLocal(DEVICE_CONTROL_PORT))
        return CONNECT_BIND_FAILED;
    if (!socket.Connect(address, DEVICE_CONTROL_PORT, m_timing.connectTimeoutMs))
        return CONNECT_FAILED;
    // IdlePoll measures only while the source is 0, so a source of 1 would leave the new link
    // without polls.
    if (g_nCurSource.load() == 1)
        g_nCurSource = 0;

    DeviceRequest version;
    version.command = DEVCMD_VERSION;
    auto bytes = version.Encode();
    if (socket.SendAll(bytes.data(), bytes.size(), m_timing.sendTimeoutMs) != DEVICE_REQUEST_BYTES)
        return CONNECT_VERSION_NOT_SENT;
    std::uint8_t answer[4];
    // The one version request is answered by two words, first the version and then the identity,
    // read separately so that an old version is refused before the identity is awaited.
    if (socket.RecvAll(answer, 4, m_timing.replyTimeoutMs) != 4)
        return CONNECT_VERSION_NO_ANSWER;
    // Only the low 16 bits count as the version: 0x00010203 is stored as 0x0203.
    m_engine.nDeviceVersion = static_cast<std::uint16_t>(Be32(answer));
    if (m_engine.nDeviceVersion < DEVICE_VERSION_MIN)
        return CONNECT_REFUSED;
    if (socket.RecvAll(answer, 4, m_timing.replyTimeoutMs) != 4 || !IdentityMatches(answer))
        return CONNECT_REFUSED;

    DeviceRequest query;
    query.x = 1;
    query.command = DEVCMD_INPUT;
    query.p1 = 1;
    bytes = query.Encode();
    if (socket.SendAll(bytes.data(), bytes.size(), m_timing.sendTimeoutMs) != DEVICE_REQUEST_BYTES)
        return CONNECT_INPUT_NOT_SENT;
    if (socket.RecvAll(answer, 4, m_timing.replyTimeoutMs) != 4)
        return CONNECT_INPUT_NO_ANSWER;
    // The status takes bit 0 alone, while any non-zero word marks the input as running for the
    // goodbye. An answer of 2 gives nInputStatus 0 but m_deviceInputOn true.
    const std::uint32_t input = Be32(answer);
    m_engine.nDeviceInput = static_cast<std::int32_t>(input);
    m_engine.Analyzer(0).nInputStatus = static_cast<std::int32_t>(input & 1);

    // Words left from an earlier link must not run on this one.
    std::uint32_t stale;
    while (m_engine.TakeCommand(stale, 0)) {
    }
    {
        // Tickets restart with the queue empty and before the control thread runs; otherwise the
        // n-th completion would no longer belong to ticket n.
        std::lock_guard lock(m_doneMutex);
        m_subQueued = m_subDone = m_subFailedUpTo = 0;
    }
    m_control = std::move(socket);
    m_poller = std::make_unique<CDevicePoller>(*this);
    m_lastResult = STEP_DONE;
    m_deviceInputOn = input > 0;
    m_deviceCaptureOn = false;
    m_engine.bConnected = 1;
    EnginePostState(STATE_SAVE_AND_SHOW, STATE_STOPPED);
    EngineSendEvent(EVT_CONNECTION, 1);

    // Set here and not inside the threads, so that a RunSubCommand or a second ConnectDevice right
    // after the return already sees them running.
    m_controlRunning = true;
    m_dataRunning = true;
    m_controlThread = std::thread([this] { ControlThreadProc(); });
    m_dataThread = std::thread([this, address] { DataThreadProc(address); });
    return CONNECT_OK;
}

void CDeviceLink::Disconnect() {
    if (m_controlRunning.load()) {
        // The mode is set before the word is queued, so the control thread finds it whichever word
        // it takes next. The pause word serves to end its wait on the queue; its own meaning is
        // never reached.
        m_engine.nMode = MODE_DISCONNECTED;
        // The control thread notices the mode with the next word it takes.
        m_engine.QueueCommand(CMD_PAUSE);
    }
    JoinThreads();
}

void CDeviceLink::WaitForEnd() { JoinThreads(); }

bool CDeviceLink::SendRequest(const DeviceRequest& request) {
    const auto bytes = request.Encode();
    return SendBytes(bytes.data(), bytes.size());
}

bool CDeviceLink::SendBytes(const void* data, std::size_t n) {
    return m_control.SendAll(data, n, m_timing.sendTimeoutMs) == static_cast<long>(n);
}

// True only for all n bytes. A time-out, a closed connection or a raised m_abort gives false, and
// the buffer may then be partly filled.
bool CDeviceLink::ReceiveExactly(void* data, std::size_t n) {
    return m_control.RecvAll(data, n, m_timing.replyTimeoutMs, [this] { return m_abort.load(); }) ==
           static_cast<long>(n);
}

long CDeviceLink::ReceiveSome(void* data, std::size_t n) {
    return m_control.RecvSome(data, n, m_timing.replyTimeoutMs);
}

// --- completion of sub-commands -------------------------------------------

int CDeviceLink::RunSubCommand(std::int16_t subCommand, std::int16_t subParam) {
    // The ticket is this command's place among all sub-commands of the link. The control thread
    // must not call this function, since it would wait for a completion that only it can give.
    std::uint64_t ticket = 0;
    {
        // One lock covers the link check, the ticket and the queueing, so tickets and words keep
        // the same order and FailPendingCommands cannot run between them.
        std::lock_guard submit(m_submitMutex);
        if (!m_controlRunning.load() || !LinkUp())
            return -1;
        // Tested before a ticket is drawn: a ticket without a word in the queue would shift the
        // match between later tickets and completions.
        if (static_cast<long>(m_engine.QueuedCommandCount()) >= COMMAND_QUEUE_MAX)
            return -1;
        {
            std::lock_guard lock(m_doneMutex);
            ticket = ++m_subQueued;
        }
        m_engine.QueueCommand(0, subCommand, subParam);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timing.completionTimeoutMs);
    std::unique_lock lock(m_doneMutex);
    auto finished = [&] { return m_subDone >= ticket || m_subFailedUpTo >= ticket; };
    while (!finished() && std::chrono::steady_clock::now() < end) {
        // The lock is released while the pump runs, so that the control thread can post its
        // completion meanwhile and the pump may use the link.
        lock.unlock();
        const bool pumped = PumpHere();
        lock.lock();
        m_doneCv.wait_for(lock, pumped ? std::chrono::milliseconds(5) : std::chrono::milliseconds(100), finished);
    }
    // Completion is tested first, so it wins over a later failure mark. With three queued and two
    // done when the link ends, m_subFailedUpTo is 3: tickets 1 and 2 return 0, ticket 3 returns
    // -1. A time-out also returns -1, though the word may still be executed later.
    return m_subDone >= ticket ? 0 : -1;
}

// Each round clears the flag, lets the control thread pass one word and looks again. The
// synchronising sub-command matches no case in ExecuteSubCommand and merely completes. If polls
// are switched on again in all four rounds, the result is -1 although the link is still up.
int CDeviceLink::StopPolling() {
    for (int round = 0; round < 4; ++round) {
        m_engine.byPollEnable = 0;
        // A word through the control thread: done once the step under way has ended.
        if (RunSubCommand(kSubSynchronise) != 0)
            return -1;
        if (m_engine.byPollEnable.load() == 0)
            return 0;
    }
    return -1;
}

// Must run exactly once for each executed sub-command, known or not, because waiters recognise
// their own command by the count alone.
void CDeviceLink::CompleteSubCommand() {
    m_engine.nSubCommand = 0;
    {
        std::lock_guard lock(m_doneMutex);
        ++m_subDone;
    }
    m_doneCv.notify_all();
    m_engine.pCmdDone->Set();
}

void CDeviceLink::FailPendingCommands() {
    std::uint32_t dropped;
    {
        // Under the submit lock so that no producer slips a word in between.
        std::lock_guard submit(m_submitMutex);
        while (m_engine.TakeCommand(dropped, 0)) {
        }
        std::lock_guard lock(m_doneMutex);
        // Fails all tickets issued so far in one step; those already counted in m_subDone still
        // report success.
        m_subFailedUpTo = m_subQueued;
    }
    m_engine.nSubCommand = 0;
    m_doneCv.notify_all();
    m_engine.pCmdDone->Set();
}

// --- the control thread ---------------------------------------------------

void CDeviceLink::ControlThreadProc() {
    // Without the time-out table the loop is never entered and the link ends as failed.
    g_nPollCount = 0;
    m_engine.nRunState = RUN_STATE_PAUSED;
    int result = STEP_DONE;
    if (!m_poller->ReadSectionTimeouts())
        result = STEP_FAILED;
    m_lastResult = result;

    while (result != STEP_FAILED && !m_abort.load()) {
        const std::int32_t count = g_nPollCount.load();
        const std::uint8_t polls = m_engine.byPollEnable.load();
        // Needs both poll bits 0 and 2, a previous step that ended normally and a count above 80
        // ending in 7, so the first mirror comes at 87. Requiring STEP_DONE also keeps a stopped
        // mirror from being started again in the very next step.
        if (count % 10 == 7 && count > 80 && m_lastResult == STEP_DONE && g_nCurSource.load() == 0 &&
            (polls & 5) == 5) {
            CTsAnalyzer& device = m_engine.Analyzer(0);
            // PID 0x12 carries the EIT in DVB streams; without an entry for it there is nothing to
            // mirror, and the step just advances the counter.
            const CPidEntry* eit = device.pPid[0x12].get();
            bool advance = true;
            if (eit && !device.bRefreshPaused.load() && device.nBitrate > 0) {
                // The mirror may run queued words through RunInterleavedStep, so its result can
                // also be a pause, a stop or a disconnect, handled below like that of an ordinary
                // step.
                result = m_poller->SyncEitStore();
                if (result == STEP_EIT_RESHAPED) {
                    // The views read the store under the UI lock.
                    if (m_engine.pUiLock->Wait(m_timing.replyTimeoutMs)) {
                        device.pEitStore = std::make_unique<CEitStore>();
                        m_engine.pUiLock->Set();
                    }
                }
                advance = result != STEP_PAUSED && result != STEP_STOPPED;
            }
            if (advance)
                ++g_nPollCount;
        } else {
            std::uint32_t word = 0;
            // The added millisecond keeps a real wait even at a sleep scale of 0, so the loop does
            // not spin.
            const long wait = static_cast<long>(kQueueWaitMs * m_timing.sleepScale) + 1;
            result = m_engine.TakeCommand(word, wait) ? ExecuteDeviceCommand(word) : ExecuteDeviceCommand(-1);
            // A paused or stopped step leaves the counter alone, so the schedule resumes at the
            // same poll.
            if (result != STEP_PAUSED && result != STEP_STOPPED)
                ++g_nPollCount;
        }
        m_lastResult = result;
        Sleep(kStepSleepMs);
        if (g_nPollCount.load() >= kPollCountWrap)
            g_nPollCount = kPollCountRestart;
        if (result == STEP_DISCONNECT) {
            LeaveDeviceStopped();
            DeviceRequest bye;
            bye.command = DEVCMD_BYE;
            SendRequest(bye);
            Sleep(500);
            break;
        }
    }

    // Cleared before the pending commands are failed: RunSubCommand checks it under the submit
    // lock and so accepts nothing afterwards that nobody would complete.
    m_engine.bConnected = 0;
    m_control.Shutdown();
    m_control.Close();
    FailPendingCommands();
    // Only a lost link is announced; a requested disconnect or a teardown is already known to its
    // caller.
    if (result == STEP_FAILED && !m_abort.load())
        EngineSendEvent(EVT_CONNECTION, 0);
    m_engine.nMode = MODE_IDLE;
    // Cleared last, because a new ConnectDevice is admitted once both running flags are down.
    m_controlRunning = false;
}

// Whatever the words still queued at a disconnection, the device does not
// go on recording or analysing once the link has gone: the capture and the
// input are switched off, and an input query, answered only after both,
// tells that the device has taken them (or a short time has passed).
void CDeviceLink::LeaveDeviceStopped() {
    if (!m_deviceCaptureOn && !m_deviceInputOn)
        return;
    bool sent = true;
    if (m_deviceCaptureOn) {
        DeviceRequest captureOff;
        captureOff.command = DEVCMD_CAPTURE_ENABLE;
        sent = SendRequest(captureOff);
        m_deviceCaptureOn = false;
    }
    // After a failed send nothing more is sent, as a partial request would leave the device unable
    // to tell where the next one begins.
    if (sent && m_deviceInputOn) {
        DeviceRequest inputStop;
        inputStop.x = 1;
        inputStop.command = DEVCMD_INPUT;
        inputStop.p4 = m_engine.bEitActualOnly.load();
        sent = SendRequest(inputStop);
        m_deviceInputOn = false;
    }
    DeviceRequest query;
    query.x = 1;
    query.command = DEVCMD_INPUT;
    query.p1 = 1;
    // Only the arrival of the answer matters, not its content. With the default timing the wait is
    // 1000 ms, the smaller of 1000 and 5000.
    if (sent && SendRequest(query)) {
        std::uint8_t answer[4];
        m_control.RecvAll(answer, sizeof answer, std::min(kStopConfirmMs, m_timing.replyTimeoutMs),
                          [this] { return m_abort.load(); });
    }
}

// Does the work of one ordinary loop step but does not act on the result: a caller that gets
// STEP_DISCONNECT or STEP_FAILED must return it to the control loop. No second mirror can start
// from here, since IdlePoll does nothing at digit 7.
int CDeviceLink::RunInterleavedStep() {
    std::uint32_t word = 0;
    const long wait = static_cast<long>(kQueueWaitMs * m_timing.sleepScale) + 1;
    const int result = m_engine.TakeCommand(word, wait) ? ExecuteDeviceCommand(word) : ExecuteDeviceCommand(-1);
    if (result != STEP_PAUSED && result != STEP_STOPPED)
        ++g_nPollCount;
    Sleep(kStepSleepMs);
    return result;
}

int CDeviceLink::ExecuteSubCommand(int sub, int param) {
    CAnalyzerEngine& e = m_engine;
    DeviceRequest request;
    bool sent = true;
    switch (sub) {
    case SUB_FILTER_RAW_ON:
    case SUB_FILTER_PAIR_ON:
    case SUB_FILTER_LIST_ON:
    case SUB_FILTER_RAW_OFF:
    case SUB_FILTER_PAIR_OFF:
    case SUB_FILTER_LIST_OFF:
    case SUB_FILTER_FINISH: {
        request.command = DEVCMD_CAPTURE_FILTER;
        const bool on = sub == SUB_FILTER_RAW_ON || sub == SUB_FILTER_PAIR_ON || sub == SUB_FILTER_LIST_ON;
        // 2 finishes, 1 switches on and 0 switches off; the fields below tell which kind of filter
        // is meant.
        request.p1 = sub == SUB_FILTER_FINISH ? 2 : (on ? 1 : 0);
        if (sub == SUB_FILTER_RAW_ON || sub == SUB_FILTER_RAW_OFF) {
            request.p2 = 1;
        } else if (sub == SUB_FILTER_LIST_ON || sub == SUB_FILTER_LIST_OFF) {
            request.p3 = 1;
        } else {
            request.p3 = e.dwPidPair;
        }
        int pidCount = 0;
        if (sub == SUB_FILTER_LIST_ON) {
            // Limited to 0 through RECORD_PID_MAX, which bounds the reads of aRecordPids. The
            // announced count must equal the PIDs that follow: 3 PIDs mean p4 = 3 and then 6
            // bytes.
            pidCount = e.nRecordPidCount < 0 ? 0 : (e.nRecordPidCount > RECORD_PID_MAX ? RECORD_PID_MAX : e.nRecordPidCount);
            request.p4 = static_cast<std::uint32_t>(pidCount);
        }
        sent = SendRequest(request);
        if (sent && sub == SUB_FILTER_LIST_ON && pidCount > 0) {
            std::vector<std::uint8_t> pids;
            for (int i = 0; i < pidCount; ++i) {
                // Each PID travels high byte first, so 0x0123 is sent as 01 23.
                const auto pid = static_cast<std::uint16_t>(e.aRecordPids[i]);
                pids.push_back(static_cast<std::uint8_t>(pid >> 8));
                pids.push_back(static_cast<std::uint8_t>(pid));
            }
            sent = SendBytes(pids.data(), pids.size());
        }
        break;
    }
    case SUB_PLAYOUT_START:
        request.command = DEVCMD_PLAYOUT;
        request.p1 = 1;
        request.p2 = static_cast<std::uint32_t>(e.Analyzer(1).nBitrate);
        sent = SendRequest(request);
        break;
    case SUB_PLAYOUT_STOP:
        request.command = DEVCMD_PLAYOUT;
        sent = SendRequest(request);
        break;
    case SUB_STREAM_CONTROL:
        // Skipped while idle, but its producer is still answered.
        if (e.nMode.load() != MODE_IDLE) {
            // The parameter shares two uses: below 7 it sets up a playout, from 7 on it carries
            // the capture switch, so 7 sends 0 (off) and 8 sends 1 (on).
            if (param < 7) {
                request.command = DEVCMD_PLAYOUT_SETUP;
                request.x = static_cast<std::uint16_t>(e.Analyzer(1).nPlayoutTag);
            } else {
                request.command = DEVCMD_CAPTURE_ENABLE;
                request.p1 = static_cast<std::uint32_t>(param - 7);
            }
            sent = SendRequest(request);
            // Remembered only once the request has gone out, so that LeaveDeviceStopped knows
            // whether a capture is left to switch off.
            if (sent && request.command == DEVCMD_CAPTURE_ENABLE)
                m_deviceCaptureOn = request.p1 != 0;
        }
        break;
    default:
        break;  // an unknown sub-command only completes
    }
    if (!sent)
        return STEP_FAILED;  // the link ends and fails the producer
    CompleteSubCommand();
    return STEP_DONE;
}

int CDeviceLink::ExecuteDeviceCommand(std::int64_t word) {
    CAnalyzerEngine& e = m_engine;
    // The 64-bit parameter keeps the idle mark -1 apart from a word with all 32 bits set.
    if (word < 0) {
        if (e.nMode.load() == MODE_DISCONNECTED)
            return STEP_DISCONNECT;
        return IdlePoll();
    }
    const auto w = static_cast<std::uint32_t>(word);
    // Layout from the low end: 8 bits code, 8 bits sub-command, then 4 bits each for parameter,
    // input and run state. 0x01100002 is code 2 with input 1 and run state 1.
    const int code = static_cast<int>(w & 0xFF);
    const int sub = static_cast<int>((w >> 8) & 0xFF);
    const int param = static_cast<int>((w >> 16) & 0xF);
    const int input = static_cast<int>((w >> 20) & 0xF);
    const int runState = static_cast<int>((w >> 24) & 0xF);
    // A disconnect overrides the word just taken, which is dropped unexecuted; a producer waiting
    // for it is released by FailPendingCommands.
    if (e.nMode.load() == MODE_DISCONNECTED)
        return STEP_DISCONNECT;

    bool sent = true;
    bool known = true;
    DeviceRequest request;
    switch (code) {
    case CMD_START_INPUT:
        request.x = 1;
        request.command = DEVCMD_INPUT;
        request.p2 = static_cast<std::uint32_t>(input);
        request.p4 = e.bEitActualOnly.load();
        sent = SendRequest(request);
        if (sent)
            m_deviceInputOn = input != 0;
        if (sent && input == 0) {
            // A capture still writing must finish before the model goes.
            while (e.byCaptureState.load() == 2 && !m_abort.load())
                Sleep(200);
            Sleep(1800);
            e.Reset();
            // A mirror that reached this point through RunInterleavedStep still holds pointers
            // into the model just reset; the new generation tells it to stop.
            ++m_poller->modelGeneration;
            // Restarting the schedule also holds the EIT mirror back for another 87 counts.
            g_nPollCount = 0;
        }
        break;
    case CMD_CLEAR_COUNTERS: {
        request.x = 1;
        request.command = DEVCMD_RESET_COUNTERS;
        request.p1 = 6;
        sent = SendRequest(request);
        // The request goes to the device, but the local counters cleared are those of the source
        // in use.
        ResetDeviceCounters(e, e.Analyzer(g_nCurSource.load() == 0 ? 0 : 1));
        // The running number covers rows and columns of the alarm table; empty slots have no
        // object and are skipped.
        for (int item = 0; item < ALARM_ROWS * ALARM_MAX_ITEMS; ++item)
            if (e.pAlarm[item / ALARM_MAX_ITEMS][item % ALARM_MAX_ITEMS])
                e.Alarm(item).ClearCounts();
        e.bAlarmMuted = 0;
        break;
    }
    case CMD_SET_DEVICE_IP:
        request.command = DEVCMD_SET_IP;
        request.p2 = e.dwNewDeviceIp;
        sent = SendRequest(request);
        break;
    case CMD_SI_CAPTURE:
        if (e.nSiTriggersLeft.load() == 0) {
            e.dwSiTriggerFlags = 0;
        } else if (e.bySiBufferState.load() == 0 && e.TakeSiTrigger()) {
            e.bySiBufferState = 2;
            request.command = DEVCMD_SI_CAPTURE;
            sent = SendRequest(request);
            bool whole = sent;
            for (int half = 0; whole && half < SI_CAPTURE_HALVES; ++half) {
                whole = ReceiveExactly(e.siBuffer.data() + static_cast<std::size_t>(half) * SI_CAPTURE_HALF_BYTES,
                                       SI_CAPTURE_HALF_BYTES);
                if (whole)
                    EnginePostProgress(ProgressWord(PROGRESS_CAPTURE, static_cast<std::uint32_t>(half + 1)), 0);
            }
            if (whole) {
                e.bySiBufferState = 1;
                EngineSendEvent(EVT_SI_CAPTURE_DONE, 1);
            } else {
                // A partial buffer is no capture: it is not offered for writing.
                e.bySiBufferState = 0;
                // The rest of a broken transfer could still arrive and be taken for the next
                // reply, so the link ends here.
                sent = false;
            }
        }
        break;
    case CMD_TS_TRIGGER:
        if (!e.TakeTsTrigger())
            e.dwTsTriggerHits = 0;
        else
            EngineSendEvent(EVT_TS_TRIGGER, 1);
        break;
    case CMD_TUNE:
        request.command = DEVCMD_TUNER;
        request.p1 = static_cast<std::uint32_t>(e.nFrequency);
        request.p2 = static_cast<std::uint32_t>(e.nSymbolRate);
        request.p3 = static_cast<std::uint32_t>(e.nTunerParam);
        request.p4 = e.dwTuning;
        sent = SendRequest(request);
        break;
    case CMD_WRITE_TIMEOUTS: {
        request.command = DEVCMD_TIMEOUTS;
        sent = SendRequest(request);
        if (sent) {
            std::uint8_t table[TIMEOUT_TABLE_BYTES];
            const CTsAnalyzer& device = e.Analyzer(0);
            for (int i = 0; i < TIMEOUT_TYPES; ++i) {
                std::uint32_t bits;
                // The bit pattern is sent most significant byte first: 0x3F800000 leaves as 3F 80
                // 00 00.
                std::memcpy(&bits, &device.aTimeout[i], 4);
                for (int b = 0; b < 4; ++b)
                    table[i * 4 + b] = static_cast<std::uint8_t>(bits >> (24 - 8 * b));
            }
            sent = SendBytes(table, sizeof table);
        }
        break;
    }
    default:
        // Code 0 also comes here, which is the case of a word that carries only a sub-command.
        known = false;
        break;
    }
    if (code != 0)
        e.nPendingCode = e.nPendingCode.load() & ~code;
    if (!sent)
        return STEP_FAILED;
    // The sub-command follows only if the main request was sent, and it counts as known work, so
    // such a word does not pause the step.
    if (sub != 0) {
        if (ExecuteSubCommand(sub, param) == STEP_FAILED)
            return STEP_FAILED;
        known = true;
    }
    if (!known && runState == RUN_STATE_PAUSED)
        return STEP_PAUSED;
    // Input 0 skips the poll. With any other input the word and the due poll share one step, so a
    // busy queue does not hold up the measurements.
    if (input == 0)
        return STEP_STOPPED;
    return IdlePoll();
}

int CDeviceLink::IdlePoll() {
    CAnalyzerEngine& e = m_engine;
    if (g_nCurSource.load() != 0)
        return STEP_DONE;
    const std::uint8_t polls = e.byPollEnable.load();
    // Bits 0 and 2 must both be set for the analysis polls; bit 0 alone allows the stream status,
    // and bit 1 alone the RF poll.
    const bool analysis = (polls & 5) == 5;
    CTsAnalyzer& device = e.Analyzer(0);
    bool ok = true;
    switch (g_nPollCount.load() % 10) {
    case 1:
        if (polls & 1)
            ok = m_poller->PollStreamStatus();
        break;
    case 2:
        if (analysis)
            ok = m_poller->PollTr101290();
        break;
    case 3:
        if (analysis) {
            // Skips a single poll: the flag is cleared as it is used.
            if (device.bSkipPidPoll) {
                device.bSkipPidPoll = 0;
                break;
            }
            const auto interval = std::chrono::milliseconds(static_cast<long>(3000 * m_timing.sleepScale));
            const auto since = std::chrono::steady_clock::now() - m_poller->lastPidPoll;
            // Sleep applies the scale again, so the remainder is divided by it first. At scale 0.1
            // the interval is 300 ms; after 100 ms, 200 remain, 2000 are passed and 200 are slept.
            // At scale 0 the interval is 0 and this branch is not taken.
            if (since < interval)
                Sleep(static_cast<long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(interval - since).count() /
                    (m_timing.sleepScale > 0 ? m_timing.sleepScale : 1.0)));
            ok = m_poller->PollPidAndPcrStats();
            // Stamped after the poll, so the interval runs from the end of one poll to the start
            // of the next.
            m_poller->lastPidPoll = std::chrono::steady_clock::now();
        }
        break;
    case 4:
        if (analysis)
            ok = m_poller->PollPcrGraph();
        break;
    case 5:
        if (analysis && !device.bRefreshPaused.load() && device.nBitrate > 0)
            ok = m_poller->PollSections();
        break;
    case 6:
        if (polls & 2)
            ok = m_poller->PollRfAndConstellation();
        break;
    default:
        break;
    }
    return ok ? STEP_DONE : STEP_FAILED;
}
