// The device road through the frame, against the device emulator on a
// loopback address of its own: connect, ASI real-time analysis, pause,
// stop and close.

#ifdef TSA_HAVE_FAKE_DEVICE

#include <QLabel>

#include "FakeDevice.h"
#include "FrameFixture.h"
#include "TestData.h"
#include "shell/DeviceConnect.h"
#include "shell/PromptDlg.h"
#include "views/PidsView.h"

TEST_F(FrameTest, ConnectsAnalysesTheAsiInputAndDisconnects) {
    TSA_REQUIRE_DATA("test-025.ts");
    // A loopback address above the ones the device tests take, the next when in use.
    std::unique_ptr<CFakeDevice> device;
    unsigned n = 241;
    for (; n <= 254; ++n) {
        FakeDeviceConfig config;
        config.address = "127.0.0." + std::to_string(n);
        config.tsFile = TestDataFile("test-025.ts").string();
        device = std::make_unique<CFakeDevice>(config);
        if (device->Start())
            break;
        device.reset();
    }
    ASSERT_NE(device, nullptr) << "no loopback address free for the emulator";
    DeviceLinkTiming timing;
    timing.sleepScale = 0.02;
    timing.connectTimeoutMs = 2000;
    timing.replyTimeoutMs = 800;
    SetDeviceLinkTiming(timing);
    engine->dwDeviceIp = 0x7F000000u | n;
    g_bBindLocalPort = false;   // the emulator listens on the control port itself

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

#endif
