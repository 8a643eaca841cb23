// Connection, handshake, disconnection and the misbehaving device.

#include "DeviceFixture.h"
#include "TestNames.h"

namespace {

// One row of the handshake table: the version the emulator reports, how it misbehaves and at which
// command, and the ConnectDevice result that must follow. Rows whose misbehaviour names no command
// pass 0.
struct HandshakeCase {
    const char* name;
    std::uint32_t version;
    FakeMisbehave misbehave;
    std::uint32_t misbehaveCommand;
    int expected;
};

class HandshakeTest : public DeviceTest, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(HandshakeTest, AcceptsOnlySupportedDevices) {
    TSA_REQUIRE_DATA("test-025.ts");
    const HandshakeCase& c = GetParam();
    FakeDeviceConfig config = Config("test-025.ts");
    config.version = c.version;
    config.misbehave = c.misbehave;
    config.misbehaveCommand = c.misbehaveCommand;
    config.currentInput = 3;
    ASSERT_TRUE(StartDevice(config));

    ASSERT_EQ(g_nCurSource.load(), 1);
    EXPECT_EQ(link->ConnectDevice(false, address), c.expected);
    // The device source is current after any attempt that reached the device.
    EXPECT_EQ(g_nCurSource.load(), 0);
    if (c.expected == CONNECT_OK) {
        EXPECT_EQ(engine.bConnected.load(), 1);
        EXPECT_EQ(engine.nDeviceVersion, c.version);
        EXPECT_EQ(engine.nDeviceInput.load(), 3);  // stored unchanged
        EXPECT_EQ(sink.countEvent(EVT_CONNECTION), 1u);
        Disconnect();
        EXPECT_EQ(device->CountRequests(DEVCMD_BYE), 1u);
    } else {
        EXPECT_EQ(engine.bConnected.load(), 0);
        // A failed attempt has to tidy up by itself: no Disconnect is called here, yet no thread
        // may be left. The caller learns of the failure from the return value, without a
        // connection event.
        EXPECT_FALSE(link->ThreadsRunning());
        EXPECT_EQ(sink.countEvent(EVT_CONNECTION), 0u);
    }
}

// 771 and 770 pin the lowest accepted version from both sides. Silence is told apart by the
// request that got no answer, version or input, while a version reply cut off in the middle counts
// as a refusal.
INSTANTIATE_TEST_SUITE_P(
    Versions, HandshakeTest,
    ::testing::Values(HandshakeCase{"current", 900, FakeMisbehave::None, 0, CONNECT_OK},
                      HandshakeCase{"lowest", 771, FakeMisbehave::None, 0, CONNECT_OK},
                      HandshakeCase{"tooOld", 770, FakeMisbehave::None, 0, CONNECT_REFUSED},
                      HandshakeCase{"oldLayout", 815, FakeMisbehave::None, 0, CONNECT_OK},
                      HandshakeCase{"refusedVersion", 900, FakeMisbehave::OldVersion, 0, CONNECT_REFUSED},
                      HandshakeCase{"foreignIdentity", 900, FakeMisbehave::BadIdentity, 0, CONNECT_REFUSED},
                      HandshakeCase{"silentVersion", 900, FakeMisbehave::Silence, DEVCMD_VERSION, CONNECT_VERSION_NO_ANSWER},
                      HandshakeCase{"identityMissing", 900, FakeMisbehave::CloseMidReply, DEVCMD_VERSION,
                                    CONNECT_REFUSED},
                      HandshakeCase{"silentInput", 900, FakeMisbehave::Silence, DEVCMD_INPUT, CONNECT_INPUT_NO_ANSWER}),
    NameFromLabel{});

TEST_F(DeviceTest, ConnectWithoutDeviceFailsQuickly) {
    // Nothing listens on this loopback address.
    const auto start = std::chrono::steady_clock::now();
    // 0x7F0000FE is 127.0.0.254. StartDevice keeps N at 250 or below, so a test running beside
    // this one does not put an emulator there. The 3 s bound leaves room for the 2 s connect
    // timeout of FastTiming.
    EXPECT_EQ(link->ConnectDevice(false, 0x7F0000FEu), CONNECT_FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(engine.bConnected.load(), 0);
}

TEST_F(DeviceTest, DisconnectSaysGoodbyeAndEndsBothThreads) {
    TSA_REQUIRE_DATA("test-025.ts");
    ASSERT_TRUE(StartDevice(Config("test-025.ts")));
    ASSERT_EQ(link->ConnectDevice(false, address), CONNECT_OK);
    // The result of ConnectDevice alone does not show that the emulator has the data connection.
    // Waiting for it here gives the last check on DataConnected something to see closing;
    // otherwise it could pass on a connection that had not opened yet.
    ASSERT_TRUE(device->WaitUntil([&] { return device->DataConnected(); }, 5000));
    Disconnect();
    EXPECT_FALSE(link->ThreadsRunning());
    EXPECT_EQ(engine.bConnected.load(), 0);
    EXPECT_EQ(engine.nMode.load(), MODE_IDLE);
    EXPECT_EQ(device->CountRequests(DEVCMD_BYE), 1u);
    // A disconnection asked for is no lost link.
    for (const auto& n : sink.of(CRecordingSink::Kind::Event))
        if (n.wParam == EVT_CONNECTION) {
            // Connection events carry 1 for a link made and 0 for a link lost, so after an orderly
            // end no 0 may be among them.
            EXPECT_EQ(n.lParam, 1);
        }
    EXPECT_TRUE(device->WaitUntil([&] { return !device->DataConnected(); }, 5000));
    // Commands need a link.
    EXPECT_EQ(link->RunSubCommand(SUB_FILTER_RAW_ON), -1);
}

// A device that fails in the middle of the link: the link ends with the
// lost-link event, no thread is left and a waiting producer is released.
struct MisbehaviourCase {
    const char* name;
    FakeMisbehave misbehave;
    std::uint32_t command;
    // Written to byPollEnable: 5 for the ASI polls, 7 where the failing command is an RF status or
    // constellation request. 7 is 5 with the 2 added that the RF tests start with.
    std::uint8_t polls;
};

class MisbehaviourTest : public DeviceTest, public ::testing::WithParamInterface<MisbehaviourCase> {};

TEST_P(MisbehaviourTest, EndsTheLinkCleanly) {
    TSA_REQUIRE_DATA("test-025.ts");
    const MisbehaviourCase& c = GetParam();
    FakeDeviceConfig config = Config("test-025.ts");
    config.misbehave = c.misbehave;
    config.misbehaveCommand = c.command;
    ASSERT_TRUE(StartDevice(config));
    ASSERT_EQ(link->ConnectDevice(false, address), CONNECT_OK);
    StartAsiAnalysis();
    // StartAsiAnalysis sets the mask to 5, so the row's own value has to be written after it.
    engine.byPollEnable = c.polls;
    // The graph poll serves one selected PCR entry, so this row selects entry 0 of analyzer 0.
    // Both fields are set under the engine's mutex so that a thread holding it sees them change
    // together.
    if (c.command == DEVCMD_PCR_GRAPH) {
        std::lock_guard lock(*engine.pMutex);
        engine.nPcrGraphAnalyzer = 0;
        engine.nPcrGraphEntry = 0;
    }
    // A producer waiting for its sub-command when the link goes.
    int producerResult = 1;
    // Waits for more than three requests, so that the sub-command meets a link in use; if they do
    // not come in 5 s it goes ahead all the same. The result is read after join, which orders the
    // two threads.
    std::thread producer([&] {
        device->WaitUntil([&] { return device->Requests().size() > 3; }, 5000);
        producerResult = link->RunSubCommand(SUB_FILTER_RAW_ON);
    });
    ASSERT_TRUE(WaitLinkEnd(15000)) << "the link did not end";
    producer.join();
    EXPECT_EQ(engine.bConnected.load(), 0);
    EXPECT_EQ(engine.nMode.load(), MODE_IDLE);
    bool lost = false;
    for (const auto& n : sink.of(CRecordingSink::Kind::Event))
        lost = lost || (n.wParam == EVT_CONNECTION && n.lParam == 0);
    EXPECT_TRUE(lost) << "no lost-link event";
    // Both outcomes are right: 0 when the word went out before the device failed, -1 when the end
    // of the link released it.
    EXPECT_TRUE(producerResult == -1 || producerResult == 0);
    EXPECT_EQ(engine.QueuedCommandCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Device, MisbehaviourTest,
    ::testing::Values(MisbehaviourCase{"closeInStatus", FakeMisbehave::CloseMidReply, DEVCMD_STREAM_STATUS, 5},
                      MisbehaviourCase{"shortTr101290", FakeMisbehave::ShortReply, DEVCMD_TR101290, 5},
                      MisbehaviourCase{"shortPidRecords", FakeMisbehave::ShortReply, DEVCMD_PID_STATS, 5},
                      MisbehaviourCase{"closeInPcrRecords", FakeMisbehave::CloseMidReply, DEVCMD_PCR_STATS, 5},
                      MisbehaviourCase{"shortPcrGraph", FakeMisbehave::ShortReply, DEVCMD_PCR_GRAPH, 5},
                      MisbehaviourCase{"shortRfStatus", FakeMisbehave::ShortReply, DEVCMD_RF_STATUS, 7},
                      MisbehaviourCase{"closeInConstellation", FakeMisbehave::CloseMidReply, DEVCMD_CONSTELLATION, 7},
                      MisbehaviourCase{"silence", FakeMisbehave::Silence, 0, 5}),
    NameFromLabel{});

TEST_F(DeviceTest, ProducerWaitingOnASilentDeviceIsReleased) {
    TSA_REQUIRE_DATA("test-025.ts");
    FakeDeviceConfig config = Config("test-025.ts");
    config.misbehave = FakeMisbehave::Silence;
    ASSERT_TRUE(StartDevice(config));
    ASSERT_EQ(link->ConnectDevice(false, address), CONNECT_OK);
    StartAsiAnalysis();
    // The control thread is stuck in a poll that gets no answer; the
    // capture filter word behind it must not wait for ever.
    ASSERT_TRUE(device->WaitUntil([&] { return device->CountRequests(DEVCMD_STREAM_STATUS) > 0; }, 5000));
    int first = 1, second = 1;
    std::thread a([&] { first = link->RunSubCommand(SUB_FILTER_RAW_ON); });
    std::thread b([&] { second = link->RunSubCommand(SUB_STREAM_CONTROL, 8); });
    a.join();
    b.join();
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, -1);
    EXPECT_TRUE(WaitLinkEnd());
    EXPECT_EQ(engine.QueuedCommandCount(), 0u);
}

// Every orderly end of the link leaves the device stopped: the input and a
// capture switched off before the goodbye, whatever words are still queued
// and whenever the mode was marked disconnected.
struct OrderlyEndCase {
    const char* name;
    bool recording;
    bool stopQueued;          // the driver's exit and the window's stop queue an input stop first
    bool markedDisconnected;  // the window marks the mode before it closes the link
};

class OrderlyEndTest : public DeviceTest, public ::testing::WithParamInterface<OrderlyEndCase> {};

// Brings the device into a recording or an analysis, optionally queues an input stop and marks the
// mode, then disconnects. The requests the emulator received decide whether the device was left
// stopped.
TEST_P(OrderlyEndTest, LeavesTheDeviceStopped) {
    TSA_REQUIRE_DATA("test-025.ts");
    const OrderlyEndCase& c = GetParam();
    ASSERT_TRUE(StartDevice(Config("test-025.ts")));
    ASSERT_EQ(link->ConnectDevice(false, address), CONNECT_OK);
    if (c.recording) {
        engine.nMode = MODE_ASI_RECORD;
        engine.nInputKind = 1;
        engine.byPollEnable = 1;
        engine.nRunState = RUN_STATE_RUNNING;
        engine.QueueCommand(CMD_START_INPUT);
        ASSERT_EQ(link->RunSubCommand(SUB_FILTER_RAW_ON), 0);
        ASSERT_EQ(link->RunSubCommand(SUB_STREAM_CONTROL, 8), 0);
        ASSERT_TRUE(device->WaitUntil([&] { return device->CaptureOn(); }, 5000));
    } else {
        StartAsiAnalysis();
        ASSERT_TRUE(device->WaitUntil([&] { return device->CountRequests(DEVCMD_PID_STATS) > 0; }, 10000));
    }
    // The device must count as running here; otherwise the same judgement after the disconnection
    // would hold without a stop having been sent.
    ASSERT_NE(LeftRunning(device->Requests()), "");
    if (c.stopQueued) {
        engine.byPollEnable = 0;
        engine.nInputKind = 0;
        // With nInputKind at 0 this word is the input stop. It is queued and not waited for, so
        // Disconnect may find it still in the queue.
        engine.QueueCommand(CMD_START_INPUT);
    }
    // Once the mode is overwritten it no longer tells that a recording ran, so the capture has to
    // be switched off on other knowledge.
    if (c.markedDisconnected)
        engine.nMode = MODE_DISCONNECTED;
    Disconnect();
    EXPECT_EQ(LeftRunning(device->Requests()), "");
    EXPECT_EQ(device->CountRequests(DEVCMD_BYE), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, OrderlyEndTest,
    ::testing::Values(OrderlyEndCase{"analysisDisconnected", false, false, false},
                      OrderlyEndCase{"analysisStopQueued", false, true, false},
                      OrderlyEndCase{"analysisStopQueuedModeMarked", false, true, true},
                      OrderlyEndCase{"recordingDisconnected", true, false, false},
                      OrderlyEndCase{"recordingStopQueuedModeMarked", true, true, true}),
    NameFromLabel{});

TEST_F(DeviceTest, StopAtTheGoodbyeWaitsOnlyBrieflyForItsAnswer) {
    TSA_REQUIRE_DATA("test-025.ts");
    ASSERT_TRUE(StartDevice(Config("test-025.ts")));
    ASSERT_EQ(link->ConnectDevice(false, address), CONNECT_OK);
    StartAsiAnalysis();
    ASSERT_TRUE(device->WaitUntil([&] { return device->CountRequests(DEVCMD_PID_STATS) > 0; }, 10000));
    // A device that takes the stop but never confirms it.
    device->HoldReplies(DEVCMD_INPUT);
    const auto start = std::chrono::steady_clock::now();
    // Calls the link directly: the fixture's Disconnect would also wait for the emulator, whose
    // held reply would then count in the measured time.
    link->Disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(link->ThreadsRunning());
    // Shows that the stop reached the device and that its answer was still missing when Disconnect
    // returned. The requests are judged after the release, once the emulator has read up to the
    // close.
    EXPECT_TRUE(device->ReplyHeld());
    device->ReleaseReplies();
    ASSERT_TRUE(device->WaitUntil([&] { return !device->ControlConnected(); }, 5000));
    EXPECT_EQ(LeftRunning(device->Requests()), "");
}

}  // namespace
