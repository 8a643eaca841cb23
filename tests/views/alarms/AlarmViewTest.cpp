// The alarm view: indicator rows, presets, breakdown, sounds, the trigger
// capture records and the SI trigger capture file.

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "../common/ViewTestSupport.h"
#include "controls/StripeListCtrl.h"
#include "core/GbkText.h"
#include "views/alarms/AlarmRows.h"
#include "views/common/ListRowModel.h"
#include "views/alarms/TriggerRecorder.h"
#include "views/alarms/WarnView.h"

namespace {

// The tests work at three levels: free functions that map rows and build texts, the writer of the
// SI capture file, and a CWarnView driven through its handlers. In the view tests, the engine's
// counters, masks and flags are set first, then a handler is called directly, and the outcome is
// read back from the list models, the engine and the message boxes the fixture collected. Captured
// files go to the fixture's folder, and TS recordings are only requested from a recording double.
// The fixed time below makes file names and record texts predictable.
std::tm SomeTime() {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    // tm_mon counts from zero, so 2 is March, and the expected texts carry 03 and 240305; tm_year
    // counts from 1900, hence the subtraction above.
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 8;
    t.tm_min = 4;
    t.tm_sec = 9;
    return t;
}

// Reads through the model, as the list widget does, not from the row store. An invalid index
// yields an empty string and no failure of its own, so a wrong row shows up only in the
// comparison.
std::string Cell(const CWarnView& view, int list, int row, int column) {
    return view.Model(list)->index(row, column).data().toString().toStdString();
}
int Icon(const CAlarmRows& rows, int list, int row) { return rows.List(list).row(row).icon; }

// Test double for the TS recorder. It writes no file: it notes the request and, when `started` is
// true, reports completion before the call returns, so a test can check the new record row right
// after the trigger.
class RecordingRecorder : public ITriggerRecorder {
public:
    bool StartTriggerRecording(const TriggerRecording& recording,
                               std::function<void(const std::string& file)> done) override {
        // Noted before the outcome is decided, so a refused request still counts as asked.
        asked.push_back(recording);
        // Keeps the last path component: "/x/TS_1.ts" is reported as "/rec/TS_1.ts". Without a
        // slash, rfind gives npos, npos + 1 wraps to 0, and the whole pattern is kept.
        if (started)
            done("/rec/" + recording.pattern.substr(recording.pattern.rfind('/') + 1));
        return started;
    }
    bool started = true;
    std::vector<TriggerRecording> asked;
};

}  // namespace

// List 0 holds three groups, each under a header row: header 0 with 6 items in rows 1 to 6, header
// 7 with 7 items in rows 8 to 14, header 15 with 11 items in rows 16 to 26. List 1 holds the
// fourth group's 10 items with no header, so there item and row are equal.
TEST(AlarmRows, IndicatorsAndListRowsMapBothWays) {
    struct Case {
        int row, item, list, listRow;
    } cases[] = {{0, 0, 0, 1}, {0, 5, 0, 6}, {1, 0, 0, 8}, {1, 6, 0, 14}, {2, 0, 0, 16},
                 {2, 10, 0, 26}, {3, 0, 1, 0}, {3, 9, 1, 9}};
    for (const Case& c : cases) {
        // Group and item in one number: 210 means group 2, item 10.
        SCOPED_TRACE(c.row * 100 + c.item);
        const AlarmListPlace place = AlarmPlace(c.row, c.item);
        EXPECT_EQ(place.list, c.list);
        EXPECT_EQ(place.row, c.listRow);
        const AlarmIndicator back = IndicatorAt(c.list, c.listRow);
        EXPECT_EQ(back.row, c.row);
        EXPECT_EQ(back.item, c.item);
    }
    // Header rows belong to no indicator, which the lookup reports as row -1.
    for (int header : {0, 7, 15})
        EXPECT_EQ(IndicatorAt(0, header).row, -1);
    // One past the last item of a group, or a group that does not exist, gives list -1; item 6 of
    // group 0 must not slip on to the header in row 7.
    EXPECT_EQ(AlarmPlace(0, 6).list, -1);
    EXPECT_EQ(AlarmPlace(3, 10).list, -1);
    EXPECT_EQ(AlarmPlace(4, 0).list, -1);
    CAlarmRows rows;
    // 6 + 7 + 11 indicators and 3 headers make 27 rows.
    EXPECT_EQ(rows.List(0).count(), 27);
    EXPECT_EQ(rows.List(1).count(), 10);
    EXPECT_EQ(rows.List(0).row(7).cells[1], "-----第2级-----");
    EXPECT_EQ(Icon(rows, 0, 15), ALARM_ICON_GROUP);
    EXPECT_EQ(rows.List(0).row(8).cells, (std::vector<std::string>{"", "传输错误", "0", "是"}));
}

TEST(AlarmRows, PresetsEnableTheirIndicators) {
    AlarmCustomSet custom{};
    // The custom set holds disable flags: 1 switches an item off, 0 leaves it on. Only the two
    // items cleared below remain, which is why the custom case expects 2.
    custom.fill(1);
    custom[3] = 0;    // continuity
    custom[45] = 0;   // TS rate
    struct Case {
        // The five flags stand for all, TR101290, broadcast, EPG and custom, in that order.
        // Presets combine as a union: broadcast alone gives 12 and EPG alone 10, but together they
        // give 21, because item 42 is in both.
        AlarmPresetChoice choice;
        int enabled;
        // The item numbers fit twelve places per group: 12 is the first item of group 1, 34 is 2 *
        // 12 + 10, and 45 is 3 * 12 + 9. Groups shorter than twelve leave gaps, so the highest
        // number exceeds the 34 indicators.
        std::vector<int> some;   // global items that must be enabled
    } cases[] = {
        {{true, false, false, false, false}, 34, {0, 12, 34, 45}},
        {{false, true, false, false, false}, 24, {0, 18, 34}},
        {{false, false, false, true, false}, 10, {36, 45}},
        {{false, false, true, false, false}, 5 + 6 + 1, {0, 4, 12, 17, 42}},
        {{false, false, true, true, false}, 5 + 6 + 10, {4, 17, 36}},
        {{false, false, false, false, true}, 2, {3, 45}},
        {{false, false, false, false, false}, 0, {}},
    };
    for (const Case& c : cases) {
        const AlarmEnableMask mask = EnabledByPresets(c.choice, custom);
        // The total catches an item enabled by mistake, which the spot checks below cannot see.
        int enabled = 0;
        for (bool on : mask)
            enabled += on ? 1 : 0;
        EXPECT_EQ(enabled, c.enabled);
        for (int item : c.some)
            EXPECT_TRUE(mask[static_cast<std::size_t>(item)]) << item;
    }
}

// A reason is the prefix plus one name with a comma for each bit left after masking: 0x05 gives
// the names of 0x01 and 0x04. With no bit left the text is empty, without even the prefix. The
// manual bit 0x100 passes a zero mask, while 0x04 beside it is dropped.
TEST(AlarmRows, TriggerReasonsNameTheBitsTheMaskKeeps) {
    struct Case {
        bool ts;
        std::uint32_t bits, mask;
        const char* text;
    } cases[] = {
        {true, 0x05, 0xFF, "TS:同步丢失错误,连续计数错误,"},
        {true, 0x80, 0x80, "TS:传输流码率剧变,"},
        {true, 0x05, 0x02, ""},
        {false, 0x84, 0xFF, "SI:CRC错误,TDT时间错,"},
        {false, 0x104, 0x00, "SI:手动采集"},
        {false, 0x10, 0x08, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ts ? TsTriggerReason(c.bits, c.mask) : SiTriggerReason(c.bits, c.mask), c.text);
    EXPECT_EQ(TriggerRecordTime(SomeTime()), "2024年03月05日,08:04:09");
    // A folder that already ends in a slash gets no second one, while the TS pattern below adds
    // the missing slash. That pattern takes only the two-digit year from the time and leaves DATE
    // and TIME as words.
    EXPECT_EQ(SiCaptureFileName("/data/", SomeTime()), "/data/PsiSi_240305_080409.ts");
    EXPECT_EQ(TsTriggerPattern("/data", SomeTime()), "/data/TS_24DATE_TIME.ts");
}

// Add returns how many old rows that call pushed out: none for the first three records with a
// bound of 3, then one each for the fourth and fifth. The oldest go first, so t3 to t5 remain.
TEST(AlarmRows, TriggerRecordsKeepTheNewestUpToTheirBound) {
    CTriggerRecords records;
    EXPECT_EQ(records.Bound(), 100'000);
    records.SetBound(3);
    std::vector<int> left;
    for (int i = 1; i <= 5; ++i)
        left.push_back(records.Add("SI:手动采集", "t" + std::to_string(i), "/captures/f" + std::to_string(i) + ".ts"));
    EXPECT_EQ(left, (std::vector<int>{0, 0, 0, 1, 1}));
    ASSERT_EQ(records.count(), 3);
    EXPECT_EQ(records.row(0).cells[1], "t3");
    EXPECT_EQ(records.row(2).cells[2], "/captures/f5.ts");
}

TEST_F(ViewTest, SiCaptureFileIsTheReasonPacketAndTheBuffer) {
    std::vector<std::uint8_t> buffer(SI_BUFFER_BYTES);
    // The cast wraps modulo 256, and neighbouring bytes differ, so a buffer written one byte off
    // would show in the check of byte 189.
    for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<std::uint8_t>(i * 7);
    const std::string path = Folder() + "/si.ts";
    // A long reason is cut to 99 bytes on a character boundary.
    std::string reason = "SI:";
    // In GBK, each repeat takes 13 bytes, six characters of two bytes and a comma. After "SI:" and
    // seven repeats, 94 bytes are used; 99 would fall inside the third character of the eighth, so
    // the text ends at 98.
    for (int i = 0; i < 30; ++i)
        reason += "连续计数错误,";
    ASSERT_EQ(WriteSiCapture(path, reason, buffer), SI_CAPTURE_WRITTEN);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 188 bytes of reason packet plus a buffer of 2,068,000 bytes, which is 11,000 whole packets.
    ASSERT_EQ(bytes.size(), 2068188u);
    // The header is that of a null packet: sync byte, PID 0x1FFF, payload only, continuity counter
    // 0. Demultiplexers discard that PID, so the reason does not disturb the stream. The casts
    // matter where char is signed, as 0xFF would otherwise compare as -1.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x47);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x1F);
    EXPECT_EQ(static_cast<unsigned char>(bytes[2]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[3]), 0x10);
    const std::string payload(bytes.begin() + 4, bytes.begin() + 188);
    const std::string text = payload.substr(0, payload.find('\0'));
    EXPECT_LE(text.size(), 99u);
    EXPECT_GE(text.size(), 98u);
    // Converted back, the text must be an exact prefix of the reason; half a character at the cut
    // would break the comparison.
    EXPECT_EQ(GbkToUtf8(text), reason.substr(0, GbkToUtf8(text).size()));
    EXPECT_EQ(payload.find_first_not_of('\0', text.size()), std::string::npos);
    EXPECT_EQ(static_cast<unsigned char>(bytes[188 + 1]), 7);

    // A missing folder is not created; it is reported as an open failure, distinct from a failed
    // write.
    EXPECT_EQ(WriteSiCapture(Folder() + "/missing/si.ts", reason, buffer), SI_CAPTURE_OPEN_FAILED);
    // On Linux this device can be opened but refuses data with a "no space" error, which reaches
    // the write failure path without filling a disk.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(WriteSiCapture("/dev/full", reason, buffer), SI_CAPTURE_WRITE_FAILED);
    }
}

// Two SI captures named in the same second: the second never overwrites the first.
TEST_F(ViewTest, SiCapturesOfOneSecondWriteTwoFiles) {
    // Different fill bytes tell which capture ended up in which file.
    std::vector<std::uint8_t> first(SI_BUFFER_BYTES, 0x11), second(SI_BUFFER_BYTES, 0x22);
    const std::string name = SiCaptureFileName(Folder(), SomeTime());
    // These receive the path really written, which differs from the requested name once that name
    // is taken.
    std::string taken, takenAgain;
    ASSERT_EQ(WriteSiCapture(name, "SI:手动采集", first, &taken), SI_CAPTURE_WRITTEN);
    ASSERT_EQ(WriteSiCapture(name, "SI:手动采集", second, &takenAgain), SI_CAPTURE_WRITTEN);
    EXPECT_EQ(taken, name);
    EXPECT_EQ(takenAgain, Folder() + "/PsiSi_240305_080409_1.ts");
    for (const auto& [file, fill] : {std::pair{taken, 0x11}, std::pair{takenAgain, 0x22}}) {
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(bytes.size(), 188u + SI_BUFFER_BYTES) << file;
        EXPECT_EQ(static_cast<unsigned char>(bytes[188]), fill) << file;
        EXPECT_EQ(static_cast<unsigned char>(bytes.back()), fill) << file;
    }
}

// Builds a view on the fixture's engine with no parent and the recording double in place. Trigger
// files go to the test's folder, and buffer state 1 lets an SI capture be written at once. A test
// that needs another state sets it before calling the handler.
class WarnViewTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        view = std::make_unique<CWarnView>(nullptr);
        view->SetTriggerRecorder(&recorder);
        engine->strTriggerDir = Folder();
        engine->bySiBufferState = 1;
    }
    void TearDown() override {
        // The view was given a bare pointer to `recorder`, so it is destroyed while that member
        // still exists, and before the base class takes down its own part.
        view.reset();
        // The listener is static and outlasts a test; the one set in the sound test refers to a
        // local vector, so it must not stay registered.
        CAlarmSound::SetListener(nullptr);
        ViewTest::TearDown();
    }
    std::unique_ptr<CWarnView> view;
    RecordingRecorder recorder;
};

// In Fatal mode the tester aborts as soon as a model breaks the item model rules. The steps cover
// a changed cell, two inserted record rows and their removal by the reset.
TEST_F(WarnViewTest, ModelsPassTheItemModelTester) {
    QAbstractItemModelTester priority(view->Model(0), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester records(view->Model(2), QAbstractItemModelTester::FailureReportingMode::Fatal);
    view->OnAlarm(AlarmWord(1, 0, 0, 19) & 0x0FFFFFFF);
    engine->dwTsTriggerMask = 0xFF;
    engine->dwTsTriggerHits = 0x04;
    view->OnTriggerCapture();
    view->OnTriggerCapture();
    view->ResetContents();
    EXPECT_EQ(view->Model(2)->rowCount(), 0);
}

// The total in the word is the new count, not an increment: 19 for group 1, item 0 shows as "19"
// in list row 8. The alarm icon depends on the list, priority or event.
TEST_F(WarnViewTest, AlarmWordsSetCountAndIconOfTheirRow) {
    struct Case {
        int row, item, total, list, listRow, icon;
    } cases[] = {{1, 0, 19, 0, 8, ALARM_ICON_PRIORITY_ALARM}, {0, 3, 138, 0, 4, ALARM_ICON_PRIORITY_ALARM},
                 {2, 10, 3000, 0, 26, ALARM_ICON_PRIORITY_ALARM}, {3, 9, 2, 1, 9, ALARM_ICON_EVENT_ALARM}};
    for (const Case& c : cases) {
        view->OnAlarm(AlarmWord(c.row, c.item, 0, c.total) & 0x0FFFFFFF);
        EXPECT_EQ(Cell(*view, c.list, c.listRow, 2), std::to_string(c.total));
        EXPECT_EQ(Icon(view->Rows(), c.list, c.listRow), c.icon);
    }
    EXPECT_EQ(view->CallCount("CWarnView::OnAlarm"), 4);
    // A reset clears both the count and the alarm icon, and the row falls back to the plain
    // enabled icon.
    view->ResetContents();
    EXPECT_EQ(Cell(*view, 0, 8, 2), "0");
    EXPECT_EQ(Icon(view->Rows(), 0, 8), ALARM_ICON_ENABLED);
}

TEST_F(WarnViewTest, BreakdownShowsCausesAndIgnoresHeadersAndRepeats) {
    engine->Alarm(ALARM_CRC).AddCount(2, 3, 0);
    engine->Alarm(ALARM_CRC).AddCount(7, 1, 0);
    // The word names cause 7 with a total of 4, yet the 3 counted under cause 2 must show as well:
    // the view takes up all causes of the indicator, not just the one named.
    view->OnAlarm(AlarmWord(1, 1, 7, 4) & 0x0FFFFFFF);
    engine->Alarm(ALARM_CRC).AddCount(7, 1, 0);   // not reported yet: not shown
    // Group 1 starts under header 7, so its item 1 is list row 9.
    view->List(0)->setCurrentIndex(view->Model(0)->index(9, 1));
    view->OnListClicked(0);
    const std::string text = view->BreakdownText().toStdString();
    // rfind with position 0 and result 0 is a starts-with test. The PAT line shows that a cause
    // with a zero count is listed too.
    EXPECT_EQ(text.rfind("报警:CRC错误,共4次.\n   其中:\nCRC错误出现在PAT表中,有0次.\n", 0), 0u) << text;
    EXPECT_NE(text.find("CRC错误出现在PMT表中,有3次.\n"), std::string::npos);
    EXPECT_NE(text.find("CRC错误出现在EIT表中,有1次.\n"), std::string::npos);
    // The same row again is not rewritten; a group header shows nothing.
    view->ShowAlarmCauses(0, 0);
    // Row 9 is still current, so this click brings no change, and the text that ShowAlarmCauses
    // put there for group 0, item 0 stays.
    view->OnListClicked(0);
    EXPECT_EQ(view->BreakdownText().toStdString().rfind("报警:同步丢失错误", 0), 0u);
    // Moving the current row is enough to clear the text; the click handler is not called here.
    view->List(0)->setCurrentIndex(view->Model(0)->index(7, 1));
    EXPECT_TRUE(view->BreakdownText().isEmpty());
}

TEST_F(WarnViewTest, SubmitAppliesThePresetsToTheEngineAndKeepsAlarmIcons) {
    engine->Alarm(ALARM_TRANSPORT).AddCount(0, 5, 0);
    view->OnAlarm(AlarmWord(1, 0, 0, 5) & 0x0FFFFFFF);
    EXPECT_FALSE(view->Preset(WARN_PRESET_EPG)->isEnabled());
    // The submit button has two phases: the first call unlocks the preset boxes, the next applies
    // them and locks the choice again. Each change of presets below therefore takes a pair of
    // calls with a click between.
    view->OnSubmit();
    EXPECT_EQ(view->SubmitButton()->text().toStdString(), "提 交");
    ASSERT_TRUE(view->Preset(WARN_PRESET_EPG)->isEnabled());
    // Choosing a single preset unchecks "all", which was on from the start.
    view->Preset(WARN_PRESET_EPG)->click();
    EXPECT_FALSE(view->Preset(WARN_PRESET_ALL)->isChecked());
    view->OnSubmit();
    EXPECT_EQ(view->SubmitButton()->text().toStdString(), "重 设");
    EXPECT_EQ(engine->Alarm(ALARM_TRANSPORT).bDisabled.load(), 1);
    EXPECT_EQ(engine->Alarm(ALARM_TS_RATE).bDisabled.load(), 0);
    EXPECT_EQ(Cell(*view, 0, 8, 3), "否");
    EXPECT_EQ(Icon(view->Rows(), 0, 8), ALARM_ICON_DISABLED);

    // All again: the transport errors keep their alarm icon.
    view->OnSubmit();
    view->Preset(WARN_PRESET_ALL)->click();
    view->OnSubmit();
    EXPECT_EQ(engine->Alarm(ALARM_TRANSPORT).bDisabled.load(), 0);
    EXPECT_EQ(Icon(view->Rows(), 0, 8), ALARM_ICON_PRIORITY_ALARM);
    EXPECT_EQ(Cell(*view, 0, 8, 3), "是");

    // No preset at all disables every indicator.
    view->OnSubmit();
    // "All" is still checked from the previous submit, so this click clears it and leaves no box
    // checked.
    view->Preset(WARN_PRESET_ALL)->click();
    view->OnSubmit();
    for (int row = 0; row < ALARM_ROWS; ++row)
        for (int item = 0; item < kAlarmRowSizes[static_cast<std::size_t>(row)]; ++item)
            EXPECT_EQ(engine->pAlarm[row][item]->bDisabled.load(), 1);
}

// A screen reader toggles a box through its accessible toggle action, which
// changes the state without a click: the presets follow all the same.
TEST_F(WarnViewTest, PresetsFollowAScreenReadersToggle) {
    // A failed ASSERT leaves only this lambda, not the test, so the checks after the call still
    // run.
    auto toggle = [this](int preset) {
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(view->Preset(preset));
        ASSERT_NE(box, nullptr);
        ASSERT_NE(box->actionInterface(), nullptr);
        box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };
    auto customButton = [this] { return view->findChild<QPushButton*>(QStringLiteral("1057")); };
    struct Case {
        int preset;
        bool checkedAfter;
        std::array<bool, 5> boxes;   // all, TR101290, broadcast, EPG, custom
        bool customEnabled;
    };
    // The steps build on one another, each starting from the boxes the one before left. EPG and
    // TR101290 may be on together; custom clears both, broadcast then clears custom, and "all"
    // clears broadcast. The last step turns "all" off, and no other box comes on in its place.
    const Case steps[] = {
        {WARN_PRESET_EPG, true, {false, false, false, true, false}, false},
        {WARN_PRESET_TR101290, true, {false, true, false, true, false}, false},
        {WARN_PRESET_CUSTOM, true, {false, false, false, false, true}, true},
        {WARN_PRESET_BROADCAST, true, {false, false, true, false, false}, false},
        {WARN_PRESET_ALL, true, {true, false, false, false, false}, false},
        {WARN_PRESET_ALL, false, {false, false, false, false, false}, false},
    };
    view->OnSubmit();
    for (const Case& step : steps) {
        toggle(step.preset);
        EXPECT_EQ(view->Preset(step.preset)->isChecked(), step.checkedAfter) << "preset " << step.preset;
        for (int b = 0; b < 5; ++b)
            EXPECT_EQ(view->Preset(b)->isChecked(), step.boxes[static_cast<std::size_t>(b)])
                << "after preset " << step.preset << ", box " << b;
        ASSERT_NE(customButton(), nullptr);
        EXPECT_EQ(customButton()->isEnabled(), step.customEnabled) << "after preset " << step.preset;
    }
    // The EPG preset toggled on alone enables the ten other events only.
    toggle(WARN_PRESET_EPG);
    view->OnSubmit();
    EXPECT_EQ(engine->Alarm(ALARM_TRANSPORT).bDisabled.load(), 1);
    EXPECT_EQ(engine->Alarm(ALARM_TS_RATE).bDisabled.load(), 0);
}

// An engine reset clears the counts but keeps the disable flags.
TEST_F(WarnViewTest, EnableMaskSurvivesAnEngineReset) {
    engine->Alarm(ALARM_CRC).bDisabled = 1;
    engine->Alarm(ALARM_EPG_TIME).bDisabled = 1;
    engine->Alarm(ALARM_CRC).AddCount(0, 1, 0);
    engine->Reset();
    EXPECT_EQ(engine->Alarm(ALARM_CRC).bDisabled.load(), 1);
    EXPECT_EQ(engine->Alarm(ALARM_EPG_TIME).bDisabled.load(), 1);
    EXPECT_EQ(engine->Alarm(ALARM_TRANSPORT).bDisabled.load(), 0);
    EXPECT_EQ(engine->Alarm(ALARM_CRC).nTotal, 0);
    // The flags were set on the engine directly, so the view's enabled column is checked only
    // after it has rebuilt its rows.
    view->ResetContents();
    EXPECT_EQ(Cell(*view, 0, 9, 3), "否");
    EXPECT_EQ(Cell(*view, 1, 1, 3), "否");
    EXPECT_EQ(Cell(*view, 0, 8, 3), "是");
}

// Size limit and mode travel in the request, 777000 and 1, so the user's own path, limit and mode
// keep their values. The reason uses only masked hits: 0x25 & 0x24 leaves 0x24, continuity and
// CRC, and drops sync loss.
TEST_F(WarnViewTest, TsTriggerLeavesTheUserSettingsAndNeedsARecording) {
    engine->strCapturePath = "/home/user/inp_DATE_TIME.ts";
    engine->nCaptureLimit = 12345;
    engine->byRecordMode = 2;
    engine->nTsTriggerSize = 777000;
    engine->dwTsTriggerMask = 0x24;
    engine->dwTsTriggerHits = 0x25;

    // A refused start is asked for once but leaves no record row, since there is no file to point
    // to.
    recorder.started = false;
    view->OnTriggerCapture();
    EXPECT_EQ(view->Records().count(), 0);
    ASSERT_EQ(recorder.asked.size(), 1u);
    EXPECT_EQ(recorder.asked[0].sizeLimit, 777000);
    EXPECT_EQ(recorder.asked[0].recordMode, 1);
    EXPECT_EQ(recorder.asked[0].pattern.rfind(Folder() + "/TS_", 0), 0u);

    recorder.started = true;
    // The hits are not set again: the refused start left them in place, so the same trigger can be
    // tried once more.
    view->OnTriggerCapture();
    ASSERT_EQ(view->Records().count(), 1);
    EXPECT_EQ(Cell(*view, 2, 0, 0), "TS:连续计数错误,CRC错误,");
    EXPECT_EQ(Cell(*view, 2, 0, 2).rfind("/rec/TS_", 0), 0u);
    EXPECT_EQ(engine->strCapturePath, "/home/user/inp_DATE_TIME.ts");
    EXPECT_EQ(engine->nCaptureLimit, 12345);
    EXPECT_EQ(engine->byRecordMode, 2);

    // Hits outside the mask start nothing.
    engine->dwTsTriggerHits = 0x01;
    view->OnTriggerCapture();
    // 0x01 & 0x24 is 0, so the recorder is not even asked and the count stays at 2.
    EXPECT_EQ(recorder.asked.size(), 2u);
    EXPECT_EQ(view->Records().count(), 1);
}

TEST_F(WarnViewTest, SiCaptureWritesTheFileAddsARowAndFreesTheBuffer) {
    engine->dwSiTriggerMask = 0xFF;
    engine->dwSiTriggerFlags = 0x04;
    view->WriteSiCaptureFile();
    // State 0 hands the buffer back for the next capture; the flags are cleared with it, so the
    // same reason is not reported twice.
    EXPECT_EQ(engine->bySiBufferState.load(), 0);
    EXPECT_EQ(engine->dwSiTriggerFlags.load(), 0u);
    ASSERT_EQ(view->Records().count(), 1);
    EXPECT_EQ(Cell(*view, 2, 0, 0), "SI:CRC错误,");
    const std::string file = Cell(*view, 2, 0, 2);
    EXPECT_EQ(file.rfind(Folder() + "/PsiSi_", 0), 0u);
    EXPECT_EQ(QFileInfo(QString::fromStdString(file)).size(), 2068188);
    EXPECT_TRUE(boxes.empty());
}

// Whatever goes wrong, the buffer state must end at 0, or a failed capture would keep the buffer
// occupied. A missing reason ends quietly, while the other two failures each show one message box.
TEST_F(WarnViewTest, SiCaptureFailuresWriteNothingReportAndFreeTheBuffer) {
    struct Case {
        const char* name;
        std::uint8_t bufferState;
        std::uint32_t flags;
        bool badFolder;
        const char* box;   // nullptr: none
    } cases[] = {
        {"buffer never full", 2, 0x04, false, "错误: SI采集数据传输失败,未写入文件!"},
        {"no reason", 1, 0x00, false, nullptr},
        {"folder missing", 1, 0x100, true, "错误: 无法打开SI写入文件!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture collects boxes across calls, so they are cleared for each case.
        boxes.clear();
        engine->bySiBufferState = c.bufferState;
        engine->dwSiTriggerFlags = c.flags;
        engine->dwSiTriggerMask = 0xFF;
        engine->strTriggerDir = c.badFolder ? Folder() + "/gone" : Folder();
        view->WriteSiCaptureFile();
        EXPECT_EQ(engine->bySiBufferState.load(), 0);
        EXPECT_EQ(view->Records().count(), 0);
        if (c.box) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], c.box);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 0);
    // Only the case stuck in state 2 waits: ten sleeps of 100 ms, then it gives up. The other two
    // cases add nothing to the sum.
    EXPECT_EQ(sleptMs, 10 * 100);
}

TEST_F(WarnViewTest, MissingSoundFileIsReportedOnceAndBeepsInstead) {
    QTemporaryDir config;
    // Set before any QSettings object is created here, so the sound paths are read from a
    // temporary folder and not from the user's configuration.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    const QString present = folder.path() + "/level2.wav";
    {
        QFile f(present);
        // An empty file will do, as the listener hears only the name and the test depends on
        // whether the file exists.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    {
        // The inner scope matters: the destructor writes the settings out before the view reads
        // them.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Ostrel", "KTA");
        settings.setValue("Level1_Sound", folder.path() + "/none.wav");
        settings.setValue("Level2_Sound", present);
    }
    std::vector<std::string> heard;
    // fileName() strips the folder from a sound path and leaves bare words such as "beep"
    // unchanged.
    CAlarmSound::SetListener([&heard](const QString& what) { heard.push_back(QFileInfo(what).fileName().toStdString()); });
    engine->bAlarmSound = 1;
    view->OnInitialUpdate(nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "无法找到指定的文件:" + folder.path().toStdString() + "/none.wav");
    view->OnAlarm(AlarmWord(0, 0, 0, 1) & 0x0FFFFFFF);
    view->OnAlarm(AlarmWord(1, 0, 0, 1) & 0x0FFFFFFF);
    view->OnAlarm(AlarmWord(3, 0, 0, 1) & 0x0FFFFFFF);
    // Group 0 falls back to a beep because its file is missing, group 1 plays its own file, and
    // group 3 uses the question sound.
    EXPECT_EQ(heard, (std::vector<std::string>{"beep", "level2.wav", "question"}));
    // The file goes away: one notice, deferred while a dispatch runs, then beeps.
    QFile::remove(present);
    {
        CDispatchScope dispatch;
        view->OnAlarm(AlarmWord(1, 0, 0, 2) & 0x0FFFFFFF);
        view->OnAlarm(AlarmWord(1, 0, 0, 3) & 0x0FFFFFFF);
        EXPECT_EQ(boxes.size(), 1u);
    }
    // The held-back notice arrives with the event loop. Two alarms met the missing file but only
    // one box is added, 1 + 1 = 2, while both were sounded, 3 + 2 = 5.
    QApplication::processEvents();
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(heard.size(), 5u);
    EXPECT_EQ(heard.back(), "beep");
}
