// The prompt box, the device address dialog, the PSI/SI time-out dialog, the
// About box and the small commands of the mode controller.

#include <QLabel>
#include <QLineEdit>

#include "FrameFixture.h"
#include "shell/AboutDlg.h"
#include "shell/DeviceIpDlg.h"
#include "shell/PromptDlg.h"
#include "shell/PsiSiTimeoutDlg.h"
#include "views/log/LogView.h"
#include "views/pids/PidsView.h"
#include "views/psisi/PsisiView.h"
#include "views/alarms/WarnView.h"

// Checks how the small dialogs turn typed text into values and how the frame's commands change the
// engine when a device is missing or only marked as connected. Some tests build a dialog directly,
// fill its edits and call OnOK; others go through the frame, with the fixture's prepared answers
// in place of a user. What would go to the device is seen in the engine's command queue, which the
// tests count or empty.
TEST(TimeoutDialog, ParsesEditsAsTheDialogDoes) {
    struct Row {
        const char* text;
        // The limit lies between 599.99, which is kept, and 600, which gives -1 as a negative
        // number does. Text without a number gives 0, and "12.5xyz" keeps its leading 12.5.
        float value;
    } rows[] = {{"600", -1.0f}, {"599.99", 599.99f}, {"abc", 0.0f}, {"-3", -1.0f}, {"0.5", 0.5f},
                {"1234567890", -1.0f}, {"12.5xyz", 12.5f}, {"", 0.0f}};
    for (const Row& row : rows)
        EXPECT_FLOAT_EQ(CPsiSiTimeoutDlg::ParseTimeout(QString::fromLatin1(row.text)), row.value) << row.text;
}

// Edits count from 1 and table slots from 0: Edit(1) shows current[0], and what is typed in
// Edit(4) arrives in applied[3].
TEST(TimeoutDialog, ShowsCurrentValuesAndTheDvbPresets) {
    TimeoutTable current{};
    current.fill(-1.0f);
    current[0] = 0.25f;
    TimeoutTable applied{};
    bool called = false;
    CPsiSiTimeoutDlg dialog(current, [&](const TimeoutTable& values) { applied = values, called = true; }, nullptr);
    EXPECT_EQ(dialog.Edit(1)->text(), QStringLiteral("0.25"));
    EXPECT_EQ(dialog.Edit(2)->text(), QStringLiteral("-1.0"));
    EXPECT_EQ(dialog.findChild<QLabel*>("1186")->text(), QStringLiteral("Eit(out8Day):"));
    // The presets are written with two decimals, so an unset time-out now reads -1.00 where it
    // read -1.0 when the dialog opened.
    dialog.OnDvbDefaults();
    EXPECT_EQ(dialog.Edit(10)->text(), QStringLiteral("-1.00"));
    EXPECT_EQ(dialog.Edit(1)->text(), QStringLiteral("0.50"));
    EXPECT_EQ(dialog.Edit(18)->text(), QStringLiteral("30.00"));
    // A value out of range does not hold OnOK up; it arrives as -1 in applied[3].
    dialog.Edit(4)->setText("600");
    dialog.OnOK();
    ASSERT_TRUE(called);
    EXPECT_FLOAT_EQ(applied[0], 0.5f);
    EXPECT_FLOAT_EQ(applied[3], -1.0f);
    EXPECT_FLOAT_EQ(applied[9], -1.0f);
}

// Source 0 without a connection is refused with a box and its table stays as it was. Source 1
// takes the values at once, and no command is queued for it.
TEST_F(FrameTest, TimeoutsNeedADeviceForTheDeviceSource) {
    TimeoutTable values{};
    values.fill(7.0f);
    g_nCurSource = 0;
    frame->ApplySectionTimeouts(values);
    EXPECT_TRUE(BoxShown("设备未连接,无法设置,请先连接设备."));
    EXPECT_NE(engine->Analyzer(0).aTimeout[0], 7.0f);
    g_nCurSource = 1;
    frame->ApplySectionTimeouts(values);
    EXPECT_EQ(engine->Analyzer(1).aTimeout[17], 7.0f);
    EXPECT_EQ(frame->PsisiView()->CallCount("CPsisiView::RefreshThresholds"), 1);
    EXPECT_EQ(engine->QueuedCommandCount(), 0u);
}

// The two kinds of dialog are built alike except for the title text, and SetsConnectAddress
// answers differently for them.
TEST_F(FrameTest, DeviceIpDialogRoles) {
    engine->dwDeviceIp = 0x0A000001;
    {
        CDeviceIpDlg dialog(QString::fromUtf8("设置IP地址:"), *engine, nullptr);
        EXPECT_TRUE(dialog.SetsConnectAddress());
        EXPECT_EQ(dialog.findChild<QLineEdit*>("1241")->text(), QStringLiteral("10.0.0.1"));
        dialog.SetAddressText("172.16.5.9");
        dialog.OnOK();
        EXPECT_EQ(engine->dwDeviceIp, 0xAC100509u);
        EXPECT_EQ(engine->QueuedCommandCount(), 0u);
    }
    // The first row repeats the present connect address, so nothing is asked or queued although
    // the answer would be yes. The other two ask, and only the yes queues a command.
    struct Row {
        const char* address;
        int answer;
        std::size_t queued;
        bool asked;
    } rows[] = {{"172.16.5.9", IDYES, 0, false}, {"10.1.1.1", IDNO, 0, true}, {"10.1.1.1", IDYES, 1, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        // Boxes left from an earlier row would make BoxShown find the old question.
        boxes.clear();
        boxAnswer = row.answer;
        CDeviceIpDlg dialog(QString::fromUtf8("改写设备硬件IP地址:"), *engine, nullptr);
        EXPECT_FALSE(dialog.SetsConnectAddress());
        dialog.SetAddressText(row.address);
        dialog.OnOK();
        EXPECT_EQ(BoxShown("确实要永久改写设备硬件IP地址吗?"), row.asked);
        EXPECT_EQ(engine->QueuedCommandCount(), row.queued);
        EXPECT_EQ(engine->dwDeviceIp, 0xAC100509u) << "the connect address stays";
    }
    EXPECT_EQ(engine->dwNewDeviceIp, 0x0A010101u);
    EXPECT_TRUE(BoxShown("修改完成.新IP地址将在设备下次开机时启用."));
}

TEST_F(FrameTest, ChangeDeviceIpUpdatesThePaneOnlyOnOk) {
    // The handler gets the open dialog and returns its result. Here text is typed but OnOK is not
    // called, so the pane keeps its address.
    modalAnswer = [](QDialog& dialog) {
        static_cast<CDeviceIpDlg&>(dialog).SetAddressText("10.9.8.7");
        return static_cast<int>(QDialog::Rejected);
    };
    frame->OnCommand(32829);
    EXPECT_EQ(U8(PaneText(2)), "设备IP:192.168.0.20");
    modalAnswer = [](QDialog& dialog) {
        auto& ip = static_cast<CDeviceIpDlg&>(dialog);
        ip.SetAddressText("10.9.8.7");
        ip.OnOK();
        return ip.result();
    };
    frame->OnCommand(32829);
    EXPECT_EQ(U8(PaneText(2)), "设备IP:10.9.8.7");
}

// No emulator is started here, so the attempt fails. The prompt box is already gone when
// OnConnectDevice returns.
TEST_F(FrameTest, FailedConnectionPromptsAndStopsBindingThePort) {
    frame->OnConnectDevice();
    EXPECT_FALSE(g_bBindLocalPort);
    EXPECT_EQ(sleptMs, 2000);
    EXPECT_EQ(frame->PromptBox(), nullptr);
    EXPECT_EQ(engine->bConnected.load(), 0);
}

TEST_F(FrameTest, ClearAllErrorsNeedsADeviceAndKeepsAPause) {
    frame->OnClearAllErrors();
    EXPECT_EQ(frame->WarnView()->CallCount("CWarnView::ResetContents"), 0);
    engine->bConnected = 1;
    engine->nMode = MODE_ASI_ANALYSIS;
    engine->nRunState = RUN_STATE_PAUSED;
    frame->OnClearAllErrors();
    EXPECT_EQ(engine->nRunState.load(), RUN_STATE_PAUSED);
    EXPECT_EQ(engine->bAlarmMuted.load(), 1);
    EXPECT_EQ(frame->WarnView()->CallCount("CWarnView::ResetContents"), 1);
    EXPECT_EQ(frame->LogView()->CallCount("CLogView::ClearLogs"), 1);
    EXPECT_EQ(frame->PidsView()->CallCount("CPidsView::ClearErrorColumn"), 1);
    std::uint32_t word = 0;
    ASSERT_TRUE(engine->TakeCommand(word, 0));
    // The command code is in the low byte, so the other bits are masked off before comparing.
    EXPECT_EQ(word & 0xFF, static_cast<std::uint32_t>(CMD_CLEAR_COUNTERS));
    // The run state is tried both ways, since clearing must leave a pause paused and a running
    // analysis running.
    engine->nRunState = RUN_STATE_RUNNING;
    frame->OnClearAllErrors();
    EXPECT_EQ(engine->nRunState.load(), RUN_STATE_RUNNING);
}

TEST_F(FrameTest, AsiRealtimeQueuesTheStartAndShowsTheBasicView) {
    engine->bConnected = 1;
    // Starting from another tab makes the later check of tab 0 prove that the command switched the
    // view.
    frame->OnCommand(32774);   // alarms
    frame->OnAsiRealtime();
    EXPECT_EQ(engine->nMode.load(), MODE_ASI_ANALYSIS);
    EXPECT_EQ(g_nCurSource.load(), 0);
    EXPECT_EQ(engine->byPollEnable.load(), 5);
    EXPECT_EQ(frame->CurrentTab(), 0);
    std::uint32_t word = 0;
    ASSERT_TRUE(engine->TakeCommand(word, 0));
    EXPECT_EQ(word, CommandWord(RUN_STATE_RUNNING, 2, 0, 0, CMD_START_INPUT));
    QApplication::processEvents();
    EXPECT_EQ(U8(PaneText(3)), "正在分析传输流.");
    frame->OnStop();
    EXPECT_EQ(engine->nMode.load(), MODE_IDLE);
    EXPECT_EQ(engine->byPollEnable.load(), 0);
}

TEST(AboutBox, BuildTextAppearsOnAClickInTheTopPart) {
    CAboutDlg about(nullptr);
    EXPECT_EQ(U8(about.findChild<QLabel*>("1250")->text()), "Ostrel码流分析仪");
    EXPECT_EQ(U8(about.findChild<QLabel*>("1251")->text()), "版本号 4.10C -C");
    // The click near the bottom edge comes first, while the build text is still empty; after the
    // other click it could not show that nothing happened.
    about.OnLeftClick(QPoint(5, about.height() - 5));
    EXPECT_TRUE(about.BuildText().isEmpty());
    about.OnLeftClick(QPoint(5, 5));
    EXPECT_EQ(about.BuildText(), QStringLiteral("(Build)05120710"));
}

TEST(PromptBox, OkHidesIt) {
    CPromptDlg prompt(nullptr, true);
    // A widget is not visible until it is shown, so without this the last check would pass even if
    // OnOK did nothing.
    prompt.show();
    prompt.SetMessage(QString::fromUtf8("正在结束,请稍候..."));
    EXPECT_EQ(U8(prompt.findChild<QLabel*>("1163")->text()), "正在结束,请稍候...");
    prompt.OnOK();
    EXPECT_FALSE(prompt.isVisible());
}
