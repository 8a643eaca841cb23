// The command queue: first in, first out under concurrent producers, and
// sub-commands that each get their own completion.

#include <algorithm>
#include <set>

#include "DeviceFixture.h"

namespace {

TEST(CommandQueue, FirstInFirstOutUnderTwoProducers) {
    CAnalyzerEngine engine;
    g_pEngine = &engine;
    constexpr int kPerProducer = 24;  // both together stay under the queue's 50
    std::atomic<bool> go{false};
    auto produce = [&](std::int32_t code) {
        while (!go.load()) {
        }
        for (int i = 0; i < kPerProducer; ++i)
            engine.QueueCommand(code, static_cast<std::int16_t>(i + 1), static_cast<std::int16_t>(i & 0xF));
    };
    std::thread a(produce, CMD_TUNE);
    std::thread b(produce, CMD_CLEAR_COUNTERS);
    go = true;
    a.join();
    b.join();
    std::vector<int> next(256, 1);
    int taken = 0;
    std::uint32_t word;
    while (engine.TakeCommand(word, 0)) {
        const int code = static_cast<int>(word & 0xFF);
        const int sub = static_cast<int>((word >> 8) & 0xFF);
        ASSERT_TRUE(code == CMD_TUNE || code == CMD_CLEAR_COUNTERS);
        // Each producer's words come out in the order it queued them, whole.
        EXPECT_EQ(sub, next[code]);
        EXPECT_EQ(static_cast<int>((word >> 16) & 0xF), (sub - 1) & 0xF);
        ++next[code];
        ++taken;
    }
    EXPECT_EQ(taken, 2 * kPerProducer);
    g_pEngine = nullptr;
}

TEST_F(DeviceTest, ConcurrentSubCommandsEachComplete) {
    TSA_REQUIRE_DATA("test-025.ts");
    ASSERT_TRUE(StartDevice(Config("test-025.ts")));
    ASSERT_EQ(link->ConnectDevice(false, address), CONNECT_OK);
    engine.nMode = MODE_ASI_RECORD;
    constexpr int kRounds = 10;
    std::atomic<int> done{0};
    auto producer = [&](std::int16_t sub) {
        for (int i = 0; i < kRounds; ++i)
            if (link->RunSubCommand(sub) == 0)
                ++done;
    };
    std::thread a(producer, SUB_FILTER_RAW_ON);
    std::thread b(producer, SUB_PLAYOUT_STOP);
    a.join();
    b.join();
    EXPECT_EQ(done.load(), 2 * kRounds);
    // The device reads the requests after they were sent: give it a moment.
    EXPECT_TRUE(device->WaitUntil([&] {
        return device->CountRequests(DEVCMD_PLAYOUT) == kRounds && device->CountRequests(DEVCMD_CAPTURE_FILTER) == kRounds;
    }, 5000));
    Disconnect();
}

TEST_F(DeviceTest, StreamControlWhileIdleCompletesWithoutARequest) {
    TSA_REQUIRE_DATA("test-025.ts");
    ASSERT_TRUE(StartDevice(Config("test-025.ts")));
    ASSERT_EQ(link->ConnectDevice(false, address), CONNECT_OK);
    engine.nMode = MODE_IDLE;
    EXPECT_EQ(link->RunSubCommand(SUB_STREAM_CONTROL, 8), 0);
    engine.nMode = MODE_ASI_RECORD;
    EXPECT_EQ(link->RunSubCommand(SUB_STREAM_CONTROL, 8), 0);
    Disconnect();
    // One capture on (the one outside idle); the capture off is the goodbye's.
    const auto requests = device->Requests();
    const auto switches = [&](std::uint32_t on) {
        return std::count_if(requests.begin(), requests.end(), [&](const FakeRequest& r) {
            return r.command == DEVCMD_CAPTURE_ENABLE && r.p1 == on;
        });
    };
    EXPECT_EQ(switches(1), 1);
    EXPECT_EQ(switches(0), 1);
}

}  // namespace

namespace {

// A sink that, like the shell, runs every event on the "GUI" thread: a
// sender from another thread waits until that thread takes its call.
class CGuiThreadSink : public IEngineSink {
public:
    std::intptr_t sendEvent(std::uint32_t, std::intptr_t) override {
        if (std::this_thread::get_id() == m_gui)
            return 0;
        std::unique_lock lock(m_mutex);
        const std::uint64_t ticket = ++m_posted;
        m_cv.wait(lock, [&] { return m_ran >= ticket || m_closed; });
        return 0;
    }
    void postProgress(std::uint32_t, std::intptr_t) override {}
    void postState(std::uint32_t, std::uint32_t) override {}
    void postFileError(std::uint32_t, std::uint32_t) override {}
    // The GUI thread's message loop: takes the waiting calls.
    void Pump() {
        {
            std::lock_guard lock(m_mutex);
            m_ran = m_posted;
        }
        m_cv.notify_all();
    }
    void Close() {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_cv.notify_all();
    }

private:
    std::thread::id m_gui = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::uint64_t m_posted = 0, m_ran = 0;
    bool m_closed = false;
};

TEST_F(DeviceTest, GuiThreadWaitingForASubCommandKeepsAnsweringEvents) {
    TSA_REQUIRE_DATA("test-025.ts");
    ASSERT_TRUE(StartDevice(Config("test-025.ts")));
    CGuiThreadSink gui;
    engine.pSink = &gui;
    link->SetWaitPump([&] { gui.Pump(); });
    ASSERT_EQ(link->ConnectDevice(false, address), CONNECT_OK);
    StartAsiAnalysis();
    // The polls send events all the time; each sub-command waits behind one.
    for (int round = 0; round < 5; ++round)
        ASSERT_EQ(link->RunSubCommand(SUB_PLAYOUT_STOP), 0) << "round " << round;
    link->SetWaitPump({});
    std::thread pumping([&] {
        while (link->ThreadsRunning())
            gui.Pump(), std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    Disconnect();
    pumping.join();
    gui.Close();
    engine.pSink = &sink;
}

}  // namespace
