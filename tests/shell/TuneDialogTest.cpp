// The tuning dialog: the entries it accepts, the commands a tuning queues,
// the channel file it keeps, bad channel files, the signal display and the
// frame's follow-up after a tuning.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <fstream>
#include <iterator>

#include "FrameFixture.h"
#include "controls/TextProgressCtrl.h"
#include "core/GbkText.h"
#include "shell/ChannelFile.h"
#include "shell/CommandIds.h"
#include "shell/DialogPlacement.h"
#include "shell/Settings.h"
#include "shell/TuneDlg.h"
#include "views/rf/ConstView.h"

namespace {

// Drives the tuning dialog without a device: SetLocked fakes the receiver's status, TakeAll reads
// the commands a tuning queued, and OnEngineState or OnEngineEvent plays the engine's report to
// the window. TuneTest gives each test its own target folder, and a test that needs channels
// writes the channel file before Open, because the dialog loads it while opening. Input parsing
// and dialog placement are checked as plain functions first. The later tests follow one tuning
// through entry, queued commands, saved channel, lock and follow-up.
std::string ReadBytes(const QString& path) {
    std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Binary mode keeps line ends as given, so a later ReadBytes can be compared byte for byte. The
// stream closes on return, which puts the content on disk before a dialog opens the file.
void WriteBytes(const QString& path, const std::string& bytes) {
    std::ofstream out(QFile::encodeName(path).toStdString(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The numbers are kHz, kS/s, the index in the modulation list, and two further tuning fields. The
// second entry has non-zero values in both of those fields and is marked as last, so a dialog that
// simply opened on the first row would be noticed.
ChannelTable TwoChannels() {
    ChannelTable table;
    table.entries.push_back({"中央一台", 474000, 6875, 2, 0, 0});
    table.entries.push_back({"CCTV-5", 730500, 6900, 4, 3, 1});
    table.lastIndex = 1;
    return table;
}

// Fills the status block as the receiver would: the lock at byte 0, the error rate at 16, the
// total at 32 and the corrected count at 36. The block is zeroed first so nothing remains from an
// earlier call, and memcpy writes the words without relying on alignment. The error rate counts in
// units of 1e-8, so the default 12 is displayed as 1.200000e-07.
void SetLocked(CAnalyzerEngine& engine, std::uint32_t lock, std::int32_t total = 1000, std::uint32_t ber = 12) {
    engine.rfStatus.fill(0);
    std::memcpy(&engine.rfStatus[0], &lock, 4);
    std::memcpy(&engine.rfStatus[16], &ber, 4);
    std::memcpy(&engine.rfStatus[32], &total, 4);
    const std::int32_t corrected = 3;
    std::memcpy(&engine.rfStatus[36], &corrected, 4);
}

// Empties the queue and returns the words in the order they were queued. Tests also call it and
// drop the result, so that a later count covers just the action under test.
std::vector<std::uint32_t> TakeAll(CAnalyzerEngine& engine) {
    std::vector<std::uint32_t> words;
    std::uint32_t word = 0;
    while (engine.TakeCommand(word, 0))
        words.push_back(word);
    return words;
}

class TuneTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        ASSERT_TRUE(m_target.isValid());
        // The window already exists at this point, so the tests rely on the dialog reading the
        // folder when it opens, not when the program starts.
        WriteSettingString("Target_Dir", m_target.path());
    }
    QString ChannelPath() const { return m_target.path() + QStringLiteral("/Channel.datc"); }
    // Returns the frame's current dialog. After a stop TuneDialog() gives null, so a test that
    // opens a mode again has to fetch the pointer again.
    CTuneDlg* Open() {
        frame->OnRfRealtime();
        return frame->TuneDialog();
    }
    QTemporaryDir m_target;
};

}  // namespace

TEST(TuneInput, FrequencyAndSymbolRateAreRangeChecked) {
    // Frequency is entered in MHz and returned in kHz, with 20 and 1500 both allowed; the symbol
    // rate may be 500 to 10000, ends included. Ranges are checked before the fraction is cut off:
    // 10000.5 is refused although it would truncate to 10000, while 6875.9 passes as 6875. Text
    // after a number is ignored, so 474MHz reads as 474.
    struct Row {
        const char* frequency;
        const char* symbolRate;
        TuneInputError error;
        std::int32_t kHz, kSps;
    } rows[] = {
        {"19.9", "6875", TuneInputError::Frequency, 0, 0},
        {"20", "6875", TuneInputError::None, 20000, 6875},
        {"1500", "10000", TuneInputError::None, 1500000, 10000},
        {"1500.01", "6875", TuneInputError::Frequency, 0, 0},
        {"474", "500", TuneInputError::None, 474000, 500},
        {"474", "499.9", TuneInputError::SymbolRate, 0, 0},
        {"474", "10000.5", TuneInputError::SymbolRate, 0, 0},
        {"474", "6875.9", TuneInputError::None, 474000, 6875},
        {"32.001", "6875", TuneInputError::None, 32001, 6875},   // not 32000: no kHz lost to binary
        {" 730.1 ", "6875", TuneInputError::None, 730100, 6875},
        {"abc", "6875", TuneInputError::Frequency, 0, 0},         // not a number reads as 0
        {"", "6875", TuneInputError::Frequency, 0, 0},
        {"nan", "6875", TuneInputError::Frequency, 0, 0},
        {"inf", "6875", TuneInputError::Frequency, 0, 0},
        {"1e400", "6875", TuneInputError::Frequency, 0, 0},
        {"474", "nan", TuneInputError::SymbolRate, 0, 0},
        {"474MHz", "6875kS", TuneInputError::None, 474000, 6875},
    };
    for (const Row& row : rows) {
        std::int32_t kHz = 0, kSps = 0;
        EXPECT_EQ(ParseTuneInput(QString::fromLatin1(row.frequency), QString::fromLatin1(row.symbolRate), kHz, kSps),
                  row.error)
            << row.frequency << " " << row.symbolRate;
        // For refused input just the error code matters; the zeros in those rows are not compared.
        if (row.error == TuneInputError::None) {
            EXPECT_EQ(kHz, row.kHz) << row.frequency;
            EXPECT_EQ(kSps, row.kSps) << row.symbolRate;
        }
    }
    // The low byte is the modulation index plus one, here 4 + 1 = 5. The next byte holds the last
    // field shifted by 6 over the field before it: 2 * 64 + 16 = 144. Together that is 0x9005.
    EXPECT_EQ(TuningWord({"x", 0, 0, 4, 16, 2}), (2u << 6 | 16u) << 8 | 5u);
}

TEST(DialogPlacement, KeepsOffTheNumbersThenThePicturesThenStaysNear) {
    const QRect area(0, 0, 1000, 800);
    const QSize size(300, 200);
    // The 300 by 200 dialog must end at or above y = 600 to clear this band. Preferred at (200,
    // 500) it would reach 700, so the nearest free spot is (200, 400).
    const QRect numbers(0, 600, 1000, 200);      // a band of figures along the bottom
    // With this picture in play too, (200, 400) is no longer free; moving right to x = 600 clears
    // both. If a picture fills everything above the band, the dialog covers the picture and still
    // leaves the numbers free.
    const QRect picture(0, 0, 600, 600);         // a picture at the top left
    struct Case {
        const char* what;
        std::vector<QRect> numbers, pictures;
        QPoint preferred;
        QPoint expected;
    } cases[] = {
        {"already clear", {numbers}, {picture}, {650, 100}, {650, 100}},
        {"off the numbers, nearest above them", {numbers}, {}, {200, 500}, {200, 400}},
        {"off the numbers and the picture", {numbers}, {picture}, {200, 500}, {600, 400}},
        {"no clear place: the numbers win over the picture", {numbers}, {QRect(0, 0, 1000, 600)}, {200, 500}, {200, 400}},
        {"kept inside the area", {}, {}, {900, 700}, {700, 600}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaceClearOf(area, size, c.numbers, c.pictures, c.preferred), c.expected) << c.what;
    EXPECT_EQ(PlaceClearOf(QRect(10, 20, 200, 100), size, {}, {}, QPoint(50, 50)), QPoint(10, 20))
        << "a window larger than the area starts at its corner";
}

TEST_F(TuneTest, OpensOnTheLastChannelOfTheFile) {
    // Has to be on disk before Open, since the dialog picks its channel while opening.
    ASSERT_EQ(WriteChannelFile(QFile::encodeName(ChannelPath()).toStdString(), TwoChannels()), 0);
    CTuneDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(engine->nMode.load(), MODE_RF_ANALYSIS);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->HasChannelFile());
    ASSERT_EQ(dialog->ChannelList()->count(), 2);
    EXPECT_EQ(U8(dialog->ChannelList()->itemText(0)), "中央一台");
    EXPECT_EQ(dialog->ChannelList()->currentIndex(), 1);
    EXPECT_EQ(U8(dialog->FrequencyEdit()->text()), "730.5");
    EXPECT_EQ(U8(dialog->SymbolRateEdit()->text()), "6900");
    EXPECT_EQ(U8(dialog->ModulationList()->currentText()), "256QAM");
    // The last channel is the engine's tuning.
    EXPECT_EQ(engine->nFrequency, 730500);
    EXPECT_EQ(engine->nSymbolRate, 6900);
    // Built from the second entry's 4, 3 and 1: the low byte is 4 + 1 = 5 and the next one 64 + 3
    // = 67, together 0x4305.
    EXPECT_EQ(engine->dwTuning, (1u << 6 | 3u) << 8 | 5u);
    // Sixteen levels plus one entry ahead of them, so an item's index equals its level number.
    EXPECT_EQ(dialog->LevelList()->count(), 17);
    EXPECT_EQ(U8(dialog->LevelList()->itemText(1)), "1(最小)");
    EXPECT_EQ(U8(dialog->LevelList()->itemText(16)), "16(最大)");
    EXPECT_TRUE(dialog->HideButton()->isHidden());
    EXPECT_TRUE(dialog->ModifyButton()->isHidden());
    EXPECT_FALSE(dialog->TuneButton()->isHidden());

    dialog->ChannelList()->setCurrentIndex(0);
    // Copies the selected entry into the fields. 474000 kHz appears as 474.0, so a whole number of
    // MHz keeps one decimal.
    dialog->ShowChannel();
    EXPECT_EQ(U8(dialog->FrequencyEdit()->text()), "474.0");
    EXPECT_EQ(U8(dialog->ModulationList()->currentText()), "64QAM");
}

TEST_F(TuneTest, WithoutATargetFolderTheEngineTuningIsShown) {
    // Takes back what SetUp stored, and must come before Open for the dialog to find no folder.
    OpenSettings()->remove("Target_Dir");
    engine->nFrequency = 698000;
    engine->nSymbolRate = 6875;
    // The low byte is the list index plus one, so 1 selects the first modulation, 16QAM.
    engine->dwTuning = 1;
    CTuneDlg* dialog = Open();
    EXPECT_FALSE(dialog->HasChannelFile());
    EXPECT_EQ(U8(dialog->FrequencyEdit()->text()), "698.0");
    EXPECT_EQ(U8(dialog->ModulationList()->currentText()), "16QAM");
    EXPECT_EQ(dialog->LoadChannelFile("Channel.datc"), -1);
    dialog->OnTune();
    // Without a channel file the tuning still sends both of its commands; just the saving is
    // dropped.
    EXPECT_EQ(TakeAll(*engine).size(), 2u);
    EXPECT_FALSE(QFile::exists(ChannelPath()));
}

TEST_F(TuneTest, TuningQueuesTheCommandsAndKeepsTheChannel) {
    ASSERT_EQ(WriteChannelFile(QFile::encodeName(ChannelPath()).toStdString(), TwoChannels()), 0);
    CTuneDlg* dialog = Open();
    // Discards whatever opening may have queued, so the two words checked below come from OnTune.
    TakeAll(*engine);
    // Typing a name that is not in the table makes this a new channel, which is appended as the
    // third entry.
    dialog->ChannelList()->setEditText(QString::fromUtf8("新频道"));
    dialog->FrequencyEdit()->setText("474");
    dialog->SymbolRateEdit()->setText("6875");
    dialog->ModulationList()->setCurrentIndex(2);
    dialog->OnTune();

    EXPECT_EQ(engine->nFrequency, 474000);
    EXPECT_EQ(engine->nSymbolRate, 6875);
    // Modulation index 2 gives 3, and the second byte is 0: the 3 and 1 of the channel shown at
    // opening do not carry over to the new one.
    EXPECT_EQ(engine->dwTuning & 0xFFFFu, 3u);
    EXPECT_EQ(engine->nInputKind.load(), MODE_RF_ANALYSIS);
    EXPECT_EQ(engine->nDeviceInput.load(), MODE_RF_ANALYSIS);
    EXPECT_EQ(engine->byPollEnable.load(), 2);
    EXPECT_EQ(engine->byRecordMode, 1);
    EXPECT_EQ(engine->nRunState.load(), RUN_STATE_RUNNING);
    const auto words = TakeAll(*engine);
    ASSERT_EQ(words.size(), 2u);
    // The order matters: the input is started before the tuner is set. Bits 20 to 23 of the start
    // command carry the mode.
    EXPECT_EQ(words[0] & 0xFF, static_cast<std::uint32_t>(CMD_START_INPUT));
    EXPECT_EQ((words[0] >> 20) & 0xF, static_cast<std::uint32_t>(MODE_RF_ANALYSIS));
    EXPECT_EQ(words[1] & 0xFF, static_cast<std::uint32_t>(CMD_TUNE));
    QApplication::processEvents();
    EXPECT_EQ(U8(PaneText(3)), "正在调谐.");

    // The new channel went into the file, and is the last one.
    const ChannelFileResult saved = ReadChannelFile(QFile::encodeName(ChannelPath()).toStdString());
    ASSERT_TRUE(saved.ok);
    ASSERT_EQ(saved.table.entries.size(), 3u);
    EXPECT_EQ(saved.table.entries[2], (ChannelEntry{"新频道", 474000, 6875, 2, 0, 0}));
    EXPECT_EQ(saved.table.lastIndex, 2);
    // Reading the file back through the program's own reader would not reveal an encoding mistake
    // made the same way in both directions, so the raw bytes are searched for the name in GBK.
    EXPECT_NE(ReadBytes(ChannelPath()).find(Utf8ToGbk("#Name:新频道\n")), std::string::npos);
    EXPECT_EQ(engine->nChannelIndex, 2);
    EXPECT_EQ(dialog->ChannelList()->currentIndex(), 2);

    // Inputs frozen; the modify button in the tune button's place.
    EXPECT_FALSE(dialog->ChannelList()->isEnabled());
    EXPECT_TRUE(dialog->FrequencyEdit()->isReadOnly());
    EXPECT_TRUE(dialog->TuneButton()->isHidden());
    EXPECT_FALSE(dialog->ModifyButton()->isHidden());
    EXPECT_GE(sleptMs, 2000);
    EXPECT_FALSE(dialog->FirstTune());
    dialog->OnModify();
    EXPECT_TRUE(dialog->ChannelList()->isEnabled());
    EXPECT_FALSE(dialog->FrequencyEdit()->isReadOnly());
    EXPECT_FALSE(dialog->TuneButton()->isHidden());

    // The same channel again: commands again, but nothing to write.
    QFile::remove(ChannelPath());
    dialog->OnTune();
    EXPECT_EQ(TakeAll(*engine).size(), 2u);
    EXPECT_FALSE(QFile::exists(ChannelPath()));
}

TEST_F(TuneTest, ANewNameInAFullTableOverwritesTheEntryBeforeTheLast) {
    ChannelTable full;
    for (int i = 0; i < kChannelTableSize; ++i)
        full.entries.push_back({"C" + std::to_string(i), 100000 + i, 6875, 2, 0, 0});
    // The dialog opens on row 0, far from the slot that gets replaced, so the move of the last
    // index to 79 is visible.
    full.lastIndex = 0;
    ASSERT_EQ(WriteChannelFile(QFile::encodeName(ChannelPath()).toStdString(), full), 0);
    CTuneDlg* dialog = Open();
    ASSERT_EQ(dialog->ChannelList()->count(), 80);
    dialog->ChannelList()->setEditText(QStringLiteral("Extra"));
    dialog->FrequencyEdit()->setText("500");
    dialog->OnTune();
    const ChannelFileResult saved = ReadChannelFile(QFile::encodeName(ChannelPath()).toStdString());
    ASSERT_EQ(saved.table.entries.size(), 80u);
    // Rows run from 0 to 79. The new name takes row 79 in place of C79, and the table stays at 80
    // entries instead of growing.
    EXPECT_EQ(saved.table.entries[79].name, "Extra");
    EXPECT_EQ(saved.table.entries[79].frequencyKHz, 500000);
    EXPECT_EQ(saved.table.lastIndex, 79);
    EXPECT_EQ(U8(dialog->ChannelList()->itemText(79)), "Extra");
}

TEST_F(TuneTest, OutOfRangeEntriesAreRefusedAndNothingIsSent) {
    CTuneDlg* dialog = Open();
    TakeAll(*engine);
    struct Row {
        const char* frequency;
        const char* symbolRate;
        const char* message;
    } rows[] = {{"19.9", "6875", "频率设置错误"}, {"nan", "6875", "频率设置错误"}, {"474", "499", "符号率设置错误"}};
    for (const Row& row : rows) {
        // Cleared per row, so each bad input must raise exactly one message of its own.
        boxes.clear();
        dialog->FrequencyEdit()->setText(row.frequency);
        dialog->SymbolRateEdit()->setText(row.symbolRate);
        dialog->OnTune();
        ASSERT_EQ(boxes.size(), 1u) << row.frequency;
        EXPECT_EQ(U8(boxes[0].text), row.message);
        EXPECT_EQ(U8(boxes[0].caption), "设置错误");
        // A refusal comes before the inputs are frozen, so the user can correct the entry and tune
        // again at once.
        EXPECT_TRUE(dialog->TuneButton()->isEnabled());
        EXPECT_TRUE(TakeAll(*engine).empty());
        // The engine keeps the tuning it had before the dialog opened; a refused frequency or
        // symbol rate leaves no trace in it.
        EXPECT_EQ(engine->nFrequency, 730000);
    }
}

TEST_F(TuneTest, ABadChannelFileIsReportedAndLosesNothing) {
    // Counted from 1, the third line is the #Freq one, and that is the line the message has to
    // name.
    const std::string bad = "#Name:A\n#--\n#Freq 474000\n#Name:B\n#--\n";
    WriteBytes(ChannelPath(), bad);
    CTuneDlg* dialog = Open();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(U8(boxes[0].text), "第3行格式错误");
    EXPECT_EQ(U8(boxes[0].caption), "出错");
    EXPECT_EQ(dialog->ChannelList()->count(), 0);
    // The file that failed to read is never written over.
    EXPECT_FALSE(dialog->HasChannelFile());
    // A tuning normally saves its channel, which here would replace the user's damaged file and
    // whatever could still be rescued from it. With no channel file attached, the bytes must stay
    // the same.
    dialog->OnTune();
    EXPECT_EQ(ReadBytes(ChannelPath()), bad);

    // A good file loaded, then a bad one: the good table and its file stay.
    const QString good = m_target.path() + "/good.datc";
    ASSERT_EQ(WriteChannelFile(QFile::encodeName(good).toStdString(), TwoChannels()), 0);
    openAnswer = "/elsewhere/entirely/good.datc";   // only the name counts: the target folder's file
    // The tuning above froze the inputs; this frees them before another file is loaded.
    dialog->OnModify();
    dialog->OnLoadChannelFile();
    ASSERT_TRUE(dialog->HasChannelFile());
    EXPECT_EQ(dialog->ChannelFilePath(), good);
    EXPECT_EQ(dialog->ChannelList()->count(), 2);
    EXPECT_EQ(dialog->ChannelList()->currentIndex(), 1);
    boxes.clear();
    // The damaged content is still in this file, so loading it fails a second time, now with a
    // good table in place.
    openAnswer = ChannelPath();
    dialog->OnLoadChannelFile();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(U8(boxes[0].caption), "出错");
    EXPECT_EQ(dialog->ChannelFilePath(), good);
    // The whole table is compared, so an entry taken over from the bad file before its error was
    // reached would show up here.
    EXPECT_EQ(dialog->Table(), TwoChannels());
    EXPECT_EQ(dialog->ChannelList()->count(), 2);
}

TEST_F(TuneTest, SignalStatusShowsLockBitErrorRateAndQuality) {
    CTuneDlg* dialog = Open();
    SetLocked(*engine, 1);
    dialog->UpdateSignalStatus(1);
    EXPECT_EQ(U8(dialog->BerEdit()->text()), "1.200000e-07");
    EXPECT_EQ(U8(PaneText(1)), "  误码率: 1.200000e-07");
    EXPECT_EQ(dialog->QualityBar()->GetPos(), 99);
    EXPECT_EQ(U8(dialog->LockText()->text()), "已锁定");
    // A total of 0 is a case of its own: the receiver is locked but there is nothing to relate the
    // corrected count to, and the bar shows 59 instead of 99.
    SetLocked(*engine, 1, 0);
    dialog->UpdateSignalStatus(1);
    EXPECT_EQ(dialog->QualityBar()->GetPos(), 59);

    // Unlocked: texts emptied, the constellation block's count and append flag cleared.
    engine->Analyzer(0).constellation[0] = 1;
    engine->Analyzer(0).constellation[2] = 0x08;
    engine->Analyzer(0).constellation[4] = 0x55;
    // Makes source 0 the current one, so the block prepared above is the one the dialog clears.
    g_nCurSource = 0;
    SetLocked(*engine, 0);
    dialog->UpdateSignalStatus(0);
    EXPECT_EQ(dialog->BerEdit()->text(), QString());
    EXPECT_EQ(PaneText(1), QString());
    EXPECT_EQ(dialog->QualityBar()->GetPos(), 0);
    EXPECT_EQ(U8(dialog->LockText()->text()), "未锁定");
    EXPECT_EQ(engine->Analyzer(0).constellation[0], 0);
    EXPECT_EQ(engine->Analyzer(0).constellation[2], 0);
    EXPECT_EQ(engine->Analyzer(0).constellation[4], 0x55);
}

TEST_F(TuneTest, TheFollowUpShowsTheTuningAndTheStatusCommand) {
    ASSERT_EQ(WriteChannelFile(QFile::encodeName(ChannelPath()).toStdString(), TwoChannels()), 0);
    // No device is attached, so the connection is set by hand.
    engine->bConnected = 1;
    CTuneDlg* dialog = Open();
    dialog->OnTune();
    frame->UpdateCommandStates();
    // Sending the commands is not enough: the status command stays off until the engine reports
    // the tuning as done.
    EXPECT_FALSE(frame->Action(ID_TUNE_STATUS)->isEnabled());
    // The status must show a lock before the state change arrives, as it would with a real
    // receiver.
    SetLocked(*engine, 1);
    frame->OnEngineState(STATE_SAVE_AND_SHOW, STATE_TUNED);
    EXPECT_TRUE(frame->TuningSucceeded());
    EXPECT_EQ(frame->CurrentTab(), 0);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->HideButton()->isHidden());
    // After success neither tuning nor modifying is offered, just hiding, although the inputs are
    // enabled again.
    EXPECT_TRUE(dialog->TuneButton()->isHidden());
    EXPECT_TRUE(dialog->ModifyButton()->isHidden());
    // The follow-up writes the frequency with two decimals, unlike the 730.5 shown when the dialog
    // opens.
    EXPECT_EQ(U8(dialog->FrequencyEdit()->text()), "730.50");
    EXPECT_TRUE(dialog->ChannelList()->isEnabled());
    frame->UpdateCommandStates();
    EXPECT_TRUE(frame->Action(ID_TUNE_STATUS)->isEnabled());

    // Hidden by the user, shown again by the tuning-status command.
    dialog->OnHide();
    EXPECT_FALSE(dialog->isVisible());
    frame->OnCommand(ID_TUNE_STATUS);
    EXPECT_TRUE(dialog->isVisible());
    // Closing a dialog whose tuning is done only hides it.
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(engine->nMode.load(), MODE_RF_ANALYSIS);
    // An unlocked status shows it again.
    SetLocked(*engine, 0);
    engine->nInputKind = MODE_RF_ANALYSIS;
    frame->OnEngineEvent(EVT_RF_STATUS, 0);
    EXPECT_TRUE(dialog->isVisible());
    // Stop closes the mode's tuning dialog.
    frame->OnCommand(ID_FILE_ANALYSIS_STOP);
    EXPECT_EQ(frame->TuneDialog(), nullptr);
    EXPECT_EQ(engine->nMode.load(), MODE_IDLE);
}

// After the lock the dialog opens where it hides none of the RF view's
// numbers (values, alarm counts) and as little as it can of its pictures.
TEST_F(TuneTest, AfterTheLockTheDialogLeavesTheRfFiguresReadable) {
    ASSERT_EQ(WriteChannelFile(QFile::encodeName(ChannelPath()).toStdString(), TwoChannels()), 0);
    engine->bConnected = 1;
    // Two sizes, because the free space around the figures differs with the layout. The stop at
    // the end of each round removes the dialog, so the second size gets a newly placed one.
    for (const QSize window : {QSize(1024, 768), QSize(1600, 1000)}) {
        SCOPED_TRACE(window.width());
        frame->move(0, 0);
        frame->resize(window);
        frame->show();
        // Lets the resize and layout finish, since the dialog's place depends on the final
        // geometry.
        QApplication::processEvents();
        CTuneDlg* dialog = Open();
        ASSERT_NE(dialog, nullptr);
        dialog->OnTune();
        SetLocked(*engine, 1);
        frame->OnEngineState(STATE_SAVE_AND_SHOW, STATE_TUNED);
        ASSERT_TRUE(dialog->isVisible());
        QApplication::processEvents();
        // The dialog was placed while tab 0 was in front. Switching now and processing events
        // gives the RF view its real layout before its rectangles are read.
        frame->OnViewCommand(8);   // the user turns to the RF view
        QApplication::processEvents();
        const QRect shown = dialog->frameGeometry();
        // A dialog's frame geometry is in screen coordinates while a child's position is relative
        // to its parent, so the panels are mapped to the screen before they are compared.
        const QRect alarms(frame->ConstView()->findChild<QFrame*>("rfAlarms")->mapToGlobal(QPoint(0, 0)),
                           frame->ConstView()->findChild<QFrame*>("rfAlarms")->size());
        const QRect values(frame->ConstView()->findChild<QFrame*>("rfValues")->mapToGlobal(QPoint(0, 0)),
                           frame->ConstView()->findChild<QFrame*>("rfValues")->size());
        EXPECT_FALSE(shown.intersects(alarms)) << "the alarm counts";
        EXPECT_FALSE(shown.intersects(values)) << "the measured values";
        for (const char* count : {"value_snrAlarms", "value_merAlarms", "value_lockLosses", "value_snr", "value_ber"}) {
            const auto* label = frame->ConstView()->findChild<QLabel*>(count);
            // findChild returns null when no child has that name, so a renamed label fails here
            // with its name instead of crashing on the next line.
            ASSERT_NE(label, nullptr) << count;
            EXPECT_FALSE(shown.intersects(QRect(label->mapToGlobal(QPoint(0, 0)), label->size()))) << count;
        }
        EXPECT_TRUE(frame->frameGeometry().contains(shown)) << "on the program's window";
        frame->OnCommand(ID_FILE_ANALYSIS_STOP);
        ASSERT_EQ(frame->TuneDialog(), nullptr);
    }
}

TEST_F(TuneTest, ClosingBeforeTheTuningEndsTheMode) {
    CTuneDlg* dialog = Open();
    ASSERT_EQ(engine->nMode.load(), MODE_RF_ANALYSIS);
    // No tuning has succeeded yet, so closing gives up the whole mode and the engine goes back to
    // idle.
    dialog->close();
    EXPECT_EQ(engine->nMode.load(), MODE_IDLE);
    EXPECT_FALSE(dialog->isVisible());
    // Reopened, it is a new dialog.
    frame->OnRfRealtime();
    EXPECT_NE(frame->TuneDialog(), nullptr);
    EXPECT_TRUE(frame->TuneDialog()->isVisible());
}

TEST_F(TuneTest, AnRfRecordingWaitsForTheRecordDialogInsteadOfTheTuningDialog) {
    engine->bConnected = 1;
    frame->OnRfRecord();
    CTuneDlg* dialog = frame->TuneDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(engine->nMode.load(), MODE_RF_RECORD);
    dialog->OnTune();
    // Both input fields follow the mode the dialog was opened for; in a recording they must not
    // fall back to plain RF analysis.
    EXPECT_EQ(engine->nInputKind.load(), MODE_RF_RECORD);
    EXPECT_EQ(engine->nDeviceInput.load(), MODE_RF_RECORD);
    SetLocked(*engine, 1);
    frame->OnEngineState(STATE_SAVE_AND_SHOW, STATE_TUNED);
    // Tuned: the dialog goes and stays away while the recording is pending.
    EXPECT_TRUE(frame->TuningSucceeded());
    EXPECT_FALSE(dialog->isVisible());
    // In RF analysis the follow-up reveals this button; here that step is left out along with
    // showing the dialog.
    EXPECT_TRUE(dialog->HideButton()->isHidden());
}
