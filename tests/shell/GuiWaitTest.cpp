// The window never stands still on a fixed sleep: a stream change resets
// the views without a wait, and the protocol pauses of the mode controller
// keep their time toward the device on a worker while the window goes on.

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <thread>

#include "FrameFixture.h"
#include "TestData.h"
#include "shell/GuiWait.h"
#include "shell/PromptDlg.h"

namespace {

// Real sleeps, as the program has them, but a tenth as long; where they
// ran is noted.
struct RealSleeps {
    explicit RealSleeps(double scale) {
        Ui().sleepMs = [this, scale](int ms) {
            if (std::this_thread::get_id() == gui)
                ++onGuiThread;
            else
                ++offGuiThread;
            std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(ms * scale)));
        };
    }
    ~RealSleeps() { Ui().sleepMs = [](int) {}; }
    RealSleeps(const RealSleeps&) = delete;
    RealSleeps& operator=(const RealSleeps&) = delete;
    std::thread::id gui = std::this_thread::get_id();
    std::atomic<int> onGuiThread{0};
    std::atomic<int> offGuiThread{0};
};

// The longest time between two ticks of a 5 ms timer on the GUI thread.
class StallMeter {
public:
    StallMeter() {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            longest = std::max(longest, now - m_last);
            m_last = now;
        });
        m_timer.start(5);
    }
    qint64 longest = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
};

}  // namespace

TEST_F(FrameTest, AStreamChangeResetsTheViewsWithoutHoldingTheWindow) {
    TSA_REQUIRE_DATA("test-108.ts");
    RealSleeps sleeps(1.0);
    // Views with contents, as after an analysis.
    ASSERT_TRUE(AnalyseFile(TestDataFile("test-108.ts").string()));
    CTsAnalyzer& file = engine->Analyzer(1);
    file.bBusy = 1;
    file.bActive = 1;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer held;
        held.start();
        frame->OnEngineEvent(EVT_RESET_ALL, 1);
        EXPECT_LT(held.elapsed(), 50) << "reset " << i;
    }
    EXPECT_EQ(sleeps.onGuiThread.load() + sleeps.offGuiThread.load(), 0);
    EXPECT_EQ(file.bPaused.load(), 0);
    file.bBusy = 0;
    file.bActive = 0;
}

TEST_F(FrameTest, AFileOfTwoStreamsKeepsTheWindowAnswering) {
    TSA_REQUIRE_DATA("test-025.ts");
    TSA_REQUIRE_DATA("test-206.1.ts");
    const auto path = std::filesystem::path(m_config.path().toStdString()) / "two-streams.ts";
    {
        std::ofstream out(path, std::ios::binary);
        for (const char* name : {"test-025.ts", "test-206.1.ts", "test-025.ts"}) {
            std::ifstream in(TestDataFile(name), std::ios::binary);
            out << in.rdbuf();
        }
    }
    RealSleeps sleeps(1.0);
    frame->show();
    StallMeter meter;
    ASSERT_TRUE(AnalyseFile(path.string()));
    EXPECT_EQ(frame->DispatchedEvents(EVT_RESET_ALL), 2);
    EXPECT_EQ(frame->LostEvents(), 0);
    // A reset used to hold the window for a second; generous for a loaded machine.
    EXPECT_LT(meter.longest, 400);
    EXPECT_EQ(sleeps.onGuiThread.load(), 0);
}

TEST_F(FrameTest, AProtocolPauseKeepsItsTimeOffTheGuiThread) {
    // Nobody listens on this loopback address: the connection fails at once.
    engine->dwDeviceIp = 0x7F0000FDu;
    g_bBindLocalPort = false;
    RealSleeps sleeps(0.25);
    frame->show();
    StallMeter meter;
    bool answered = false;
    QTimer::singleShot(20, [&answered] { answered = true; });
    QElapsedTimer took;
    took.start();
    frame->OnConnectDevice();   // no device: "设备连接失败!" for 2 s (here 0.5 s)
    EXPECT_GE(took.elapsed(), 490) << "the pause toward the device keeps its length";
    EXPECT_TRUE(answered) << "the window went on while the pause ran";
    EXPECT_LT(meter.longest, 300) << "a pause on the GUI thread would stall it for 500 ms";
    EXPECT_EQ(sleeps.onGuiThread.load(), 0);
    EXPECT_EQ(sleeps.offGuiThread.load(), 1);
    EXPECT_EQ(frame->PromptBox(), nullptr);
    EXPECT_EQ(engine->bConnected.load(), 0);
}

TEST_F(FrameTest, WorkOffTheGuiThreadIsJoinedAndSeesItsCallsAnswered) {
    // The work sends to the GUI thread and waits for the answer, as the
    // device link's threads do; the GUI thread's loop answers meanwhile.
    int answeredOnGui = 0;
    QObject receiver;
    RunOffGuiThread([&] {
        for (int i = 0; i < 3; ++i)
            QMetaObject::invokeMethod(
                &receiver, [&] { answeredOnGui += QThread::currentThread() == receiver.thread() ? 1 : 0; },
                Qt::BlockingQueuedConnection);
    });
    EXPECT_EQ(answeredOnGui, 3);
    // Off the GUI thread the work just runs.
    bool ran = false;
    std::thread other([&] { RunOffGuiThread([&] { ran = true; }); });
    other.join();
    EXPECT_TRUE(ran);
}
