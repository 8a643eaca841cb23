#pragma once
// The program's one top-level window: menu bar, toolbar, status bar, the
// strip of view tabs and the eleven views; the target of every engine
// notice (the dispatcher), and the mode controller that turns the user's
// commands into the engine's work modes.
//
// Threads: everything here runs on the GUI thread. Engine threads reach the
// frame only through its sink (FrameSink.h): synchronous events as blocking
// queued calls, posts as queued calls carrying values. The file analysis
// thread is owned here and always joined.

#include <QMainWindow>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <thread>

#include "controls/ViewTabCtrl.h"
#include "core/CaptureWriter.h"
#include "core/EngineEvents.h"
#include "shell/BackgroundTask.h"
#include "shell/CommandStates.h"
#include "shell/PlayOptionDlg.h"
#include "shell/PsiSiTimeoutDlg.h"
#include "shell/RecordOptionDlg.h"
#include "shell/Settings.h"
#include "views/common/FrameOps.h"
#include "views/alarms/TriggerRecorder.h"

class CAnalyzerEngine;
class CAnalysisView;
struct CDecodeSession;
class CConstView;
class CDcOcDataView;
class CDecodeOptionDlg;
class CDcOcView;
class CEpgView;
class CFrameSink;
class CLogView;
class CPcrView;
class CPidsView;
class CPromptDlg;
class CPsisiView;
class CServiceView;
class CSyntaxView;
class CTsAnalyzer;
class CTuneDlg;
class CWarnView;
class QAction;
class QLabel;
class QProgressBar;

inline constexpr int kViewCount = 11;
inline constexpr int kStatusPaneCount = 7;
// Longest wait of a dispatch for the engine's UI lock; an event that finds
// it taken longer waits, in order, for a retry from the event loop.
inline constexpr long kUiLockWaitMs = 5000;

// Status texts by state index (STATE_*), and the state indexes the shell adds.
enum ShellStateIndex : std::uint32_t {
    STATE_CONNECTED = 2,
    STATE_NO_INPUT = 5,
    STATE_INPUT_DETECTED = 6,
    STATE_RECORDING = 7,
    STATE_DECODING = 9,
    STATE_TUNING = 11,
};
inline constexpr int kStateCount = 13;
QString StateText(int index);

// Kinds of progress that the playback monitor adds.
inline constexpr std::uint32_t PROGRESS_DECODE_FILL = 0x5;
inline constexpr std::uint32_t PROGRESS_DECODE_POS = 0x6;

// Pane 4 text and bar percent of a progress notice.
struct ProgressDisplay {
    QString text;
    int percent = 0;
};
ProgressDisplay FormatProgress(std::uint32_t wParam, std::intptr_t lParam);

// Deletes the tuning dialog where its class is known.
struct CTuneDlgDeleter {
    void operator()(CTuneDlg* dialog) const;
};

// How often the window is painted while a file is analysed (see CPaintThrottle).
inline constexpr int kAnalysisPaintIntervalMs = 200;

class CPaintThrottle;

class CMainFrame : public QMainWindow, public IViewSwitcher, public IFrameOps, public ITriggerRecorder {
public:
    explicit CMainFrame(CAnalyzerEngine& engine);
    ~CMainFrame() override;

    CAnalyzerEngine& Engine() const { return m_engine; }

    // --- Window (views, bars, panes) ---
    void SwitchView(int tab) override;
    void OnViewCommand(int tab);
    void SetProgressPane(int pane, const QString& text, int percent);
    int CurrentTab() const;
    CAnalysisView* View(int tab) const { return m_views[static_cast<std::size_t>(tab)]; }
    CAnalysisView* ActiveView() const { return m_pActiveView; }
    CPidsView* PidsView() const { return m_pPidsView; }
    CWarnView* WarnView() const { return m_pWarnView; }
    CLogView* LogView() const { return m_pLogView; }
    CPcrView* PcrView() const { return m_pPcrView; }
    CPsisiView* PsisiView() const { return m_pPsisiView; }
    CServiceView* ServiceView() const { return m_pServiceView; }
    CEpgView* EpgView() const { return m_pEpgView; }
    CSyntaxView* SyntaxView() const { return m_pSyntaxView; }
    CConstView* ConstView() const { return m_pConstView; }
    CDcOcView* DcOcView() const { return m_pDcOcView; }
    CDcOcDataView* DcOcDataView() const { return m_pDcOcDataView; }
    CViewTabCtrl* TabStrip() const { return m_pTabStrip; }
    QAction* Action(int id) const;
    QLabel* Pane(int index) const { return m_panes[static_cast<std::size_t>(index)]; }
    QProgressBar* ProgressBar() const { return m_pProgress; }
    QString CaptionText() const { return m_strCaption; }
    int StatusIconPosition() const { return m_nIconPosition; }
    int ShownStateIndex() const { return m_nShownState; }
    CPromptDlg* PromptBox() const { return m_pPrompt.get(); }
    void OnCommand(int id);
    void OnHelp();
    void OnAbout();

    // --- Dispatcher of the engine's notices ---
    std::intptr_t OnEngineEvent(std::uint32_t wParam, std::intptr_t lParam);
    // The same with the file position an alarm word was raised at (the
    // two-argument form takes the engine's copy of the last one).
    std::intptr_t OnEngineEvent(std::uint32_t wParam, std::intptr_t lParam, std::int64_t alarmFilePosition);
    // The same for a sender on another thread: when the event has to wait
    // for the UI lock, `sender` is kept until it is dispatched (its thread
    // waits that long) and its answer goes to `answer`.
    std::intptr_t OnEngineEvent(std::uint32_t wParam, std::intptr_t lParam, std::int64_t alarmFilePosition,
                                const std::shared_ptr<void>& sender, std::intptr_t* answer);
    // The events still waiting for the UI lock are dropped (the sink is
    // switched off: nothing reaches the views any more), their senders let go.
    void DropWaitingEvents();
    // Whether any view takes this event or alarm word: the others need no
    // round trip to the GUI thread (the PAT change comes to the views as the
    // reset that follows it).
    static bool ViewsTake(std::uint32_t wParam);
    void OnEngineProgress(std::uint32_t wParam, std::intptr_t lParam);
    void OnEngineState(std::uint32_t wParam, std::uint32_t lParam);
    void OnFileErrorMessage(std::uint32_t wParam, std::uint32_t lParam);
    void OnEngineMessage(const QString& text);
    // Events that were dropped unshown while the sink was on (none: an event
    // that finds the UI lock taken waits for it), and events that had to wait
    // for a retry so far.
    int LostEvents() const { return m_nLostEvents; }
    int WaitedEvents() const { return m_nWaitedEvents; }
    // Events that passed the mode and source checks, by code (alarm words under EVT_ALARM_FLAG).
    int DispatchedEvents(std::uint32_t code) const;
    // Synchronous hand-overs from the engine's threads so far, and the time
    // those threads waited in them.
    int EngineRoundTrips() const;
    double EngineRoundTripSeconds() const;
    void SetUiLockWait(long ms) { m_nUiLockWaitMs = ms; }

    // --- Mode controller ---
    void OnConnectDevice();
    void OnDisconnectDevice();
    void OnAsiRealtime();
    void OnRfRealtime();
    void OnAsiRecord();
    void OnRfRecord();
    void OnFileAnalysis();
    // The file road after the dialog (also the command line's file).
    void StartFileAnalysis(const QString& path);
    void OnFilePlayout();
    void OnTuneStatus();
    CTuneDlg* TuneDialog() const { return m_pTuneDlg.get(); }
    bool TuningSucceeded() const { return m_bTuningSucceeded; }
    void OnStop();
    void StopMode();
    void OnPauseAnalysis();
    void OnResumeAnalysis();
    void OnClearAllErrors() override;
    void ResetAfterFileAnalysis();
    void ShowFileCaption();
    void ClearAllViews();
    void StartRecording() override;
    bool StartTriggerRecording(const TriggerRecording& recording,
                               std::function<void(const std::string& file)> started) override;
    void ApplySectionTimeouts(const TimeoutTable& values);
    void OnSectionTimeoutSettings() override;
    void StartDecode(int source, int videoPid, int audioPid) override;
    QDialog* ChooseDecodePids(const QStringList& video, const QStringList& audio,
                              std::function<void(int videoIndex, int audioIndex)> chosen) override;
    void StopDecode() override;
    void StartCapture(int videoPid, int audioPid);
    void StopCapture();

    // --- Record and playout dialogs, blocking device work ---
    CRecordOptionDlg* RecordDialog() const { return m_pRecordDlg.get(); }
    CPlayOptionDlg* PlayDialog() const { return m_pPlayDlg.get(); }
    void SetRecordDialogOpen(bool open) { m_bRecordDialogOpen = open; }
    // Runs a job that blocks (protocol pauses, a short analysis) off the GUI
    // thread; `done` runs here afterwards. False while another job runs.
    bool RunDeviceTask(std::function<void()> work, std::function<void()> done = {});
    bool DeviceTaskBusy() const;
    // Waits for the running job and runs its `done` (tests, shutdown).
    void FinishDeviceTask();
    // A playback is registered, its record plays and the library runs it.
    bool PlaybackRunning() const;
    bool CaptureStarting() const { return m_bCaptureStarting.load(); }
    bool FileThreadRunning() const { return !m_bFileThreadEnded.load(); }
    // Waits for the file analysis thread (running the calls it sends meanwhile).
    void JoinFileThread();

    // --- Command states and options ---
    CommandContext CurrentContext() const;
    void UpdateCommandStates();
    std::uint32_t CurrentOptionBits() const;

    // --- Settings and export ---
    void ApplySettings(const ShellSettings& settings);
    void ExportPage(int page);
    void OnExportAll();

    // Switches the sink off, ends and joins every thread. Idempotent.
    void Shutdown();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateViews();
    void CreateMenus();
    void CreateToolbar();
    void CreateStatusBar();
    void CreateTabStrip();
    void RouteEvent(std::uint32_t code, std::intptr_t lParam);
    // The dispatch of one event with the UI lock held (by this call or an outer dispatch).
    std::intptr_t DispatchEvent(std::uint32_t wParam, std::intptr_t lParam, std::int64_t alarmFilePosition);
    // Dispatches the events that wait for the UI lock, in order, while it is
    // free; else tries again from the event loop a little later.
    void DispatchWaitingEvents();
    void RunResetSequence();
    void ShowState(int index);
    void Prompt(const QString& text, bool showOk = false);
    void ClosePrompt();
    void RefreshTitle();
    void ShowDeviceIpPane();
    CTsAnalyzer& FileAnalyzer() const;
    CTsAnalyzer& CurrentAnalyzer() const;
    void DecodeThreadProc(CDecodeSession& session);
    void OnCaptureStartDone(int result, bool wasPaused);
    void JoinCaptureStarter();
    void EndDecodeSession();
    void OpenRecordOptionsDialog();
    void OpenTuneDialog();
    void CloseTuneDialog();
    void OnTuneSignalStatus(std::intptr_t locked);
    void ShowTuneDialogUnlocked();
    void OnTuningSucceeded();
    void PlaceTuneDialogClearOfRfFigures();
    void OpenPlayoutDialog();
    void OnChangeDeviceIp();
    void OnRewriteDeviceIp();
    void OnCutTsFile();
    void OnAlarmSoundConfig();
    // The record and playout dialogs' share of the progress notices.
    void ForwardProgressToDialogs(std::uint32_t wParam, std::intptr_t lParam);
    void CloseModeDialogs(int mode);

    CAnalyzerEngine& m_engine;
    std::unique_ptr<CFrameSink> m_sink;
    std::atomic<bool> m_bSinkOff{false};

    // Views: children of the view area (owned by Qt).
    std::array<CAnalysisView*, kViewCount> m_views{};
    CAnalysisView* m_pActiveView = nullptr;
    CPidsView* m_pPidsView = nullptr;
    CWarnView* m_pWarnView = nullptr;
    CLogView* m_pLogView = nullptr;
    CPcrView* m_pPcrView = nullptr;
    CPsisiView* m_pPsisiView = nullptr;
    CServiceView* m_pServiceView = nullptr;
    CEpgView* m_pEpgView = nullptr;
    CSyntaxView* m_pSyntaxView = nullptr;
    CConstView* m_pConstView = nullptr;
    CDcOcView* m_pDcOcView = nullptr;
    CDcOcDataView* m_pDcOcDataView = nullptr;
    QWidget* m_pViewArea = nullptr;

    // Bars (owned by Qt).
    CViewTabCtrl* m_pTabStrip = nullptr;
    std::map<int, QAction*> m_actions;
    std::array<QLabel*, kStatusPaneCount> m_panes{};
    QProgressBar* m_pProgress = nullptr;

    // Modeless dialogs, deleted and made anew at every opening.
    std::unique_ptr<CPromptDlg> m_pPrompt;
    std::unique_ptr<CPsiSiTimeoutDlg> m_pTimeoutDlg;
    std::unique_ptr<CRecordOptionDlg> m_pRecordDlg;
    std::unique_ptr<CPlayOptionDlg> m_pPlayDlg;
    std::unique_ptr<CDecodeOptionDlg> m_pDecodeOptionDlg;
    std::unique_ptr<CTuneDlg, CTuneDlgDeleter> m_pTuneDlg;

    QString m_strCaption;
    bool m_bTuningSucceeded = false;
    bool m_bRfRecordPending = false;
    bool m_bRecordDialogOpen = false;
    bool m_bUpdatingStates = false;

    // Dispatcher state.
    int m_nSavedState = STATE_STOPPED;
    int m_nShownState = STATE_STOPPED;
    int m_nAnimation = 0;
    int m_nIconPosition = -1;
    bool m_bRecordProgressSeen = false;
    bool m_bPlayoutProgressSeen = false;
    int m_nLostEvents = 0;
    int m_nWaitedEvents = 0;
    // Events that found the UI lock taken, oldest first; GUI thread only.
    struct WaitingEvent {
        std::uint32_t wParam;
        std::intptr_t lParam;
        std::int64_t alarmFilePosition;
        std::shared_ptr<void> sender;
        std::intptr_t* answer;
    };
    std::deque<WaitingEvent> m_waitingEvents;
    bool m_bWaitingRetryQueued = false;
    long m_nUiLockWaitMs = kUiLockWaitMs;
    int m_nDispatchDepth = 0;   // dispatches on the stack (the UI lock is held while above 0)
    std::map<std::uint32_t, int> m_dispatched;

    std::unique_ptr<CBackgroundTask> m_pDeviceTask;
    // A/V playback (DecodeDriver.cpp): the session holds the playback record
    // and its monitor thread, and goes when the monitor has been joined.
    std::shared_ptr<CDecodeSession> m_pDecode;
    // The blocking part of a capture start, always joined.
    std::thread m_captureStarter;
    std::atomic<bool> m_bCaptureStarting{false};
    // A trigger capture's own settings for the next capture start, and whom
    // to tell of the file once that start has succeeded.
    std::optional<CaptureSettings> m_nextCaptureSettings;
    std::function<void(const std::string& file)> m_captureStarted;
    std::atomic<int> m_nCaptureStartResult{0};

    std::unique_ptr<CPaintThrottle> m_pPaintThrottle;
    std::thread m_fileThread;
    std::atomic<bool> m_bFileThreadEnded{true};
    bool m_bShutDown = false;
};

// Set until a connection attempt fails: bind the local control port first.
extern bool g_bBindLocalPort;
