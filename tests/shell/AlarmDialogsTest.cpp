// The dialogs of the alarm view: trigger captures, the custom alarm set and
// the alarm sounds; and how the trigger settings reach the engine.

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <atomic>
#include <thread>

#include "FrameFixture.h"
#include "controls/StripeListCtrl.h"
#include "views/alarms/AlarmConfigDlg.h"
#include "views/alarms/AlarmSoundDlg.h"
#include "shell/CommandIds.h"
#include "views/alarms/TriggerCaptureDlg.h"
#include "views/alarms/AlarmSound.h"
#include "views/alarms/WarnView.h"

namespace {

// Row and column must name a filled cell, because the item pointer is dereferenced directly.
QString Cell(CStripeListCtrl* list, int row, int column) { return list->Items()->item(row, column)->text(); }

}  // namespace

// One megabyte in this dialog is 1024000 bytes: "2" gives 2048000 and " 5.5M" gives 5.5 * 1024000
// = 5632000. The parser takes a leading blank, a plus sign, an exponent and text after the number,
// but refuses hexadecimal, infinities and NaN. Both ends of the range are accepted, and 200.001 is
// already too much.
TEST(TriggerDialogInput, SizeInMegabytesWithinTwoToTwoHundred) {
    struct Case {
        const char* text;
        bool accepted;
        std::int32_t bytes;
    } cases[] = {{"2", true, 2048000},       {"1.99", false, 0},       {"200", true, 204800000},
                 {"200.001", false, 0},      {"20.000", true, 20480000}, {" 5.5M", true, 5632000},
                 {"+3", true, 3072000},      {"abc", false, 0},          {"", false, 0},
                 {"inf", false, 0},          {"nan", false, 0},          {"1e2", true, 102400000},
                 {"-2", false, 0},           {"0x10", false, 0}};
    for (const Case& c : cases) {
        // Starting at -1 makes an accepted text that left the output unset fail the comparison
        // below. For refused texts the output value is not checked.
        std::int32_t bytes = -1;
        EXPECT_EQ(ParseTriggerSize(c.text, bytes), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

// Unlike the size, a count may be hexadecimal ("0x10" is 16), while a leading blank or trailing
// letter refuses it. "0x" without digits and a number too large for 32 bits are refused as well.
TEST(TriggerDialogInput, FileCountsFromZeroToAHundred) {
    struct Case {
        const char* text;
        bool accepted;
        int count;
    } cases[] = {{"0x10", true, 16}, {"0", true, 0}, {"100", true, 100}, {"101", false, 0}, {"-1", false, 0},
                 {"1a", false, 0},   {"", false, 0}, {"0x", false, 0},   {" 5", false, 0}, {"99999999999", false, 0}};
    for (const Case& c : cases) {
        int count = -1;
        EXPECT_EQ(ParseTriggerFileCount(c.text, count), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(count, c.count) << c.text;
        }
    }
}

TEST_F(FrameTest, TriggerDialogShowsTheEngineSettingsAndClearsPendingReasons) {
    // The fields are the SI mask and count, the TS mask and count, the size in bytes and the
    // folder. Mask 0x05 has bits 0 and 2 set and 0x80 has bit 7, so different rows read "是" in the
    // two lists.
    engine->SetTriggerSettings({0x05, 3, 0x80, 7, 3072000, "/data/triggers"});
    engine->dwSiTriggerFlags = 0x104;
    engine->dwTsTriggerHits = 0x20;
    // Building the dialog is what clears the pending reasons: both flag words were set just above
    // and are read as 0 below, before any other call that could change them.
    CTriggerCaptureDlg dialog(*engine, nullptr);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("325"));
    EXPECT_EQ(U8(dialog.windowTitle()), "触发采集的设置");
    EXPECT_EQ(engine->dwSiTriggerFlags.load(), 0u);
    EXPECT_EQ(engine->dwTsTriggerHits.load(), 0u);
    for (int row = 0; row < kTriggerConditionRows; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(U8(Cell(dialog.ConditionList(0), row, 1)), SiTriggerConditionName(row));
        EXPECT_EQ(U8(Cell(dialog.ConditionList(1), row, 1)), TsTriggerConditionName(row));
        // Bit n of a mask belongs to list row n. For 0x05, row 2 gives (0x05 >> 2) & 1 = 1 and
        // reads "是", while row 1 gives 0 and reads "否".
        EXPECT_EQ(U8(Cell(dialog.ConditionList(0), row, 2)), (0x05 >> row) & 1 ? "是" : "否");
        EXPECT_EQ(U8(Cell(dialog.ConditionList(1), row, 2)), (0x80 >> row) & 1 ? "是" : "否");
    }
    EXPECT_EQ(U8(Cell(dialog.ConditionList(0), 3, 1)), "EIT码率剧变");
    EXPECT_EQ(U8(Cell(dialog.ConditionList(1), 7, 1)), "传输流码率剧变");
    EXPECT_EQ(dialog.SiFilesEdit()->text(), QStringLiteral("3"));
    EXPECT_EQ(dialog.TsFilesEdit()->text(), QStringLiteral("7"));
    // 3072000 bytes / 1024000 = 3, shown with three decimals. One step of the last decimal is
    // therefore 1024 bytes, and a finer size can't be read back from the edit.
    EXPECT_EQ(dialog.TsSizeEdit()->text(), QStringLiteral("3.000"));
    EXPECT_EQ(dialog.FolderEdit()->text(), QStringLiteral("/data/triggers"));
    EXPECT_TRUE(dialog.FolderEdit()->isReadOnly());
}

TEST_F(FrameTest, TriggerDialogCapturesNowOnlyInTheRealTimeAnalyses) {
    struct Case {
        WorkMode mode;
        bool enabled;
    } cases[] = {{MODE_ASI_ANALYSIS, true}, {MODE_RF_ANALYSIS, true}, {MODE_FILE_ANALYSIS, false},
                 {MODE_ASI_RECORD, false},  {MODE_RF_RECORD, false},  {MODE_IDLE, false}, {MODE_PLAYOUT, false}};
    for (const Case& c : cases) {
        // The mode is set before the dialog is built, and each case gets a fresh dialog, so what
        // is tested is the button state chosen at construction.
        engine->nMode = c.mode;
        CTriggerCaptureDlg dialog(*engine, nullptr);
        EXPECT_EQ(dialog.CaptureNowButton()->isEnabled(), c.enabled) << c.mode;
    }
}

// Each case has one bad field and expects the one message that belongs to it. An empty count has
// its own message, apart from a count out of range; 0x65 is 101 and so just over the limit.
TEST_F(FrameTest, TriggerDialogRefusesBadEditsAndStoresNothing) {
    struct Case {
        const char* siFiles;
        const char* tsFiles;
        const char* size;
        const char* message;
    } cases[] = {{"", "5", "20", "请填写文件数目上限!"},        {"101", "5", "20", "文件数目错误(0~100)!"},
                 {"-1", "5", "20", "文件数目错误(0~100)!"},     {"x", "5", "20", "文件数目错误(0~100)!"},
                 {"5", "", "20", "请填写文件数目上限!"},        {"5", "0x65", "20", "文件数目错误(0~100)!"},
                 {"5", "5", "1.99", "文件大小错误(2~200 M)!"}, {"5", "5", "200.001", "文件大小错误(2~200 M)!"},
                 {"5", "5", "", "文件大小错误(2~200 M)!"}};
    const TriggerSettings before = engine->GetTriggerSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.siFiles) + "/" + c.tsFiles + "/" + c.size);
        // The fixture collects message boxes across the whole test, so they are cleared for each
        // case; otherwise the count of one below would fail from the second case on.
        boxes.clear();
        // A new dialog also resets the trigger flags, so the SI_TRIGGER_NOW checked below was
        // raised by this case and not by the one before.
        CTriggerCaptureDlg dialog(*engine, nullptr);
        dialog.show();
        // Flipping a condition makes the dialog's working mask differ from the engine's. Without
        // it, a mask stored in spite of the refusal would equal the old one and go unnoticed.
        dialog.ToggleCondition(0, 2);
        dialog.SiFilesEdit()->setText(c.siFiles);
        dialog.TsFilesEdit()->setText(c.tsFiles);
        dialog.TsSizeEdit()->setText(c.size);
        dialog.OnCaptureNow();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(U8(boxes[0].text), c.message);
        EXPECT_EQ(U8(boxes[0].caption), "提示");
        EXPECT_TRUE(dialog.isVisible());
        // A refused capture-now leaves its flag and queues nothing.
        EXPECT_EQ(engine->dwSiTriggerFlags.load(), static_cast<std::uint32_t>(SI_TRIGGER_NOW));
        EXPECT_EQ(engine->QueuedCommandCount(), 0u);
        const TriggerSettings after = engine->GetTriggerSettings();
        EXPECT_EQ(after.siMask, before.siMask);
        EXPECT_EQ(after.siLeft, before.siLeft);
        EXPECT_EQ(after.tsLeft, before.tsLeft);
        EXPECT_EQ(after.tsSize, before.tsSize);
    }
}

TEST_F(FrameTest, TriggerDialogStoresToggledConditionsCountsSizeAndFolder) {
    // The starting values differ from the ones entered later in both masks, both counts, the size
    // and the folder, so a field that OK failed to store would still show its old value.
    engine->SetTriggerSettings({0x01, 10, 0x00, 10, 20480000, "/old"});
    const QString chosen = m_config.path() + "/triggers";
    QString askedTitle, askedStart;
    // The folder picker is a replaceable hook. This one records the title it was asked with and
    // returns a fixed path, so no real dialog opens; the strings it writes to must outlive the
    // dialog's use of it.
    Ui().pickFolder = [&](QWidget*, const QString& title, const QString& start) {
        askedTitle = title;
        askedStart = start;
        return chosen;
    };
    CTriggerCaptureDlg dialog(*engine, nullptr);
    dialog.show();
    // Double clicks toggle the selected row; none selected toggles nothing.
    dialog.OnConditionDoubleClicked(1);
    EXPECT_EQ(dialog.WorkingMask(1), 0u);
    CStripeListCtrl* ts = dialog.ConditionList(1);
    // The current index decides which row a double click toggles. Row 5 stands for bit 5, which
    // turns the empty TS mask into 0x20.
    ts->setCurrentIndex(ts->Items()->index(5, 1));
    dialog.OnConditionDoubleClicked(1);
    EXPECT_EQ(U8(Cell(ts, 5, 2)), "是");
    // The SI mask starts at 0x01. Toggling row 0 clears that bit and toggling row 7 sets 0x80, so
    // 0x80 alone is stored.
    dialog.ToggleCondition(0, 0);
    dialog.ToggleCondition(0, 7);
    EXPECT_EQ(U8(Cell(dialog.ConditionList(0), 0, 2)), "否");
    dialog.OnBrowse();
    EXPECT_EQ(U8(askedTitle), "请选择要存放的文件夹:");
    EXPECT_EQ(dialog.FolderEdit()->text(), chosen);
    dialog.SiFilesEdit()->setText("0x10");
    dialog.TsFilesEdit()->setText("0");
    dialog.TsSizeEdit()->setText("2");
    // OK parses the edits, stores the whole set and closes the dialog: "0x10" becomes 16, "0" is a
    // valid count and "2" becomes 2048000 bytes. Unlike capture-now, it queues no command.
    dialog.OnOK();
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(dialog.isVisible());
    const TriggerSettings stored = engine->GetTriggerSettings();
    EXPECT_EQ(stored.siMask, 0x80u);
    EXPECT_EQ(stored.tsMask, 0x20u);
    EXPECT_EQ(stored.siLeft, 16);
    EXPECT_EQ(stored.tsLeft, 0);
    EXPECT_EQ(stored.tsSize, 2048000);
    EXPECT_EQ(stored.folder, chosen.toStdString());
    EXPECT_EQ(engine->QueuedCommandCount(), 0u);
    // Reopened later, the dialog shows what the engine now holds.
    CTriggerCaptureDlg again(*engine, nullptr);
    EXPECT_EQ(again.SiFilesEdit()->text(), QStringLiteral("16"));
    EXPECT_EQ(again.TsSizeEdit()->text(), QStringLiteral("2.000"));
    EXPECT_EQ(again.FolderEdit()->text(), chosen);
    EXPECT_EQ(again.WorkingMask(1), 0x20u);
}

// With valid edits, capture-now closes the dialog, raises SI_TRIGGER_NOW and queues one command.
// The flag gives the reason for the capture and the command starts it, so both are checked.
TEST_F(FrameTest, TriggerDialogCaptureNowQueuesAnSiCapture) {
    engine->nMode = MODE_ASI_ANALYSIS;
    CTriggerCaptureDlg dialog(*engine, nullptr);
    dialog.show();
    dialog.OnCaptureNow();
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(engine->dwSiTriggerFlags.load(), static_cast<std::uint32_t>(SI_TRIGGER_NOW));
    EXPECT_EQ(engine->nPendingCode.load(), CMD_SI_CAPTURE);
    std::uint32_t word = 0;
    ASSERT_TRUE(engine->TakeCommand(word, 0));
    // The low byte of the queued word holds the command code, so the rest is masked off before
    // comparing.
    EXPECT_EQ(word & 0xFF, static_cast<std::uint32_t>(CMD_SI_CAPTURE));
}

// The control thread reads the settings while the dialog hands new ones
// over: every set it sees is one that was handed over whole.
TEST_F(FrameTest, TriggerSettingsReachTheEngineAsWholeSets) {
    // Set k: masks, counts and size all follow k; long folders defeat the
    // short-string buffer, so a torn copy would show.
    auto folderOf = [](int k) { return "/t/" + std::to_string(k) + "/" + std::string(static_cast<std::size_t>(k % 4) * 40, 'x'); };
    // Every field can be worked out from k, so one field is enough to check the others. For k = 5
    // the masks and counts are 5, the size is 2048005 and the folder is "/t/5/" followed by 40
    // x's.
    auto setOf = [&](int k) {
        return TriggerSettings{static_cast<std::uint32_t>(k), static_cast<std::uint16_t>(k), static_cast<std::uint32_t>(k),
                               static_cast<std::uint16_t>(k), 2048000 + k, folderOf(k)};
    };
    // A set of the known pattern must be in place before the reader starts, or its first reads
    // would count the engine's initial settings as torn.
    engine->SetTriggerSettings(setOf(1));
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const TriggerSettings s = engine->GetTriggerSettings();
            // The SI count serves as the key of the set: any other field that doesn't follow from
            // it means parts of two sets were mixed. The reader only counts such cases, and the
            // main thread checks the total after the join.
            const int k = s.siLeft;
            if (s.siMask != static_cast<std::uint32_t>(k) || s.tsMask != static_cast<std::uint32_t>(k) || s.tsLeft != k ||
                s.tsSize != 2048000 + k || s.folder != folderOf(k))
                ++torn;
            ++reads;
        }
    });
    // Odd sets go straight to the engine and even ones through a dialog, so the reader meets both
    // ways of handing settings over. The dialog starts from set k - 1, which the step before has
    // stored.
    for (int k = 2; k <= 80; ++k) {
        if (k % 2) {
            engine->SetTriggerSettings(setOf(k));
            continue;
        }
        Ui().pickFolder = [&, k](QWidget*, const QString&, const QString&) { return QString::fromStdString(folderOf(k)); };
        CTriggerCaptureDlg dialog(*engine, nullptr);
        // k ^ (k - 1) has a 1 for each bit that differs between the previous mask and the new one.
        // For k = 4 that is 4 ^ 3 = 7, so rows 0, 1 and 2 are toggled and the mask goes from 3 to
        // 4 in both lists.
        for (int list = 0; list < 2; ++list)
            for (int row = 0; row < kTriggerConditionRows; ++row)
                if (((k ^ (k - 1)) >> row) & 1)
                    dialog.ToggleCondition(list, row);
        dialog.OnBrowse();
        dialog.SiFilesEdit()->setText(QString::number(k));
        dialog.TsFilesEdit()->setText(QString::number(k));
        // Nine decimals are needed because k is only a few bytes. The added 1e-7 is about 0.1 byte
        // and keeps a conversion that truncates from landing one byte short: for k = 2 the text is
        // 2.000002053, which is 2048002.1 bytes.
        dialog.TsSizeEdit()->setText(QString::asprintf("%.9f", (2048000 + k) / 1024000.0 + 1e-7));
        dialog.OnOK();
        ASSERT_TRUE(boxes.empty());
        ASSERT_EQ(engine->GetTriggerSettings().siMask, static_cast<std::uint32_t>(k));
    }
    // The writer may finish before the reader has run much, so stopping waits for 1000 reads.
    // Without this wait the test could pass with hardly a read done.
    while (reads.load() < 1000)
        std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    const TriggerSettings last = engine->GetTriggerSettings();
    EXPECT_EQ(last.siLeft, 80);
    EXPECT_EQ(last.tsSize, 2048080);
    // 80 % 4 is 0, so the last folder is the short "/t/80/" with no x's after it.
    EXPECT_EQ(last.folder, folderOf(80));
}

// First a plain count-down: two captures are granted from a count of 2, and the third is refused
// with the count staying at 0. Then the same rule is tried while another thread sets the count to
// 0.
TEST(TriggerCounts, TakingACaptureNeverWrapsACountSetToZero) {
    CAnalyzerEngine engine;
    engine.nSiTriggersLeft = 2;
    EXPECT_TRUE(engine.TakeSiTrigger());
    EXPECT_TRUE(engine.TakeSiTrigger());
    EXPECT_FALSE(engine.TakeSiTrigger());
    EXPECT_EQ(engine.nSiTriggersLeft.load(), 0);
    std::atomic<int> taken{0};
    engine.nTsTriggersLeft = 1000;
    // 5000 attempts on a count of 1000 run it down to 0 even if the other thread does nothing
    // meanwhile. Testing and subtracting must be one atomic step, or a zero stored between them
    // would be decremented past 0.
    std::thread control([&] {
        for (int i = 0; i < 5000; ++i)
            if (engine.TakeTsTrigger())
                ++taken;
    });
    // The fourth value is the TS count, here 0. No store ever raises the count, which is why at
    // most 1000 captures can be granted however the threads interleave.
    for (int i = 0; i < 200; ++i)
        engine.SetTriggerSettings({0, 0, 0, 0, 2048000, "/x"});
    control.join();
    EXPECT_EQ(engine.nTsTriggersLeft.load(), 0);
    EXPECT_LE(taken.load(), 1000);
}

TEST(AlarmConfigDialog, RowsAndTogglesOfIndicatorsAndGroups) {
    AlarmCustomSet set{};
    set.fill(0);
    // The set is one flat array with ALARM_MAX_ITEMS places per group, and the returned reference
    // allows both writing and checking. The dialog changes this same set in place, so the set must
    // outlive it.
    auto at = [&set](int row, int item) -> std::uint8_t& { return set[static_cast<std::size_t>(row * ALARM_MAX_ITEMS + item)]; };
    at(0, 2) = 1;
    at(2, 0) = 2;
    at(3, 0) = 1;
    at(3, 4) = 2;
    int submits = 0;
    CAlarmConfigDlg dialog(set, [&submits] { ++submits; }, nullptr);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("309"));
    EXPECT_EQ(U8(dialog.windowTitle()), "报警配置定义");
    // Four headers plus 6, 7, 11 and 10 indicators make 38 rows. A header stands directly above
    // its group, so list row 26 is group 2, item 10: 15 + 1 + 10.
    ASSERT_EQ(dialog.List()->Items()->rowCount(), 38);
    const struct {
        int row;
        const char* header;
    } headers[] = {{0, "---Tr101290第1级---"}, {7, "---Tr101290第2级---"}, {15, "---Tr101290第3级---"}, {27, "---其他重要事件---"}};
    for (const auto& h : headers) {
        EXPECT_EQ(U8(dialog.RowName(h.row)), h.header);
        EXPECT_EQ(dialog.RowState(h.row), QString());
    }
    EXPECT_EQ(U8(dialog.RowName(1)), AlarmItemName(0, 0));
    EXPECT_EQ(U8(dialog.RowName(26)), AlarmItemName(2, 10));
    EXPECT_EQ(U8(dialog.RowName(37)), AlarmItemName(3, 9));
    EXPECT_EQ(U8(dialog.RowState(1)), "启用");
    EXPECT_EQ(U8(dialog.RowState(3)), "禁止");
    EXPECT_EQ(U8(dialog.RowState(16)), "禁止");   // state 2: never enabled by a submit

    // A list row toggled, then indicators (row, item) and their states.
    struct Expect {
        int row, item;
        std::uint8_t state;
    };
    // The steps build on each other and their order matters: each starts from the states the
    // previous one left. A header looks at the first indicator of its group and sets the others to
    // the opposite of that one's state, passing over those at 2.
    const struct Step {
        int listRow;
        std::vector<Expect> after;
    } steps[] = {
        // First enabled: the whole group off, also the one that was off.
        {0, {{0, 0, 1}, {0, 2, 1}, {0, 5, 1}}},
        {0, {{0, 0, 0}, {0, 2, 0}, {0, 5, 0}}},
        // First indicator at 2: the header does nothing; an indicator at 2 never changes.
        {15, {{2, 0, 2}, {2, 1, 0}}},
        {16, {{2, 0, 2}}},
        {17, {{2, 1, 1}, {2, 2, 0}}},
        {17, {{2, 1, 0}}},
        // First off: the group on, the one at 2 stays.
        {27, {{3, 0, 0}, {3, 4, 2}, {3, 9, 0}}},
        {27, {{3, 0, 1}, {3, 4, 2}, {3, 9, 1}}},
        // Rows outside the list.
        {38, {{3, 9, 1}}},
        {-1, {{0, 0, 0}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.listRow);
        dialog.ToggleRow(step.listRow);
        for (const Expect& e : step.after) {
            EXPECT_EQ(at(e.row, e.item), e.state) << e.row << "/" << e.item;
            // Indicators are found one row below their header plus their item number: for group 3,
            // item 9 that is 27 + 1 + 9 = 37.
            const int listRow = AlarmConfigHeaderRow(e.row) + 1 + e.item;
            // Only state 0 reads as enabled. States 1 and 2 look the same in the list, although a
            // toggle changes only the first of them.
            EXPECT_EQ(U8(dialog.RowState(listRow)), e.state == 0 ? "启用" : "禁止");
        }
    }
    // A double click acts on the selected row only.
    dialog.OnDoubleClicked();
    EXPECT_EQ(at(1, 0), 0);
    dialog.List()->setCurrentIndex(dialog.List()->Items()->index(8, 1));
    dialog.OnDoubleClicked();
    EXPECT_EQ(at(1, 0), 1);
    // Toggling edits the set at once but doesn't call the submit callback; that happens on OK.
    EXPECT_EQ(submits, 0);
    dialog.OnOK();
    EXPECT_EQ(submits, 1);
}

TEST_F(FrameTest, AlarmConfigDialogAppliesTheCustomSetThroughTheView) {
    CWarnView* view = frame->WarnView();
    view->OnSubmit();   // edit mode
    // setChecked doesn't emit clicked, so the test calls the preset handler itself on the next
    // line.
    view->Preset(WARN_PRESET_CUSTOM)->setChecked(true);
    view->OnCustomPreset();
    auto* custom = view->findChild<QPushButton*>("1057");
    ASSERT_TRUE(custom && custom->isEnabled());
    custom->click();
    CAlarmConfigDlg* dialog = view->AlarmConfigDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    dialog->ToggleRow(8);    // priority 2, first indicator
    dialog->ToggleRow(27);   // all other events
    // OnSubmit was already called once to enter edit mode, so the count is compared with its value
    // just before OK. The second call is the one that applies the set to the engine's alarms.
    const int submits = view->CallCount("CWarnView::OnSubmit");
    dialog->OnOK();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(view->CallCount("CWarnView::OnSubmit"), submits + 1);
    EXPECT_EQ(U8(view->SubmitButton()->text()), "重 设");
    EXPECT_EQ(engine->pAlarm[1][0]->bDisabled.load(), 1);
    EXPECT_EQ(engine->pAlarm[1][1]->bDisabled.load(), 0);
    EXPECT_EQ(engine->pAlarm[0][0]->bDisabled.load(), 0);
    for (int item = 0; item < kAlarmRowSizes[3]; ++item)
        EXPECT_EQ(engine->pAlarm[3][static_cast<std::size_t>(item)]->bDisabled.load(), 1) << item;
    // A second opening replaces the first dialog.
    view->OnAlarmConfig();
    // The first dialog has to be gone from the view's children at once. If it were only scheduled
    // with deleteLater, it would still be found here until the event loop ran.
    EXPECT_EQ(view->findChildren<CAlarmConfigDlg*>().size(), 1);
}

TEST_F(FrameTest, TriggerSettingsButtonOpensOneTriggerDialog) {
    CWarnView* view = frame->WarnView();
    auto* button = view->findChild<QPushButton*>("1268");
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled());
    // click() does nothing on a disabled button, so the settings have to be enabled before the two
    // clicks can reach the handler.
    view->EnableTriggerSettings(true);
    button->click();
    button->click();
    EXPECT_EQ(view->CallCount("CWarnView::OnTriggerCaptureSettings"), 2);
    ASSERT_TRUE(view->TriggerCaptureDialog());
    EXPECT_TRUE(view->TriggerCaptureDialog()->isVisible());
    EXPECT_EQ(view->findChildren<CTriggerCaptureDlg*>().size(), 1);
}

class AlarmSoundTest : public FrameTest {
protected:
    // Set in the constructor, which googletest runs before SetUp, so that a test can write the
    // settings first and then call MakeFrame itself.
    AlarmSoundTest() { delayFrame = true; }
    void TearDown() override {
        // The listener is static and refers to a vector local to the test body, which no longer
        // exists here. It is removed before the base teardown so that no later sound calls it.
        CAlarmSound::SetListener(nullptr);
        FrameTest::TearDown();
    }
    // Four bytes are enough because the tests look only at which path is chosen, not at the sound
    // itself.
    QString Wav(const char* name) {
        const QString path = m_config.path() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
        return path;
    }
    // The frame goes before the engine its views work on. The settings on disk survive, so the new
    // frame starts from what was saved.
    void Restart() {
        frame.reset();
        engine.reset();
        MakeFrame();
    }
};

TEST_F(AlarmSoundTest, ChosenSoundsRoundTripThroughTheSettingsAndPlayAtTheNextStart) {
    const QString a = Wav("a.wav"), b = Wav("b.wav"), c = Wav("c.wav");
    {
        // The inner scope matters: the QSettings destructor writes the values out before the frame
        // is made and reads them.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Ostrel", "KTA");
        settings.setValue("Level1_Sound", a);
        settings.setValue("Level2_Sound", b);
    }
    MakeFrame();
    frame->OnCommand(ID_ALARM_SOUND_CONFIG);
    CAlarmSoundDlg* dialog = frame->WarnView()->AlarmSoundDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->objectName(), QStringLiteral("630"));
    EXPECT_EQ(U8(dialog->windowTitle()), "报警发声配置");
    EXPECT_EQ(dialog->Edit(0)->text(), a);
    EXPECT_EQ(dialog->Edit(1)->text(), b);
    EXPECT_TRUE(dialog->Edit(2)->text().isEmpty());
    openAnswer = c;
    dialog->findChild<QPushButton*>("1363")->click();
    EXPECT_EQ(dialog->Edit(2)->text(), c);
    // An empty answer stands for a cancelled file dialog.
    openAnswer.clear();
    dialog->OnBrowse(1);   // cancelled: the edit keeps its text
    EXPECT_EQ(dialog->Edit(1)->text(), b);
    dialog->Edit(0)->clear();
    dialog->OnOK();
    EXPECT_FALSE(dialog->isVisible());
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Ostrel", "KTA");
        EXPECT_EQ(settings.value("Level1_Sound").toString(), QString());
        // A missing key also reads as an empty string, so contains() is needed to show that an
        // emptied edit is saved as an empty value and its key is not removed.
        EXPECT_TRUE(settings.contains("Level1_Sound"));
        EXPECT_EQ(settings.value("Level2_Sound").toString(), b);
        EXPECT_EQ(settings.value("Level3_Sound").toString(), c);
        EXPECT_EQ(settings.value("Other_Sound").toString(), QString());
    }
    // Saved sounds take effect at the next start.
    EXPECT_TRUE(frame->WarnView()->SoundFile(2).isEmpty());
    Restart();
    CWarnView* view = frame->WarnView();
    EXPECT_EQ(view->SoundFile(1), b);
    EXPECT_EQ(view->SoundFile(2), c);
    EXPECT_TRUE(view->SoundFile(0).isEmpty());
    std::vector<QString> heard;
    CAlarmSound::SetListener([&heard](const QString& what) { heard.push_back(what); });
    engine->bAlarmSound = 1;
    // The top byte of the argument selects the sound: 2u << 24 plays the third file. Index 0 was
    // emptied in the dialog, so the next alarm falls back to the beep.
    view->OnAlarm(2u << 24 | 1);
    view->OnAlarm(0u << 24 | 1);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], c);
    EXPECT_EQ(heard[1], QStringLiteral("beep"));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(AlarmSoundTest, CancelWritesNothing) {
    MakeFrame();
    frame->WarnView()->OnAlarmSoundConfig();
    CAlarmSoundDlg* dialog = frame->WarnView()->AlarmSoundDialog();
    ASSERT_TRUE(dialog);
    dialog->Edit(3)->setText("/x/y.wav");
    dialog->findChild<QPushButton*>("2")->click();
    EXPECT_FALSE(dialog->isVisible());
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Ostrel", "KTA");
    // OK would have left at least an empty value under this key, so its absence shows that cancel
    // wrote nothing.
    EXPECT_FALSE(settings.contains("Other_Sound"));
}
