// The frame's sink: the file analysis thread's alarm words and notices reach
// the views in batches, in the order raised (alarm words each with its own
// file position), and never after a later event of that thread.

#include <functional>
#include <set>
#include <thread>

#include "FrameFixture.h"
#include "core/AlarmItem.h"
#include "shell/FrameSink.h"
#include "views/common/AnalysisView.h"
#include "views/log/LogView.h"

namespace {

class FrameSinkTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        sink = dynamic_cast<CFrameSink*>(engine->pSink.load());
        ASSERT_NE(sink, nullptr);
        engine->nMode = MODE_FILE_ANALYSIS;
        g_nCurSource = 1;
        engine->Analyzer(1).bBusy = 1;
    }
    void TearDown() override {
        CAnalysisView::SetObserver(nullptr);
        engine->Analyzer(1).bBusy = 0;
        FrameTest::TearDown();
    }
    // Records the view operations of these names in `seen` (and counts them).
    void Watch(std::set<std::string> names) {
        CAnalysisView::SetObserver([this, names = std::move(names)](const char* operation) {
            if (names.count(operation)) {
                seen.emplace_back(operation);
                ++handled;
            }
        });
    }
    // Runs `body` on a thread whose notices the sink batches, while this
    // thread runs its event loop (after `meanwhile`, which runs first).
    void OnBatchingThread(const std::function<void()>& body, const std::function<void()>& meanwhile = {}) {
        std::atomic<bool> done{false};
        std::thread analysis([&] {
            sink->SetBatchingThread(std::this_thread::get_id());
            body();
            sink->SetBatchingThread(std::thread::id());
            done = true;
        });
        if (meanwhile)
            meanwhile();
        EXPECT_TRUE(WaitFor([&] { return done.load(); }, 60000));
        analysis.join();
    }

    CFrameSink* sink = nullptr;
    std::vector<std::string> seen;
    std::atomic<int> handled{0};
};

}  // namespace

TEST_F(FrameSinkTest, BatchedAlarmsKeepTheirOrderAndFilePositions) {
    constexpr int kAlarms = 10000;   // more than one batch
    Watch({"CLogView::AddLogEntry", "CPidsView::UpdatePidRates"});
    OnBatchingThread([&] {
        for (int i = 0; i < kAlarms; ++i) {
            g_nAlarmFilePosition = std::int64_t{188} * i;
            EXPECT_EQ(EngineSendEvent(EVT_ALARM_FLAG | AlarmWord(0, 3, 0, i + 1), 0), 0);
        }
        EngineSendEvent(EVT_PID_RATES, 1);
        g_nAlarmFilePosition = -1;
        EngineSendEvent(EVT_ALARM_FLAG | AlarmWord(0, 3, 0, kAlarms + 1), 0);
        sink->FlushHeld();
    });

    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kAlarms + 2));
    for (int i = 0; i < kAlarms; ++i)
        ASSERT_EQ(seen[static_cast<std::size_t>(i)], "CLogView::AddLogEntry") << i;
    EXPECT_EQ(seen[kAlarms], "CPidsView::UpdatePidRates") << "a later notice never overtakes the alarms";
    EXPECT_EQ(seen[kAlarms + 1], "CLogView::AddLogEntry");
    // Each row tells the position its alarm was raised at.
    const auto* log = dynamic_cast<CLogView*>(frame->View(2));
    ASSERT_NE(log, nullptr);
    const CListRows& rows = log->Store().List(LOG_LIST_ALARMS);
    ASSERT_EQ(rows.count(), kAlarms + 1);
    for (int i = 0; i < kAlarms; ++i)
        ASSERT_EQ(rows.row(i).cells[2], "位置:第" + std::to_string(188 * i) + "字节") << i;
    EXPECT_EQ(rows.row(kAlarms).cells[2], "位置:第-1字节");
    EXPECT_EQ(frame->DispatchedEvents(EVT_ALARM_FLAG), kAlarms + 1);
}

// Section notices wait in the same batch; the core's flush hands them over
// at once, so what the view wrote back can be read right after it.
TEST_F(FrameSinkTest, BatchedSectionNoticesArriveInOrderAndOnAFlush) {
    Watch({"CPsisiView::AddSection", "CLogView::AddLogEntry"});
    int seenAfterFlush = -1;
    OnBatchingThread([&] {
        EngineSendEvent(EVT_ALARM_FLAG | AlarmWord(0, 3, 0, 1), 0);
        // Small values name no section: the view only tallies the call.
        EngineSendEvent(EVT_SECTION_ADDED, 0x100);
        EngineSendEvent(EVT_ALARM_FLAG | AlarmWord(0, 3, 0, 2), 0);
        EngineSendEvent(EVT_SECTION_ADDED, 0x200);
        EngineFlushNotices();
        seenAfterFlush = handled.load();   // the GUI thread waits in its event loop meanwhile
    });
    EXPECT_EQ(seenAfterFlush, 4) << "a flush returns once the views have had everything";
    const std::vector<std::string> expected = {"CLogView::AddLogEntry", "CPsisiView::AddSection",
                                               "CLogView::AddLogEntry", "CPsisiView::AddSection"};
    EXPECT_EQ(seen, expected);
}

// A notice of the batching thread waits for that thread's next hand-over and
// goes over together with its next event; on any other thread it is handled
// at once, as an event is.
TEST_F(FrameSinkTest, NoticesWaitForTheNextHandOver) {
    Watch({"CPidsView::UpdatePidRates", "CPidsView::ShowNetworkName"});
    int heldBatching = -1, afterEvent = -1, heldOther = -1;
    OnBatchingThread([&] {
        EngineSendNotice(EVT_PID_RATES, 1);
        heldBatching = handled.load();
        EngineSendEvent(EVT_NETWORK_NAME, 1);
        afterEvent = handled.load();
        sink->SetBatchingThread(std::thread::id());
        EngineSendNotice(EVT_PID_RATES, 1);
        heldOther = handled.load();
    });
    EXPECT_EQ(heldBatching, 0) << "the notice waits for the next hand-over";
    EXPECT_EQ(afterEvent, 2) << "the held notice and the event go over before the event returns";
    EXPECT_EQ(heldOther, 3) << "other threads' notices are handled at once";
    const std::vector<std::string> expected = {"CPidsView::UpdatePidRates", "CPidsView::ShowNetworkName",
                                               "CPidsView::UpdatePidRates"};
    EXPECT_EQ(seen, expected);
}

// A hand-over begun at a chunk's end does not wait for the views; awaiting it
// returns once they have had everything, and any later notice of the thread
// waits for it first.
TEST_F(FrameSinkTest, BegunHandOverIsAwaitedBeforeTheThreadGoesOn) {
    Watch({"CPidsView::UpdatePidRates"});
    std::atomic<bool> begun{false}, release{false};
    int afterBegin = -1, afterAwait = -1, afterSecond = -1;
    OnBatchingThread(
        [&] {
            EngineSendNotice(EVT_PID_RATES, 1);
            EngineBeginHandOver();
            afterBegin = handled.load();
            begun = true;
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EngineAwaitHandOver();
            afterAwait = handled.load();
            EngineSendNotice(EVT_PID_RATES, 1);
            EngineBeginHandOver();
            EngineSendEvent(EVT_NETWORK_NAME, 1);   // waits for the second hand-over first
            afterSecond = handled.load();
        },
        [&] {
            // The GUI thread does not run its queue until the thread has begun.
            while (!begun.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            release = true;
        });
    EXPECT_EQ(afterBegin, 0) << "beginning a hand-over does not wait for the views";
    EXPECT_EQ(afterAwait, 1);
    EXPECT_EQ(afterSecond, 2);
}

// Notices held before a stream change would be wiped by its reset before the
// window could show them, alarm words too (the alarm list and the log start
// again with the reset): only with the alarm sounds on do the alarm words go
// over first, for their sounds.
TEST_F(FrameSinkTest, NoticesHeldBeforeAResetGiveWayToIt) {
    for (const bool sounds : {false, true}) {
        SCOPED_TRACE(sounds);
        engine->bAlarmSound = sounds ? 1 : 0;
        seen.clear();
        Watch({"CPsisiView::AddSection", "CLogView::AddLogEntry", "CPidsView::RebuildServiceList",
               "CPidsView::ResetContents"});
        OnBatchingThread([] {
            EngineSendEvent(EVT_SECTION_ADDED, 0x100);   // small values name no section
            EngineSendNotice(EVT_SERVICE_LIST, 1);
            EngineSendEvent(EVT_ALARM_FLAG | AlarmWord(0, 3, 0, 1), 0);
            EngineSendEvent(EVT_RESET_ALL, 1);
            EngineSendEvent(EVT_SECTION_ADDED, 0x200);
            EngineFlushNotices();
        });
        std::vector<std::string> expected = {"CPidsView::ResetContents", "CPsisiView::AddSection"};
        if (sounds)
            expected.insert(expected.begin(), "CLogView::AddLogEntry");
        EXPECT_EQ(seen, expected);
    }
    engine->bAlarmSound = 0;
}
