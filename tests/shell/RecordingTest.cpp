// Recording from the window against the device emulator: the record
// options dialog as a user goes through it, and a trigger capture that
// records with settings of its own.

#ifdef TSA_HAVE_FAKE_DEVICE

#include <QFile>
#include <QTemporaryDir>

#include "FrameDevice.h"
#include "FrameFixture.h"
#include "TestData.h"
#include "shell/RecordOptionDlg.h"
#include "views/alarms/WarnView.h"

namespace {

std::vector<std::uint8_t> ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

// What a capture of `limit` bytes holds: the whole packets among the stream's first bytes.
std::vector<std::uint8_t> Expected(const CFakeDevice& device, std::size_t limit) {
    return device.CaptureStream(limit - limit % 188);
}

QString OnlyFileIn(const QTemporaryDir& dir) {
    const QStringList names = QDir(dir.path()).entryList(QDir::Files);
    return names.size() == 1 ? dir.filePath(names[0]) : QString();
}

}  // namespace

class RecordingTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        TSA_REQUIRE_DATA("test-025.ts");
        FakeDeviceConfig config;
        config.tsFile = TestDataFile("test-025.ts").string();
        device = StartFrameDevice(*engine, config, 211);
        ASSERT_NE(device, nullptr) << "no loopback address free for the emulator";
        frame->OnConnectDevice();
        ASSERT_EQ(engine->bConnected.load(), 1);
    }
    void TearDown() override {
        if (frame && device)
            frame->close();
        SetDeviceLinkTiming(DeviceLinkTiming());
        if (device)
            device->Stop();
        FrameTest::TearDown();
    }
    QTemporaryDir dir;
    std::unique_ptr<CFakeDevice> device;
};

// 录播 → ASI录入, a file chosen, 1 M, 启动: the recording stops at its limit
// with the device's stream byte for byte.
TEST_F(RecordingTest, RecordOptionsRecordTheDeviceStreamByteForByte) {
    frame->OnAsiRecord();
    CRecordOptionDlg* dialog = frame->RecordDialog();
    ASSERT_NE(dialog, nullptr);
    Ui().saveFile = [&](QWidget*, const QString&, const QString&, const QString&) { return dir.filePath("asi_1.ts"); };
    dialog->OnBrowse();
    dialog->SizeEdit()->setText("1");
    dialog->OnStart();
    ASSERT_TRUE(WaitFor([this] { return !frame->CaptureStarting(); }, 30000));
    ASSERT_TRUE(WaitFor([this] { return engine->byCaptureState.load() == 0; }, 30000)) << "the limit ends it";
    const QString file = OnlyFileIn(dir);
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith("asi_")) << U8(file);
    const std::vector<std::uint8_t> bytes = ReadAll(file);
    EXPECT_EQ(bytes.size(), 1024000u - 1024000 % 188) << "whole packets up to the limit";
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes == Expected(*device, 1024000));
    EXPECT_EQ(engine->strCapturePath, (dir.filePath("asi") + "_DATE_TIME.ts").toStdString());
}

// 停止 in the middle: the file is the stream as far as it went, byte for byte.
TEST_F(RecordingTest, StopEndsTheRecordingWithTheStreamSoFar) {
    frame->OnAsiRecord();
    CRecordOptionDlg* dialog = frame->RecordDialog();
    ASSERT_NE(dialog, nullptr);
    QString proposed;
    Ui().saveFile = [&](QWidget*, const QString&, const QString& start, const QString&) {
        proposed = start;
        return dir.filePath("stop.ts");
    };
    dialog->OnBrowse();
    EXPECT_EQ(proposed, QString::fromStdString(DefaultDataFolder() + "/inp.ts"));
    dialog->SizeEdit()->setText("1000");
    dialog->OnStart();
    ASSERT_TRUE(WaitFor([this] { return !frame->CaptureStarting(); }, 30000));
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(OnlyFileIn(dir)).size() > 2000000; }, 30000));
    EXPECT_TRUE(dialog->StopButton()->isEnabled());
    dialog->OnStop();
    ASSERT_TRUE(WaitFor([this] { return engine->byCaptureState.load() == 0; }, 30000));
    const std::vector<std::uint8_t> bytes = ReadAll(OnlyFileIn(dir));
    ASSERT_GT(bytes.size(), 2000000u);
    EXPECT_EQ(bytes.size() % 188, 0u);
    EXPECT_TRUE(bytes == device->CaptureStream(bytes.size()));
    QApplication::processEvents();
    EXPECT_TRUE(dialog->StartButton()->isEnabled()) << "the end of the recording frees the inputs";
}

// Closing the window in the middle of a recording: the device's capture
// and input are off before the link goes.
TEST_F(RecordingTest, ClosingTheWindowStopsTheDeviceRecording) {
    frame->OnAsiRecord();
    CRecordOptionDlg* dialog = frame->RecordDialog();
    ASSERT_NE(dialog, nullptr);
    Ui().saveFile = [&](QWidget*, const QString&, const QString&, const QString&) { return dir.filePath("close.ts"); };
    dialog->OnBrowse();
    dialog->SizeEdit()->setText("1000");
    dialog->OnStart();
    ASSERT_TRUE(WaitFor([this] { return !frame->CaptureStarting(); }, 30000));
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(OnlyFileIn(dir)).size() > 1000000; }, 30000));
    ASSERT_TRUE(device->CaptureOn());
    frame->close();
    EXPECT_FALSE(DeviceLinkRunning());
    ASSERT_TRUE(device->WaitUntil([&] { return !device->ControlConnected(); }, 5000));
    EXPECT_EQ(LeftRunning(device->Requests()), "");
    const std::vector<std::uint8_t> bytes = ReadAll(OnlyFileIn(dir));
    EXPECT_EQ(bytes.size() % 188, 0u);
    EXPECT_TRUE(bytes == device->CaptureStream(bytes.size())) << "the file is the stream as far as it went";
}

// A TS trigger records into the trigger folder with the trigger's size; the
// user's own record options stay; the record row names the recorder's file.
TEST_F(RecordingTest, TriggerCaptureRecordsWithItsOwnSettings) {
    frame->OnAsiRealtime();   // triggers fire during a real-time analysis
    ASSERT_TRUE(WaitFor([this] { return frame->DispatchedEvents(EVT_PID_LIST) > 0; }, 20000));
    engine->strCapturePath = "/nonexistent/user_DATE_TIME.ts";
    engine->nCaptureLimit = 409600000;
    engine->byRecordMode = 2;
    engine->strTriggerDir = dir.path().toStdString();
    engine->nTsTriggerSize = 1024000;
    engine->dwTsTriggerMask = 0xFF;
    engine->dwTsTriggerHits = TS_TRIGGER_CONTINUITY;
    frame->WarnView()->OnTriggerCapture();
    EXPECT_EQ(engine->strCapturePath, "/nonexistent/user_DATE_TIME.ts") << "never changed, not even for a moment";
    ASSERT_TRUE(WaitFor([this] { return !frame->CaptureStarting(); }, 30000));
    ASSERT_TRUE(WaitFor([this] { return frame->WarnView()->Records().count() == 1; }, 10000));
    const bool ended = WaitFor([this] { return engine->byCaptureState.load() == 0; }, 30000);
    const QString file = OnlyFileIn(dir);
    ASSERT_TRUE(ended) << U8(file) << " " << QFileInfo(file).size() << " state " << int(engine->byCaptureState.load());
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(frame->WarnView()->Records().row(0).cells.at(2), file.toStdString());
    EXPECT_EQ(engine->strCapturePath, "/nonexistent/user_DATE_TIME.ts");
    EXPECT_EQ(engine->nCaptureLimit, 409600000);
    EXPECT_EQ(engine->byRecordMode, 2);
    const std::vector<std::uint8_t> bytes = ReadAll(file);
    EXPECT_EQ(bytes.size(), 1024000u - 1024000 % 188) << "the trigger's size, not the user's";
    EXPECT_TRUE(bytes == Expected(*device, 1024000)) << "the whole stream, not the PID list the user set";
}

#endif
