// The frame's side of the engine's notices: which view operation each event
// code and alarm word reaches, under the engine's UI lock; progress and
// state notices as status-bar texts, the progress bar and the status icon.

#include <QLabel>
#include <QTimer>
#include <cstring>
#include <optional>
#include <QtGlobal>

#include "controls/Look.h"
#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"
#include "shell/FrameSink.h"
#include "shell/MainFrame.h"
#include "shell/PromptDlg.h"
#include "views/rf/ConstView.h"
#include "views/carousel/DcOcDataView.h"
#include "views/carousel/DcOcView.h"
#include "views/epg/EpgView.h"
#include "views/log/LogView.h"
#include "views/pcr/PcrView.h"
#include "views/pids/PidsView.h"
#include "views/psisi/PsisiView.h"
#include "views/epg/ServiceView.h"
#include "views/syntax/SyntaxView.h"
#include "views/alarms/WarnView.h"

namespace {

// How soon an event that waits for the UI lock is tried again.
constexpr int kWaitingRetryMs = 10;

// Indexed by state number, so the order must match the state constants. The icon list below
// follows the same order, but state 0 takes four icons there, which puts each later state three
// places further on.
const char* const kStateTexts[kStateCount] = {
    "正在分析传输流.", "网络未连接", "网络已连接.", "操作停止,等待指示.", "正在分析文件.", "输入没有数据",
    "检测到输入", "正在录入码流.", "正在播发文件.", "正在解码和播放视音频.", "分析暂停", "正在调谐.",
    "调谐已经成功."};

// The sixteen status icons in the order of the icon list.
const look::Glyph kStatusIcons[16] = {
    look::Glyph::StateAnalysing0, look::Glyph::StateAnalysing1, look::Glyph::StateAnalysing2,
    look::Glyph::StateAnalysing3, look::Glyph::StateNotConnected, look::Glyph::StateConnected,
    look::Glyph::StateStopped,    look::Glyph::StateFile,         look::Glyph::StateNoInput,
    look::Glyph::StateInput,      look::Glyph::StateRecording,    look::Glyph::StatePlayout,
    look::Glyph::StateDecoding,   look::Glyph::StatePaused,       look::Glyph::StateTuning,
    look::Glyph::StateTuned};

// Gives the UI lock back on every way out of a dispatch.
class CUiLockRelease {
public:
    // Takes over a lock that is already held: the constructor does not wait, and the destructor
    // signals the event to let the next waiter in. A copy would signal twice, hence the deleted
    // copy operations.
    explicit CUiLockRelease(CAutoResetEvent& lock) : m_lock(lock) {}
    ~CUiLockRelease() { m_lock.Set(); }
    CUiLockRelease(const CUiLockRelease&) = delete;
    CUiLockRelease& operator=(const CUiLockRelease&) = delete;

private:
    CAutoResetEvent& m_lock;
};

}  // namespace

QString StateText(int index) {
    return index >= 0 && index < kStateCount ? QString::fromUtf8(kStateTexts[index]) : QString();
}

// Unpacks a progress notice: the top four bits of wParam are the kind, the low 28 an amount, and
// lParam the value. File, capture and playout values come in hundredths of a percent, so 4567 in a
// file notice reads "45.67%" and sets the bar to 45. The other kinds carry whole percents. Capture
// shows the amount in MB as text while the bar still follows the value.
ProgressDisplay FormatProgress(std::uint32_t wParam, std::intptr_t lParam) {
    const std::uint32_t kind = wParam >> 28;
    const int amount = static_cast<int>(wParam & 0x0FFFFFFF);
    const int value = static_cast<int>(lParam);
    const double hundredths = static_cast<double>(static_cast<float>(value) * 0.01f);
    switch (kind) {
    case PROGRESS_FILE: return {QString::fromUtf8("分析 ") + QString::asprintf("%4.2f%%", hundredths), value / 100};
    case PROGRESS_CAPTURE: return {QString::fromUtf8("录入") + QString::asprintf("%dMB", amount), value / 100};
    case PROGRESS_PLAYOUT: return {QString::fromUtf8("播发: ") + QString::asprintf("%4.2f%%", hundredths), value / 100};
    case PROGRESS_PREBUFFER: return {QString::fromUtf8("缓冲 ") + QString::asprintf("%d%%", value), value};
    case PROGRESS_DECODE_FILL: return {QString::fromUtf8("满度 ") + QString::asprintf("%d%%", value), value};
    case PROGRESS_DECODE_POS: return {QString::fromUtf8("播放 ") + QString::asprintf("%d%%", value), value};
    default: return {QString(), value};
    }
}

// Takes the alarm file position as it stands at the time of handling; the longer overload lets a
// caller supply the position itself.
std::intptr_t CMainFrame::OnEngineEvent(std::uint32_t wParam, std::intptr_t lParam) {
    return OnEngineEvent(wParam, lParam, g_nAlarmFilePosition.load());
}

std::intptr_t CMainFrame::OnEngineEvent(std::uint32_t wParam, std::intptr_t lParam, std::int64_t alarmFilePosition) {
    return OnEngineEvent(wParam, lParam, alarmFilePosition, nullptr, nullptr);
}

std::intptr_t CMainFrame::OnEngineEvent(std::uint32_t wParam, std::intptr_t lParam, std::int64_t alarmFilePosition,
                                        const std::shared_ptr<void>& sender, std::intptr_t* answer) {
    if (m_bSinkOff)
        return 0;
    // An event sent on this thread by code that a dispatch runs already holds
    // the lock: it is handled inside the outer dispatch.
    if (m_nDispatchDepth > 0)
        return DispatchEvent(wParam, lParam, alarmFilePosition);
    // Events that wait for the lock go first: the views see every event in
    // the order it was sent.
    if (!m_waitingEvents.empty())
        DispatchWaitingEvents();
    if (m_waitingEvents.empty() && m_engine.pUiLock->Wait(m_nUiLockWaitMs)) {
        CUiLockRelease release(*m_engine.pUiLock);
        return DispatchEvent(wParam, lParam, alarmFilePosition);
    }
    // The lock stays taken (by another reader of the model, or by this thread
    // in a box of its own): the event is never dropped, and this thread does
    // not wait on for it either. A sender on another thread waits on until
    // it has been dispatched.
    if (m_waitingEvents.empty())
        qWarning("engine event 0x%08x waits: the UI lock stayed taken for %ld ms", wParam, m_nUiLockWaitMs);
    m_waitingEvents.push_back({wParam, lParam, alarmFilePosition, sender, answer});
    ++m_nWaitedEvents;
    DispatchWaitingEvents();
    return 0;
}

void CMainFrame::DispatchWaitingEvents() {
    // Inside a dispatch the lock is this thread's: the events wait for its end.
    while (!m_waitingEvents.empty() && !m_bSinkOff && m_nDispatchDepth == 0 && m_engine.pUiLock->Wait(0)) {
        WaitingEvent event = std::move(m_waitingEvents.front());
        m_waitingEvents.pop_front();
        std::intptr_t result = 0;
        {
            CUiLockRelease release(*m_engine.pUiLock);
            result = DispatchEvent(event.wParam, event.lParam, event.alarmFilePosition);
        }
        if (event.answer)
            *event.answer = result;
        // event.sender goes here: its thread goes on.
    }
    if (m_bSinkOff) {
        DropWaitingEvents();
        return;
    }
    if (m_waitingEvents.empty() || m_bWaitingRetryQueued)
        return;
    m_bWaitingRetryQueued = true;
    QTimer::singleShot(kWaitingRetryMs, this, [this] {
        m_bWaitingRetryQueued = false;
        DispatchWaitingEvents();
    });
}

void CMainFrame::DropWaitingEvents() { m_waitingEvents.clear(); }

std::intptr_t CMainFrame::DispatchEvent(std::uint32_t wParam, std::intptr_t lParam, std::int64_t alarmFilePosition) {
    CAnalyzerEngine& engine = m_engine;
    CDispatchScope scope;
    ++m_nDispatchDepth;
    struct DepthGuard {
        int& depth;
        ~DepthGuard() { --depth; }
    } depthGuard{m_nDispatchDepth};

    const int mode = engine.nMode.load();
    if (mode == MODE_IDLE)
        return 0;
    const bool accepted =
        engine.nInputKind.load() != 0 || (g_nCurSource.load() == 1 && FileAnalyzer().bBusy.load() != 0);
    if (!accepted)
        return 0;
    const bool fileCode = wParam == EVT_FILE_DONE || wParam == EVT_FILE_START;
    if (mode == MODE_PLAYOUT && !fileCode)
        return 0;
    ++m_dispatched[wParam >= EVT_ALARM_FLAG ? EVT_ALARM_FLAG : wParam];
    if (wParam >= EVT_ALARM_FLAG) {
        if (!engine.bAlarmMuted.load()) {
            m_pWarnView->OnAlarm(wParam & 0x0FFFFFFF);
            m_pLogView->AddLogEntry(wParam & 0x0FFFFFFF, lParam, alarmFilePosition);
        }
        return 0;
    }
    RouteEvent(wParam, lParam);
    return 0;
}

int CMainFrame::EngineRoundTrips() const { return m_sink ? m_sink->RoundTrips() : 0; }
double CMainFrame::EngineRoundTripSeconds() const { return m_sink ? m_sink->RoundTripSeconds() : 0.0; }

// Looks up with find so that asking about a code never seen gives 0 and adds no entry. Ask for
// alarms with EVT_ALARM_FLAG, not with a single alarm word.
int CMainFrame::DispatchedEvents(std::uint32_t code) const {
    const auto it = m_dispatched.find(code);
    return it == m_dispatched.end() ? 0 : it->second;
}

bool CMainFrame::ViewsTake(std::uint32_t wParam) {
    // The PAT change (its analyser index in bits 24 to 27) is the one event
    // no view takes.
    return wParam >= EVT_ALARM_FLAG || (wParam & 0x00FFFFFF) != EVT_PAT_CHANGED;
}

void CMainFrame::RouteEvent(std::uint32_t code, std::intptr_t lParam) {
    const int b = static_cast<int>(lParam & 0xFF);
    const int mode = m_engine.nMode.load();
    switch (code) {
    case EVT_STATUS:
        if (mode == MODE_ASI_RECORD || mode == MODE_RF_RECORD) {
            if (m_pRecordDlg)
                m_pRecordDlg->ShowRawRate(b);
            break;
        }
        m_pPidsView->UpdateInputStatus(b);
        break;
    case EVT_PID_RATES: m_pPidsView->UpdatePidRates(b); break;
    case EVT_PID_LIST: m_pPidsView->RebuildPidList(static_cast<int>(lParam & 0x1F)); break;
    case EVT_PCR_ROWS: m_pPcrView->UpdatePcrRows(lParam); break;
    case EVT_PCR_INSERT: m_pPcrView->InsertPcrRows(lParam); break;
    case EVT_PROGRAMS: m_pPidsView->RebuildProgramTree(b); break;
    case EVT_RESET_ALL: RunResetSequence(); break;
    case EVT_SECTION_INTERVALS: m_pPsisiView->UpdateIntervals(b); break;
    case EVT_SECTION_ADDED: m_pPsisiView->AddSection(reinterpret_cast<const CSiSection*>(lParam)); break;
    case EVT_SECTION_REMOVED: m_pPsisiView->DeleteTreeItem(lParam); break;
    case EVT_NETWORK_NAME: m_pPidsView->ShowNetworkName(b); break;
    case EVT_SERVICE_LIST: m_pPidsView->RebuildServiceList(b); break;
    case EVT_PCR_GRAPH: m_pPcrView->UpdatePcrGraph(static_cast<int>(lParam >> 16), static_cast<int>(lParam & 0xFFFF)); break;
    case EVT_EPG_PF:
        m_pEpgView->OnEpgPfUpdate(lParam);
        m_pServiceView->OnEpgPfUpdate(lParam);
        break;
    case EVT_EPG_SCHEDULE:
        m_pEpgView->OnEpgScheduleUpdate(lParam);
        m_pServiceView->OnEpgScheduleUpdate(lParam);
        break;
    case EVT_SECTION_STOPPED:
        if (g_nCurSource.load() == 0)
            m_pPsisiView->AddLogEntry(1, static_cast<int>((lParam >> 24) & 0xFF), lParam);
        break;
    case EVT_CONNECTION:
        if (lParam == 0) {
            m_pPidsView->SetStatusText(QString::fromUtf8("断开连接."));
            m_pPidsView->MarkHistoryHasData();
            m_pPidsView->SetStatusBitmap(0);
        }
        break;
    case EVT_SERVICE_MARK: m_pServiceView->MarkRow(lParam); break;
    case EVT_TIMEOUTS_CHANGED: m_pPsisiView->RefreshThresholds(); break;
    case EVT_RF_STATUS:
        OnTuneSignalStatus(lParam);
        m_pConstView->UpdateMeasurements();
        if (lParam == 0)
            ShowTuneDialogUnlocked();
        break;
    case EVT_FILE_DONE:
        // A file read in one chunk sends no rate event: its history is drawn now.
        m_pPidsView->MarkHistoryHasData();
        if (FileAnalyzer().bDone.load()) {
            ResetAfterFileAnalysis();
            StopMode();
        }
        break;
    case EVT_FILE_START: ShowFileCaption(); break;
    case EVT_SI_CAPTURE_DONE: m_pWarnView->WriteSiCaptureFile(); break;
    case EVT_TS_TRIGGER: m_pWarnView->OnTriggerCapture(); break;
    case EVT_CONSTELLATION: {
        const auto& block = CurrentAnalyzer().constellation;
        std::uint16_t append = 0, count = 0;
        std::memcpy(&append, block.data(), 2);
        std::memcpy(&count, block.data() + 2, 2);
        m_pConstView->AddConstellationSamples(append, count, block.data() + 4);
        m_pConstView->SetModulation(static_cast<int>(m_engine.dwTuning & 0xF));
        if (m_pConstView->isVisible())
            m_pConstView->RepaintConstellation();
        break;
    }
    case EVT_FILE_MARK_SYNTAX:
        if (mode == MODE_FILE_ANALYSIS)
            m_pSyntaxView->OnAnalysisProgress();
        break;
    case EVT_FILE_MARK_DSMCC:
        m_pDcOcView->Refresh();
        m_pDcOcDataView->OnRefreshTree();
        break;
    default:
        break;
    }
}

void CMainFrame::RunResetSequence() {
    // The analysis resets its own model once this returns; the views let go
    // of it here. A pause the user made before stays after the reset. The
    // sender waits in its synchronous send all along, so nothing needs time
    // to settle: no wait holds the window here.
    const bool wasRunning = m_engine.nRunState.load() == RUN_STATE_RUNNING;
    const bool filePausedBefore = FileAnalyzer().bPaused.load() != 0;
    // The shown state and bitmap are noted before OnPauseAnalysis, since the pause changes the
    // display and they could not be recovered afterwards.
    const int shownBefore = m_nShownState;
    const int bitmapBefore = m_pPidsView->StatusBitmap();
    OnPauseAnalysis();
    m_pPidsView->ResetContents();
    m_pPcrView->ResetContents();
    m_pServiceView->ResetContents();
    m_pPsisiView->ResetAll();
    m_pEpgView->ResetContents();
    m_pWarnView->ResetContents();
    m_pLogView->ClearLogs();
    // The syntax view keeps an open PID of the old model; it lets go of it too.
    m_pSyntaxView->ResetContents();
    if (wasRunning)
        m_engine.Resume();
    // Engine and file analyser each have their own pause, so each is lifted separately and only if
    // it was not set before. A file the user had paused stays paused, and the display then keeps
    // the pause too.
    const bool fileMode = m_engine.nMode.load() == MODE_FILE_ANALYSIS;
    if (fileMode && !filePausedBefore)
        FileAnalyzer().bPaused = 0;
    // What goes on shows what it showed before, not the pause of the reset
    // (queued behind the pause's own state notice).
    if (fileMode ? !filePausedBefore : wasRunning) {
        m_pPidsView->SetStatusBitmap(bitmapBefore);
        // Posted rather than shown directly, because the queued pause notice would otherwise
        // arrive later and overwrite it. STATE_SHOW_ONLY leaves m_nSavedState alone.
        m_sink->postState(STATE_SHOW_ONLY, static_cast<std::uint32_t>(shownBefore));
    }
}

void CMainFrame::OnEngineProgress(std::uint32_t wParam, std::intptr_t lParam) {
    if (m_bSinkOff)
        return;
    const ProgressDisplay display = FormatProgress(wParam, lParam);
    ForwardProgressToDialogs(wParam, lParam);
    switch (wParam >> 28) {
    case PROGRESS_CAPTURE: m_bRecordProgressSeen = true; break;
    case PROGRESS_PLAYOUT: m_bPlayoutProgressSeen = true; break;
    // The end notice clears both flags whichever operation ended. FormatProgress has no case for
    // it and returns an empty text, so the pane is blanked below.
    case PROGRESS_DONE:
        m_bRecordProgressSeen = false;
        m_bPlayoutProgressSeen = false;
        break;
    default: break;
    }
    SetProgressPane(4, display.text, display.percent);
}

// Each call with state 0 moves the icon one step through positions 0 to 3, so repeated notices
// animate it. The other states have fixed icons at index + 3: state 1 uses position 4, state 12
// position 15. An index out of range empties the text but keeps the last icon.
void CMainFrame::ShowState(int index) {
    m_nShownState = index;
    m_panes[3]->setText(StateText(index));
    if (index == 0) {
        ++m_nAnimation;
        m_nIconPosition = m_nAnimation % 4;
    } else if (index > 0 && index < kStateCount) {
        m_nIconPosition = index + 3;
    } else {
        return;
    }
    m_panes[6]->setPixmap(look::GlyphPixmap(kStatusIcons[m_nIconPosition], 16));
}

void CMainFrame::OnEngineState(std::uint32_t wParam, std::uint32_t lParam) {
    if (m_bSinkOff)
        return;
    const int index = static_cast<int>(lParam);
    // A device poll that was under way when the analysis stopped reports
    // the analysis after the stop: the stop's state stays.
    const int mode = m_engine.nMode.load();
    // STATE_SHOW_SAVED is exempt because it displays m_nSavedState and not the index passed in.
    if (wParam != STATE_SHOW_SAVED && index == STATE_ANALYSING && (mode == MODE_IDLE || mode == MODE_DISCONNECTED))
        return;
    // Saving and showing are separate so that a temporary state can be shown with STATE_SHOW_ONLY
    // and the saved one brought back later. Any other wParam falls to the last branch and restores
    // the saved state.
    if (wParam == STATE_SAVE_AND_SHOW) {
        m_nSavedState = index;
        ShowState(index);
    } else if (wParam == STATE_SHOW_ONLY) {
        ShowState(index);
    } else {
        ShowState(m_nSavedState);
    }
    // Tuning has a follow-up that depends on the mode: recording opens its options dialog,
    // analysis switches to view 0. OnTuningSucceeded then runs in every mode, after that step.
    if (lParam == STATE_TUNED) {
        if (mode == MODE_RF_RECORD)
            OpenRecordOptionsDialog();
        else if (mode == MODE_RF_ANALYSIS)
            OnViewCommand(0);
        OnTuningSucceeded();
    }
}

void CMainFrame::OnFileErrorMessage(std::uint32_t, std::uint32_t) {
    if (m_bSinkOff)
        return;
    Prompt(QString::fromUtf8("无法打开文件!"), true);
}

void CMainFrame::OnEngineMessage(const QString& text) {
    if (m_bSinkOff)
        return;
    ShowMessageBox(this, text, QString::fromUtf8("错误"), MB_ICONEXCLAMATION);
}
