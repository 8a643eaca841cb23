// The alarm, log and PCR views after the window has analysed real captures,
// compared with the whole-file driver's figures of the same build.

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QProgressBar>
#include <cstdio>
#include <map>
#include <sstream>

#include "TestData.h"
#include "controls/StripeListCtrl.h"
#include "core/GbkText.h"
#include "shell/FrameFixture.h"
#include "views/common/ListRowModel.h"
#include "views/log/LogView.h"
#include "views/pcr/PcrGraphs.h"
#include "views/pcr/PcrView.h"
#include "views/alarms/WarnView.h"

namespace {

// "alarm NAME TOTAL" lines of build/bench/tsa_analyze on a capture.
std::map<std::string, int> DriverAlarmTotals(const std::string& capture) {
    // Stays empty if the driver cannot be started or prints no alarm line, so callers must check
    // for that before they trust a missing name to mean zero.
    std::map<std::string, int> totals;
    // The quotes keep a path with spaces in one argument, and the driver's error output is
    // dropped.
    const std::string command = std::string(TSA_BUILD_DIR) + "/bench/tsa_analyze '" + capture + "' 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return totals;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream in(line);
        std::string key, name;
        int total = 0;
        // Fields are split at white space, so an alarm name has to be one word: "alarm CRC错误 3"
        // stores 3 under CRC错误. Lines of another shape fail to parse or have another key, and are
        // passed over.
        if (in >> key >> name >> total && key == "alarm")
            totals[name] = total;
    }
    pclose(pipe);
    return totals;
}

// Lets a test skip when the driver is not built, while a driver that is there but prints nothing
// still counts as a failure.
bool DriverBuilt() { return QFile::exists(QString::fromUtf8(TSA_BUILD_DIR) + "/bench/tsa_analyze"); }

}  // namespace

// Drives the whole window over a capture file and reads the cells of its lists as text.
class CaptureViewsTest : public FrameTest {
protected:
    void AnalyseToTheEnd(const char* name) {
        // A failed ASSERT only leaves this helper; the calling test continues.
        ASSERT_TRUE(AnalyseFile(TestDataFile(name).string()));
        // Delivers the events still queued by the analysis, so the views are up to date before
        // they are read.
        QApplication::processEvents();
    }
    std::string Cell(QAbstractItemModel* model, int row, int column) {
        // An index outside the model is invalid and gives an empty string, so a missing cell shows
        // up as a mismatch and not as a crash.
        return model->index(row, column).data().toString().toStdString();
    }
};

TEST_F(CaptureViewsTest, AlarmCountsOfADamagedCaptureEqualTheDriversTotals) {
    TSA_REQUIRE_DATA("test-143.ts");
    if (!DriverBuilt())
        GTEST_SKIP() << "build/bench/tsa_analyze is not built";
    const std::map<std::string, int> driver = DriverAlarmTotals(TestDataFile("test-143.ts").string());
    ASSERT_FALSE(driver.empty());
    AnalyseToTheEnd("test-143.ts");
    CWarnView& warn = *frame->WarnView();
    // Transport errors, continuity and CRC, then every other indicator.
    struct Row {
        // Where the view keeps the alarm: which list, and which row of it. Column 1 holds the
        // name, column 2 the count.
        int list, row;
        const char* name;
    } rows[] = {{0, 8, "传输错误"}, {0, 4, "连续计数错误"}, {0, 9, "CRC错误"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Cell(warn.Model(r.list), r.row, 1), r.name);
        const auto it = driver.find(r.name);
        // A name the driver did not print counts as zero, and the row must then show the plain
        // enabled icon.
        const int expected = it == driver.end() ? 0 : it->second;
        EXPECT_EQ(Cell(warn.Model(r.list), r.row, 2), std::to_string(expected));
        EXPECT_EQ(warn.Rows().List(r.list).row(r.row).icon, expected > 0 ? ALARM_ICON_PRIORITY_ALARM : ALARM_ICON_ENABLED);
    }
    // Without these two checks the comparison could pass with zero on both sides.
    EXPECT_GT(driver.at("传输错误"), 0);
    EXPECT_GT(driver.at("连续计数错误"), 0);
    // Rows without a name, or with one that begins with a dash, have no total and are left out.
    // The empty test comes first because name[0] is read next.
    for (int list = 0; list < 2; ++list)
        for (int row = 0; row < warn.Model(list)->rowCount(); ++row) {
            const std::string name = Cell(warn.Model(list), row, 1);
            if (name.empty() || name[0] == '-')
                continue;
            const auto it = driver.find(name);
            EXPECT_EQ(Cell(warn.Model(list), row, 2), std::to_string(it == driver.end() ? 0 : it->second)) << name;
        }
    // The window shows the breakdown of a clicked row.
    warn.List(0)->setCurrentIndex(warn.Model(0)->index(8, 1));
    // Setting the current index is not a click, so the handler is called by hand once row 8, the
    // transport errors, is current.
    warn.OnListClicked(0);
    // This alarm has a single cause, so the total and the count of the cause are the same number.
    EXPECT_EQ(warn.BreakdownText().toStdString(),
              "报警:传输错误,共" + std::to_string(driver.at("传输错误")) + "次.\n   其中:\nTS包的传输错误指示为1,有" +
                  std::to_string(driver.at("传输错误")) + "次.\n");
}

TEST_F(CaptureViewsTest, LogRowsOfADamagedCaptureAndTheirExport) {
    TSA_REQUIRE_DATA("test-143.ts");
    AnalyseToTheEnd("test-143.ts");
    CLogView& log = *frame->LogView();
    // Both lists are flushed before anything is counted, since the length of the export is checked
    // against their row counts.
    log.Model(0)->Flush();
    log.Model(1)->Flush();
    CListRowModel& alarms = *log.Model(0);
    // Also makes sure that rows 0 and 1, compared below, exist.
    ASSERT_GT(alarms.rowCount(), 19);
    int transport = 0;
    for (int row = 0; row < alarms.rowCount(); ++row) {
        EXPECT_EQ(Cell(&alarms, row, 2).rfind("位置:第", 0), 0u);
        if (Cell(&alarms, row, 3) == "传输错误") {
            ++transport;
            EXPECT_EQ(Cell(&alarms, row, 5).rfind("PID 为 0x", 0), 0u);
        }
    }
    // Holds only while the log has one row for each transport error; a row merged or dropped would
    // break it.
    EXPECT_EQ(transport, engine->Alarm(ALARM_TRANSPORT).nTotal);
    // Newest at the top, numbered from 1 at the bottom.
    EXPECT_EQ(Cell(&alarms, alarms.rowCount() - 1, 1), "1");
    EXPECT_EQ(std::stoi(Cell(&alarms, 0, 1)), std::stoi(Cell(&alarms, 1, 1)) + 1);

    QTemporaryDir out;
    // The export goes to this new, empty folder, so the one file found there must be the export.
    saveFolder = out.path();
    frame->ExportPage(2);
    const QStringList files = QDir(out.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    // The digits differ from run to run, so only the pattern of the name is checked.
    EXPECT_TRUE(QRegularExpression("^log_\\d{6}_\\d{6}\\.txt$").match(files[0]).hasMatch()) << U8(files[0]);
    QFile file(out.filePath(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file is written in GBK, while the literals below are UTF-8, so it is converted before
    // any search.
    const std::string text = GbkToUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    EXPECT_EQ(text.rfind("从 ", 0), 0u);
    // The newline in the pattern ties the number to the start of a line.
    EXPECT_NE(text.find("\n0001: 第"), std::string::npos);
    EXPECT_NE(text.find("字节位置,描述-TS包的传输错误指示为1, 发生在PID 为 0x"), std::string::npos);
    const auto lines = std::count(text.begin(), text.end(), '\n');
    // One heading line, then at most 1000 rows from both lists together: 30 and 2 rows give 33
    // lines, 700 and 500 give 1001.
    EXPECT_EQ(lines, 1 + std::min(1000, alarms.rowCount() + log.Model(1)->rowCount()));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(CaptureViewsTest, PcrRowsOfAServiceShowIntervalsNearFortyMilliseconds) {
    TSA_REQUIRE_DATA("test-025.ts");
    AnalyseToTheEnd("test-025.ts");
    CPcrView& pcr = *frame->PcrView();
    ASSERT_EQ(pcr.Model()->rowCount(), 1);
    EXPECT_EQ(Cell(pcr.Model(), 0, 1), "0x0100");
    const CPcrEntry& entry = *engine->Analyzer(1).pPcr[0];
    EXPECT_EQ(Cell(pcr.Model(), 0, 12), std::to_string(entry.nPcrCount));
    EXPECT_GE(entry.nPcrCount, 80);
    // Average, current, largest and smallest interval, in ms.
    struct Band {
        // Column of the list and the range in ms, both ends included, its value must fall in.
        int column, low, high;
    } bands[] = {{7, 25, 45}, {8, 20, 50}, {9, 35, 60}, {10, 1, 40}};
    for (const Band& band : bands) {
        const std::string text = Cell(pcr.Model(), 0, band.column);
        // With three characters or fewer nothing would stand before the unit, and below three the
        // subtraction in the next line would wrap around.
        ASSERT_GT(text.size(), 3u);
        ASSERT_EQ(text.substr(text.size() - 3), " ms") << text;
        // stoi stops at the space, so "40 ms" gives 40.
        const int ms = std::stoi(text);
        EXPECT_GE(ms, band.low) << band.column;
        EXPECT_LE(ms, band.high) << band.column;
    }
    EXPECT_EQ(Cell(pcr.Model(), 0, 7), std::to_string(entry.nIntervalAvg) + " ms");
    // Selecting the row fills the interval histogram from the entry.
    frame->SwitchView(3);
    pcr.List()->setCurrentIndex(pcr.Model()->index(0, 1));
    std::array<std::int32_t, PCR_HIST_BINS> counts{};
    ASSERT_TRUE(pcr.Histogram(1)->BarCounts(counts));
    int total = 0;
    for (int c : counts)
        total += c;
    // Each counted PCR falls into exactly one bin; none is lost or counted twice.
    EXPECT_EQ(total, entry.nPcrCount);
    EXPECT_GT(counts[3] + counts[4], total / 2);   // 24..40 ms
    EXPECT_NE(pcr.ChartText(1).toStdString().find("间隔(ms)"), std::string::npos);
}

// The recording borrows the path, limit and mode of the engine and has to give them back. The
// values set here differ from the ones requested below, so a setting left behind would show.
TEST_F(FrameTest, TriggerRecordingPutsTheUserSettingsBackAndNamesOnlyAStartedRecording) {
    engine->strCapturePath = "/home/user/inp_DATE_TIME.ts";
    engine->nCaptureLimit = 4096000;
    engine->byRecordMode = 2;
    // No capture can start here (no device): no name, and nothing changed.
    std::vector<std::string> named;
    const auto note = [&named](const std::string& file) { named.push_back(file); };
    frame->StartTriggerRecording({"/data/TS_24DATE_TIME.ts", 20480000, 1}, note);
    // The call returns before the attempt to start is over. The settings may be compared only once
    // CaptureStarting is false again.
    ASSERT_TRUE(WaitFor([this] { return !frame->CaptureStarting(); }, 20000));
    EXPECT_TRUE(named.empty());
    EXPECT_EQ(engine->strCapturePath, "/home/user/inp_DATE_TIME.ts");
    EXPECT_EQ(engine->nCaptureLimit, 4096000);
    EXPECT_EQ(engine->byRecordMode, 2);
    // A capture already running is left alone.
    engine->byCaptureState = 2;
    // With a capture running the request is refused at once through the return value, so there is
    // nothing to wait for.
    EXPECT_FALSE(frame->StartTriggerRecording({"/data/TS_24DATE_TIME.ts", 20480000, 1}, note));
    // Must go back to 0, or the trigger below would be refused as well and never reach the attempt
    // to start.
    engine->byCaptureState = 0;
    // The view adds no record for a recording that did not start.
    engine->dwTsTriggerMask = 0xFF;
    // The one hit bit, 0x04, is also set in the mask 0xFF, so the mask does not hold this trigger
    // back.
    engine->dwTsTriggerHits = 0x04;
    frame->WarnView()->OnTriggerCapture();
    ASSERT_TRUE(WaitFor([this] { return !frame->CaptureStarting(); }, 20000));
    EXPECT_EQ(frame->WarnView()->Records().count(), 0);
    EXPECT_TRUE(named.empty());
}
