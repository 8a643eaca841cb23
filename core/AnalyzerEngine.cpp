/*
 * Builds and resets the shared engine state, passes events to the user interface and feeds
 * commands to the device side. The free Engine functions look up the sink through g_pEngine and do
 * nothing when there is none. Commands are packed into words under queueMutex, and pQueueSem
 * counts them so that TakeCommand can sleep until one arrives. Trigger settings move as a set
 * under triggerMutex, while captures are taken from the remaining counts without that lock.
 */
#include "core/AnalyzerEngine.h"

#include <cstdlib>

#include "core/TsAnalyzer.h"

CAnalyzerEngine* g_pEngine = nullptr;
std::atomic<std::int8_t> g_nCurSource{1};
std::atomic<std::int64_t> g_nFilePosition{0};
std::atomic<std::int64_t> g_nAlarmFilePosition{0};

namespace {
// Callers keep the returned pointer in a local, so a sink switched off meanwhile cannot become
// null between their test and their call. The sink object itself has to outlive a call already
// under way.
IEngineSink* CurrentSink() { return g_pEngine ? g_pEngine->pSink.load() : nullptr; }
}  // namespace

std::intptr_t EngineSendEvent(std::uint32_t wParam, std::intptr_t lParam) {
    IEngineSink* sink = CurrentSink();
    return sink ? sink->sendEvent(wParam, lParam) : 0;
}
void EngineSendNotice(std::uint32_t wParam, std::intptr_t lParam) {
    if (IEngineSink* sink = CurrentSink())
        sink->sendNotice(wParam, lParam);
}
void EnginePostProgress(std::uint32_t wParam, std::intptr_t lParam) {
    if (IEngineSink* sink = CurrentSink())
        sink->postProgress(wParam, lParam);
}
void EnginePostState(std::uint32_t wParam, std::uint32_t lParam) {
    if (IEngineSink* sink = CurrentSink())
        sink->postState(wParam, lParam);
}
void EnginePostFileError(std::uint32_t wParam, std::uint32_t lParam) {
    if (IEngineSink* sink = CurrentSink())
        sink->postFileError(wParam, lParam);
}
void EngineShowMessage(const char* text) {
    if (IEngineSink* sink = CurrentSink())
        sink->showMessage(text);
}
void EngineFlushNotices() {
    if (IEngineSink* sink = CurrentSink())
        sink->flushNotices();
}
void EngineBeginHandOver() {
    if (IEngineSink* sink = CurrentSink())
        sink->beginHandOver();
}
void EngineAwaitHandOver() {
    if (IEngineSink* sink = CurrentSink())
        sink->awaitHandOver();
}

std::string DefaultDataFolder() {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME gives the current folder, so the paths built from it do not start at
    // the root.
    return home && *home ? std::string(home) : std::string(".");
}

CAnalyzerEngine::CAnalyzerEngine() {
    pQueueSem = std::make_unique<CSemaphore>(0, COMMAND_QUEUE_MAX);
    aRecordPids.fill(-1);
    // The analysers and alarm items refer to g_pEngine while they are made.
    if (!g_pEngine)
        g_pEngine = this;
    // On this first call Reset creates the analysers, the ring and the alarm items. Their
    // constructors run before the events and siBuffer below exist and must not use them.
    Reset();
    pCmdDone = std::make_unique<CAutoResetEvent>(false);
    pDataStart = std::make_unique<CAutoResetEvent>(false);
    pCaptureStop = std::make_unique<CAutoResetEvent>(false);
    pUiLock = std::make_unique<CAutoResetEvent>(true);
    pMutex = std::make_unique<std::mutex>();
    strCapturePath = DefaultDataFolder() + "/inp_DATE_TIME.ts";
    strTriggerDir = DefaultDataFolder();
    siBuffer.assign(SI_BUFFER_BYTES, 0);
}

CAnalyzerEngine::~CAnalyzerEngine() {
    pSink = nullptr;
    // Only the engine that is registered clears the pointer; destroying a second one leaves the
    // first in place.
    if (g_pEngine == this)
        g_pEngine = nullptr;
}

TriggerSettings CAnalyzerEngine::GetTriggerSettings() const {
    std::lock_guard<std::mutex> lock(triggerMutex);
    return {dwSiTriggerMask.load(), nSiTriggersLeft.load(), dwTsTriggerMask.load(),
            nTsTriggersLeft.load(), nTsTriggerSize.load(), strTriggerDir};
}

void CAnalyzerEngine::SetTriggerSettings(const TriggerSettings& settings) {
    // The numbers are atomics, but the folder is a plain string that must not be copied while it
    // is being assigned.
    std::lock_guard<std::mutex> lock(triggerMutex);
    dwSiTriggerMask = settings.siMask;
    nSiTriggersLeft = settings.siLeft;
    dwTsTriggerMask = settings.tsMask;
    nTsTriggersLeft = settings.tsLeft;
    nTsTriggerSize = settings.tsSize;
    strTriggerDir = settings.folder;
}

std::string CAnalyzerEngine::TriggerDir() const {
    std::lock_guard<std::mutex> lock(triggerMutex);
    return strTriggerDir;
}

namespace {
// A failed exchange reloads now, and the loop tests it again. With one capture left and two
// threads asking, one gets true and the other sees 0 and gets false; a plain decrement could wrap
// to 65535.
bool TakeOne(std::atomic<std::uint16_t>& left) {
    std::uint16_t now = left.load();
    while (now > 0)
        if (left.compare_exchange_weak(now, static_cast<std::uint16_t>(now - 1)))
            return true;
    return false;
}
}  // namespace

bool CAnalyzerEngine::TakeSiTrigger() { return TakeOne(nSiTriggersLeft); }
bool CAnalyzerEngine::TakeTsTrigger() { return TakeOne(nTsTriggersLeft); }

bool CAnalyzerEngine::CaptureRingInUse() const {
    // A capture being written, or a live playback reading the ring.
    return pCaptureRing && pCaptureRing->HasMemory() && (byCaptureState.load() != 0 || nDecodeSource.load() >= 0);
}

// Clears the pending command fields, but words already in cmdQueue stay there and will still be
// taken. Trigger masks and remaining counts are also kept.
void CAnalyzerEngine::Reset() {
    dwPidPair = 0;
    nSubCommand = 0;
    nPendingCode = 0;
    nPcrGraphEntry = -1;
    nPcrGraphAnalyzer = -1;
    rfStatus.fill(0);
    rfStatus[12] = 0xFF;  // the 16-bit value at offset 12 starts at -1
    rfStatus[13] = 0xFF;

    // Existing analysers are reset in place, so references obtained from Analyzer() stay valid.
    for (int i = 0; i < 2; ++i) {
        if (pAnalyzer[i])
            pAnalyzer[i]->Reset();
        else
            pAnalyzer[i] = std::make_unique<CTsAnalyzer>(*this, i);
    }
    nCaContext = 0;

    // The ring stays while a capture or a live playback still uses it;
    // replacing it then would pull the memory from under the data thread.
    if (!CaptureRingInUse()) {
        nDecodeSource = -1;
        if (pCaptureRing)
            pCaptureRing->Free();
        pCaptureRing = std::make_unique<RING_BUFFER_>(CAPTURE_RING_SLOTS, LIVE_SLOT_SIZE);
        byCaptureState = 0;
        nDataDirection = 0;
    }
    dwTsTriggerHits = 0;
    dwSiTriggerFlags = 0;
    bySiBufferState = 0;

    // The counts start afresh; which indicators the user enabled stays.
    for (int row = 0; row < ALARM_ROWS; ++row)
        for (int item = 0; item < ALARM_MAX_ITEMS; ++item) {
            const std::uint8_t disabled = pAlarm[row][item] ? pAlarm[row][item]->bDisabled.load() : 0;
            // Items are replaced, not cleared, so a reference from Alarm() must not be kept across
            // Reset. Slots past the row's size are null: number 35 (row 2, item 11) has no item,
            // and Alarm() does not check for that.
            pAlarm[row][item] = item < kAlarmRowSizes[row] ? std::make_unique<CAlarmItem>(row, item) : nullptr;
            if (pAlarm[row][item])
                pAlarm[row][item]->bDisabled = disabled;
        }
    bAlarmMuted = 0;
}

int CAnalyzerEngine::Pause() {
    // A second Pause must stop here, or it would save the paused state and Resume would have
    // nothing to go back to.
    if (nRunState.load() == RUN_STATE_PAUSED)
        return 0;
    nSavedRunState = nRunState.load();
    // Set before queueing, because the word carries the run state in its top byte: paused, input
    // kind 1 and CMD_PAUSE give 0x02100006.
    nRunState = RUN_STATE_PAUSED;
    EnginePostState(STATE_SHOW_ONLY, STATE_PAUSED);
    if (bConnected.load())
        QueueCommand(CMD_PAUSE);
    return 0;
}

int CAnalyzerEngine::Resume() {
    if (nRunState.load() != RUN_STATE_PAUSED)
        return 0;
    // The engine starts paused with a saved state of 0, so a first Resume without any Pause sets
    // it running.
    nRunState = nSavedRunState;
    EnginePostState(STATE_SHOW_SAVED, 0);
    if (bConnected.load())
        QueueCommand(CMD_RESUME);
    return 0;
}

void CAnalyzerEngine::QueueCommand() {
    {
        std::lock_guard lock(queueMutex);
        if (static_cast<long>(cmdQueue.size()) >= COMMAND_QUEUE_MAX)
            return;  // the device is not draining; a word past the semaphore's maximum would never be seen
        cmdQueue.push_front(CommandWord(nRunState.load(), nInputKind.load(), nSubParam.load(), nSubCommand.load(),
                                        nPendingCode.load()));
    }
    // Released once per stored word and after the lock is gone, so the woken reader can take the
    // mutex at once. A dropped word releases nothing, which keeps the count in step with the
    // queue.
    pQueueSem->Release(1);
}

void CAnalyzerEngine::QueueCommand(std::int32_t code, std::int16_t subCommand, std::int16_t subParam) {
    {
        std::lock_guard lock(queueMutex);
        // The test comes before the fields are set, so a word dropped on a full queue leaves the
        // pending command unchanged.
        if (static_cast<long>(cmdQueue.size()) >= COMMAND_QUEUE_MAX)
            return;
        nPendingCode = code;
        // A plain word (a trigger queued by a poll, say) leaves a pending
        // sub-command in place: its producer is still waiting for it.
        if (subCommand != SUB_NONE) {
            nSubCommand = subCommand;
            nSubParam = subParam;
        }
        // The word takes its sub-command from the argument, not the field. A plain word queued
        // while nSubCommand is 4 carries 0 in bits 8-15, and the field stays 4.
        cmdQueue.push_front(CommandWord(nRunState.load(), nInputKind.load(), subParam, subCommand, code));
    }
    pQueueSem->Release(1);
}

bool CAnalyzerEngine::TakeCommand(std::uint32_t& word, long timeoutMs) {
    // The wait comes before the lock; waiting with queueMutex held would keep producers from
    // adding the word being waited for.
    if (!pQueueSem->Wait(timeoutMs))
        return false;
    std::lock_guard lock(queueMutex);
    if (cmdQueue.empty())
        return false;
    // Producers push at the front, so the back holds the oldest word. On a false return word is
    // left untouched.
    word = cmdQueue.back();
    cmdQueue.pop_back();
    return true;
}

std::size_t CAnalyzerEngine::QueuedCommandCount() const {
    std::lock_guard lock(queueMutex);
    return cmdQueue.size();
}
