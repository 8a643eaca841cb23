// The mode controller: connecting, real-time analysis, recording, file
// analysis, playout, pause, resume, clear errors, stop and close.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>
#include <chrono>
#include <thread>

#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"
#include "shell/DeviceConnect.h"
#include "shell/FrameSink.h"
#include "shell/GuiWait.h"
#include "shell/MainFrame.h"
#include "shell/PaintThrottle.h"
#include "shell/PromptDlg.h"
#include "shell/Settings.h"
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

constexpr int kTriggerSettingsVersion = 336;

// The file analysis thread: the whole file with the file analyser. Device
// polling rests meanwhile when the engine was running. Whatever happens, the
// analyser's busy and active flags are clear when it ends, so that stop and
// the next analysis never wait for an analysis that is not there.
void FileAnalysisThreadProc(CAnalyzerEngine& engine, CTsAnalyzer& analyzer, CFrameSink& sink,
                            std::atomic<bool>& ended) {
    // Batching covers this thread only while its id is registered. FlushHeld hands over what is
    // still held before the empty id ends the registration.
    sink.SetBatchingThread(std::this_thread::get_id());
    // The run state is sampled before Pause, so that only a device this thread has paused is
    // resumed; one the user had already paused stays paused.
    const bool pauseDevice = engine.nRunState.load() == RUN_STATE_RUNNING;
    if (pauseDevice)
        engine.Pause();
    if (analyzer.AnalyzeFile(0) != 0) {
        analyzer.bBusy = 0;
        analyzer.bActive = 0;
        analyzer.bPaused = 0;
    }
    if (pauseDevice)
        engine.Resume();
    sink.FlushHeld();   // while the frame still answers: it joins only once `ended` is set
    sink.SetBatchingThread(std::thread::id());
    // This must stay the last statement. Once it is set, JoinFileThread stops running queued calls
    // and blocks in join, so a synchronous event sent after it would wait for the GUI thread
    // forever.
    ended = true;
}

}  // namespace

// Shows a modeless box and returns at once. A box still up is replaced, so there is one at a time;
// the caller takes it down by resetting m_pPrompt or through ClosePrompt.
void CMainFrame::Prompt(const QString& text, bool showOk) {
    m_pPrompt = std::make_unique<CPromptDlg>(this, showOk);
    m_pPrompt->show();
    m_pPrompt->move(m_pPrompt->pos() + QPoint(350, 250));
    m_pPrompt->SetMessage(text);
    update();
}

// Does nothing when no box exists. It goes through the box's own OK handling and does not reset
// m_pPrompt itself; the next Prompt replaces the object.
void CMainFrame::ClosePrompt() {
    if (m_pPrompt)
        m_pPrompt->OnOK();
}

void CMainFrame::OnConnectDevice() {
    if (m_engine.bConnected.load())
        return;
    const int result = ConnectDeviceLink(m_engine, g_bBindLocalPort, m_engine.dwDeviceIp);
    if (result != 0) {
        Prompt(QString::fromUtf8("设备连接失败!"));
        // Later attempts pass false to ConnectDeviceLink and so go without the local bind; nothing
        // in this function sets the flag again.
        g_bBindLocalPort = false;
        ProtocolPause(2000);
        m_pPrompt.reset();
        update();
        return;
    }
    m_pPidsView->SetStatusText(QString::fromUtf8("已经连接"));
    m_pPidsView->SetStatusBitmap(1);
    // Stored only after a successful connection, so an address that failed never replaces the
    // saved one here.
    WriteDeviceIp(m_engine.dwDeviceIp);
    // Version 335 leaves the trigger settings disabled, 336 enables them. StopMode repeats this
    // test, so both places must use the same constant.
    m_pWarnView->EnableTriggerSettings(m_engine.nDeviceVersion >= kTriggerSettingsVersion);
    Prompt(QString::fromUtf8("设备连接成功!"));
    // A device found with an input already started is brought to the stopped state first. StopMode
    // shows its own box in place of the success text, hence the separate, shorter pause before it.
    if (m_engine.nDeviceInput.load() > 0) {
        ProtocolPause(200);
        StopMode();
    } else {
        ProtocolPause(500);
    }
    m_pPrompt.reset();
    update();
}

void CMainFrame::OnDisconnectDevice() {
    if (m_engine.nMode.load() != MODE_IDLE)
        StopMode();
    // Must follow StopMode, which ends by setting MODE_IDLE and would overwrite this value.
    m_engine.nMode = MODE_DISCONNECTED;
    // A connected device gets 2000 + 1000 = 3000 ms before the link is closed, an unconnected one
    // only the 1000 ms below.
    if (m_engine.bConnected.load())
        ProtocolPause(2000);
    ProtocolPause(1000);
    // The capture starter does blocking device work on its own thread; it is joined before the
    // link closes so that it cannot still be using it.
    JoinCaptureStarter();
    CloseDeviceLink(m_engine, nullptr);
    m_sink->postState(STATE_SAVE_AND_SHOW, STATE_NOT_CONNECTED);
}

void CMainFrame::OnAsiRealtime() {
    if (m_engine.nMode.load() == MODE_ASI_ANALYSIS)
        return;
    g_nCurSource = 0;
    m_engine.nRunState = RUN_STATE_RUNNING;
    m_engine.nSavedRunState = RUN_STATE_RUNNING;
    m_engine.nDataDirection = 0;
    // CMD_START_INPUT is queued with kind 2 here, 1 in OnAsiRecord and 0 in StopMode, so the kind
    // has to be set before the command is queued.
    m_engine.nInputKind = 2;
    m_engine.QueueCommand(CMD_START_INPUT);
    m_engine.nDeviceInput = 2;
    m_engine.byPollEnable = 5;
    m_sink->postState(STATE_SAVE_AND_SHOW, STATE_ANALYSING);
    OnViewCommand(0);
    m_engine.nMode = MODE_ASI_ANALYSIS;
}

// Prepares the input and opens the options dialog. Over a running ASI analysis the input and the
// mode stay as they are; otherwise the input is started and the mode becomes MODE_ASI_RECORD.
void CMainFrame::OnAsiRecord() {
    g_nCurSource = 0;
    m_engine.nRunState = RUN_STATE_RUNNING;
    m_engine.nSavedRunState = RUN_STATE_RUNNING;
    m_engine.nDataDirection = 0;
    if (m_engine.nMode.load() == MODE_ASI_ANALYSIS) {
        m_engine.QueueCommand();
    } else {
        m_engine.nInputKind = 1;
        m_engine.QueueCommand(CMD_START_INPUT);
        m_engine.nDeviceInput = 1;
        m_engine.byPollEnable = 1;
        m_sink->postState(STATE_SHOW_ONLY, STATE_NO_INPUT);
        m_engine.nMode = MODE_ASI_RECORD;
    }
    OpenRecordOptionsDialog();
}

void CMainFrame::OnRfRealtime() {
    g_nCurSource = 0;
    OpenTuneDialog();
    m_engine.nMode = MODE_RF_ANALYSIS;
}

// With the input locked during an RF analysis the record options open directly. Without a lock
// tuning comes first, and m_bRfRecordPending remembers that a recording is to follow; StopMode
// clears it.
void CMainFrame::OnRfRecord() {
    const bool locked = RfInputLocked(m_engine);
    if (m_engine.nMode.load() == MODE_RF_ANALYSIS && locked) {
        OpenRecordOptionsDialog();
    } else if (!locked) {
        g_nCurSource = 0;
        OpenTuneDialog();
        m_bRfRecordPending = true;
        m_engine.nMode = MODE_RF_RECORD;
    }
}

void CMainFrame::OnFileAnalysis() {
    // The title shows no file while the chooser is open; cancelling yields an empty path and puts
    // the old caption back.
    const QString kept = m_strCaption;
    m_strCaption.clear();
    RefreshTitle();
    const QString path = Ui().openFile(this, QString(), QString(),
                                       QStringLiteral("TS Files (*.ts)|*.ts|All files(*.*)|*.*||"));
    if (path.isEmpty()) {
        m_strCaption = kept;
        RefreshTitle();
        return;
    }
    StartFileAnalysis(path);
}

void CMainFrame::StartFileAnalysis(const QString& path) {
    CTsAnalyzer& file = FileAnalyzer();
    g_nCurSource = 1;
    m_engine.nDataDirection = 2;
    if (file.pPlayoutRing)
        file.pPlayoutRing.reset();
    if (file.bActive.load())
        return;
    // The previous analysis has left its loop; let its thread finish.
    JoinFileThread();
    m_engine.nMode = MODE_FILE_ANALYSIS;
    m_engine.nInputKind = 5;
    if (m_engine.nDecodeSource.load() == 1) {
        StopDecode();
        ProtocolPause(2000);
    }
    // A paused analyser is released and given 250 ms to move on before its flags are rewritten
    // below.
    if (file.bPaused.load()) {
        file.bPaused = 0;
        ProtocolPause(250);
    }
    if (file.bBusy.load())
        file.bBusy = 0;
    else
        ResetAfterFileAnalysis();
    file.bDone = 1;

    // The analyser gets the path with forward slashes in the 8-bit encoding Qt uses for file
    // names, while the caption keeps the path as it was given.
    file.strFile = QFile::encodeName(QDir::fromNativeSeparators(path)).toStdString();
    m_strCaption = QString::fromUtf8("当前文件:") + path;
    RefreshTitle();
    OnViewCommand(0);
    // Set before the thread exists, so that a stop or a second start arriving right away already
    // finds an analysis in progress.
    file.bBusy = 1;
    file.bActive = 1;
    file.bPaused = 0;
    file.bDone = 0;
    m_pDcOcView->ResetView();
    m_pDcOcDataView->ResetView();
    m_pSyntaxView->ResetContents();
    // Must precede both the throttle, whose condition reads it, and the thread. Cleared after the
    // thread start, it could overwrite the true of a very short analysis, and JoinFileThread would
    // loop forever.
    m_bFileThreadEnded = false;
    if (!m_pPaintThrottle) {
        // Every part of the window but the window itself (see CPaintThrottle).
        std::vector<QWidget*> parts;
        // Dialogs parented to the frame are windows and are left out, so they are not throttled.
        // The list is built once, at the first analysis; children added later are not in it.
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!child->isWindow())
                parts.push_back(child);
        m_pPaintThrottle = std::make_unique<CPaintThrottle>(parts, [this] { return FileThreadRunning(); },
                                                            kAnalysisPaintIntervalMs);
    }
    m_pPaintThrottle->Start();
    // Assigning to a std::thread that is still joinable terminates the program, which is why
    // JoinFileThread has to run earlier in this function. The engine, analyser, sink and flag are
    // passed by reference and must outlive the thread.
    m_fileThread = std::thread(FileAnalysisThreadProc, std::ref(m_engine), std::ref(file), std::ref(*m_sink),
                               std::ref(m_bFileThreadEnded));
}

void CMainFrame::JoinFileThread() {
    // The thread may be waiting on a synchronous event for this thread: run
    // the calls queued to the frame until it has ended.
    while (!m_bFileThreadEnded.load()) {
        // Delivers only queued calls addressed to the frame. User input, timers and paint events
        // are not handled here, so no menu command can start in the middle of the wait.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Before the first analysis the ended flag is already true and the thread is not joinable, so
    // the whole call falls through.
    if (m_fileThread.joinable())
        m_fileThread.join();
}

void CMainFrame::ShowFileCaption() {
    // Appends to the caption, so it belongs once after each StartFileAnalysis, which sets the text
    // anew.
    m_strCaption += QString::fromUtf8("文件大小(MB):") +
                    QString::asprintf("%f", static_cast<double>(FileAnalyzer().nFileSize) / 1024000.0);
    RefreshTitle();
}

void CMainFrame::OnFilePlayout() {
    g_nCurSource = 1;
    m_engine.nDataDirection = 1;
    OpenPlayoutDialog();
    m_engine.nMode = MODE_PLAYOUT;
}

void CMainFrame::ResetAfterFileAnalysis() {
    // The engine is reset before the views are cleared, so a view that reads the engine while
    // clearing finds the reset data.
    m_engine.Reset();
    m_engine.byPollEnable = 0;
    ClearAllViews();
    m_sink->postProgress(ProgressWord(PROGRESS_DONE), 0);
    m_sink->postState(STATE_SHOW_SAVED, 0);
    m_engine.nDataDirection = 0;
}

// Leaves out the carousel, syntax and constellation views. StartFileAnalysis and StopMode reset
// the first two themselves, and StopMode also resets the constellation statistics.
void CMainFrame::ClearAllViews() {
    m_pPidsView->ResetContents();
    m_pPcrView->ResetContents();
    m_pServiceView->ResetContents();
    m_pPsisiView->ResetAll();
    m_pEpgView->ResetContents();
    m_pWarnView->ResetContents();
    m_pLogView->ClearLogs();
}

void CMainFrame::StopMode() {
    const int source = g_nCurSource.load() ? 1 : 0;
    CTsAnalyzer& current = m_engine.Analyzer(source);
    // With the current source's analyser still active nothing at all is changed. OnStop therefore
    // only clears bBusy for a running file and leaves the rest to the end-of-file event.
    if (current.bActive.load())
        return;
    m_bTuningSucceeded = false;
    m_panes[1]->clear();
    Prompt(QString::fromUtf8("正在结束,请稍候..."));
    // An engine that is already paused needs neither the command nor the wait. The 1500 ms apply
    // to the two real-time modes only; MODE_ASI_RECORD, for instance, goes straight on.
    if (m_engine.nRunState.load() != RUN_STATE_PAUSED) {
        m_engine.nRunState = RUN_STATE_PAUSED;
        m_engine.QueueCommand();
        const int mode = m_engine.nMode.load();
        if (mode == MODE_ASI_ANALYSIS || mode == MODE_RF_ANALYSIS)
            ProtocolPause(1500);
    }
    // Stopping a playout ring comes with the playout.
    m_engine.nInputKind = 0;
    // A capture in state 2 is ended through StopCapture; otherwise the input command goes out with
    // the kind already set to 0.
    if (m_engine.byCaptureState.load() == 2)
        StopCapture();
    else
        m_engine.QueueCommand(CMD_START_INPUT);
    m_engine.byPollEnable = 0;
    ClearAllViews();
    m_pDcOcView->ResetView();
    m_pDcOcDataView->ResetView();
    m_pSyntaxView->ResetContents();
    m_sink->postProgress(ProgressWord(PROGRESS_DONE), 0);
    m_sink->postState(STATE_SAVE_AND_SHOW, STATE_STOPPED);
    m_engine.nDataDirection = 0;
    m_engine.nMode = MODE_IDLE;
    m_bRfRecordPending = false;
    m_pWarnView->EnableTriggerSettings(m_engine.nDeviceVersion >= kTriggerSettingsVersion);
    ClosePrompt();
    // The constellation values and statistics are cleared after this wait, so whatever arrives
    // during it is cleared too.
    if (m_pConstView->isVisible())
        ProtocolPause(1500);
    current.constellation[0] = current.constellation[1] = 0;
    current.constellation[2] = current.constellation[3] = 0;
    m_pConstView->ResetStatistics();
}

void CMainFrame::OnStop() {
    // Read once, because the steps below change nMode: StopMode leaves it at MODE_IDLE.
    const int mode = m_engine.nMode.load();
    CloseModeDialogs(mode);
    if (mode == MODE_RF_RECORD || mode == MODE_RF_ANALYSIS)
        CloseTuneDialog();
    m_strCaption.clear();
    RefreshTitle();
    if (mode == MODE_PLAYOUT) {
        // The playout's stop pauses for seconds: the window goes on meanwhile.
        FinishDeviceTask();
        // RunDeviceTask refuses a job while another runs, so the earlier one is finished first.
        // Only the device part runs off the GUI thread; StopMode touches widgets and so comes as
        // the completion, back on this thread.
        RunDeviceTask([] { StopDevicePlayout(); }, [this] { StopMode(); });
    } else if (mode == MODE_FILE_ANALYSIS) {
        CTsAnalyzer& file = FileAnalyzer();
        if (m_engine.nDecodeSource.load() == 1) {
            StopDecode();
            ProtocolPause(2000);
        }
        // A paused analysis is let go first, so that its thread can reach the check that ends it.
        if (file.bPaused.load()) {
            file.bPaused = 0;
            ProtocolPause(250);
        }
        file.bDone = 1;
        if (file.bBusy.load()) {
            // The thread ends at its next check; its EVT_FILE_DONE finishes the stop.
            file.bBusy = 0;
        } else {
            ResetAfterFileAnalysis();
            StopMode();
        }
    } else {
        StopMode();
    }
    SetProgressPane(5, QString(), 0);
}

void CMainFrame::OnPauseAnalysis() {
    m_engine.Pause();
    m_pPidsView->SetStatusBitmap(3);
    m_sink->postState(STATE_SHOW_ONLY, STATE_PAUSED);
    // In file mode the analyser has its own pause flag. FileAnalysisThreadProc calls the engine's
    // Pause alone and so rests the device without halting the file.
    if (m_engine.nMode.load() == MODE_FILE_ANALYSIS)
        FileAnalyzer().bPaused = 1;
}

void CMainFrame::OnResumeAnalysis() {
    m_engine.Resume();
    if (m_engine.nMode.load() == MODE_FILE_ANALYSIS)
        FileAnalyzer().bPaused = 0;
}

void CMainFrame::OnClearAllErrors() {
    if (!m_engine.bConnected.load())
        return;
    // A running analysis is paused around the clearing and resumed afterwards; one that was
    // already paused stays paused.
    const bool wasRunning = m_engine.nRunState.load() == RUN_STATE_RUNNING;
    if (wasRunning)
        OnPauseAnalysis();
    m_engine.QueueCommand(CMD_CLEAR_COUNTERS);
    m_engine.bAlarmMuted = 1;
    m_pWarnView->ResetContents();
    m_pLogView->ClearLogs();
    m_pPidsView->ClearErrorColumn();
    if (wasRunning)
        OnResumeAnalysis();
}

void CMainFrame::StartRecording() {
    if (m_engine.byCaptureState.load() != 0)
        return;
    m_sink->postState(STATE_SHOW_ONLY, STATE_RECORDING);
    // A PID lies between 0 and 8191, so -1 names none: this recording is not tied to a video or
    // audio PID.
    StartCapture(-1, -1);
}

void CMainFrame::ApplySectionTimeouts(const TimeoutTable& values) {
    const int source = g_nCurSource.load() ? 1 : 0;
    // Source 0 is the device, whose timeouts cannot be written without a connection. Source 1 is
    // the file analyser, which takes new values at any time.
    if (!m_engine.bConnected.load() && source == 0) {
        ShowMessageBox(this, QString::fromUtf8("设备未连接,无法设置,请先连接设备."), QString::fromUtf8("提示"),
                       MB_ICONEXCLAMATION);
        return;
    }
    CTsAnalyzer& analyzer = m_engine.Analyzer(source);
    // Stops at the shorter of the two tables; analyser entries beyond it keep their values.
    for (std::size_t i = 0; i < values.size() && i < analyzer.aTimeout.size(); ++i)
        analyzer.aTimeout[i] = values[i];
    if (source == 0)
        m_engine.QueueCommand(CMD_WRITE_TIMEOUTS);
    m_pPsisiView->RefreshThresholds();
}

void CMainFrame::OnSectionTimeoutSettings() {
    // The dialog edits a copy. The analyser changes only through the callback, which looks up the
    // source again at the moment the values are applied.
    TimeoutTable current{};
    const CTsAnalyzer& analyzer = CurrentAnalyzer();
    for (std::size_t i = 0; i < current.size(); ++i)
        current[i] = analyzer.aTimeout[i];
    m_pTimeoutDlg = std::make_unique<CPsiSiTimeoutDlg>(
        current, [this](const TimeoutTable& values) { ApplySectionTimeouts(values); }, this);
    m_pTimeoutDlg->show();
    m_pTimeoutDlg->move(m_pTimeoutDlg->pos() + QPoint(250, 150));
}

