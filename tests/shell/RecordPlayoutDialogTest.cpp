// The record options, PID selection and playout options dialogs, and the
// numbers and paths the user types into them.

#include <QFile>
#include <QTemporaryDir>

#include "FrameFixture.h"
#include "../psisi/SectionFixtures.h"
#include "controls/ColorSlider.h"
#include "controls/StripeListCtrl.h"
#include "controls/TextProgressCtrl.h"
#include "core/PidEntry.h"
#include "shell/DecodeOptionDlg.h"
#include "shell/PlayOptionDlg.h"
#include "shell/RecordOptionDlg.h"
#include "controls/UserInput.h"

namespace {

// Drives the record, PID selection, playout and decode option dialogs by filling their fields and
// calling their handlers directly, then checks the engine's settings, the fields and the message
// boxes. The boxes land in a list shared by the whole test, so a test that counts them per case
// clears the list before each one. Work on the device runs as a task of the frame: a test that
// needs its outcome calls FinishDeviceTask or waits until the task is no longer busy. Progress
// notices are fed in through the frame, which passes them on to the dialog it has open.
int CountBoxes(const std::vector<ShownBox>& boxes, const char* text) {
    int n = 0;
    for (const ShownBox& box : boxes)
        n += box.text == QString::fromUtf8(text) ? 1 : 0;
    return n;
}

// A file of the given size (sparse), for the size rules of the playout.
QString MakeFile(const QTemporaryDir& dir, const char* name, qint64 size) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(file.resize(size));
    return path;
}

}  // namespace

// A number must fill the whole text and fit an int. 0xFFFFFFFF is refused rather than wrapped to
// -1, and a leading blank or plus sign is refused too. The lowest int is written as -2147483647 -
// 1 because 2147483648 is too large for an int literal that could be negated.
TEST(UserInput, ParseNumberAcceptsDecimalNegativeAndHexOnly) {
    struct Row {
        const char* text;
        bool ok;
        int value;
    } rows[] = {{"0x1FFF", true, 8191},  {"0X1fff", true, 8191},     {"8192", true, 8192},
                {"-5", true, -5},        {"0", true, 0},             {"", false, 0},
                {"0x", false, 0},        {"-", false, 0},            {"12a", false, 0},
                {"0x1G", false, 0},      {" 12", false, 0},          {"+12", false, 0},
                {"2147483647", true, 2147483647}, {"2147483648", false, 0}, {"-2147483648", true, -2147483647 - 1},
                {"0x7fffffff", true, 2147483647}, {"0xFFFFFFFF", false, 0}, {"99999999999999999999", false, 0}};
    for (const Row& row : rows) {
        // No row expects 12345, so a parser that wrote to the value before refusing the text would
        // be noticed.
        int value = 12345;
        EXPECT_EQ(ParseNumber(row.text, value), row.ok) << row.text;
        if (row.ok)
            EXPECT_EQ(value, row.value) << row.text;
        else
            EXPECT_EQ(value, 12345) << row.text << ": a refused text leaves the value";
    }
}

// The extension goes, and so does the part from the underscore, but just within the file name:
// /cap/a.b_c.ts gives /cap/a.b, while the underscore in /dir_x/file.ts and the dot in /d.x/f
// belong to folders and stay. A path that ends in a slash names no file and is not accepted as a
// file path.
TEST(UserInput, CaptureBaseNameCutsTheFileName) {
    struct Row {
        const char* path;
        const char* base;
    } rows[] = {{"/cap/stream_1.ts", "/cap/stream"}, {"/cap/a.b_c.ts", "/cap/a.b"}, {"/cap/x.ts", "/cap/x"},
                {"/cap/noext", "/cap/noext"},        {"/dir_x/file.ts", "/dir_x/file"}, {"/d.x/f", "/d.x/f"}};
    for (const Row& row : rows)
        EXPECT_EQ(CaptureBaseName(row.path), row.base) << row.path;
    EXPECT_TRUE(IsAbsoluteFilePath("/home/u/a.ts"));
    EXPECT_FALSE(IsAbsoluteFilePath("a.ts"));
    EXPECT_FALSE(IsAbsoluteFilePath("/home/u/"));
    EXPECT_FALSE(IsAbsoluteFilePath("(请指定录入位置)"));
}

class RecordDialogTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // A free place in the PID list holds -1, and the count is kept apart from the array, so
        // both are reset together.
        engine->aRecordPids.fill(-1);
        engine->nRecordPidCount = 0;
        dialog = std::make_unique<CRecordOptionDlg>(*frame, *engine);
    }
    void TearDown() override {
        // The dialog was built on references to the frame and the engine, so it goes before the
        // base fixture takes those down.
        dialog.reset();
        FrameTest::TearDown();
    }
    void Type(const char* text) {
        dialog->PidEdit()->setText(QString::fromUtf8(text));
        dialog->OnAdd();
    }
    std::unique_ptr<CRecordOptionDlg> dialog;
};

TEST_F(RecordDialogTest, AddsTypedPidsInRangeOnce) {
    dialog->KindList()->setCurrentIndex(CRecordOptionDlg::KIND_PIDS);
    EXPECT_EQ(dialog->PidEdit()->text(), QString::fromUtf8("(请输入PID)"));
    Type("0x1FFF");
    // 8191 is 0x1FFF again. The list compares numbers, not texts, and drops the duplicate without
    // a message.
    Type("8191");
    ASSERT_EQ(engine->nRecordPidCount, 1);
    EXPECT_EQ(engine->aRecordPids[0], 8191);
    EXPECT_EQ(dialog->PidList()->Items()->item(0)->text(), QStringLiteral("0x1fff"));
    EXPECT_TRUE(boxes.empty());
    // 8192 and 0x2000 are the same number, one above the highest PID. Each of the five texts
    // brings its own message and none changes the list.
    for (const char* bad : {"8192", "0x2000", "-5", "abc", "99999999999"})
        Type(bad);
    EXPECT_EQ(CountBoxes(boxes, "错误的PID号! (0~0x1fff)"), 5);
    EXPECT_EQ(boxes.front().caption, QString::fromUtf8("设置错误"));
    EXPECT_EQ(engine->nRecordPidCount, 1);
    // The engine's number format decides how a newly added PID is listed: 0x20 now appears as 32,
    // where 8191 was listed as 0x1fff before.
    engine->bDecimal = 1;
    Type("0x20");
    EXPECT_EQ(dialog->PidList()->Items()->item(1)->text(), QStringLiteral("32"));
    // Row 0 is 8191. Deleting it moves 32 down to place 0 and sets the freed place 1 back to -1,
    // so the used places stay together at the front.
    dialog->PidList()->setCurrentIndex(dialog->PidList()->Items()->index(0, 0));
    dialog->OnDelete();
    ASSERT_EQ(engine->nRecordPidCount, 1);
    EXPECT_EQ(engine->aRecordPids[0], 32);
    EXPECT_EQ(engine->aRecordPids[1], -1);
    dialog->OnClear();
    EXPECT_EQ(engine->nRecordPidCount, 0);
    EXPECT_EQ(dialog->PidList()->Items()->rowCount(), 0);
}

TEST_F(RecordDialogTest, CategoriesStopAddingWhenTheListIsFull) {
    // 120 PIDs leave 8 places for the 20 video PIDs below. 0x200 to 0x207 take places 120 to 127
    // and the rest are left out, with one message for the whole choice rather than one for each
    // PID.
    for (int pid = 1000; pid < 1120; ++pid)
        ASSERT_EQ(dialog->AddPid(pid), 0);
    CTsAnalyzer& device = engine->Analyzer(0);
    for (int pid = 0x200; pid < 0x200 + 20; ++pid)
        device.EntryFor(pid, PID_KIND_ES_BASE + 2);
    device.EntryFor(0x300, PID_KIND_ES_BASE + 4);   // audio: not asked for
    // Answers the modal dialog in the user's place. The cast holds because OnChoosePids opens a
    // CSelectPidDlg, and the ticks must be set before Accepted is returned.
    modalAnswer = [](QDialog& d) {
        auto& select = static_cast<CSelectPidDlg&>(d);
        select.Box(PIDCAT_VIDEO)->setChecked(true);
        select.Box(PIDCAT_PAT)->setChecked(true);
        return static_cast<int>(QDialog::Accepted);
    };
    dialog->OnChoosePids();
    EXPECT_EQ(engine->nRecordPidCount, RECORD_PID_MAX);
    EXPECT_EQ(engine->aRecordPids[120], 0x200);
    EXPECT_EQ(engine->aRecordPids[127], 0x207);
    EXPECT_EQ(CountBoxes(boxes, "PID数目过多! (超过128个)"), 1);
    EXPECT_TRUE(dialog->Categories()[PIDCAT_VIDEO]);
    EXPECT_FALSE(dialog->Categories()[PIDCAT_AUDIO]);

    // Cancel keeps the categories and adds nothing.
    dialog->OnClear();
    modalAnswer = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
    dialog->OnChoosePids();
    EXPECT_EQ(engine->nRecordPidCount, 0);
    EXPECT_TRUE(dialog->Categories()[PIDCAT_VIDEO]);
}

TEST_F(RecordDialogTest, BrowseProposesTheRecorderName) {
    QTemporaryDir dir;
    const QString chosen = dir.filePath("stream_1.ts");
    Ui().saveFile = [&](QWidget*, const QString&, const QString&, const QString&) { return chosen; };
    EXPECT_FALSE(dialog->StartButton()->isEnabled());
    dialog->OnBrowse();
    // The chosen stream_1.ts is cut to its base name stream and given the suffix _DATE_TIME.ts.
    // Start was disabled until this path was set.
    EXPECT_EQ(dialog->PathEdit()->text(), dir.filePath("stream") + "_DATE_TIME.ts");
    EXPECT_TRUE(dialog->PathEdit()->isReadOnly());
    EXPECT_TRUE(dialog->StartButton()->isEnabled());
    EXPECT_TRUE(dialog->FreeSpace()->text().startsWith(QString::fromUtf8("磁盘剩余空间 ")));
}

TEST_F(RecordDialogTest, StartChecksPathSizeAndPids) {
    engine->byCaptureState = 2;   // a capture runs: nothing is started below
    struct Row {
        const char* path;
        const char* size;
        int kind;
        const char* message;
    } rows[] = {{"(请指定录入位置)", "20", 1, "文件路径错误."},
                {"/tmp/x_DATE_TIME.ts", "0.5", 1, "文件尺寸错误!应设置为1M~800G之间."},
                {"/tmp/x_DATE_TIME.ts", "1000001", 1, "文件尺寸错误!应设置为1M~800G之间."},
                {"/tmp/x_DATE_TIME.ts", "abc", 1, "文件尺寸错误!应设置为1M~800G之间."},
                {"/tmp/x_DATE_TIME.ts", "20", 2, "请输入要录入的PID."},
                {"/tmp/x_DATE_TIME.ts", "0.6", 1, "正在解码,无法录入."}};
    for (const Row& row : rows) {
        boxes.clear();
        dialog->PathEdit()->setText(QString::fromUtf8(row.path));
        dialog->SizeEdit()->setText(QString::fromUtf8(row.size));
        dialog->KindList()->setCurrentIndex(row.kind);
        dialog->OnStart();
        ASSERT_EQ(boxes.size(), 1u) << row.path << " " << row.size;
        EXPECT_EQ(U8(boxes[0].text), row.message);
    }
    // 20480000 is 20 * 1024000. The last row's 0.6 would have made it 614400, so a start refused
    // because of a running capture leaves the limit as it was.
    EXPECT_EQ(engine->nCaptureLimit, 20480000);
}

TEST_F(RecordDialogTest, StartSetsTheCaptureAndLocksTheInputs) {
    dialog->PathEdit()->setText("/tmp/cap_DATE_TIME.ts");
    dialog->SizeEdit()->setText("0.6");
    dialog->KindList()->setCurrentIndex(CRecordOptionDlg::KIND_SYNC);
    // The mode must be set before OnStart, which reads it to turn the chosen KIND_SYNC into
    // KIND_RAW. The limit is 0.6 * 1024000 = 614400 bytes.
    engine->nMode = MODE_RF_RECORD;
    dialog->OnStart();
    EXPECT_EQ(engine->nCaptureLimit, 614400);
    EXPECT_EQ(engine->strCapturePath, "/tmp/cap_DATE_TIME.ts");
    EXPECT_EQ(engine->byRecordMode, CRecordOptionDlg::KIND_RAW) << "RF recordings are never synchronised";
    EXPECT_FALSE(dialog->KindList()->isEnabled());
    EXPECT_TRUE(dialog->SizeEdit()->isReadOnly());
    EXPECT_FALSE(dialog->StartButton()->isEnabled());
}

TEST_F(RecordDialogTest, ProgressNoticesReachTheDialog) {
    frame->OnAsiRecord();
    // The frame passes notices to the dialog it opened itself, not to the fixture's own one, so
    // the checks read this pointer.
    CRecordOptionDlg* shown = frame->RecordDialog();
    ASSERT_NE(shown, nullptr);
    frame->OnEngineProgress(ProgressWord(PROGRESS_CAPTURE_START), 0);
    EXPECT_TRUE(shown->StopButton()->isEnabled());
    // The word carries the megabytes written and the second argument the bar's position, so 5
    // becomes "5MB" and 2500 goes to the bar.
    frame->OnEngineProgress(ProgressWord(PROGRESS_CAPTURE, 5), 2500);
    EXPECT_EQ(shown->Progress()->GetPos(), 2500);
    EXPECT_EQ(shown->ProgressText()->text(), QStringLiteral("5MB"));
    frame->OnEngineProgress(ProgressWord(PROGRESS_DONE), 0);
    EXPECT_EQ(shown->ProgressText()->text(), QString::fromUtf8("完毕"));
    EXPECT_FALSE(shown->StopButton()->isEnabled());
    EXPECT_TRUE(shown->KindList()->isEnabled());
}

TEST_F(RecordDialogTest, RawRateShowsTheDeviceRate) {
    CTsAnalyzer& device = engine->Analyzer(0);
    device.nBitrate = 38000000;
    device.nPacketSize = 204;
    dialog->ShowRawRate(0);
    // The bit rate counts 188 bytes a packet and is scaled to the packet length on the line:
    // 38000000 * 204 / 188 = 41234042.6, shown as 41.234043 Mbps.
    EXPECT_EQ(dialog->RateEdit()->text(), QString::fromUtf8("原始码率 = 41.234043Mbps, 包长 = 204Byte"));
}

TEST_F(RecordDialogTest, ClosingInAsiRecordingEndsTheMode) {
    frame->OnAsiRecord();
    ASSERT_EQ(engine->nMode.load(), MODE_ASI_RECORD);
    ASSERT_NE(frame->RecordDialog(), nullptr);
    engine->byCaptureState = 2;
    frame->RecordDialog()->OnClose();
    EXPECT_EQ(engine->nMode.load(), MODE_ASI_RECORD) << "no close while a capture writes";
    engine->byCaptureState = 0;
    // Both dialogs work on the same engine, so a PID added through the fixture's dialog is in the
    // list that closing the frame's dialog must empty.
    dialog->AddPid(17);
    frame->RecordDialog()->OnClose();
    EXPECT_EQ(engine->nMode.load(), MODE_IDLE);
    // Closing hides the record dialog and the frame keeps the object, so it can still be asked
    // here.
    EXPECT_FALSE(frame->RecordDialog()->isVisible());
    EXPECT_EQ(engine->nRecordPidCount, 0);
    EXPECT_EQ(engine->aRecordPids[0], -1);
}

// The position counts hundredths of a percent, from 0 to 10000, and is cut down to a whole percent
// before it is applied: 5050 is 50.50 %, taken as 50 %, which is 94000000 of 188000000 bytes. 99
// is still below 1 % and gives 0.
TEST(PlayoutStart, WholePercentOfTheFile) {
    EXPECT_EQ(PlayoutStartOffset(5050, 188000000), 94000000);
    EXPECT_EQ(PlayoutStartOffset(99, 188000000), 0);
    EXPECT_EQ(PlayoutStartOffset(10000, 188000000), 188000000);
    EXPECT_EQ(PlayoutStartOffset(5000, std::int64_t{10} << 40), std::int64_t{5} << 40) << "64-bit sizes";
}

class PlayDialogTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        frame->OnFilePlayout();
        dialog = frame->PlayDialog();
        ASSERT_NE(dialog, nullptr);
    }
    void Start(const QString& path, const char* rate) {
        boxes.clear();
        dialog->PathEdit()->setText(path);
        dialog->RateEdit()->setText(QString::fromUtf8(rate));
        dialog->OnStart();
        // The start is finished on the frame's device task. Waiting for it here means that its
        // message box and the state of the buttons are settled when the caller looks.
        frame->FinishDeviceTask();
    }
    QTemporaryDir dir;
    // Belongs to the frame. It must not be used after the frame has dropped its dialog, as the
    // stop command does.
    CPlayOptionDlg* dialog = nullptr;
};

TEST_F(PlayDialogTest, OpeningMakesAStoppedPlayoutRing) {
    const RING_BUFFER_* ring = engine->Analyzer(1).pPlayoutRing.get();
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->nSlotCount, 400);
    EXPECT_EQ(ring->nSlotSize, LIVE_SLOT_SIZE);
    // The ring exists as soon as the dialog opens but is marked as stopped; the slider test below
    // relies on this and flips the flag on the same ring.
    EXPECT_TRUE(ring->bStop.load());
    EXPECT_EQ(engine->nMode.load(), MODE_PLAYOUT);
}

TEST_F(PlayDialogTest, StartChecksFileSizeAndRate) {
    // The two files lie one byte below the minimum and exactly on it, so the limit is 5000000
    // bytes and the minimum itself is accepted.
    const QString small = MakeFile(dir, "small.ts", 4999999);
    const QString enough = MakeFile(dir, "enough.ts", 5000000);
    struct Row {
        QString path;
        const char* rate;
        const char* message;
    } rows[] = {{"/a", "10", "请设置正确的文件名!"},
                {dir.filePath("missing.ts"), "10", "无法打开文件!"},
                {small, "10", "文件太小(<5MB)!"},
                {enough, "55.1", "码率越界(0.25Mbps~50Mbps)"},
                {enough, "0.2", "码率越界(0.25Mbps~50Mbps)"},
                {enough, "fast", "码率越界(0.25Mbps~50Mbps)"},
                // Accepted; without a device the start is refused afterwards.
                {enough, "55", "设备未连接,无法播发."},
                {enough, "0.25", "设备未连接,无法播发."}};
    for (const Row& row : rows) {
        Start(row.path, row.rate);
        ASSERT_EQ(boxes.size(), 1u) << U8(row.path) << " " << row.rate;
        EXPECT_EQ(U8(boxes[0].text), row.message);
    }
    // The last row's 0.25 Mbit/s, stored in bit/s. The rate stays set although the start was then
    // refused for want of a device.
    EXPECT_EQ(engine->Analyzer(1).nBitrate, 250000);
    EXPECT_TRUE(dialog->StartButton()->isEnabled()) << "back to idle after a refused start";
    EXPECT_FALSE(dialog->PathEdit()->isReadOnly());
}

TEST_F(PlayDialogTest, AutoRateNeedsNineMegabytes) {
    // One byte short of 9000000. Neither refusal in this test starts a device task, so the box can
    // be checked without waiting.
    dialog->PathEdit()->setText(MakeFile(dir, "short.ts", 8999999));
    dialog->OnAutoRate();
    EXPECT_TRUE(BoxShown("文件太小,无法计算!"));
    EXPECT_TRUE(dialog->AutoRateButton()->isEnabled());
    boxes.clear();
    dialog->PathEdit()->setText("relative.ts");
    dialog->OnAutoRate();
    EXPECT_TRUE(BoxShown("文件名错误."));
}

TEST_F(PlayDialogTest, AutoRateMeasuresTheFile) {
    // test-108.ts four times over: a 22.4 Mbit/s multiplex of 15 MB.
    const QString source = QString::fromUtf8(TSA_DATA_DIR "/test-108.ts");
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no reference captures at " << TSA_DATA_DIR;
    const QByteArray bytes = in.readAll();
    const QString path = dir.filePath("four.ts");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    for (int i = 0; i < 4; ++i)
        out.write(bytes);
    out.close();
    dialog->PathEdit()->setText(path);
    dialog->OnAutoRate();
    // The button is locked while the measurement is pending and comes back once the task has
    // finished, so this must be checked before FinishDeviceTask.
    EXPECT_FALSE(dialog->AutoRateButton()->isEnabled());
    frame->FinishDeviceTask();
    bool ok = false;
    const double rate = dialog->RateEdit()->text().toDouble(&ok);
    ASSERT_TRUE(ok) << U8(dialog->RateEdit()->text());
    EXPECT_NEAR(rate, 22.4, 1.0);
    EXPECT_TRUE(dialog->AutoRateButton()->isEnabled());
    EXPECT_EQ(engine->Analyzer(1).bActive.load(), 0);
}

// 15 MB whose last 3 MB carry five times the rate of the rest: the rate
// the dialog measures is the average of the 13 MB it analyses, not the
// rate of the last PCRs it read.
TEST_F(PlayDialogTest, AutoRateIsTheAverageOfTheAnalysedPart) {
    using namespace section_test;
    constexpr int kPcrPid = 0x100, kPacketsPerPcr = 40;
    // A packet has 188 * 8 = 1504 bits. At 10000 ticks of a 27 MHz clock that is about 4.06
    // Mbit/s, and at 2000 ticks five times as much, about 20.3 Mbit/s.
    constexpr std::int64_t kSlowTicks = 10000, kFastTicks = 2000;   // 27 MHz ticks a packet
    constexpr int kPackets = 15 * 1000000 / 188, kFastFrom = 12 * 1000000 / 188;
    Bytes out;
    // The PAT and PMT take packets 0 and 1 and name the PCR PID to the analysis. The first PCR is
    // therefore packet 2, the index the loop and the expected rate start from.
    Append(out, Packetize(0, {Pat(1, {{1, 0x20}})})[0]);
    Append(out, Packetize(0x20, {Pmt(1, kPcrPid, {{0x02, kPcrPid, {}}})})[0]);
    // -1 marks a packet without a PCR. The index is the packet's number in the file, which holds
    // because each round of the loop appends one packet.
    std::vector<std::int64_t> pcrAt(kPackets, -1);   // 27 MHz ticks of each PCR packet
    std::int64_t pcr = 27000000;
    for (int i = 2, cc = 0; i < kPackets; ++i) {
        TsPacketSpec p;
        if ((i - 2) % kPacketsPerPcr == 0) {
            // The clock advances by the whole gap since the last PCR: 40 * 10000 = 400000 ticks in
            // the slow part, 80000 in the fast one. The first PCR keeps the starting value of one
            // second.
            if (i > 2)
                pcr += (i < kFastFrom ? kSlowTicks : kFastTicks) * kPacketsPerPcr;
            pcrAt[static_cast<std::size_t>(i)] = pcr;
            p.pid = kPcrPid;
            p.cc = cc++;
            p.payload = false;
            p.hasPcr = true;
            // A PCR is sent as a 90 kHz base and a remainder of 0 to 299 ticks. The second one,
            // 27400000, becomes base 91333 and extension 100.
            p.pcrBase = static_cast<std::uint64_t>(pcr / 300);
            p.pcrExt = static_cast<int>(pcr % 300);
        } else {
            p.pid = NULL_PID;
        }
        Append(out, MakeTsPacket(p));
    }
    const QString path = dir.filePath("vbr.ts");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<qint64>(out.size()));
    file.close();
    dialog->PathEdit()->setText(path);
    dialog->OnAutoRate();
    frame->FinishDeviceTask();
    // The rate of the analysed packets, from the first to the last PCR read.
    const auto analysed = static_cast<std::size_t>(engine->Analyzer(1).nPacketTotal);
    // If the analysis stopped inside the slow part, the average would equal the slow rate and the
    // test would prove nothing.
    ASSERT_GT(analysed, static_cast<std::size_t>(kFastFrom) + 100) << "the analysis reads into the fast part";
    std::size_t last = std::min(analysed, pcrAt.size()) - 1;
    // Walks back from the last analysed packet to the nearest PCR. Packet 2 has one, so the walk
    // ends there at the latest.
    while (pcrAt[last] < 0)
        --last;
    // Bits divided by microseconds give Mbit/s, as 27 ticks are one microsecond. For 13 MB the
    // slow 12 MB take about 23.6 s and the fast 1 MB about 0.4 s, so roughly 4.3 Mbit/s; the
    // tolerance of half a percent keeps that apart from both the slow and the fast rate.
    const double expected = static_cast<double>(last - 2) * 188 * 8 * 27.0 / static_cast<double>(pcrAt[last] - pcrAt[2]);
    bool ok = false;
    const double rate = dialog->RateEdit()->text().toDouble(&ok);
    ASSERT_TRUE(ok) << U8(dialog->RateEdit()->text());
    EXPECT_NEAR(rate, expected, expected * 0.005);
}

TEST_F(PlayDialogTest, SliderShowsTheStartOnlyWhileStopped) {
    dialog->Slider()->setValue(5050);
    dialog->OnProgressSlider();
    EXPECT_EQ(dialog->ProgressText()->text(), QString::fromUtf8("进度：50.50%"));
    // Clearing the flag makes the ring look like a running playout without a device. It is set
    // again at the end, as the dialog had left it.
    engine->Analyzer(1).pPlayoutRing->bStop = 0;
    dialog->OnProgressSlider();
    EXPECT_TRUE(BoxShown("文件播发中，无法设置进度!"));
    engine->Analyzer(1).pPlayoutRing->bStop = 1;
}

TEST_F(PlayDialogTest, ProgressNoticesReachTheDialog) {
    frame->OnEngineProgress(ProgressWord(PROGRESS_PLAYOUT), 1234);
    EXPECT_EQ(dialog->Slider()->value(), 1234);
    EXPECT_EQ(dialog->ProgressText()->text(), QStringLiteral("12.34%"));
    frame->OnEngineProgress(ProgressWord(PROGRESS_DONE), 0);
    EXPECT_EQ(dialog->Slider()->value(), 0);
    EXPECT_TRUE(dialog->ProgressText()->text().isEmpty());
}

TEST_F(PlayDialogTest, StopCommandClosesTheDialogAndEndsTheMode) {
    frame->OnStop();
    EXPECT_EQ(frame->PlayDialog(), nullptr);
    // The dialog is gone at once, but the mode ends in the device task, so the task must finish
    // before the mode is read.
    frame->FinishDeviceTask();
    EXPECT_EQ(engine->nMode.load(), MODE_IDLE);
}

#ifdef TSA_HAVE_FAKE_DEVICE

#include "FrameDevice.h"
#include "TestData.h"

// From the dialog as a user goes: choose the file, set the rate, start at
// 50 %, stop. The device receives the file from the start offset on, looped.
TEST_F(PlayDialogTest, PlaysTheFileOutThroughTheDevice) {
    TSA_REQUIRE_DATA("test-108.ts");
    QFile in(QString::fromStdString(TestDataFile("test-108.ts").string()));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray once = in.readAll();
    const QByteArray bytes = once + once;   // 7.5 MB: above the playout's minimum
    const QString path = dir.filePath("twice.ts");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    FakeDeviceConfig config;
    config.tsFile = TestDataFile("test-025.ts").string();
    std::unique_ptr<CFakeDevice> device = StartFrameDevice(*engine, config, 231);
    ASSERT_NE(device, nullptr) << "no loopback address free for the emulator";
    frame->OnConnectDevice();
    ASSERT_EQ(engine->bConnected.load(), 1);
    frame->OnFilePlayout();
    // The frame owns the dialog, so the pointer is read again after the playout was opened anew
    // instead of being kept from SetUp.
    dialog = frame->PlayDialog();

    openAnswer = path;
    dialog->OnBrowse();
    EXPECT_EQ(dialog->SizeEdit()->text(), QString::asprintf("%.3f", bytes.size() / 1024000.0));
    dialog->RateEdit()->setText("20");
    dialog->Slider()->setValue(5000);
    dialog->OnStart();
    EXPECT_FALSE(dialog->StartButton()->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !frame->DeviceTaskBusy(); }, 20000)) << "the window answers while it starts";
    ASSERT_TRUE(dialog->StopButton()->isEnabled()) << (boxes.empty() ? std::string() : U8(boxes[0].text));
    // The slider's 5000 is 50 %, and half of the doubled file is the length of one copy, so the
    // playout starts at the second copy.
    const std::int64_t start = bytes.size() / 2;
    EXPECT_EQ(engine->nPlayoutStart, start);
    // One round runs from the start offset to the end of the file. Waiting for 100000 bytes more
    // makes sure that the jump back is among the bytes compared.
    const std::size_t loop = static_cast<std::size_t>(bytes.size() - start);
    ASSERT_TRUE(WaitFor([&] { return device->PlayoutReceivedCount() >= loop + 100000; }, 30000));
    dialog->OnStop();
    ASSERT_TRUE(WaitFor([&] { return !frame->DeviceTaskBusy(); }, 20000));
    EXPECT_TRUE(dialog->StartButton()->isEnabled()) << "the end of the playout frees the inputs";
    EXPECT_TRUE(device->WaitUntil([&] { return !device->PlayoutRunning(); }, 5000));

    const std::vector<std::uint8_t> received = device->PlayoutReceived();
    ASSERT_GE(received.size(), loop + 100000);
    // Byte i must be the file's byte start + i % loop, so the byte after the file's last one is
    // compared with the byte at the start offset.
    for (std::size_t i = 0; i < received.size(); ++i)
        ASSERT_EQ(received[i], static_cast<std::uint8_t>(bytes[static_cast<qsizetype>(start + i % loop)]))
            << "byte " << i;

    // The window closes while the emulator still runs, so the frame can end its connection with a
    // device that answers. The default link timing is set again before the emulator stops.
    frame->close();
    SetDeviceLinkTiming(DeviceLinkTiming());
    device->Stop();
}

#endif

// The basic information view's choice among several tracks is the frame's
// decode option dialog; its OK hands back the positions picked.
TEST_F(FrameTest, DecodeChoiceIsTheFramesDecodeOptionDialog) {
    // -2 is neither a position nor the -1 that stands for no track, so a callback that never ran
    // cannot pass for a choice.
    std::pair<int, int> chosen{-2, -2};
    QDialog* shown = frame->ChooseDecodePids({"0x0201"}, {"0x0240", "0x0241"},
                                             [&chosen](int video, int audio) { chosen = {video, audio}; });
    auto* dialog = dynamic_cast<CDecodeOptionDlg*>(shown);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(dialog->AudioList()->count(), 2);
    EXPECT_EQ(dialog->AudioList()->itemText(1), QStringLiteral("0x0241"));
    dialog->AudioList()->setCurrentIndex(1);
    dialog->OnOK();
    // The callback runs on OK, after ChooseDecodePids has returned. The untouched video list gives
    // position 0 and the audio list the picked position 1.
    EXPECT_EQ(chosen, std::make_pair(0, 1));
    // Audio only: the video list is empty and says so.
    chosen = {-2, -2};
    dialog = dynamic_cast<CDecodeOptionDlg*>(frame->ChooseDecodePids({}, {"0x0240"}, [&chosen](int v, int a) { chosen = {v, a}; }));
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->VideoList()->isEnabled());
    dialog->OnOK();
    EXPECT_EQ(chosen, std::make_pair(-1, 0));
}
