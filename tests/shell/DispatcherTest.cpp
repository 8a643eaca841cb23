// The dispatcher: every event code and alarm word reaches the view
// operations it names, in the modes and sources where it applies, and the
// UI lock is free after every dispatch.

#include <QLabel>
#include <QProgressBar>

#include "FrameFixture.h"
#include "core/AlarmItem.h"
#include "views/common/AnalysisView.h"
#include "views/pids/PidsView.h"
#include "views/alarms/WarnView.h"

namespace {

// Feeds engine events into the frame and checks which view operations run, in which order, and
// whether the UI lock is free afterwards. The views record their calls by name with the last
// value, so a table of codes and expected calls can be compared with the record, and a sum over
// the views catches extra calls. Later tests hold the lock themselves while events arrive, partly
// from a second thread; there the order of taking the lock, sending, freeing and joining is what
// is tested. The rest covers the progress texts and the status bar.
struct Expected {
    int tab;
    const char* operation;
    // This is what the view recorded, which need not be the event's own parameter: EVT_RF_STATUS
    // carries 1 and UpdateMeasurements records 0.
    std::intptr_t value;
};

// One event with everything it may cause. An empty list of calls means that no view may be
// touched.
struct RouteRow {
    std::uint32_t code;
    std::intptr_t lParam;
    std::vector<Expected> calls;
};

const std::vector<RouteRow>& Routes() {
    // Some operations get only a part of a packed parameter: 0x301 reaches UpdateInputStatus as 1,
    // while InsertPcrRows gets its whole word. The EPG event 1 << 24 | 2 << 16 | 5 << 8 | 1 is
    // 0x01020501 and goes unchanged to two views. Alarm words lose their top four bits on the way,
    // hence the mask 0x0FFFFFFF.
    static const std::vector<RouteRow> rows = {
        {EVT_STATUS, 0x301, {{0, "CPidsView::UpdateInputStatus", 1}}},
        {EVT_PID_RATES, 1, {{0, "CPidsView::UpdatePidRates", 1}}},
        {EVT_PID_LIST, PidListParam(1, 5, 7), {{0, "CPidsView::RebuildPidList", 1}}},
        {EVT_PCR_ROWS, 1, {{3, "CPcrView::UpdatePcrRows", 1}}},
        {EVT_PCR_INSERT, PcrInsertParam(1, 2, 3), {{3, "CPcrView::InsertPcrRows", PcrInsertParam(1, 2, 3)}}},
        {EVT_PROGRAMS, 1, {{0, "CPidsView::RebuildProgramTree", 1}}},
        {EVT_SECTION_INTERVALS, 1, {{4, "CPsisiView::UpdateIntervals", 1}}},
        {EVT_SECTION_ADDED, 0x5000, {{4, "CPsisiView::AddSection", 0x5000}}},
        {EVT_SECTION_REMOVED, 77, {{4, "CPsisiView::DeleteTreeItem", 77}}},
        {EVT_NETWORK_NAME, 1, {{0, "CPidsView::ShowNetworkName", 1}}},
        {EVT_SERVICE_LIST, 1, {{0, "CPidsView::RebuildServiceList", 1}}},
        {EVT_PCR_GRAPH, 1 << 16 | 3, {{3, "CPcrView::UpdatePcrGraph", 1 << 16 | 3}}},
        {EVT_EPG_PF, 1 << 24 | 2 << 16 | 5 << 8 | 1,
         {{6, "CEpgView::OnEpgPfUpdate", 1 << 24 | 2 << 16 | 5 << 8 | 1},
          {5, "CServiceView::OnEpgPfUpdate", 1 << 24 | 2 << 16 | 5 << 8 | 1}}},
        {EVT_EPG_SCHEDULE, 1 << 24 | 3 << 8,
         {{6, "CEpgView::OnEpgScheduleUpdate", 1 << 24 | 3 << 8}, {5, "CServiceView::OnEpgScheduleUpdate", 1 << 24 | 3 << 8}}},
        {EVT_SERVICE_MARK, 0x01020001, {{5, "CServiceView::MarkRow", 0x01020001}}},
        {EVT_TIMEOUTS_CHANGED, 0, {{4, "CPsisiView::RefreshThresholds", 0}}},
        {EVT_RF_STATUS, 1, {{8, "CConstView::UpdateMeasurements", 0}}},
        {EVT_SI_CAPTURE_DONE, 1, {{1, "CWarnView::WriteSiCaptureFile", 0}}},
        {EVT_TS_TRIGGER, 1, {{1, "CWarnView::OnTriggerCapture", 0}}},
        {EVT_CONSTELLATION, 0, {{8, "CConstView::AddConstellationSamples", 0}, {8, "CConstView::SetModulation", 3}}},
        {EVT_FILE_MARK_SYNTAX, 0, {{7, "CSyntaxView::OnAnalysisProgress", 0}}},
        {EVT_FILE_MARK_DSMCC, 0, {{9, "CDcOcView::Refresh", 0}, {10, "CDcOcDataView::OnRefreshTree", 0}}},
        {AlarmWord(1, 2, 3, 10), 0x44,
         {{1, "CWarnView::OnAlarm", AlarmWord(1, 2, 3, 10) & 0x0FFFFFFF},
          {2, "CLogView::AddLogEntry", AlarmWord(1, 2, 3, 10) & 0x0FFFFFFF}}},
        {EVT_SECTION_STOPPED, 0x05000001, {}},   // the file source keeps no device section log
        {EVT_CONNECTION, 1, {}},
        {99, 0, {}},
    };
    return rows;
}

// Sums over every tab, so a call in a view that no row names is counted too.
int TotalCalls(CMainFrame& frame) {
    int total = 0;
    for (int tab = 0; tab < kViewCount; ++tab)
        total += frame.View(tab)->TotalCalls();
    return total;
}

// The counts run on from the last clearing, so a test clears them just before the event it wants
// to measure.
void ClearViews(CMainFrame& frame) {
    for (int tab = 0; tab < kViewCount; ++tab)
        frame.View(tab)->ClearCalls();
}

}  // namespace

class DispatcherTest : public FrameTest {
protected:
    void SetUp() override {
        // The base class comes first, since the lines below already use its engine and frame.
        FrameTest::SetUp();
        // File analysis with input kind 5 lets the events through; idle mode, or input kind 0 with
        // no file running, would drop them.
        engine->nMode = MODE_FILE_ANALYSIS;
        engine->nInputKind = 5;
        ClearViews(*frame);
    }
};

// The sink spares the round trip for the events no view takes: every code
// that reaches a view is one the views take.
TEST_F(DispatcherTest, EveryCodeThatReachesAViewIsTaken) {
    for (const RouteRow& row : Routes()) {
        // A row without calls proves nothing about ViewsTake: EVT_SECTION_STOPPED touches no view
        // for the file source but does for the device source.
        if (!row.calls.empty()) {
            EXPECT_TRUE(CMainFrame::ViewsTake(row.code)) << row.code;
        }
    }
    // These codes have no row in the route table, so they are named here.
    for (const std::uint32_t code : {EVT_RESET_ALL, EVT_FILE_DONE, EVT_FILE_START})
        EXPECT_TRUE(CMainFrame::ViewsTake(code)) << code;
    EXPECT_FALSE(CMainFrame::ViewsTake(EVT_PAT_CHANGED | 1u << 24)) << "the reset after it tells the views";
}

TEST_F(DispatcherTest, EveryCodeReachesItsViewOperations) {
    for (const RouteRow& row : Routes()) {
        SCOPED_TRACE(row.code);
        ClearViews(*frame);
        // The call is made directly on the GUI thread with the lock free, so the dispatch is
        // finished when it returns and the event loop need not run.
        frame->OnEngineEvent(row.code, row.lParam);
        EXPECT_TRUE(engine->pUiLock->IsSignalled());
        for (const Expected& call : row.calls) {
            EXPECT_EQ(frame->View(call.tab)->CallCount(call.operation), 1) << call.operation;
            EXPECT_EQ(frame->View(call.tab)->LastValue(call.operation), call.value) << call.operation;
        }
        // Each expected call was found exactly once, so a higher total means that some view got a
        // call the row does not list.
        EXPECT_EQ(TotalCalls(*frame), static_cast<int>(row.calls.size()));
    }
}

// The rows set idle and playout, which drop rates and alarms alike, against the mute, which drops
// alarms only.
TEST_F(DispatcherTest, DropsEventsByModeSourceAndMute) {
    const std::uint32_t alarm = AlarmWord(0, 1, 0, 1);
    struct Row {
        const char* name;
        std::function<void()> set;
        std::uint32_t code;
        int expectedCalls;
    } rows[] = {
        {"idle", [this] { engine->nMode = MODE_IDLE; }, EVT_PID_RATES, 0},
        {"idle alarm", [this] { engine->nMode = MODE_IDLE; }, alarm, 0},
        {"stopped input, file not running", [this] { engine->nInputKind = 0; }, EVT_PID_RATES, 0},
        {"stopped input, file running",
         [this] {
             // Input kind 0 alone drops the rates, as the row above shows; a busy file analyser
             // lets them through again.
             engine->nInputKind = 0;
             engine->Analyzer(1).bBusy = 1;
         },
         EVT_PID_RATES, 1},
        {"playout alarm", [this] { engine->nMode = MODE_PLAYOUT; }, alarm, 0},
        {"playout rates", [this] { engine->nMode = MODE_PLAYOUT; }, EVT_PID_RATES, 0},
        {"muted alarm", [this] { engine->bAlarmMuted = 1; }, alarm, 0},
        {"muted rates", [this] { engine->bAlarmMuted = 1; }, EVT_PID_RATES, 1},
        {"device section stopped",
         [this] {
             // Mode, input kind and source are all moved to the device here, because the same
             // event touches no view while the file source is chosen.
             engine->nMode = MODE_ASI_ANALYSIS;
             engine->nInputKind = 2;
             g_nCurSource = 0;
         },
         EVT_SECTION_STOPPED, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every field that a row can change is put back first. Otherwise the playout mode of one
        // row would still hold in the muted rows and drop their rates as well.
        engine->nMode = MODE_FILE_ANALYSIS;
        engine->nInputKind = 5;
        engine->bAlarmMuted = 0;
        engine->Analyzer(1).bBusy = 0;
        g_nCurSource = 1;
        row.set();
        ClearViews(*frame);
        frame->OnEngineEvent(row.code, 1);
        EXPECT_EQ(TotalCalls(*frame), row.expectedCalls);
        EXPECT_TRUE(engine->pUiLock->IsSignalled());
    }
}

TEST_F(DispatcherTest, PlayoutStillShowsTheFileCaption) {
    engine->nMode = MODE_PLAYOUT;
    // The caption counts 1024000 bytes to the megabyte, so 2048000 reads 2.000000.
    engine->Analyzer(1).nFileSize = 2048000;
    frame->OnEngineEvent(EVT_FILE_START, 0);
    EXPECT_TRUE(frame->CaptionText().endsWith(QString::fromUtf8("文件大小(MB):2.000000")));
}

TEST_F(DispatcherTest, LinkLossShowsItInTheBasicView) {
    engine->nMode = MODE_ASI_ANALYSIS;
    engine->nInputKind = 2;
    // A parameter of 0 tells of the lost link; the route table sends the same code with 1, and no
    // view is called.
    frame->OnEngineEvent(EVT_CONNECTION, 0);
    EXPECT_EQ(U8(frame->PidsView()->StatusText()), "断开连接.");
    EXPECT_EQ(frame->PidsView()->StatusBitmap(), 0);
}

TEST_F(DispatcherTest, ResetResetsTheViewsInOrderAndLeavesTheModelToTheAnalysis) {
    std::vector<std::string> journal;
    // One observer hears the calls of all views, which gives the order between them; the counts
    // kept by each view could not show it.
    CAnalysisView::SetObserver([&journal](const char* call) { journal.emplace_back(call); });
    CTsAnalyzer& file = engine->Analyzer(1);
    file.nPidCount = 9;
    file.bBusy = 1;
    file.bActive = 1;
    frame->OnEngineEvent(EVT_RESET_ALL, 1);
    // The observer is static and its lambda refers to the local journal, so it has to go before
    // the test returns.
    CAnalysisView::SetObserver(nullptr);
    std::vector<std::string> resets;
    // The journal holds other calls as well. The log view is matched by its own name because its
    // reset is called ClearLogs.
    for (const std::string& call : journal)
        if (call.find("Reset") != std::string::npos || call.find("ClearLogs") != std::string::npos)
            resets.push_back(call);
    EXPECT_EQ(resets, (std::vector<std::string>{"CPidsView::ResetContents", "CPcrView::ResetContents",
                                                "CServiceView::ResetContents", "CPsisiView::ResetAll",
                                                "CEpgView::ResetContents", "CWarnView::ResetContents",
                                                "CLogView::ClearLogs", "CSyntaxView::ResetContents"}));
    EXPECT_EQ(file.nPidCount, 9) << "the analysis resets its own model after the event";
    EXPECT_EQ(sleptMs, 0) << "no fixed wait holds the window";
    EXPECT_EQ(file.bPaused.load(), 0);
    EXPECT_EQ(engine->nRunState.load(), RUN_STATE_PAUSED) << "no device: the engine stays as it was";
    EXPECT_TRUE(engine->pUiLock->IsSignalled());
}

// A reset must neither lift a pause nor make one: bPaused stays 1 in the first half and 0 in the
// second, where the engine also stays running.
TEST_F(DispatcherTest, ResetKeepsAPauseTheUserMade) {
    CTsAnalyzer& file = engine->Analyzer(1);
    file.bBusy = 1;
    file.bActive = 1;
    file.bPaused = 1;
    frame->OnEngineEvent(EVT_RESET_ALL, 1);
    EXPECT_EQ(file.bPaused.load(), 1);

    engine->nRunState = RUN_STATE_RUNNING;
    file.bPaused = 0;
    frame->OnEngineEvent(EVT_RESET_ALL, 1);
    EXPECT_EQ(engine->nRunState.load(), RUN_STATE_RUNNING);
    EXPECT_EQ(file.bPaused.load(), 0);
}

TEST_F(DispatcherTest, AfterAResetTheStatusShowsWhatGoesOn) {
    CTsAnalyzer& file = engine->Analyzer(1);
    file.bBusy = 1;
    file.bActive = 1;
    engine->nMode = MODE_FILE_ANALYSIS;
    // No analysis thread runs in this test, so the state it would announce is put on show by hand.
    frame->OnEngineState(STATE_SHOW_ONLY, STATE_FILE_ANALYSIS);
    // Set beforehand so that the check after the reset can tell a kept bitmap from a cleared one.
    frame->PidsView()->SetStatusBitmap(1);
    frame->OnEngineEvent(EVT_RESET_ALL, 1);
    QApplication::processEvents();
    EXPECT_EQ(frame->ShownStateIndex(), STATE_FILE_ANALYSIS) << "the analysis goes on: not \"分析暂停\"";
    EXPECT_EQ(U8(PaneText(3)), "正在分析文件.");
    EXPECT_EQ(frame->PidsView()->StatusBitmap(), 1);

    // A pause the user made stays on show.
    frame->OnPauseAnalysis();
    QApplication::processEvents();
    frame->OnEngineEvent(EVT_RESET_ALL, 1);
    QApplication::processEvents();
    EXPECT_EQ(frame->ShownStateIndex(), STATE_PAUSED);
    EXPECT_EQ(file.bPaused.load(), 1);
    // There is no thread to lower the flags raised at the start, so the test does it.
    file.bBusy = 0;
    file.bActive = 0;
}

// A reader of the model keeps the UI lock longer than a dispatch waits for
// it: the events wait, in order, until it is free, and the GUI thread goes
// on meanwhile. A sender on another thread waits until its event is shown.
TEST_F(DispatcherTest, AnEventThatFindsTheLockTakenWaitsForIt) {
    frame->SetUiLockWait(50);
    std::vector<std::string> calls;
    CAnalysisView::SetObserver([&](const char* call) { calls.emplace_back(call); });
    // Wait(0) takes the lock without waiting and Set() frees it. The owner makes no difference:
    // though this same thread holds it, a dispatch from here has to wait.
    ASSERT_TRUE(engine->pUiLock->Wait(0));
    // Both calls return with the lock still taken; their events are kept for later, not shown and
    // not lost.
    frame->OnEngineEvent(AlarmWord(0, 0, 0, 1), 0);
    frame->OnEngineEvent(EVT_PID_RATES, 1);
    // Written by the sender thread and read by this one, hence atomic.
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        engine->pSink.load()->sendEvent(EVT_SECTION_REMOVED, 77);
        sent = true;
    });
    QElapsedTimer held;
    held.start();
    // The result is not needed; the wait only lets 300 ms pass, so that several attempts at 50 ms
    // each run out.
    WaitFor([&] { return held.elapsed() >= 300; });   // six times the wait of a dispatch
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(sent.load()) << "the sender went on before its event was shown";
    engine->pUiLock->Set();
    EXPECT_TRUE(WaitFor([&] { return sent.load(); }, 5000));
    sender.join();
    CAnalysisView::SetObserver(nullptr);
    // Three events make four calls, since an alarm goes to both the warning and the log view. The
    // event of the other thread was sent last and is shown last.
    const std::vector<std::string> expected = {"CWarnView::OnAlarm", "CLogView::AddLogEntry", "CPidsView::UpdatePidRates",
                                               "CPsisiView::DeleteTreeItem"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(frame->LostEvents(), 0);
    // Each of the three events had to wait once, the one sent from the other thread included.
    EXPECT_EQ(frame->WaitedEvents(), 3);
    EXPECT_TRUE(engine->pUiLock->IsSignalled());
}

// At shutdown the sink goes off: a sender whose event still waits for the
// lock goes on instead of holding the window's close up.
TEST_F(DispatcherTest, ShutdownLetsTheSenderOfAWaitingEventGo) {
    frame->SetUiLockWait(50);
    ASSERT_TRUE(engine->pUiLock->Wait(0));
    // Read before the thread starts, so the sender does not look at pSink while the shutdown is
    // under way.
    IEngineSink* sink = engine->pSink.load();
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        sink->sendEvent(EVT_PID_RATES, 1);
        sent = true;
    });
    // The shutdown may start only when the event is known to be waiting. If it came earlier, the
    // sender might never have been held, and the test would prove nothing.
    EXPECT_TRUE(WaitFor([&] { return frame->WaitedEvents() == 1; }, 5000));
    frame->Shutdown();
    EXPECT_TRUE(WaitFor([&] { return sent.load(); }, 5000));
    sender.join();
    // The lock is freed only after the sender has gone on, so it was the shutdown that let it go
    // and not the lock.
    engine->pUiLock->Set();
    // The waiting event was dropped by the shutdown; freeing the lock does not bring it to a view.
    EXPECT_EQ(TotalCalls(*frame), 0);
}

TEST_F(DispatcherTest, MessageBoxesWaitUntilTheDispatchIsDone) {
    // A box asked for under the UI lock opens after the dispatch returns.
    engine->nMode = MODE_ASI_ANALYSIS;
    engine->nInputKind = 2;
    frame->TabStrip()->setCurrentIndex(0);
    {
        // The scope marks a dispatch as under way until the closing brace, and a box asked for
        // meanwhile is put off.
        CDispatchScope scope;
        ShowMessageBox(frame.get(), QStringLiteral("later"));
        EXPECT_TRUE(boxes.empty());
    }
    // The box that was put off opens from the event loop, so the loop has to run before the check.
    QApplication::processEvents();
    EXPECT_TRUE(BoxShown("later"));
}

// File, capture and playout progress come in hundredths of a percent, the other kinds in whole
// percents. The bar drops the fraction: 2599 gives 25, not 26, and 733 shows as 7.33% with the bar
// at 7.
TEST(ProgressFormat, TextsAndPercents) {
    struct Row {
        // The kind of progress sits in the top four bits, as the two decode rows spell out;
        // ProgressWord can add a number such as the 12 megabytes of the capture row.
        std::uint32_t wParam;
        std::intptr_t lParam;
        const char* text;
        int percent;
    } rows[] = {
        {ProgressWord(PROGRESS_FILE), 5025, "分析 50.25%", 50},
        {ProgressWord(PROGRESS_FILE), 10000, "分析 100.00%", 100},
        {ProgressWord(PROGRESS_CAPTURE, 12), 2599, "录入12MB", 25},
        {ProgressWord(PROGRESS_PLAYOUT), 733, "播发: 7.33%", 7},
        {ProgressWord(PROGRESS_PREBUFFER), 40, "缓冲 40%", 40},
        {PROGRESS_DECODE_FILL << 28, 70, "满度 70%", 70},
        {PROGRESS_DECODE_POS << 28, 12, "播放 12%", 12},
        {ProgressWord(PROGRESS_CAPTURE_START), 0, "", 0},
        {ProgressWord(PROGRESS_DONE), 0, "", 0},
    };
    for (const Row& row : rows) {
        const ProgressDisplay display = FormatProgress(row.wParam, row.lParam);
        EXPECT_EQ(U8(display.text), row.text);
        EXPECT_EQ(display.percent, row.percent) << row.text;
    }
}

TEST_F(FrameTest, ProgressAndStateNoticesDriveTheStatusBar) {
    // A child widget counts as visible only while its window is shown, so the progress bar checks
    // need this.
    frame->show();
    frame->OnEngineProgress(ProgressWord(PROGRESS_FILE), 5025);
    EXPECT_EQ(U8(PaneText(4)), "分析 50.25%");
    EXPECT_TRUE(frame->ProgressBar()->isVisible());
    EXPECT_EQ(frame->ProgressBar()->value(), 50);
    // 12000 would be 120 percent; the bar stops at 100.
    frame->OnEngineProgress(ProgressWord(PROGRESS_FILE), 12000);
    EXPECT_EQ(frame->ProgressBar()->value(), 100);
    frame->OnEngineProgress(ProgressWord(PROGRESS_DONE), 0);
    EXPECT_EQ(U8(PaneText(4)), "");
    EXPECT_FALSE(frame->ProgressBar()->isVisible());

    frame->OnEngineState(STATE_SAVE_AND_SHOW, STATE_FILE_ANALYSIS);
    EXPECT_EQ(U8(PaneText(3)), "正在分析文件.");
    EXPECT_EQ(frame->StatusIconPosition(), 7);
    // Shown without being saved, so the file analysis stays the saved state and comes back with
    // the next notice.
    frame->OnEngineState(STATE_SHOW_ONLY, STATE_PAUSED);
    EXPECT_EQ(U8(PaneText(3)), "分析暂停");
    frame->OnEngineState(STATE_SHOW_SAVED, 7);
    EXPECT_EQ(U8(PaneText(3)), "正在分析文件.");
    // A device poll under way at a stop tells of the analysis too late.
    engine->nMode = MODE_IDLE;
    // In idle mode this notice is ignored altogether: it neither changes the pane nor replaces the
    // saved state, as the later STATE_SHOW_SAVED proves.
    frame->OnEngineState(STATE_SAVE_AND_SHOW, STATE_ANALYSING);
    EXPECT_EQ(U8(PaneText(3)), "正在分析文件.");
    frame->OnEngineState(STATE_SHOW_ONLY, STATE_PAUSED);
    frame->OnEngineState(STATE_SHOW_SAVED, 0);   // whatever its index
    EXPECT_EQ(U8(PaneText(3)), "正在分析文件.");
    engine->nMode = MODE_ASI_ANALYSIS;
    // Each notice of a running analysis moves the icon one step on, while the text stays the same.
    for (int expected : {1, 2, 3}) {
        frame->OnEngineState(STATE_SHOW_ONLY, STATE_ANALYSING);
        EXPECT_EQ(frame->StatusIconPosition(), expected);
    }
    EXPECT_EQ(U8(PaneText(3)), "正在分析传输流.");
    frame->OnEngineState(STATE_SHOW_ONLY, STATE_TUNED);
    EXPECT_EQ(U8(PaneText(3)), "调谐已经成功.");
    EXPECT_EQ(frame->StatusIconPosition(), 15);
}

TEST_F(DispatcherTest, AnEventSentFromInsideADispatchIsHandledThere) {
    // Code run by a view during a dispatch counts an alarm: the alarm reaches
    // the views at once instead of waiting for the lock the dispatch holds.
    frame->SetUiLockWait(2000);
    const std::uint32_t alarm = AlarmWord(2, 0, 0, 1);
    // Lets the observer send its alarm once only, however often the rates operation is recorded.
    bool nested = false;
    CAnalysisView::SetObserver([&](const char* call) {
        if (!nested && std::string(call) == "CPidsView::UpdatePidRates") {
            nested = true;
            frame->OnEngineEvent(alarm, 0);
        }
    });
    frame->OnEngineEvent(EVT_PID_RATES, 1);
    CAnalysisView::SetObserver(nullptr);
    EXPECT_TRUE(nested);
    EXPECT_EQ(frame->LostEvents(), 0);
    // Checked without running the event loop, so the alarm must have been shown inside the outer
    // dispatch.
    EXPECT_EQ(frame->WarnView()->CallCount("CWarnView::OnAlarm"), 1);
    EXPECT_TRUE(engine->pUiLock->IsSignalled());
}
