// The log view: rows and lines of the alarm words, the export store and
// file, the export path and the periodic export's countdown.

#include <QAbstractItemModelTester>
#include <QTest>
#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <filesystem>
#include <malloc.h>
#include <set>
#include <gtest/gtest.h>

#include "../common/ViewTestSupport.h"
#include "core/GbkText.h"
#include "core/TsAnalyzer.h"
#include "psisi/EitStore.h"
#include "TsFixtures.h"
#include "psisi/Crc32.h"
#include "views/common/ListRowModel.h"
#include "views/log/LogStore.h"
#include "views/log/LogView.h"

namespace {

// std::tm counts years from 1900 and months from 0, so At(2024, 3, 5, ...) stores tm_year 124 and
// tm_mon 2. Tests can write a date as it reads in the expected texts.
std::tm At(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// A file that can't be opened gives an empty string, just like an empty file, so a caller notices
// only when an expected text is not found. The bytes are decoded because the literals they are
// compared with are UTF-8.
std::string ReadGbkFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return GbkToUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// Drives CLogStore without a view. Context supplies a fixed clock and file position, so whole
// lines and cells can be compared with literal texts, and Add joins it to an alarm word. A test
// that needs another option or an EIT store changes the context and calls store.Add itself.
class LogStoreTest : public ViewTest {
protected:
    LogEntryContext Context(int row, int item, bool device = false) {
        LogEntryContext c;
        c.deviceSource = device;
        c.now = At(2024, 3, 5, 8, 4, 9);
        c.filePosition = 188000;
        // Read from the fixture on each call, so a test can switch the option between two adds.
        c.split = split;
        // A raw pointer: ownership stays with the engine's table. Both indexes go straight into
        // that table, so the row and item must exist there.
        c.item = engine->pAlarm[static_cast<std::size_t>(row)][static_cast<std::size_t>(item)].get();
        return c;
    }
    LogList Add(int row, int item, int cause, std::intptr_t value = 0, bool device = false) {
        // The mask clears the top four bits of the word and leaves the low 28, as the view tests
        // also do before AddLogEntry.
        return store.Add(AlarmWord(row, item, cause, 1) & 0x0FFFFFFF, value, Context(row, item, device));
    }
    CLogStore store;
    bool split = false;
};

}  // namespace

TEST_F(LogStoreTest, LinesAndRowsOfTheDeviceAndTheFileSource) {
    // Row 1 goes to the alarm list and row 3 to the event list, yet with split off the three adds
    // share one run of line numbers, 0001 to 0003. The device source is placed by time, the file
    // source by byte position.
    ASSERT_EQ(Add(1, 0, 0, 0x1f, true), LOG_LIST_ALARMS);
    ASSERT_EQ(Add(3, 6, 1, 0x44, false), LOG_LIST_EVENTS);
    ASSERT_EQ(Add(1, 1, 2, 0x50, false), LOG_LIST_ALARMS);   // CRC in the PMT, from a file
    EXPECT_EQ(store.Lines(0), (std::vector<std::string>{
                                  "0001: 第2级错误, 时间- 2024/3/5,08:04:09,  描述-TS包的传输错误指示为1, 发生在PID 为 0x1f.",
                                  "0002: 重要事件, 第188000字节位置,描述-部分PID停发, 发生在PID 为 0x44.",
                                  "0003: 第2级错误, 第188000字节位置,描述-CRC错误出现在PMT表中, 发生在Section_ID 为 0x50."}));
    const CListRows& alarms = store.List(LOG_LIST_ALARMS);
    ASSERT_EQ(alarms.count(), 2);
    EXPECT_EQ(alarms.row(0).cells, (std::vector<std::string>{"", "1", "2024/3/5,08:04:09", "传输错误", "TS包的传输错误指示为1", "PID 为 0x1f"}));
    // The icon follows the alarm's row: in these tests rows 0, 1 and 2 give icons 3, 4 and 5, and
    // the events of row 3 give icon 1.
    EXPECT_EQ(alarms.row(0).icon, 4);
    // A section id from a file is in the line but not in the list.
    EXPECT_EQ(alarms.row(1).cells[2], "位置:第188000字节");
    EXPECT_EQ(alarms.row(1).cells[5], "");
    EXPECT_EQ(store.List(LOG_LIST_EVENTS).row(0).icon, 1);
}

// The label decides how the number is read. Two ids share one value, 16 bits each: 0x00120034 is
// 0x12 = 18 and 0x34 = 52. A bit rate is decimal whatever the option says. In decimal, 0xffffffff
// reads as -1, so the value is taken as a signed 32-bit number even where std::intptr_t is wider.
TEST_F(LogStoreTest, ValueTextsFollowTheirLabels) {
    struct Case {
        const char* label;
        std::intptr_t value;
        bool decimal;
        const char* text;
    } cases[] = {{"ts_id和service_id", 0x00120034, false, "18和52"},
                 {"new bps", 38000000, false, "38000000"},
                 {"PID", 0x1fff, false, "0x1fff"},
                 {"PID", 0x1fff, true, "8191"},
                 {"PID", 0, false, "0x0"},
                 {"new bps", 0x7fffffff, true, "2147483647"},
                 {"PCR PID被设置为", 0xffffffff, false, "0xffffffff"},
                 {"PCR PID被设置为", 0xffffffff, true, "-1"},
                 {"Table_id/Ts_id/Service_id/Sect_Num分别", 0x00000007, false, "0x0/0/0/7"},
                 {"Table_id/Ts_id/Service_id/Sect_Num分别", 0x00000007, true, "0/0/0/7"}};
    for (const Case& c : cases)
        EXPECT_EQ(LogValueText(c.label, c.value, c.decimal, nullptr), c.text) << c.label;
}

TEST_F(LogStoreTest, UnknownCauseAdvancesTheRowNumberWithoutARow) {
    Add(0, 3, 0);
    EXPECT_EQ(Add(0, 3, 5), LOG_LIST_NONE);   // continuity has one cause
    // Built by hand because Context would index the engine's table with item 12. The word names
    // item 12 while the context carries the entry of item 0.
    EXPECT_EQ(store.Add(AlarmWord(0, 12 & 0xF, 0, 1) & 0x0FFFFFFF, 0, Context(0, 0)), LOG_LIST_NONE);
    Add(0, 3, 0);
    const CListRows& alarms = store.List(LOG_LIST_ALARMS);
    ASSERT_EQ(alarms.count(), 2);
    // Two words were refused, yet the row number moves only from 1 to 3, so just one of them used
    // up a number. The exported lines have their own count, which refused words don't touch: the
    // second line is still 0002.
    EXPECT_EQ(alarms.row(1).cells[1], "3");
    EXPECT_EQ(store.EventCount(0), 2);
    EXPECT_EQ(store.Lines(0)[1].substr(0, 5), "0002:");
}

TEST_F(LogStoreTest, SplitOptionNumbersTheOtherEventsApart) {
    for (bool splitOption : {false, true}) {
        SCOPED_TRACE(splitOption);
        split = splitOption;
        // Starts the numbering again, so that both passes can expect 0001 as their first line.
        store.Clear();
        Add(1, 0, 0);
        Add(3, 0, 0);
        Add(3, 9, 0, 1000);
        const std::string text = store.ExportText(At(2024, 3, 5, 8, 0, 0), At(2024, 3, 5, 9, 0, 0));
        if (splitOption) {
            EXPECT_EQ(store.Lines(0).size(), 1u);
            EXPECT_EQ(store.Lines(1)[1].substr(0, 18), "0002: 重要事件");
            EXPECT_NE(text.find(std::string(70, '+') + "\n" + std::string(26, '+') + " 其他重要事件" + std::string(31, '+') +
                                "\n" + std::string(70, '+') + "\n0001: 重要事件"),
                      std::string::npos);
            // A Chinese character is two columns wide in GBK: 26 plus signs, one space, six
            // characters of two columns and 31 plus signs make 70, the width of the rules above
            // and below the title.
            EXPECT_EQ(GbkWidth(std::string(26, '+') + " 其他重要事件" + std::string(31, '+')), 70u);
        } else {
            EXPECT_EQ(store.Lines(0).size(), 3u);
            EXPECT_EQ(store.Lines(0)[2].substr(0, 18), "0003: 重要事件");
            EXPECT_EQ(text.find('+'), std::string::npos);
        }
        // rfind with position 0 can match only at the start, so this checks that the text begins
        // with the period line.
        EXPECT_EQ(text.rfind("从 2024年03月05日 08:00:00   到   2024年03月05日 09:00:00 \n", 0), 0u);
    }
}

TEST_F(LogStoreTest, ThousandLinesAreKeptAndTheTotalNoted) {
    for (int i = 0; i < 1005; ++i)
        Add(0, 3, 0, i);
    // The lines stop at 1000 while the event count and the list go on to 1005. It is the first
    // thousand that stay: the last line kept holds value 999, written 0x3e7, and not 1004.
    EXPECT_EQ(store.Lines(0).size(), 1000u);
    EXPECT_EQ(store.EventCount(0), 1005);
    EXPECT_EQ(store.List(LOG_LIST_ALARMS).count(), 1005);
    const std::string text = store.ExportText(At(2024, 1, 1, 0, 0, 0), At(2024, 1, 1, 1, 0, 0));
    EXPECT_NE(text.find("0x3e7.....总共报警数目:1005.\n"), std::string::npos);
    // One newline for the period line and one for each of the 1000 kept lines. The note on the
    // total is appended to the last line and adds none.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1001);
}

TEST_F(LogStoreTest, ListsKeepTheirBoundAndRowsLeaveOnlyOnceExported) {
    // A row may leave only after ClearExported has marked it as written, and only once its list is
    // past the bound. Exactly 20 rows are still within a bound of 20; the 21st makes the export
    // due.
    store.SetListBound(20);
    for (int i = 0; i < 20; ++i)
        Add(0, 3, 0, i);
    EXPECT_FALSE(store.ExportDue());
    Add(0, 3, 0, 20);
    Add(3, 7, 0);   // the other list is far from its bound
    // Nothing has written the 21 alarm rows: none may leave yet.
    EXPECT_EQ(store.DropWrittenRows(), (std::array<int, 2>{0, 0}));
    EXPECT_EQ(store.List(LOG_LIST_ALARMS).count(), 21);
    EXPECT_TRUE(store.ExportDue());
    store.ClearExported();
    EXPECT_FALSE(store.ExportDue());
    // The oldest leave, down to a little below the bound; the newest stay.
    EXPECT_EQ(store.DropWrittenRows(), (std::array<int, 2>{3, 0}));
    // The list is held by reference, so the checks further down see the rows that are added and
    // dropped after this point.
    const CListRows& alarms = store.List(LOG_LIST_ALARMS);
    ASSERT_EQ(alarms.count(), 18);
    EXPECT_EQ(alarms.row(0).cells[1], "4");
    EXPECT_EQ(alarms.row(17).cells[1], "21");
    EXPECT_EQ(store.List(LOG_LIST_EVENTS).count(), 1);
    // Written rows make room for new ones until every row listed since the
    // export is unwritten and beyond the bound again.
    int dropped = 0;
    // The loop starts with 18 written rows. Every third add makes 21 rows and drops 3 written
    // ones, at i = 2, 5, 8, 11, 14 and 17, which uses up all 18. The last two adds bring the list
    // to 20 rows, none of them written, so the next one makes an export due again.
    for (int i = 0; i < 20; ++i) {
        Add(0, 3, 0, i);
        dropped += store.DropWrittenRows()[0];
        EXPECT_LE(alarms.count(), 20);
    }
    EXPECT_EQ(dropped, 18);
    EXPECT_FALSE(store.ExportDue());
    Add(0, 3, 0);
    EXPECT_EQ(store.DropWrittenRows()[0], 0);
    EXPECT_TRUE(store.ExportDue());
    EXPECT_EQ(store.List(LOG_LIST_ALARMS).count(), 21);
}

TEST(LogPaths, ExportPathsAndDatedNames) {
    struct Case {
        const char* chosen;
        const char* exportPath;
    } choices[] = {{"/data/log_Date_Time.txt", "/data/log_DATE_TIME.txt"},
                   {"/data/my.log.txt", "/data/my_DATE_TIME.txt"},
                   {"/data/name", "/data/name_DATE_TIME.txt"},
                   {"/da_ta/x.txt", "/da_ta/x_DATE_TIME.txt"},
                   {"nofolder.txt", "/cur/Log_Date_Time.txt"}};
    // The file name is cut at its first dot or underscore and gets _DATE_TIME.txt, so my.log.txt
    // becomes my_DATE_TIME.txt. An underscore in a folder name doesn't count. A choice without a
    // folder gives back the second argument unchanged.
    for (const Case& c : choices)
        EXPECT_EQ(ExportPathFromChoice(c.chosen, "/cur/Log_Date_Time.txt"), c.exportPath) << c.chosen;
    const std::tm t = At(2024, 3, 5, 8, 4, 9);
    // The name from the first underscore on is replaced by the date and time, as yyMMdd_HHmmss. An
    // empty result means the path can't be used: there is no underscore in the file name itself,
    // or no folder before it.
    EXPECT_EQ(DatedLogFileName("/data/log_DATE_TIME.txt", t), "/data/log_240305_080409.txt");
    EXPECT_EQ(DatedLogFileName("/da_ta/x.txt", t), "");
    EXPECT_EQ(DatedLogFileName("x_y.txt", t), "");
}

TEST(LogPaths, PeriodsAreWholeHoursOneToTwentyFour) {
    struct Case {
        const char* text;
        bool ok;
        int hours;
    } cases[] = {{"1", true, 1}, {"24", true, 24}, {"07", true, 7}, {"0", false, 0},
                 {"25", false, 0}, {"", false, 0}, {"2a", false, 0}, {"-3", false, 0}};
    for (const Case& c : cases) {
        int hours = 0;
        EXPECT_EQ(ParseExportPeriod(c.text, hours), c.ok) << c.text;
        // The hours are compared only for accepted texts; a refused text makes no promise about
        // the output value.
        if (c.ok) {
            EXPECT_EQ(hours, c.hours);
        }
    }
}

// Tick's argument tells whether there is something to export, and its result whether to export
// now. With something stored, a two-hour period fires on tick 7199 and restarts in that same tick.
// With nothing stored, that tick shows 0 and one more tick restarts the period.
TEST(LogCountdown, AnEmptyPeriodRestartsAtTheChosenPeriod) {
    CLogCountdown countdown;
    countdown.Start(2);
    EXPECT_EQ(countdown.Remaining(), 2 * 3600 - 1);
    int exports = 0;
    // Remaining starts at 7199, so 7198 ticks leave 1. The two ticks after the loop are then the
    // ones that reach zero and go past it.
    for (int s = 0; s < 2 * 3600 - 2; ++s)
        exports += countdown.Tick(false) ? 1 : 0;
    EXPECT_EQ(countdown.Remaining(), 1);
    EXPECT_FALSE(countdown.Tick(false));
    EXPECT_EQ(countdown.Remaining(), 0);   // 00:00:00 on show, nothing to export
    EXPECT_FALSE(countdown.Tick(false));
    EXPECT_EQ(countdown.Remaining(), 2 * 3600 - 1);   // not 23:59:59
    for (int s = 0; s < 2 * 3600 - 2; ++s)
        countdown.Tick(true);
    EXPECT_TRUE(countdown.Tick(true));
    EXPECT_EQ(countdown.Remaining(), 2 * 3600 - 1);
    EXPECT_EQ(exports, 0);
}

// Tests the whole view: alarms go in through AddLogEntry, rows come out of the two models, and
// exports land in the fixture's folder. The view is created after the base set-up and destroyed
// before the base tear-down, so it doesn't outlive what the base provides.
class LogViewTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        view = std::make_unique<CLogView>(nullptr);
        view->SetExportPath(folder.path() + "/log_DATE_TIME.txt");
    }
    void TearDown() override {
        view.reset();
        ViewTest::TearDown();
    }
    void Alarm(int row, int item, int cause, std::intptr_t value = 0) {
        view->AddLogEntry(AlarmWord(row, item, cause, 1) & 0x0FFFFFFF, value, position);
        // New rows reach the models in batches, later than AddLogEntry. Without the two flushes a
        // test would still read the old row count right after the alarm.
        view->Model(0)->Flush();
        view->Model(1)->Flush();
    }
    QStringList Written() const { return QDir(folder.path()).entryList(QDir::Files); }
    std::unique_ptr<CLogView> view;
    // Alarm reads this when it is called, so a test sets it first.
    std::int64_t position = 0;   // of the next alarm
};

TEST_F(LogViewTest, NewestRowsAtTheTopThroughTheModel) {
    QAbstractItemModelTester alarms(view->Model(0), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester events(view->Model(1), QAbstractItemModelTester::FailureReportingMode::Fatal);
    position = 376;
    Alarm(0, 3, 0, 0x100);
    position = 752;
    Alarm(1, 0, 0, 0x101);
    Alarm(3, 7, 0);
    ASSERT_EQ(view->Model(0)->rowCount(), 2);
    // The model turns the store's order round: the store keeps the oldest row at index 0, the
    // model shows the newest there. Number 2 is therefore on top and number 1 at index 1.
    EXPECT_EQ(view->Model(0)->index(0, 1).data().toString().toStdString(), "2");
    EXPECT_EQ(view->Model(0)->index(0, 2).data().toString().toStdString(), "位置:第752字节");
    EXPECT_EQ(view->Model(0)->index(1, 3).data().toString().toStdString(), "连续计数错误");
    EXPECT_EQ(view->Model(0)->index(1, 5).data().toString().toStdString(), "PID 为 0x100");
    EXPECT_EQ(view->Model(0)->headerData(5, Qt::Horizontal).toString().toStdString(), "位置");
    EXPECT_EQ(view->Model(1)->rowCount(), 1);
    view->ClearLogs();
    EXPECT_EQ(view->Model(0)->rowCount(), 0);
    EXPECT_FALSE(view->Store().HoldsEvents());
}

TEST_F(LogViewTest, RowsReachTheListsInBatches) {
    QAbstractItemModelTester alarms(view->Model(0), QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (int i = 0; i < 50; ++i)
        view->AddLogEntry(AlarmWord(0, 3, 0, i + 1) & 0x0FFFFFFF, 0x100, 0);
    EXPECT_EQ(view->Model(0)->rowCount(), 0);
    int insertions = 0;
    // Connected after the 50 entries were added but before the event loop runs, so the count
    // covers the whole batch. A single signal shows that the rows went in together and not one by
    // one.
    QObject::connect(view->Model(0), &QAbstractItemModel::rowsInserted, [&insertions] { ++insertions; });
    ASSERT_TRUE(QTest::qWaitFor([this] { return view->Model(0)->rowCount() == 50; }, 5000));
    EXPECT_EQ(insertions, 1);
    EXPECT_EQ(view->Model(0)->index(0, 1).data().toString().toStdString(), "50");
    view->ClearLogs();
    EXPECT_EQ(view->Model(0)->rowCount(), 0);
}

TEST_F(LogViewTest, ManualExportWritesTheDatedFileInGb2312AndEmptiesTheStore) {
    saveAnswer = folder.path();
    view->OnSelectExportFile();   // nothing stored: only the path changes
    EXPECT_TRUE(Written().isEmpty());
    EXPECT_EQ(view->ExportPath(), folder.path() + "/log_DATE_TIME.txt");
    Alarm(1, 0, 0, 0x1f);
    Alarm(3, 5, 0, 0);
    view->OnSelectExportFile();
    ASSERT_EQ(Written().size(), 1);
    const std::string file = view->LastExportFile().toStdString();
    EXPECT_TRUE(QRegularExpression("/log_\\d{6}_\\d{6}\\.txt$").match(QString::fromStdString(file)).hasMatch()) << file;
    // The raw bytes are searched for the UTF-8 form of a text that the export must contain. It may
    // not be found, since the file is GB2312; the decoded copy is then searched for the same text.
    const QByteArray raw = [&] {
        QFile f(QString::fromStdString(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_FALSE(raw.contains("第2级错误")) << "written as GB2312";
    const std::string text = ReadGbkFile(file);
    EXPECT_NE(text.find("\n0001: 第2级错误, 第0字节位置,描述-TS包的传输错误指示为1, 发生在PID 为 0x1f.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("0002: 重要事件"), std::string::npos);
    // A successful export empties the stored lines but leaves the rows on show in the lists.
    EXPECT_FALSE(view->Store().HoldsEvents());
    EXPECT_EQ(view->Model(0)->rowCount(), 1);   // the lists stay
    EXPECT_TRUE(boxes.empty());
}

TEST_F(LogViewTest, ExportErrorsKeepTheStoreAndAreReported) {
    Alarm(1, 0, 0, 0x1f);
    struct Case {
        QString path;
        const char* box;
    } cases[] = {{folder.path() + "/nounderscore.txt", "提示: 文件名设置错误!"},
                 {folder.path() + "/gone/log_DATE_TIME.txt", "提示: 无法打开文件!"}};
    // A path without an underscore in the file name fails when the name is dated, a folder that
    // doesn't exist fails when the file is opened. Each failure shows one box and leaves the
    // stored alarm in place for a later export.
    for (const Case& c : cases) {
        boxes.clear();
        view->SetExportPath(c.path);
        EXPECT_FALSE(view->ExportLog());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], c.box);
        EXPECT_TRUE(view->Store().HoldsEvents());
    }
    if (std::filesystem::exists("/dev/full")) {
        // A device that takes no bytes: the write fails after the open.
        boxes.clear();
        QTemporaryDir links;
        // The export names its file by the second: every name of the next
        // few seconds leads to the full device.
        const QDateTime now = QDateTime::currentDateTime();
        for (int s = 0; s < 5; ++s)
            ASSERT_TRUE(QFile::link("/dev/full", links.path() + "/log_" + now.addSecs(s).toString("yyMMdd_HHmmss") + ".txt"));
        view->SetExportPath(links.path() + "/log_DATE_TIME.txt");
        EXPECT_FALSE(view->ExportLog());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], "提示: 日志导出文件写入失败!");
        EXPECT_TRUE(view->Store().HoldsEvents());
        // Still one line after three failed exports: the alarm was neither lost nor stored twice.
        EXPECT_EQ(view->Store().Lines(0).size(), 1u);
    }
}

TEST_F(LogViewTest, ExportInsideADispatchDoesNotWaitForTheUiLock) {
    Alarm(1, 0, 0, 0x1f);
    // Wait(0) takes the lock if it is free and returns at once, and Set gives it back. With the
    // lock held here, an export that waited for it inside the dispatch scope could not finish.
    ASSERT_TRUE(engine->pUiLock->Wait(0));   // the dispatcher holds it now
    {
        CDispatchScope dispatch;
        EXPECT_TRUE(view->ExportLog());
    }
    EXPECT_FALSE(engine->pUiLock->Wait(0));   // still the dispatcher's
    engine->pUiLock->Set();
    // Outside a dispatch the export takes and gives back the lock.
    Alarm(1, 0, 0, 0x1f);
    EXPECT_TRUE(view->ExportLog());
    // Getting the lock at once proves that the export gave it back. The check itself now holds it,
    // so it must be released again.
    EXPECT_TRUE(engine->pUiLock->Wait(0));
    engine->pUiLock->Set();
}

// Every export file of the folder, decoded, and the alarm lines in them.
std::vector<std::string> ExportedLines(const QString& folder) {
    std::vector<std::string> lines;
    // Sorting by name puts the files in time order, because the date and time in the names have
    // fixed widths.
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        const std::string text = ReadGbkFile((folder + "/" + name).toStdString());
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(start, end - start);
            // The description mark is found in alarm lines only, so the period line and the
            // section rules are left out.
            if (line.find("描述-") != std::string::npos)
                lines.push_back(line);
            start = end + 1;
        }
    }
    return lines;
}

// Zero means that there is no figure, not an empty heap. Callers must test for it before they
// compare: one test leaves out its check, another skips itself.
std::size_t HeapInUse() {
#if defined(__GLIBC__)
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

TEST_F(LogViewTest, ListsAtTheirBoundStayFlatAndEveryLineReachesTheLogFile) {
    QAbstractItemModelTester alarms(view->Model(0), QAbstractItemModelTester::FailureReportingMode::Fatal);
    constexpr int kBound = 300;
    view->SetListBound(kBound);
    int total = 0;
    // Each alarm gets its own byte position, 188 times its number, which later identifies its line
    // in the files. The first 301 go to the alarm list; from 302 on the even ones go to the event
    // list. The dispatch scope ends with each pass, so a pending export can run in processEvents.
    auto alarmBatch = [&](int n) {
        for (int i = 0; i < n; ++i, ++total) {
            position = 188 * static_cast<std::int64_t>(total);
            const int row = total > kBound && total % 2 == 0 ? 3 : 0;
            CDispatchScope dispatch;   // as the dispatcher hands the words over
            view->AddLogEntry(AlarmWord(row, row == 3 ? 7 : 3, 0, 1) & 0x0FFFFFFF, 0x100, position);
        }
        QCoreApplication::processEvents();
        view->Model(0)->Flush();
        view->Model(1)->Flush();
    };
    alarmBatch(kBound);
    EXPECT_TRUE(Written().isEmpty());   // the bound is not reached yet
    // Beyond it, the export runs after the dispatch, never inside it.
    alarmBatch(1);
    EXPECT_EQ(Written().size(), 1);
    std::size_t heapAtBound = 0;
    for (int batch = 0; batch < 60; ++batch) {
        alarmBatch(50);
        EXPECT_LE(view->Store().List(LOG_LIST_ALARMS).count(), kBound);
        EXPECT_LE(view->Model(0)->rowCount(), kBound);
        // By now 1000 alarms have followed the first 301, about 500 for each list, so both are
        // past the bound of 300. From here on, growth would mean that dropped rows are not freed.
        if (batch == 19)   // both lists are at their bound by now
            heapAtBound = HeapInUse();
    }
    // 2,000 more rows of some 500 bytes each, without the bound: a megabyte.
    if (heapAtBound > 0) {
        EXPECT_LT(HeapInUse(), heapAtBound + 64 * 1024) << "the log grows past its bound";
    }
    EXPECT_TRUE(boxes.empty());
    // The rows still listed are written by the next export; then every alarm
    // has its line in the files, once.
    ASSERT_TRUE(view->ExportLog());
    const std::vector<std::string> lines = ExportedLines(folder.path());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(total));
    std::set<std::string> positions;
    for (const std::string& line : lines) {
        // The line has an earlier 第 in its error level, so the search runs backwards from 字节位置. In
        // "第2级错误, 第0字节位置" it yields "第0". The first variable must be set before the second, which
        // uses it.
        const std::size_t to = line.find("字节位置"), from = line.rfind("第", to);
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << line;
        positions.insert(line.substr(from, to - from));
    }
    // The line count alone would miss one alarm written twice and another lost. As many different
    // positions as alarms rules that out.
    EXPECT_EQ(positions.size(), static_cast<std::size_t>(total));
    EXPECT_EQ(positions.count("第" + std::to_string(188 * (total - 1))), 1u);
}

// The export can't open its file, yet the rows may leave the lists, so a bad path doesn't make
// them grow without end. The text lines are kept apart from the rows and all 200 remain.
TEST_F(LogViewTest, AFailedExportAtTheBoundStillLetsTheRowsLeave) {
    view->SetListBound(40);
    view->SetExportPath(folder.path() + "/gone/log_DATE_TIME.txt");
    for (int i = 0; i < 200; ++i) {
        {
            CDispatchScope dispatch;
            const std::size_t shown = boxes.size();
            view->AddLogEntry(AlarmWord(0, 3, 0, 1) & 0x0FFFFFFF, 0x100, 188 * i);
            ASSERT_EQ(boxes.size(), shown) << "no box inside a dispatch";
        }
        QCoreApplication::processEvents();
    }
    EXPECT_LE(view->Store().List(LOG_LIST_ALARMS).count(), 40);
    // One box for each time the unwritten rows pass the bound, not one per alarm.
    EXPECT_GE(boxes.size(), 2u);
    // At a bound of 40 the unwritten rows pass it on the 41st alarm and again after about as many
    // new ones, which gives some four boxes for 200 alarms.
    EXPECT_LE(boxes.size(), 6u);
    EXPECT_EQ(boxes[0], "提示: 无法打开文件!");
    EXPECT_EQ(view->Store().Lines(0).size(), 200u);   // the lines wait for the next export
}

TEST_F(LogViewTest, PeriodicExportChecksThePeriodAndCountsDown) {
    for (const char* bad : {"0", "25", "x"}) {
        boxes.clear();
        view->PeriodEdit()->setText(QString::fromLatin1(bad));
        view->AutoExportBox()->setChecked(true);
        // Setting the check box in code is followed by this call, which reads the box and the
        // period. A refused period clears the box again, shows one message and starts no timer.
        view->OnPeriodicExport();
        EXPECT_FALSE(view->AutoExportBox()->isChecked()) << bad;
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], "提示: 请先输入正确的导出周期!(0~24小时)");
        EXPECT_FALSE(view->TimerRunning());
    }
    view->PeriodEdit()->setText("1");
    view->AutoExportBox()->setChecked(true);
    view->OnPeriodicExport();
    EXPECT_TRUE(view->TimerRunning());
    EXPECT_FALSE(view->PeriodEdit()->isEnabled());
    EXPECT_EQ(view->Countdown()->time().toString("HH:mm:ss").toStdString(), "00:59:59");
    Alarm(1, 0, 0, 0x1f);
    // The timer handler is called by hand, so the test needs no real hour. One hour starts at 3599
    // seconds, and the last of 3599 ticks exports and restarts the count. The alarm stored before
    // matters: with nothing to export, the display would stand at 00:00:00.
    for (int s = 0; s < 3599; ++s)
        view->OnTimer();
    EXPECT_EQ(Written().size(), 1);
    EXPECT_EQ(view->Countdown()->time().toString("HH:mm:ss").toStdString(), "00:59:59");
    view->AutoExportBox()->setChecked(false);
    view->OnPeriodicExport();
    EXPECT_FALSE(view->TimerRunning());
    EXPECT_TRUE(view->PeriodEdit()->isEnabled());
}

TEST_F(LogStoreTest, RowsReadTheTextsOfTheirAlarmWhenRead) {
    struct Case {
        int row, item, cause;
        std::intptr_t value;
        bool device, decimal;
        int icon;
        std::vector<std::string> cells;
    } cases[] = {
        {1, 0, 0, 0x1f, true, false, 4, {"", "1", "2024/3/5,08:04:09", "传输错误", "TS包的传输错误指示为1", "PID 为 0x1f"}},
        {1, 0, 0, 0x1f, true, true, 4, {"", "1", "2024/3/5,08:04:09", "传输错误", "TS包的传输错误指示为1", "PID 为 31"}},
        {1, 0, 0, 0x1f, false, true, 4, {"", "1", "位置:第188000字节", "传输错误", "TS包的传输错误指示为1", "PID 为 31"}},
        {0, 0, 0, 0x55, true, false, 3, {"", "1", "2024/3/5,08:04:09", "同步丢失错误", "同步丢失错误", ""}},
        {0, 0, 0, 0x55, false, true, 3, {"", "1", "位置:第188000字节", "同步丢失错误", "同步丢失错误", ""}},
        {2, 0, 1, 0, false, false, 5, {"", "1", "位置:第188000字节", "NIT_act错误", "NIT act间隔超时", ""}},
        // A section id is listed for the device only.
        {1, 1, 2, 0x50, false, false, 4, {"", "1", "位置:第188000字节", "CRC错误", "CRC错误出现在PMT表中", ""}},
        {1, 1, 2, 0x50, true, true, 4, {"", "1", "2024/3/5,08:04:09", "CRC错误", "CRC错误出现在PMT表中", "Section_ID 为 80"}},
        {3, 9, 0, 38000000, true, false, 1, {"", "1", "2024/3/5,08:04:09", "传输流码率突变", "传输流码率突变", "new bps 为 38000000"}},
        {3, 1, 0, 0x00120034, false, false, 1,
         {"", "1", "位置:第188000字节", "EPG当前时间错误", "EPG当前段落的时间与计算机时间显著差异", "ts_id和service_id 为 18和52"}},
        {3, 5, 0, 7, true, false, 1,
         {"", "1", "2024/3/5,08:04:09", "部分EPG停发", "部分EIT section停发", "Table_id/Ts_id/Service_id/Sect_Num分别 为 0x0/0/0/7"}},
        {3, 8, 0, 0xffffffff, false, false, 1, {"", "1", "位置:第188000字节", "PCR PID设置错误", "PCR PID设置错误", "PCR PID被设置为 为 0xffffffff"}},
        {3, 8, 0, 0xffffffff, false, true, 1, {"", "1", "位置:第188000字节", "PCR PID设置错误", "PCR PID设置错误", "PCR PID被设置为 为 -1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cells[4] + (c.device ? " device" : " file") + (c.decimal ? " decimal" : " hex"));
        // Each case expects row number 1, so the store must start again.
        store.Clear();
        LogEntryContext context = Context(c.row, c.item, c.device);
        context.decimal = c.decimal;
        const LogList list = store.Add(AlarmWord(c.row, c.item, c.cause, 1) & 0x0FFFFFFF, c.value, context);
        ASSERT_NE(list, LOG_LIST_NONE);
        ASSERT_EQ(store.List(list).count(), 1);
        EXPECT_EQ(store.List(list).row(0).cells, c.cells);
        EXPECT_EQ(store.List(list).row(0).icon, c.icon);
    }
    // Each row keeps the option, the time and the position it was added
    // with, however many rows are read in between.
    store.Clear();
    for (int i = 0; i < 40; ++i) {
        // Steps of three for the source and two for the option give rows in all four combinations.
        // Positions begin at 4,000,000,000, beyond a signed 32-bit number, so a narrowed position
        // would show up in the text.
        LogEntryContext context = Context(1, 0, i % 3 == 0);
        context.decimal = i % 2 == 0;
        context.now.tm_sec = i;
        context.now.tm_year = 2030 - 1900 + i;
        context.filePosition = 188 * static_cast<std::int64_t>(i) + 4'000'000'000LL;
        store.Add(AlarmWord(1, 0, 0, 1) & 0x0FFFFFFF, 0x100 + i, context);
    }
    const CLogRows& alarms = store.List(LOG_LIST_ALARMS);
    // Rows are read out of order and row 0 twice, so a text that depended on the previous read, or
    // on the last context added, would not match.
    for (int i : {39, 0, 17, 1, 2, 38, 3, 0}) {
        SCOPED_TRACE(i);
        const ListRow& row = alarms.row(i);
        EXPECT_EQ(row.cells[1], std::to_string(i + 1));
        char time[64];
        if (i % 3 == 0)
            std::snprintf(time, sizeof time, "%d/3/5,08:04:%02d", 2030 + i, i);
        else
            std::snprintf(time, sizeof time, "位置:第%lld字节", 188LL * i + 4'000'000'000LL);
        EXPECT_EQ(row.cells[2], time);
        char value[16];
        std::snprintf(value, sizeof value, i % 2 == 0 ? "%d" : "0x%x", 0x100 + i);
        EXPECT_EQ(row.cells[5], std::string("PID 为 ") + value);
    }
    // Two rows read in one expression are both whole.
    EXPECT_NE(alarms.row(4).cells, alarms.row(5).cells);
    // After the oldest rows have left, the numbers go on where they were.
    store.ClearExported();
    store.SetListBound(20);
    store.DropWrittenRows();
    // 40 written rows against a bound of 20 go down to 18, not 20, so numbers 1 to 22 have left
    // and 23 is the first.
    ASSERT_EQ(alarms.count(), 18);
    EXPECT_EQ(alarms.row(0).cells[1], "23");
    EXPECT_EQ(alarms.row(17).cells[1], "40");
}

TEST_F(LogStoreTest, ARowTakesLessThanSixtyFourBytesOfHeap) {
    // The export keeps its first thousand lines: they are in before the
    // rows are measured.
    for (int i = 0; i < kLogPartMaxLines; ++i)
        Add(1, 0, 0, i, i % 2 == 0);
    const std::size_t before = HeapInUse();
    if (before == 0)
        GTEST_SKIP() << "no heap figures on this C library";
    constexpr int kRows = 10'000;
    // Every fourth row goes to the event list, 2500 of the 10,000, and the rest to the alarm list.
    // The figure is thus an average over both lists, both sources and changing values.
    for (int i = 0; i < kRows; ++i) {
        if (i % 4 == 3)
            Add(3, 6, 1, i, i % 2 == 0);   // the other list
        else
            Add(i % 3 == 0 ? 0 : 1, 0, 0, i, i % 2 == 0);
    }
    ASSERT_EQ(store.List(LOG_LIST_ALARMS).count() + store.List(LOG_LIST_EVENTS).count(), kLogPartMaxLines + kRows);
    const double perRow = static_cast<double>(HeapInUse() - before) / kRows;
    EXPECT_LT(perRow, 64.0);
    std::printf("heap per log row: %.1f bytes\n", perRow);
}

// An EIT p/f section of service 0x101 in transport stream 0x111, without events.
Bytes EmptyEitSection() {
    Bytes s = {0x4E, 0xF0, 0x0F, 0x01, 0x01, 0xC1, 0x00, 0x01, 0x01, 0x11, 0x20, 0xCB, 0x01, 0x4E};
    // The checksum covers the bytes listed so far and is appended with its highest byte first, so
    // a changed byte above needs no new checksum by hand.
    const std::uint32_t crc = Crc32Mpeg2(s.data(), s.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(static_cast<std::uint8_t>(crc >> shift));
    return s;
}

TEST_F(LogStoreTest, AnEitSectionsValueKeepsTheNamesItHadWhenListed) {
    CEitStore& eit = *engine->Analyzer(1).pEitStore;
    ASSERT_EQ(eit.AddSection(EmptyEitSection(), 1), 0);
    // The low part of the value, 3, is the section number; the rest are indexes into the EIT
    // store. The ids shown have to be looked up there, and the result depends on what the store
    // holds at the moment of the add.
    const auto add = [&](bool decimal) {
        LogEntryContext context = Context(3, 5, true);
        context.eitStore = &eit;
        context.decimal = decimal;
        // transport stream 0, service 0, the p/f slot, section 3
        return store.Add(AlarmWord(3, 5, 0, 1) & 0x0FFFFFFF, 0x00000003, context);
    };
    ASSERT_EQ(add(false), LOG_LIST_EVENTS);
    ASSERT_EQ(add(true), LOG_LIST_EVENTS);
    const std::string label = "Table_id/Ts_id/Service_id/Sect_Num分别 为 ";
    const CLogRows& events = store.List(LOG_LIST_EVENTS);
    // 273 and 257 are the section's ids 0x111 and 0x101 in decimal. Only the table id follows the
    // hex or decimal option: 0x4e here, 78 for the other row.
    EXPECT_EQ(events.row(0).cells[5], label + "0x4e/273/257/3");
    EXPECT_EQ(store.Lines(0)[0].substr(store.Lines(0)[0].size() - 15), "0x4e/273/257/3.");
    // A new source empties the store: the rows listed before keep their texts.
    eit.Clear();
    // The EIT store is empty now, so the same value finds no ids and the row gets zeros, while its
    // section number 3 stays.
    ASSERT_EQ(add(false), LOG_LIST_EVENTS);
    for (int i = 0; i < 8; ++i)
        add(true);   // the rows read above leave the read cache
    store.ClearExported();
    store.SetListBound(10);
    // Eleven event rows against a bound of 10 go down to 9. The two that leave are the ones listed
    // with real ids.
    EXPECT_EQ(store.DropWrittenRows()[1], 2);
    // Row 1, the first one, has left; the kept texts go with their rows.
    EXPECT_EQ(events.row(0).cells[1], "3");
    EXPECT_EQ(events.row(0).cells[5], label + "0x0/0/0/3");
    EXPECT_EQ(events.row(events.count() - 1).cells[5], label + "0/0/0/3");
    store.Clear();
    eit.Clear();
    ASSERT_EQ(eit.AddSection(EmptyEitSection(), 1), 0);
    ASSERT_EQ(add(true), LOG_LIST_EVENTS);
    ASSERT_EQ(add(false), LOG_LIST_EVENTS);
    // Here the EIT store is emptied before either new row has been read, so the ids below can only
    // come from texts kept when the rows were listed. The order of hex and decimal is also
    // swapped, so texts left over from the dropped rows would not match.
    eit.Clear();
    EXPECT_EQ(events.row(0).cells[5], label + "78/273/257/3");
    EXPECT_EQ(events.row(1).cells[5], label + "0x4e/273/257/3");
}
