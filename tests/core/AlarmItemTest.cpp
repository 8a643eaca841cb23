/*
 * Exercises alarm counting and reporting. AddCount and RaiseCount change one cause's count
 * together with the item's total, then send the sink a single packed word that holds row, item,
 * cause and new total; the tests rebuild that word with AlarmWord to compare it. The engine owns
 * the items in a grid of rows and columns. Its Reset builds them anew with zero counts but carries
 * the disabled flag over.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"

// Bit 28 holds the flag, the row starts at bit 24, the item at bit 20, the cause at bit 16, and
// the total fills the low 16 bits. Row 2, item 10, cause 2 and total 7 therefore give 0x12A20007.
// Because of the flag, even an all-zero alarm is not below EVT_ALARM_FLAG.
TEST(AlarmWord, PacksRowItemCauseAndTotal) {
    EXPECT_EQ(AlarmWord(3, 9, 0, 3000) >> 16, 0x1390u);
    EXPECT_EQ(AlarmWord(3, 9, 0, 3000) & 0xFFFF, 3000u);
    EXPECT_EQ(AlarmWord(0, 0, 0, 0), 0x10000000u);
    EXPECT_GE(AlarmWord(0, 0, 0, 0), EVT_ALARM_FLAG);
    EXPECT_EQ(AlarmWord(2, 10, 2, 7), 0x12A20007u);
    const AlarmWordParts p = SplitAlarmWord(AlarmWord(1, 6, 1, 42));
    EXPECT_EQ(p.row, 1);
    EXPECT_EQ(p.item, 6);
    EXPECT_EQ(p.cause, 1);
    EXPECT_EQ(p.total, 42);
}

TEST_F(EngineTest, CatalogueHasThirtyFourItemsWithTheirCauses) {
    // Cause counts by global item number.
    const std::pair<int, int> expected[] = {
        {ALARM_SYNC_LOSS, 1}, {ALARM_SYNC_BYTE, 1}, {ALARM_PAT, 3}, {ALARM_CONTINUITY, 1}, {ALARM_PMT, 2},
        {ALARM_PMT_PID, 1}, {ALARM_TRANSPORT, 1}, {ALARM_CRC, 8}, {ALARM_PCR_INTERVAL, 1},
        {ALARM_PCR_DISCONTINUITY, 1}, {ALARM_PCR_ACCURACY, 1}, {ALARM_PTS, 1}, {ALARM_CAT, 2},
        {ALARM_NIT_ACTUAL, 3}, {ALARM_NIT_OTHER, 2}, {ALARM_SI_INTERVAL, 11}, {ALARM_UNREFERENCED_PID, 1},
        {ALARM_SDT_ACTUAL, 3}, {ALARM_SDT_OTHER, 2}, {ALARM_EIT_ACTUAL, 3}, {ALARM_EIT_OTHER, 2},
        {ALARM_EIT_PF, 1}, {ALARM_RST, 2}, {ALARM_TDT, 3}, {ALARM_EIT_RATE, 1}, {ALARM_EPG_TIME, 1},
        {ALARM_EPG_SCHEDULE_OLD, 1}, {ALARM_EPG_CONTENT, 1}, {ALARM_TDT_TIME, 1}, {ALARM_EPG_STOPPED, 1},
        {ALARM_PID_RATE, 2}, {ALARM_PMT_INCOMPLETE, 1}, {ALARM_PCR_PID, 1}, {ALARM_TS_RATE, 1},
    };
    int items = 0;
    for (int row = 0; row < ALARM_ROWS; ++row)
        for (int item = 0; item < ALARM_MAX_ITEMS; ++item)
            items += engine.pAlarm[row][item] != nullptr;
    EXPECT_EQ(items, 34);
    for (const auto& [id, causes] : expected) {
        CAlarmItem& a = engine.Alarm(id);
        EXPECT_EQ(a.nCauses, causes) << a.strName;
        // The global number is row times 12 plus item, so the CRC item in row 1, column 1 is
        // number 13.
        EXPECT_EQ(a.nRow * 12 + a.nItem, id);
        for (int c = 0; c < causes; ++c)
            ASSERT_TRUE(a.pCause[c]);
    }
    EXPECT_EQ(engine.Alarm(ALARM_CONTINUITY).strName, "连续计数错误");
    EXPECT_EQ(engine.Alarm(ALARM_CONTINUITY).pCause[0]->strValueLabel, "PID");
    EXPECT_EQ(engine.Alarm(ALARM_CRC).pCause[7]->strName, "CRC错误出现在EIT表中");
    EXPECT_EQ(engine.Alarm(ALARM_TS_RATE).pCause[0]->strValueLabel, "new bps");
}

TEST_F(EngineTest, AddCountSendsTheWordAndStopsAtTheCap) {
    CAlarmItem& item = engine.Alarm(ALARM_CRC);
    item.AddCount(2, 2999, 0x55);
    EXPECT_EQ(item.nTotal, 2999);
    item.AddCount(5, 4, 0x66);  // past the cap: stored as 3000
    EXPECT_EQ(item.nTotal, 3000);
    EXPECT_EQ(item.pCause[5]->nCount, 4);  // the cause itself is not capped
    item.AddCount(1, 1, 0x77);  // ignored once the total is at the cap
    EXPECT_EQ(item.pCause[1]->nCount, 0);
    const auto alarms = sink.alarms();
    ASSERT_EQ(alarms.size(), 2u);
    EXPECT_EQ(alarms[0].wParam, AlarmWord(1, 1, 2, 2999));
    EXPECT_EQ(alarms[0].lParam, 0x55);
    // 2999 + 4 would be 3003, but the word carries the stored total of 3000.
    EXPECT_EQ(alarms[1].wParam, AlarmWord(1, 1, 5, 3000));
}

TEST_F(EngineTest, DisabledItemsAndUnknownCausesCountNothing) {
    CAlarmItem& item = engine.Alarm(ALARM_PAT);
    // The item is still enabled here, so the cause number alone makes it refuse the count.
    EXPECT_EQ(item.AddCount(3, 1, 0), 3);  // PAT has causes 0..2
    item.bDisabled = 1;
    item.AddCount(0, 1, 0);
    item.RaiseCount(0, 5, 0);
    EXPECT_EQ(item.nTotal, 0);
    EXPECT_TRUE(sink.alarms().empty());
}

TEST_F(EngineTest, RaiseCountReportsOnlyGrowth) {
    CAlarmItem& item = engine.Alarm(ALARM_SI_INTERVAL);
    item.RaiseCount(3, 5, 0);
    EXPECT_EQ(item.nTotal, 5);
    EXPECT_EQ(item.RaiseCount(3, 5, 0), 5);  // equal: nothing
    EXPECT_EQ(item.RaiseCount(3, 2, 0), 5);  // lower: nothing
    item.RaiseCount(4, 3, 0);
    EXPECT_EQ(item.nTotal, 8);
    item.RaiseCount(3, 9, 0);
    // Cause 3 rises from 5 to 9, so the total grows by the difference of 4, from 8 to 12. Adding
    // the whole 9 would count the first five twice.
    EXPECT_EQ(item.nTotal, 12);
    EXPECT_EQ(sink.alarms().size(), 3u);
    item.ClearCounts();
    EXPECT_EQ(item.nTotal, 0);
    EXPECT_EQ(item.pCause[3]->nCount, 0);
}

TEST_F(EngineTest, ResetRecreatesItemsWithZeroCountsAndKeepsTheEnableChoice) {
    engine.Alarm(ALARM_TRANSPORT).AddCount(0, 10, 1);
    engine.Alarm(ALARM_PTS).bDisabled = 1;
    engine.Reset();
    EXPECT_EQ(engine.Alarm(ALARM_TRANSPORT).nTotal, 0);
    // The user disabled it in the alarm view; a new analysis does not undo that.
    EXPECT_EQ(engine.Alarm(ALARM_PTS).bDisabled.load(), 1);
    EXPECT_EQ(engine.Alarm(ALARM_TRANSPORT).bDisabled.load(), 0);
}
