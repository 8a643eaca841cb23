/*
 * Turns a command id and a snapshot of program state into enabled and checked flags.
 * EvaluateCommand derives a few shared conditions, answers the view commands from the current tab,
 * and decides the rest in one switch without changing anything. RfInputLocked stands apart and
 * reads the lock word straight from the engine's status bytes.
 */
#include "shell/CommandStates.h"

#include <cstring>

#include "core/AnalyzerEngine.h"
#include "shell/CommandIds.h"

bool RfInputLocked(const CAnalyzerEngine& engine) {
    std::uint16_t lock = 0;
    // Copied rather than cast, so the byte block needs no 16-bit alignment; any nonzero value
    // counts as locked.
    std::memcpy(&lock, engine.rfStatus.data(), sizeof lock);
    return lock != 0;
}

CommandState EvaluateCommand(int id, const CommandContext& c) {
    const bool idle = c.mode == MODE_IDLE;
    const bool file = c.mode == MODE_FILE_ANALYSIS;
    const bool liveAnalysis = c.mode == MODE_ASI_ANALYSIS || c.mode == MODE_RF_ANALYSIS;
    const bool captureIdle = c.captureState == 0;
    const bool noPlayback = c.decodeSource < 0;
    // File activity blocks an export only when the current source is not 0.
    const bool exportable = !idle && (c.curSource == 0 || !c.fileBusy);

    for (int tab = 0; tab < 11; ++tab)
        if (id == kViewCommands[tab])
            return {true, c.currentTab == tab};

    // Cases that give one value leave checked at its default, false.
    switch (id) {
    case ID_CONNECT: return {!c.connected};
    case ID_ASI_REALTIME: case ID_RF_REALTIME: case ID_FILE_PLAYOUT: return {c.connected && idle};
    case ID_ASI_RECORD:
        return {c.connected && (idle || ((c.mode == MODE_ASI_RECORD || c.mode == MODE_ASI_ANALYSIS) &&
                                         !c.recordDialogOpen && captureIdle))};
    // From idle no lock is asked for; within the RF modes a new recording also needs the lock.
    case ID_RF_RECORD:
        return {c.connected && (idle || ((c.mode == MODE_RF_RECORD || c.mode == MODE_RF_ANALYSIS) && c.rfLocked &&
                                         !c.recordDialogOpen && captureIdle))};
    case ID_FILE_ANALYSIS: return {idle || (file && !c.fileBusy)};
    case ID_TUNE_STATUS:
        return {c.connected && (c.mode == MODE_RF_RECORD || c.mode == MODE_RF_ANALYSIS) && c.tuningSucceeded};
    case ID_FILE_ANALYSIS_STOP: return {c.connected && !idle && captureIdle};
    case ID_PAUSE:
        return {(c.connected && c.runState == RUN_STATE_RUNNING && noPlayback && liveAnalysis) ||
                (file && c.fileActive && !c.filePaused)};
    // Unlike pausing, resuming RF analysis needs the lock. The file half ignores the connection.
    case ID_RESUME:
        return {(c.connected && c.runState == RUN_STATE_PAUSED && noPlayback &&
                 (c.mode == MODE_ASI_ANALYSIS || (c.mode == MODE_RF_ANALYSIS && c.rfLocked))) ||
                (file && c.fileActive && c.filePaused)};
    case ID_CLEAR_ALL_ERRORS: return {c.connected && captureIdle && liveAnalysis};
    case ID_TIMEOUT_SETTINGS: return {c.connected};
    case ID_STOP_AV: return {c.decodeSource >= 0 && c.playbackRunning};
    case ID_EXPORT_PAGE: return {exportable && c.currentTab >= 0 && c.currentTab <= 6};
    case ID_EXPORT_ALL: return {exportable};
    case ID_REWRITE_DEVICE_IP: return {idle && c.connected};
    case ID_CHANGE_DEVICE_IP: return {!c.connected};
    case ID_CUT_TS_FILE: return {idle || (file && !c.fileActive)};
    case ID_ALARM_SOUND_CONFIG: return {idle && c.alarmSound};
    case ID_OPTION_LOG_SPLIT: return {true, c.logSplit};
    case ID_OPTION_ALARM_SOUND: return {true, c.alarmSound};
    case ID_OPTION_CHINA_SI: return {idle, c.chinaSi};
    case ID_OPTION_MPEG2_ONLY: return {idle || (file && !c.fileActive), c.mpeg2Only};
    case ID_OPTION_DECIMAL: return {idle, c.decimal};
    case ID_OPTION_EIT_ACTUAL: return {idle && c.connected, c.eitActualOnly};
    // An id without a rule stays enabled and unchecked.
    default: return {true, false};
    }
}
