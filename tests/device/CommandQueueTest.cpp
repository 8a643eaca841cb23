// The command queue: first in, first out under concurrent producers, and
// sub-commands that each get their own completion.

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
    EXPECT_EQ(device->CountRequests(DEVCMD_CAPTURE_ENABLE), 1u);
}

}  // namespace
