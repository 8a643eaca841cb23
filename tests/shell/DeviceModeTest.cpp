// The device road through the frame, against the device emulator on a
// loopback address of its own: connect, ASI real-time analysis, pause,
// stop and close.

#ifdef TSA_HAVE_FAKE_DEVICE

#include <QLabel>

#include "FakeDevice.h"
#include "FrameDevice.h"
#include "FrameFixture.h"
#include "TestData.h"
#include "shell/DeviceConnect.h"
#include "shell/PromptDlg.h"
#include "views/pids/PidsView.h"

// Drives the frame against an emulated device that plays a transport stream file. One test walks
// through connecting, analysing, pausing, resuming, stopping and closing; the other breaks off a
// running analysis in two ways. Commands go in through the frame, and the results are read from
// the engine's state, the status texts and the emulator's record of requests. Both need the sample
// file and a free loopback address.
TEST_F(FrameTest, ConnectsAnalysesTheAsiInputAndDisconnects) {
    TSA_REQUIRE_DATA("test-025.ts");
    FakeDeviceConfig config;
    config.tsFile = TestDataFile("test-025.ts").string();
    std::unique_ptr<CFakeDevice> device = StartFrameDevice(*engine, config, 241);
    ASSERT_NE(device, nullptr) << "no loopback address free for the emulator";

    frame->OnConnectDevice();
    ASSERT_EQ(engine->bConnected.load(), 1);
    EXPECT_EQ(U8(frame->PidsView()->StatusText()), "已经连接");
    EXPECT_EQ(frame->PromptBox(), nullptr);
    EXPECT_EQ(g_nCurSource.load(), 0);
    frame->UpdateCommandStates();
    EXPECT_FALSE(frame->Action(32775)->isEnabled());
    EXPECT_TRUE(frame->Action(32770)->isEnabled());

    frame->OnCommand(32770);
    EXPECT_EQ(engine->nMode.load(), MODE_ASI_ANALYSIS);
    // Pause and resume are tried only once a PID list has come through, so they act on an analysis
    // that delivers data.
    ASSERT_TRUE(WaitFor([this] { return frame->DispatchedEvents(EVT_PID_LIST) > 0; }, 20000));
    frame->OnCommand(32777);
    EXPECT_EQ(engine->nRunState.load(), RUN_STATE_PAUSED);
    frame->OnCommand(32778);
    EXPECT_EQ(engine->nRunState.load(), RUN_STATE_RUNNING);
    frame->OnCommand(32762);
    EXPECT_EQ(engine->nMode.load(), MODE_IDLE);
    QApplication::processEvents();
    EXPECT_EQ(U8(PaneText(3)), "操作停止,等待指示.");

    frame->close();
    EXPECT_EQ(engine->bConnected.load(), 0);
    EXPECT_FALSE(DeviceLinkRunning());
    SetDeviceLinkTiming(DeviceLinkTiming());
    device->Stop();
}

// Closing the window in the middle of an analysis or of the disconnect
// command leaves the device stopped.
TEST_F(FrameTest, LeavingTheDeviceStopsItsInput) {
    TSA_REQUIRE_DATA("test-025.ts");
    FakeDeviceConfig config;
    config.tsFile = TestDataFile("test-025.ts").string();
    std::unique_ptr<CFakeDevice> device = StartFrameDevice(*engine, config, 241);
    ASSERT_NE(device, nullptr) << "no loopback address free for the emulator";
    // The disconnect pass comes first because both passes use the same frame, and the second has
    // to connect again.
    for (const char* end : {"disconnect", "close"}) {
        frame->OnConnectDevice();
        ASSERT_EQ(engine->bConnected.load(), 1) << end;
        const std::size_t before = device->Requests().size();
        // The emulator keeps one record over both passes. Without this count the polls of the
        // first pass would end the second wait at once.
        const std::size_t polls = device->CountRequests(DEVCMD_PID_STATS);
        frame->OnCommand(32770);
        ASSERT_TRUE(WaitFor([&] { return device->CountRequests(DEVCMD_PID_STATS) > polls; }, 20000)) << end;
        if (std::string(end) == "close")
            frame->close();
        else
            frame->OnDisconnectDevice();
        EXPECT_FALSE(DeviceLinkRunning()) << end;
        // The record is read only after the control connection has gone, so it holds what was sent
        // on the way out.
        ASSERT_TRUE(device->WaitUntil([&] { return !device->ControlConnected(); }, 5000)) << end;
        const std::vector<FakeRequest> all = device->Requests();
        EXPECT_EQ(LeftRunning({all.begin() + static_cast<long>(before), all.end()}), "") << end;
    }
    SetDeviceLinkTiming(DeviceLinkTiming());
    device->Stop();
}

#endif
