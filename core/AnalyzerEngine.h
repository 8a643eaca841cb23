#pragma once
// The one engine object: the state that the shell, the device threads, the
// file analysis and the views share (modes, run state, connection, tuning,
// options, the two analysers, the alarm catalogue, the command queue, the
// capture ring and the capture, playout and trigger settings).
//
// Threads: the shell sets most fields from the UI thread; the device
// control and data threads, the file analysis and the capture threads read
// them. Fields polled across threads are atomics. The command queue and the
// fields of the word being queued are guarded by queueMutex. Model fields of
// the analysers are written only by their feeding thread (see CTsAnalyzer).

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Event.h"
#include "common/RingBuffer.h"
#include "common/Semaphore.h"
#include "core/AlarmItem.h"
#include "core/EngineEvents.h"
#include "core/EngineSink.h"

class CTsAnalyzer;

enum WorkMode : std::int32_t {
    MODE_DISCONNECTED = -1,
    MODE_IDLE = 0,
    MODE_ASI_RECORD = 1,
    MODE_ASI_ANALYSIS = 2,
    MODE_RF_RECORD = 3,
    MODE_RF_ANALYSIS = 4,
    MODE_FILE_ANALYSIS = 5,
    MODE_PLAYOUT = 7,
};

enum RunState : std::int32_t {
    RUN_STATE_RUNNING = 0,
    RUN_STATE_PAUSED = 2,
};

// Queue codes (low byte of a command word).
enum CommandCode : std::int32_t {
    CMD_START_INPUT = 1,
    CMD_SET_DEVICE_IP = 3,
    CMD_RESUME = 5,
    CMD_PAUSE = 6,
    CMD_CLEAR_COUNTERS = 9,
    CMD_WRITE_TIMEOUTS = 10,
    CMD_TUNE = 12,
    CMD_SI_CAPTURE = 14,
    CMD_TS_TRIGGER = 15,
};

// Sub-commands (bits 8-15 of a command word).
enum SubCommand : std::int16_t {
    SUB_NONE = 0,
    SUB_STREAM_CONTROL = 1,
    SUB_FILTER_RAW_ON = 2,
    SUB_FILTER_PAIR_ON = 3,
    SUB_FILTER_LIST_ON = 4,
    SUB_FILTER_RAW_OFF = 5,
    SUB_FILTER_PAIR_OFF = 6,
    SUB_FILTER_LIST_OFF = 7,
    SUB_FILTER_FINISH = 8,
    SUB_PLAYOUT_START = 9,
    SUB_PLAYOUT_STOP = 10,
};

// The command word: run state << 24 | input kind << 20 | parameter << 16 | sub-command << 8 | code.
inline constexpr std::uint32_t CommandWord(std::int32_t runState, std::int32_t inputKind, std::int32_t subParam,
                                           std::int32_t subCommand, std::int32_t code) {
    return (static_cast<std::uint32_t>(runState & 0xFF) << 24) | (static_cast<std::uint32_t>(inputKind & 0xF) << 20) |
           (static_cast<std::uint32_t>(subParam & 0xF) << 16) | (static_cast<std::uint32_t>(subCommand & 0xFF) << 8) |
           static_cast<std::uint32_t>(code & 0xFF);
}

// Trigger condition bits of the SI trigger (mask and flags).
enum SiTriggerBit : std::uint32_t {
    SI_TRIGGER_CONTINUITY = 0x01,
    SI_TRIGGER_TABLE_ID = 0x02,
    SI_TRIGGER_CRC = 0x04,
    SI_TRIGGER_EIT_RATE = 0x08,
    SI_TRIGGER_EPG_TIME = 0x10,
    SI_TRIGGER_EPG_OLD = 0x20,
    SI_TRIGGER_EPG_CONTENT = 0x40,
    SI_TRIGGER_TDT_TIME = 0x80,
    SI_TRIGGER_NOW = 0x100,
};
// Trigger condition bits of the TS trigger (mask and hits).
enum TsTriggerBit : std::uint32_t {
    TS_TRIGGER_SYNC_LOSS = 0x01,
    TS_TRIGGER_SYNC_BYTE = 0x02,
    TS_TRIGGER_CONTINUITY = 0x04,
    TS_TRIGGER_PCR_ACCURACY = 0x08,
    TS_TRIGGER_TABLE_ID = 0x10,
    TS_TRIGGER_CRC = 0x20,
    TS_TRIGGER_EIT_RATE = 0x40,
    TS_TRIGGER_TS_RATE = 0x80,
};

inline constexpr int RF_STATUS_BYTES = 52;
inline constexpr int SI_BUFFER_BYTES = 2068000;
inline constexpr int RECORD_PID_MAX = 128;
inline constexpr long COMMAND_QUEUE_MAX = 50;

class CAnalyzerEngine;

// What the trigger dialog sets: the conditions, the captures still allowed,
// the size of a TS capture in bytes and the folder of the capture files.
struct TriggerSettings {
    std::uint32_t siMask = 0;
    std::uint16_t siLeft = 10;
    std::uint32_t tsMask = 0;
    std::uint16_t tsLeft = 10;
    std::int32_t tsSize = 20480000;
    std::string folder;
};

// The one engine, set by the application (or a test) for the code that
// reaches it from everywhere.
extern CAnalyzerEngine* g_pEngine;
// Index of the current analyser: 0 device source, 1 file source.
extern std::atomic<std::int8_t> g_nCurSource;
// Byte position of the file analysis, and its copy taken with each alarm.
extern std::atomic<std::int64_t> g_nFilePosition;
extern std::atomic<std::int64_t> g_nAlarmFilePosition;

// Sends a synchronous event through the engine's sink (0 when there is none).
std::intptr_t EngineSendEvent(std::uint32_t wParam, std::intptr_t lParam);
// Sends a notice the sink may hold back until the sender's next hand-over
// (see IEngineSink::sendNotice).
void EngineSendNotice(std::uint32_t wParam, std::intptr_t lParam);
void EnginePostProgress(std::uint32_t wParam, std::intptr_t lParam);
void EnginePostState(std::uint32_t wParam, std::uint32_t lParam);
void EnginePostFileError(std::uint32_t wParam, std::uint32_t lParam);
void EngineShowMessage(const char* text);
void EngineFlushNotices();
// A flush the sender need not wait for at once (IEngineSink::beginHandOver).
void EngineBeginHandOver();
void EngineAwaitHandOver();

class CAnalyzerEngine {
public:
    CAnalyzerEngine();
    ~CAnalyzerEngine();
    CAnalyzerEngine(const CAnalyzerEngine&) = delete;
    CAnalyzerEngine& operator=(const CAnalyzerEngine&) = delete;

    // Back to a fresh analysis; the connection, the mode, the settings and
    // the options stay.
    void Reset();
    int Pause();
    int Resume();
    bool IsEngineBusy() const { return nSubCommand.load() != 0; }

    // Builds the command word from the fields and puts it at the head of
    // the queue. The overload sets the fields first, under the same lock, so
    // that two producers cannot mix their words.
    void QueueCommand();
    void QueueCommand(std::int32_t code, std::int16_t subCommand = SUB_NONE, std::int16_t subParam = 0);
    // Takes the oldest word (first in, first out); false on time-out.
    bool TakeCommand(std::uint32_t& word, long timeoutMs);
    std::size_t QueuedCommandCount() const;

    // The trigger settings as one set, taken and replaced under triggerMutex.
    TriggerSettings GetTriggerSettings() const;
    void SetTriggerSettings(const TriggerSettings& settings);
    std::string TriggerDir() const;
    // Takes one capture of the kind from what is left; false when none is
    // left (a count set to 0 meanwhile is never wrapped around).
    bool TakeSiTrigger();
    bool TakeTsTrigger();

    CAlarmItem& Alarm(int globalItem) { return *pAlarm[globalItem / ALARM_MAX_ITEMS][globalItem % ALARM_MAX_ITEMS]; }
    CTsAnalyzer& Analyzer(int index) { return *pAnalyzer[index]; }

    // The sink; switched off (null) at shutdown.
    std::atomic<IEngineSink*> pSink{nullptr};

    // Command queue.
    std::unique_ptr<CSemaphore> pQueueSem;
    std::deque<std::uint32_t> cmdQueue;   // head at front, tail at back
    mutable std::mutex queueMutex;        // guards cmdQueue and the word fields below while a word is built

    std::array<std::unique_ptr<CTsAnalyzer>, 2> pAnalyzer;

    // Tuning.
    std::int32_t nFrequency = 730000;     // kHz
    std::int32_t nSymbolRate = 6875;      // kS/s
    std::uint32_t dwTuning = 3;
    std::int32_t nTunerParam = 1130000;
    std::int32_t nChannelIndex = 0;
    std::array<std::uint8_t, RF_STATUS_BYTES> rfStatus{};

    std::atomic<std::uint8_t> byPollEnable{0};
    std::atomic<std::int32_t> nMode{MODE_IDLE};
    std::atomic<std::int32_t> nInputKind{-1};
    std::atomic<std::int32_t> nDeviceInput{-1};
    std::atomic<std::int16_t> nSubCommand{0};
    std::atomic<std::int16_t> nSubParam{0};
    std::atomic<std::int32_t> nPendingCode{0};
    std::unique_ptr<CAutoResetEvent> pCmdDone;
    std::unique_ptr<CAutoResetEvent> pUiLock;
    std::int32_t nCaContext = 0;
    std::atomic<std::int32_t> nRunState{RUN_STATE_PAUSED};
    std::int32_t nSavedRunState = 0;
    std::unique_ptr<std::mutex> pMutex;
    std::int16_t nPcrGraphEntry = -1;
    std::int16_t nPcrGraphAnalyzer = -1;
    std::array<std::array<std::unique_ptr<CAlarmItem>, ALARM_MAX_ITEMS>, ALARM_ROWS> pAlarm;
    std::atomic<std::uint8_t> bConnected{0};
    std::uint32_t dwDeviceIp = 0xC8C80014;   // 200.200.0.20
    std::uint32_t dwNewDeviceIp = 0;
    std::atomic<std::uint8_t> bChinaSiText{0};
    std::atomic<std::uint8_t> bEitActualOnly{0};
    std::atomic<std::uint8_t> bMpeg2Only{0};
    std::atomic<std::uint8_t> bAlarmSound{0};

    // Capture.
    std::unique_ptr<RING_BUFFER_> pCaptureRing;
    std::string strCapturePath;
    std::int64_t nCaptureLimit = 20480000;
    std::uint8_t byRecordMode = 1;
    std::int16_t nRecordPidCount = 0;
    std::array<std::int16_t, RECORD_PID_MAX> aRecordPids;
    std::atomic<std::uint8_t> byCaptureState{0};
    std::unique_ptr<CAutoResetEvent> pCaptureStop;
    std::atomic<std::int16_t> nDecodeSource{-1};
    std::unique_ptr<CAutoResetEvent> pDataStart;
    std::uint32_t dwPidPair = 0;
    std::int64_t nPlayoutStart = 0;
    std::atomic<std::int32_t> nDataDirection{0};

    // Triggers. The trigger dialog sets them on the UI thread while the
    // control thread, the section parsers and the file analysis test the
    // masks and take captures from the counts: the numbers are atomics, and
    // a whole set (with the folder, which no thread but the UI reads) is
    // handed over under triggerMutex through SetTriggerSettings.
    std::atomic<std::uint32_t> dwSiTriggerMask{0};
    std::atomic<std::uint16_t> nSiTriggersLeft{10};
    std::atomic<std::uint32_t> dwSiTriggerFlags{0};
    std::atomic<std::uint32_t> dwTsTriggerMask{0};
    std::atomic<std::uint16_t> nTsTriggersLeft{10};
    std::atomic<std::int32_t> nTsTriggerSize{20480000};
    std::atomic<std::uint32_t> dwTsTriggerHits{0};
    std::string strTriggerDir;   // under triggerMutex once the device threads run
    mutable std::mutex triggerMutex;
    std::atomic<std::uint8_t> bySiBufferState{0};
    std::vector<std::uint8_t> siBuffer;

    std::uint16_t nDeviceVersion = 0;
    std::atomic<std::uint8_t> bDecimal{0};
    std::atomic<std::uint8_t> bAlarmMuted{0};

private:
    bool CaptureRingInUse() const;
};

// The user's home folder, which stands in for the Windows default drive.
std::string DefaultDataFolder();
