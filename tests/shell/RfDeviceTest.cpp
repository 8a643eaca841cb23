// RF analysis from the window against the device emulator: 操作 → RF实时分析
// opens the tuning dialog, its tune button tunes the device, the lock brings
// the follow-up, and the RF status and constellation reach the RF view.

#ifdef TSA_HAVE_FAKE_DEVICE

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QTemporaryDir>
#include <set>

#include "FakeDevice.h"
#include "FrameDevice.h"
#include "FrameFixture.h"
#include "TestData.h"
#include "TestNames.h"
#include "core/DeviceProtocol.h"
#include "shell/ChannelFile.h"
#include "shell/CommandIds.h"
#include "shell/DeviceConnect.h"
#include "shell/Settings.h"
#include "shell/TuneDlg.h"
#include "views/rf/ConstView.h"
#include "views/rf/ConstellationStatic.h"

namespace {

struct QamCase {
    const char* name;
    int listIndex;   // in the dialog's modulation list
    int levels;      // per side
};

class RfDeviceTest : public FrameTest, public ::testing::WithParamInterface<QamCase> {};

// The number of distinct levels of one coordinate (I: high byte) of the samples.
int Levels(const CConstellationBuffer& buffer, int levelsPerSide, bool inPhase) {
    std::set<int> seen;
    const int spacing = 256 / levelsPerSide;
    for (int k = 0; k < std::min(buffer.Count(), kConstellationBlockSamples); ++k) {
        const std::uint16_t s = buffer.Samples()[static_cast<std::size_t>(k)];
        const int v = static_cast<std::int8_t>(inPhase ? s >> 8 : s & 0xFF);
        seen.insert((v + 128) / spacing);
    }
    return static_cast<int>(seen.size());
}

}  // namespace

TEST_P(RfDeviceTest, TunesLocksAndShowsTheConstellation) {
    TSA_REQUIRE_DATA("test-025.ts");
    const QamCase& qam = GetParam();
    FakeDeviceConfig config;
    config.tsFile = TestDataFile("test-025.ts").string();
    config.constellationQam = 0;   // as tuned
    std::unique_ptr<CFakeDevice> device = StartFrameDevice(*engine, config, 231);
    ASSERT_NE(device, nullptr) << "no loopback address free for the emulator";
    QTemporaryDir target;
    WriteSettingString("Target_Dir", target.path());

    frame->show();
    frame->OnConnectDevice();
    ASSERT_EQ(engine->bConnected.load(), 1);
    frame->UpdateCommandStates();
    ASSERT_TRUE(frame->Action(ID_RF_REALTIME)->isEnabled());
    frame->Action(ID_RF_REALTIME)->trigger();
    CTuneDlg* dialog = frame->TuneDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(engine->nMode.load(), MODE_RF_ANALYSIS);
    dialog->ChannelList()->setEditText(QString::fromUtf8("测试频道"));
    dialog->FrequencyEdit()->setText("474");
    dialog->SymbolRateEdit()->setText("6875");
    dialog->ModulationList()->setCurrentIndex(qam.listIndex);
    dialog->TuneButton()->click();

    // The lock: the follow-up shows view 0 and the dialog with its hide button.
    ASSERT_TRUE(WaitFor([this] { return frame->TuningSucceeded(); }, 20000));
    EXPECT_EQ(frame->CurrentTab(), 0);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->HideButton()->isHidden());
    EXPECT_EQ(U8(PaneText(3)), "调谐已经成功.");
    frame->UpdateCommandStates();
    EXPECT_TRUE(frame->Action(ID_TUNE_STATUS)->isEnabled());
    bool tuned = false;
    for (const FakeRequest& r : device->Requests())
        if (r.command == DEVCMD_TUNER) {
            tuned = true;
            EXPECT_EQ(r.p1, 474000u);
            EXPECT_EQ(r.p2, 6875u);
            EXPECT_EQ(r.p4 & 0xF, static_cast<std::uint32_t>(qam.listIndex + 1));
        }
    EXPECT_TRUE(tuned);

    // RF status and the constellation reach the view and the dialog.
    CConstView* view = frame->ConstView();
    ASSERT_TRUE(WaitFor([view] { return view->Plot()->Buffer().Count() > 0 && view->Measurements().Locked(); }, 20000));
    ASSERT_TRUE(WaitFor([dialog] { return !dialog->BerEdit()->text().isEmpty(); }, 20000));
    EXPECT_EQ(U8(dialog->BerEdit()->text()), "1.200000e-07");
    EXPECT_EQ(U8(PaneText(1)), "  误码率: 1.200000e-07");
    // Shown, the view repaints the plot with every block.
    frame->OnViewCommand(8);
    const int repaints = view->CallCount("CConstView::RepaintConstellation");
    ASSERT_TRUE(WaitFor([view, repaints] { return view->CallCount("CConstView::RepaintConstellation") > repaints; }, 20000));
    EXPECT_EQ(view->Plot()->Modulation(), qam.listIndex + 1);
    EXPECT_EQ(U8(view->FigureText("frequency")), "474.0000 MHz");
    EXPECT_EQ(U8(view->FigureText("snr")), "32.500 dB");
    EXPECT_EQ(U8(view->FigureText("mer")), "35.25 dB");
    EXPECT_EQ(U8(view->FigureText("symbolRate")), " 6875.00 KSymb/s");
    EXPECT_EQ(Levels(view->Plot()->Buffer(), qam.levels, true), qam.levels);
    EXPECT_EQ(Levels(view->Plot()->Buffer(), qam.levels, false), qam.levels);
    EXPECT_GT(view->Plot()->PointCount(), qam.levels * qam.levels);
    EXPECT_GE(view->Measurements().SnrHistory().fill, 1);

    // The tuned channel is in the channel file of the target folder.
    const ChannelFileResult saved =
        ReadChannelFile(QFile::encodeName(target.path() + "/Channel.datc").toStdString());
    ASSERT_TRUE(saved.ok);
    ASSERT_EQ(saved.table.entries.size(), 1u);
    EXPECT_EQ(saved.table.entries[0], (ChannelEntry{"测试频道", 474000, 6875, qam.listIndex, 0, 0}));
    EXPECT_EQ(saved.table.lastIndex, 0);

    frame->OnCommand(ID_FILE_ANALYSIS_STOP);
    EXPECT_EQ(engine->nMode.load(), MODE_IDLE);
    EXPECT_EQ(frame->TuneDialog(), nullptr);
    EXPECT_EQ(view->Plot()->Buffer().Count(), 0);
    EXPECT_EQ(view->Measurements().SnrHistory().fill, 0);

    frame->close();
    EXPECT_EQ(engine->bConnected.load(), 0);
    SetDeviceLinkTiming(DeviceLinkTiming());
    device->Stop();
}

// Pictures of the RF view after a lock on the emulator, with the tuning
// dialog where it opened. They go to TSA_SCREENSHOT_DIR when it names a
// folder, for a reviewer to look at; otherwise to a folder of the test's own.
TEST_F(FrameTest, RfViewAfterTheLockInPictures) {
    QTemporaryDir pictures;
    const QString asked = qEnvironmentVariable("TSA_SCREENSHOT_DIR");
    const QString folder = asked.isEmpty() ? pictures.path() : asked;
    TSA_REQUIRE_DATA("test-025.ts");
    for (const QSize window : {QSize(1024, 768), QSize(1600, 1000)}) {
        FakeDeviceConfig config;
        config.tsFile = TestDataFile("test-025.ts").string();
        std::unique_ptr<CFakeDevice> device = StartFrameDevice(*engine, config, 232);
        ASSERT_NE(device, nullptr) << "no loopback address free for the emulator";
        QTemporaryDir target;
        WriteSettingString("Target_Dir", target.path());
        frame->move(0, 0);
        frame->resize(window);
        frame->show();
        frame->OnConnectDevice();
        ASSERT_EQ(engine->bConnected.load(), 1);
        frame->UpdateCommandStates();
        frame->Action(ID_RF_REALTIME)->trigger();
        CTuneDlg* dialog = frame->TuneDialog();
        ASSERT_NE(dialog, nullptr);
        dialog->FrequencyEdit()->setText("474");
        dialog->SymbolRateEdit()->setText("6875");
        dialog->TuneButton()->click();
        ASSERT_TRUE(WaitFor([this] { return frame->TuningSucceeded(); }, 20000));
        frame->OnViewCommand(8);
        CConstView* view = frame->ConstView();
        ASSERT_TRUE(WaitFor([view] { return view->Measurements().SnrHistory().fill >= 5 && view->Plot()->Buffer().Count() > 0; }, 20000));
        QApplication::processEvents();
        QImage picture = frame->grab().toImage();
        {
            QPainter p(&picture);
            p.drawPixmap(dialog->frameGeometry().topLeft() - frame->frameGeometry().topLeft(), dialog->grab());
        }
        const QString file = folder + QStringLiteral("/rf-after-lock-%1.png").arg(window.width());
        ASSERT_TRUE(picture.save(file));
        const QImage written(file);
        EXPECT_EQ(written.size(), picture.size());
        EXPECT_GE(picture.width(), window.width());
        frame->OnCommand(ID_FILE_ANALYSIS_STOP);
        frame->OnDisconnectDevice();
        device->Stop();
    }
    frame->close();
    SetDeviceLinkTiming(DeviceLinkTiming());
}

INSTANTIATE_TEST_SUITE_P(Modulations, RfDeviceTest,
                         ::testing::Values(QamCase{"qam64", 2, 8}, QamCase{"qam256", 4, 16}),
                         NameFromLabel{});

#endif
