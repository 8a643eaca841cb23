// The basic information view after real captures: the PID list, the program
// tree with service names, the service list and the category history as a
// user (or a screen reader) reads them from the models, checked against a
// headless analysis of the same file; the models pass
// QAbstractItemModelTester all through the analysis; the view area follows
// the frame's size; playback starts from the tree.

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QTreeView>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "TestData.h"
#include "TsFixtures.h"
#include "controls/Look.h"
#include "controls/StripeListCtrl.h"
#include "core/HeadlessSink.h"
#include "core/RecordingSink.h"
#include "core/ProgramBandwidth.h"
#include "ReferenceAnalysis.h"
#include "psisi/SectionFixtures.h"
#include "psisi/ServiceDirectory.h"
#include "shell/FrameFixture.h"
#include "views/pids/BitrateCharts.h"
#include "views/common/FrameOps.h"
#include "views/pids/PidsView.h"
#include "views/pids/ProgramTreeModel.h"

namespace {

QString DataPath(const char* name) { return QString::fromStdString(TestDataFile(name).string()); }

struct ExpectedPid {
    int packets;
    std::string type;
};
// services counts the records of every list, while actualServices holds those of the lists marked
// bActual, keyed by service id. The service list is checked against both.
struct Reference {
    std::map<int, ExpectedPid> pids;   // every listed PID entry
    std::map<int, std::string> actualServices;
    int services = 0;
    int programs = 0;
};

// What the core alone finds in the file, as the whole-file driver runs it.
Reference AnalyseHeadless(const std::string& path) {
    Reference ref;
    CAnalyzerEngine engine;
    CHeadlessSink sink(engine);
    // The global engine pointer is lent to the local engine and put back before the return;
    // otherwise it would point at an object that is destroyed when this function ends.
    CAnalyzerEngine* before = g_pEngine;
    g_pEngine = &engine;
    engine.pSink = &sink;
    g_nCurSource = 1;
    engine.nMode = MODE_FILE_ANALYSIS;
    CTsAnalyzer& a = engine.Analyzer(1);
    a.strFile = path;
    a.bBusy = 1;
    a.bActive = 1;
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns a Reference.
    EXPECT_EQ(a.AnalyzeFile(0), 0);
    // An entry counts as listed when its slot is 0 or higher. The map keeps the PIDs in ascending
    // order, which is the order the tests expect of the list's rows.
    for (int pid = 0; pid < PID_COUNT; ++pid)
        if (const CPidEntry* e = a.pPid[static_cast<std::size_t>(pid)].get(); e && e->nSlot >= 0)
            ref.pids[pid] = {e->nPackets, e->szType};
    if (a.pServiceDir)
        for (const auto& list : a.pServiceDir->lists)
            for (const auto& record : list->services) {
                ++ref.services;
                if (list->bActual)
                    ref.actualServices[record->service_id] = record->szServiceName;
            }
    ref.programs = a.nPmtCount;
    // The sink is declared after the engine and is destroyed before it, so the engine must let go
    // of it first.
    engine.pSink = nullptr;
    g_pEngine = before;
    return ref;
}

// Counts the failures QAbstractItemModelTester reports as warnings.
int g_modelFailures = 0;
QtMessageHandler g_previousHandler = nullptr;
// In Warning mode the model tester does not fail a test; it writes a Qt message with "FAIL!" in
// it. Counting these lets a test end with a check for 0, and passing the message on keeps it in
// the output.
void CountModelFailures(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QStringLiteral("FAIL!")))
        ++g_modelFailures;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

QString Cell(const QAbstractItemModel& model, int row, int column) {
    return model.data(model.index(row, column)).toString();
}

class PidsViewFileTest : public FrameTest {
protected:
    // Holds back the frame until a test calls MakeFrame(), so that the headless reference run can
    // come first.
    PidsViewFileTest() { delayFrame = true; }

    void AnalyseThroughTheFrame(const char* name) {
        // Runs before the frame is made, since it swaps the global engine pointer and sets the
        // current source for its own engine.
        reference = AnalyseHeadless(TestDataFile(name).string());
        MakeFrame();
        view = frame->PidsView();
        g_modelFailures = 0;
        g_previousHandler = qInstallMessageHandler(CountModelFailures);
        using Mode = QAbstractItemModelTester::FailureReportingMode;
        // The testers are attached before the analysis starts, so they follow the models through
        // the inserts, removals and changes it causes, not just their final state.
        testers.push_back(std::make_unique<QAbstractItemModelTester>(view->PidList()->model(), Mode::Warning));
        testers.push_back(std::make_unique<QAbstractItemModelTester>(view->ServiceList()->model(), Mode::Warning));
        testers.push_back(std::make_unique<QAbstractItemModelTester>(view->ProgramTreeView()->model(), Mode::Warning));
        testers.push_back(std::make_unique<QAbstractItemModelTester>(view->CategoryList()->model(), Mode::Warning));
        frame->show();
        // A fatal failure here leaves this helper alone; the calling test goes on with its next
        // line.
        ASSERT_TRUE(AnalyseFile(DataPath(name)));
    }
    void TearDown() override {
        // The testers go first, while the counting handler is still installed and before the base
        // class tears down what the test used.
        testers.clear();
        // Tests that call MakeFrame() without AnalyseThroughTheFrame() never install the handler,
        // so for them the pointer is null and there is nothing to put back.
        if (g_previousHandler) {
            qInstallMessageHandler(g_previousHandler);
            g_previousHandler = nullptr;
        }
        FrameTest::TearDown();
    }

    Reference reference;
    CPidsView* view = nullptr;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

}  // namespace

TEST_F(PidsViewFileTest, PidListOfTest108ShowsEveryPidWithItsTypeAndPacketCount) {
    TSA_REQUIRE_DATA("test-108.ts");
    AnalyseThroughTheFrame("test-108.ts");
    const QAbstractItemModel& model = *view->PidList()->model();
    // Fatal, because the loop below walks the reference and the rows side by side; with different
    // counts every later comparison would be off.
    ASSERT_EQ(model.rowCount(), static_cast<int>(reference.pids.size()));
    ASSERT_GT(model.rowCount(), 20);
    EXPECT_EQ(model.headerData(PID_COL_PACKETS, Qt::Horizontal).toString(), QString::fromUtf8("包数量"));
    // Rows have no key of their own here: row n is matched with the n-th PID of the ascending map,
    // and the index column must read n + 1.
    int row = 0;
    for (const auto& [pid, expected] : reference.pids) {
        SCOPED_TRACE(pid);
        EXPECT_EQ(U8(Cell(model, row, PID_COL_PID)), U8(QString::asprintf("0x%x", pid)));
        EXPECT_EQ(U8(Cell(model, row, PID_COL_TYPE)), expected.type);
        EXPECT_EQ(Cell(model, row, PID_COL_PACKETS).toInt(), expected.packets);
        EXPECT_EQ(Cell(model, row, PID_COL_INDEX).toInt(), row + 1);
        EXPECT_FALSE(model.data(model.index(row, PID_COL_ICON), Qt::DecorationRole).value<QIcon>().isNull());
        ++row;
    }
    // Known PIDs of this multiplex, and the whole file counted.
    EXPECT_EQ(U8(Cell(model, 0, PID_COL_TYPE)), "PAT");
    // Adding up the packet column shows that no packet of the file is lost between the PIDs or
    // counted twice.
    int total = 0;
    for (int r = 0; r < model.rowCount(); ++r)
        total += Cell(model, r, PID_COL_PACKETS).toInt();
    EXPECT_EQ(total, 20000);
    EXPECT_EQ(U8(view->EditText(1001)), "188");
    EXPECT_EQ(U8(view->EditText(1003)), "0x4800");
    EXPECT_EQ(U8(view->EditText(1002)), "Rai");
    EXPECT_EQ(g_modelFailures, 0);
}

// The window's figures of a capture: the stream's rate within 0.5 % of the
// reference analysis, each PID's share its packets over the file's 20,000,
// each PID of 100 packets or more within 1 %, and the four categories
// adding up to 100 %.
TEST_F(PidsViewFileTest, RatesAndSharesOfTest108AreTheWholeFilesAsTheReferenceMeasuresThem) {
    TSA_REQUIRE_DATA("test-108.ts");
    const ReferenceAnalysis ref = ReadReference("test-108");
    // The tolerances below are fractions of the reference rate, so a rate of 0 would leave no room
    // at all.
    ASSERT_GT(ref.bitrate, 0);
    AnalyseThroughTheFrame("test-108.ts");
    const QString rate = view->EditText(1000);
    ASSERT_TRUE(rate.endsWith(QStringLiteral(" Mbps"))) << U8(rate);
    // " Mbps" is five characters long; what remains after the cut is in millions of bits, hence
    // the factor 1e6.
    EXPECT_NEAR(rate.chopped(5).toDouble() * 1e6, ref.bitrate, ref.bitrate * 0.005);
    const QAbstractItemModel& model = *view->PidList()->model();
    int checked = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        const int pid = Cell(model, row, PID_COL_PID).toInt(nullptr, 16);
        SCOPED_TRACE(pid);
        const auto it = ref.pids.find(pid);
        ASSERT_NE(it, ref.pids.end());
        EXPECT_EQ(Cell(model, row, PID_COL_PACKETS).toInt(), it->second.packets);
        // The share of every PID, however early its last packet came.
        char share[32];
        // The share is compared as text, to all five decimals: a PID with 1 packet of 20,000 must
        // read exactly 0.00500%.
        std::snprintf(share, sizeof share, "%.05f%%", 100.0 * it->second.packets / 20000);
        EXPECT_EQ(U8(Cell(model, row, PID_COL_AVG_SHARE)), share);
        // For a small count one packet more or less already moves the rate by more than the 1 %
        // allowed below: 1 of 99 is 1.01 %.
        if (it->second.packets < 100)
            continue;
        // The column is in Kbps and the reference in bits per second.
        EXPECT_NEAR(Cell(model, row, PID_COL_AVG_RATE).toDouble() * 1000, it->second.bitrate,
                    it->second.bitrate * 0.01);
        ++checked;
    }
    // Guards against a loop that skips nearly every row and so passes without having compared a
    // rate.
    EXPECT_GE(checked, 15);
    const QAbstractItemModel& categories = *view->CategoryList()->model();
    double sum = 0;
    for (int row = 0; row < 4; ++row) {
        // Column 2 of the category list holds the rate and column 3 the share.
        QString share = Cell(categories, row, 3);
        ASSERT_TRUE(share.endsWith('%')) << U8(share);
        share.chop(1);
        EXPECT_LE(share.toDouble(), 100.0);
        sum += share.toDouble();
    }
    // Each of the four shares is rounded to three decimals, an error of at most 0.0005, so
    // together they can miss 100 by about 0.002.
    EXPECT_NEAR(sum, 100.0, 0.01);
}

// A capture without PCR: the window says that its rates are unknown and
// that the input has data; the shares are its packet counts (it holds no
// null packet).
TEST_F(PidsViewFileTest, Test151WithoutPcrShowsUnknownRatesAndItsPacketShares) {
    TSA_REQUIRE_DATA("test-151.ac3.dvb.ts");
    const ReferenceAnalysis ref = ReadReference("test-151.ac3.dvb");
    AnalyseThroughTheFrame("test-151.ac3.dvb.ts");
    EXPECT_EQ(U8(view->EditText(1000)), "未知");
    EXPECT_EQ(U8(view->StatusText()), "输入数据已同步.");
    int total = 0;
    for (const auto& [pid, figures] : ref.pids)
        total += figures.packets;
    // The expected shares below divide by this total, and at() needs PID 0x34 to be in the
    // reference.
    ASSERT_EQ(total, 2240);
    const QAbstractItemModel& categories = *view->CategoryList()->model();
    const int psiSi = total - ref.pids.at(0x34).packets;   // the PAT and the PMT beside the AC-3 audio
    const auto percent = [](const char* format, double value) {
        char text[32];
        std::snprintf(text, sizeof text, format, value);
        return std::string(text);
    };
    // In category order: null packets, audio/video/data, ECM/EMM, PSI/SI. The two middle figures
    // of the calculation complement each other, total - psiSi for the audio and psiSi for the
    // tables, and the other two categories are empty.
    const std::string expected[4] = {"0.000%", percent("%.03f%%", 100.0 * (total - psiSi) / total), "0.000%",
                                     percent("%.03f%%", 100.0 * psiSi / total)};
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(U8(Cell(categories, row, 2)), "未知");
        EXPECT_EQ(U8(Cell(categories, row, 3)), expected[row]);
    }
    const QAbstractItemModel& model = *view->PidList()->model();
    for (int row = 0; row < model.rowCount(); ++row) {
        const int pid = Cell(model, row, PID_COL_PID).toInt(nullptr, 16);
        SCOPED_TRACE(pid);
        // Without a PCR each of the four rate columns is unknown, while the share next to them
        // still follows from the packet counts.
        for (const int column : {PID_COL_AVG_RATE, PID_COL_NOW_RATE, PID_COL_MAX_RATE, PID_COL_MIN_RATE})
            EXPECT_EQ(U8(Cell(model, row, column)), "未知");
        ASSERT_TRUE(ref.pids.count(pid));
        EXPECT_EQ(U8(Cell(model, row, PID_COL_AVG_SHARE)), percent("%.05f%%", 100.0 * ref.pids.at(pid).packets / total));
    }
}

TEST_F(PidsViewFileTest, ProgramTreeAndServiceListOfTest108CarryTheServiceNames) {
    TSA_REQUIRE_DATA("test-108.ts");
    AnalyseThroughTheFrame("test-108.ts");
    const QAbstractItemModel& tree = *view->ProgramTreeView()->model();
    ASSERT_EQ(tree.rowCount(), reference.programs);
    ASSERT_EQ(reference.programs, 8);
    int named = 0;
    for (int row = 0; row < tree.rowCount(); ++row) {
        const QModelIndex program = tree.index(row, 0);
        const QString text = tree.data(program).toString();
        EXPECT_TRUE(text.startsWith(QString::fromUtf8("节目号:"))) << U8(text);
        // The prefix is four characters, so the number runs from index 4 to the first space. With
        // "节目号:3401 " the space is at 8, and mid(4, 8 - 4) gives 3401.
        const int number = text.mid(4, text.indexOf(' ') - 4).toInt();
        const auto name = reference.actualServices.find(number);
        if (name != reference.actualServices.end()) {
            EXPECT_TRUE(text.endsWith(QString::fromUtf8(" 节目名称:") + QString::fromStdString(name->second) + ")"))
                << U8(text);
            ++named;
        }
        // A program without streams below it would mean that its PMT did not reach the tree.
        EXPECT_GT(tree.rowCount(program), 0) << U8(text);
        EXPECT_EQ(tree.data(program, Qt::UserRole).toULongLong(), TREE_DATA_PROGRAM);
    }
    // Names are compared only where the reference has one, so this count proves that the
    // comparison really took place for the 8 programs.
    EXPECT_EQ(named, 8);
    const QAbstractItemModel& services = *view->ServiceList()->model();
    EXPECT_EQ(services.rowCount(), reference.services);
    int actualRows = 0;
    // Rows that start with "[本]" stand for services of lists marked bActual; their id is in column
    // 1 and their name in column 2. Other rows count towards the total above but are not compared.
    for (int row = 0; row < services.rowCount(); ++row)
        if (Cell(services, row, 0).startsWith(QString::fromUtf8("[本]"))) {
            ++actualRows;
            const int id = Cell(services, row, 1).toInt();
            EXPECT_EQ(U8(Cell(services, row, 2)), reference.actualServices[id]);
        }
    EXPECT_EQ(actualRows, static_cast<int>(reference.actualServices.size()));
    EXPECT_EQ(g_modelFailures, 0);
}

// A file shorter than one read chunk brings no rate event, only the PID
// list: its history is drawn at the end of the file. test-025.ts holds 94
// PSI/SI packets (PAT 31, SDT 32, PMT 31) of 9,751 and no null packet.
TEST_F(PidsViewFileTest, CategoryHistoryOfAFileUnderOneChunkIsDrawnAtItsEnd) {
    TSA_REQUIRE_DATA("test-025.ts");
    AnalyseThroughTheFrame("test-025.ts");
    // The premise of the test: had a rate event come, the samples could stem from it and the
    // drawing at the end of the file would go untested.
    ASSERT_EQ(view->CallCount("CPidsView::UpdatePidRates"), 0) << "the file is meant to fit one chunk";
    CBarHistoryChart* chart = view->HistoryChart();
    ASSERT_GT(chart->History().Count(), 0);
    EXPECT_TRUE(chart->History().Drawable());
    const CCategoryHistory::Sample& last = chart->History().Column(chart->History().Count() - 1);
    EXPECT_EQ(last[PACKET_CATEGORY_NULL], 0.0f);
    // 94 / 9751 is about 0.0096, so a tolerance of 0.0005 still tells this share from 0.
    EXPECT_NEAR(last[PACKET_CATEGORY_PSI_SI], 94.0 / 9751.0, 0.0005);
    chart->resize(300, 80);
    const QImage image = chart->grab().toImage();
    EXPECT_NE(image.pixelColor(1, 40), QColor(Qt::white)) << "columns are painted";
    // Its few samples read as columns, not hairlines, in the 218 pixels the
    // chart has in a 1024 x 768 window.
    chart->resize(218, 100);
    // Grabbed again after the resize, because the column width depends on the width of the chart.
    const QImage small = chart->grab().toImage();
    int paintedColumns = 0;
    // Counts the pixels that are not white along one line at half height, leaving out the
    // outermost pixel on either side.
    for (int x = 1; x < small.width() - 1; ++x)
        paintedColumns += small.pixelColor(x, 50) != QColor(Qt::white) ? 1 : 0;
    // A sample is to be at least 8 pixels wide, less one pixel for the whole row: 2 samples must
    // paint 15 or more.
    EXPECT_GE(paintedColumns, chart->History().Count() * 8 - 1) << chart->History().Count() << " samples";
    QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(chart);
    ASSERT_NE(readable, nullptr);
    // Child 0 carries the number of samples and children 1 to 4 the four categories, so PSI/SI,
    // category 3, is child 4.
    ASSERT_GE(readable->childCount(), 5);
    EXPECT_EQ(U8(readable->child(4)->text(QAccessible::Name)), "PSI/SI " + CategoryShareText(last[PACKET_CATEGORY_PSI_SI]));
}

TEST_F(PidsViewFileTest, CategoryHistoryHoldsASampleOfEveryRateEvent) {
    TSA_REQUIRE_DATA("test-108.ts");
    AnalyseThroughTheFrame("test-108.ts");
    CBarHistoryChart* chart = view->HistoryChart();
    // A sample can come from a rate update or from a rebuild of the PID list, so the sum of both
    // calls is the basis of the upper limit.
    const int samples = view->CallCount("CPidsView::UpdatePidRates") + view->CallCount("CPidsView::RebuildPidList");
    EXPECT_GT(chart->History().Count(), 0);
    // The ring caps the samples at 100; each rebuild of the program tree is allowed one more on
    // top, as with a short file whose history is drawn at its end.
    EXPECT_LE(chart->History().Count(), std::min(samples, CCategoryHistory::kSamples) + view->CallCount("CPidsView::RebuildProgramTree"));
    EXPECT_TRUE(chart->History().Drawable());
    const CCategoryHistory::Sample& last = chart->History().Column(chart->History().Count() - 1);
    const CTsAnalyzer& file = engine->Analyzer(1);
    // The newest column must equal what the analyser holds now. An older or separately calculated
    // figure would let the chart and the category rows disagree.
    EXPECT_EQ(last, file.aCategoryNow);
    // The category rows read the same figures, and they add up to 100 %.
    const QAbstractItemModel& categories = *view->CategoryList()->model();
    double sum = 0;
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(U8(Cell(categories, row, 3)), CategoryShareText(last[static_cast<std::size_t>(row)]));
        sum += Cell(categories, row, 3).chopped(1).toDouble();
    }
    EXPECT_NEAR(sum, 100.0, 0.01);
    EXPECT_GT(last[PACKET_CATEGORY_AV_DATA], 0.9f);
    EXPECT_TRUE(chart->accessibleDescription().contains(QString::fromUtf8("视/音/数据")));
    // A reader finds the figures as texts below the chart.
    QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(chart);
    ASSERT_NE(readable, nullptr);
    // One text for the sample count and one for each of the four categories.
    ASSERT_EQ(readable->childCount(), 5);
    EXPECT_EQ(U8(readable->child(0)->text(QAccessible::Name)),
              U8(QString::fromUtf8("采样数:%1").arg(chart->History().Count())));
    EXPECT_EQ(U8(readable->child(1)->text(QAccessible::Name)), "空包 " + CategoryShareText(last[0]));
    EXPECT_EQ(readable->child(2)->role(), QAccessible::StaticText);
    // Painted columns: the chart is not blank.
    chart->resize(300, 80);
    const QImage image = chart->grab().toImage();
    EXPECT_NE(image.pixelColor(1, 40), QColor(Qt::white));

    // Resetting has to empty the history as well as the models; the failure count afterwards also
    // covers the removal of their rows.
    view->ResetContents();
    EXPECT_EQ(chart->History().Count(), 0);
    EXPECT_FALSE(chart->History().Drawable()) << "blank until the next rate event";
    EXPECT_EQ(view->PidList()->model()->rowCount(), 0);
    EXPECT_EQ(view->ProgramTreeView()->model()->rowCount(), 0);
    EXPECT_EQ(g_modelFailures, 0);
}

TEST_F(PidsViewFileTest, BandwidthChartDrawsTheProgramRecordsAndEmptyBarsWithoutShares) {
    TSA_REQUIRE_DATA("test-108.ts");
    AnalyseThroughTheFrame("test-108.ts");
    CBitrateBarChart* chart = view->BandwidthChart();
    EXPECT_TRUE(view->TreeShown());
    view->OnToggleChart();
    EXPECT_FALSE(view->TreeShown());
    EXPECT_TRUE(chart->isVisible());
    EXPECT_FALSE(view->ProgramTreeView()->isVisible());
    CTsAnalyzer& file = engine->Analyzer(1);
    // The loop further down goes through this many records and dereferences each of them.
    ASSERT_EQ(file.nProgramBwCount, 8);
    int programRows = 0;
    for (const BandwidthBarRow& row : chart->Rows())
        programRows += row.program ? 1 : 0;
    EXPECT_EQ(programRows, 8);
    EXPECT_TRUE(chart->accessibleDescription().contains(QString::fromUtf8("节目号:3401")));
    QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(chart);
    ASSERT_NE(readable, nullptr);
    ASSERT_GE(readable->childCount(), static_cast<int>(chart->Rows().size()));
    for (int i = 0; i < static_cast<int>(chart->Rows().size()); ++i)
        EXPECT_EQ(U8(readable->child(i)->text(QAccessible::Name)),
                  chart->Rows()[static_cast<std::size_t>(i)].label + " " + chart->Rows()[static_cast<std::size_t>(i)].value);
    EXPECT_GT(LargestProgramShare(file), 0.0f);

    // Looks at each pixel of the grabbed chart and stops at the first one in the colour of a
    // program bar or a stream bar. Texts and background in other colours do not count.
    auto hasBar = [chart] {
        const QImage image = chart->grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == look::kChartProgramBar || image.pixelColor(x, y) == look::kChartStreamBar)
                    return true;
        return false;
    };
    // Bars must be found here first; without this the later check for no bars could pass with a
    // search that finds nothing at all.
    EXPECT_TRUE(hasBar());

    // Every share 0: the chart still draws its rows, with empty bars.
    for (int i = 0; i < file.nProgramBwCount; ++i) {
        // The streams form a linked list in which each node owns the next one, so get() borrows
        // the pointer for the walk and takes nothing over.
        for (CStreamListNode* node = file.pProgramBw[static_cast<std::size_t>(i)]->FirstStream(); node; node = node->pNext.get())
            node->fShare = 0;
        // The program's share is a stored sum. Without adding up again it would keep its old value
        // and still produce a program bar.
        file.pProgramBw[static_cast<std::size_t>(i)]->SumStreams();
    }
    EXPECT_EQ(LargestProgramShare(file), 0.0f);
    // The chart holds rows made earlier, so the changed records show after it is drawn anew.
    view->DrawBitrateChart();
    ASSERT_FALSE(chart->Rows().empty());
    EXPECT_FALSE(hasBar()) << "empty bars when every share is 0";
    // Starts from the end of the range, so that one more step has nowhere to go and the value must
    // stay at the maximum.
    chart->ScrollBar()->setValue(chart->ScrollBar()->maximum());
    chart->ScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(chart->ScrollBar()->value(), chart->ScrollBar()->maximum()) << "line down stops at the bottom";
    view->OnToggleChart();
    EXPECT_TRUE(view->ProgramTreeView()->isVisible());
}

// A capture of PSI/SI only: a PAT whose PMT never comes, and an SDT. The TS
// id is the PAT's, though no program list is ever complete.
TEST_F(PidsViewFileTest, TsIdComesFromThePatWhenNoPmtArrives) {
    using namespace section_test;
    Bytes content;
    // Programs 1 and 2 point to PMT PIDs 0x20 and 0x21, and the loop below writes packets for PIDs
    // 0 and 0x11 alone, so neither PMT arrives.
    const Bytes pat = Pat(0x2345, {{1, 0x20}, {2, 0x21}});
    const Bytes sdt = Sdt(0x42, 0x2345, 0x1, {{1, ServiceDescriptor(1, Text("P"), Text("One"))}});
    // The round number serves as the continuity counter of both PIDs. Each section is short enough
    // for one packet, which is why element 0 is all that is added.
    for (int i = 0; i < 200; ++i) {
        Append(content, Packetize(0, {pat}, i)[0]);
        Append(content, Packetize(0x11, {sdt}, i)[0]);
    }
    TempTsFile file(content);
    MakeFrame();
    ASSERT_TRUE(AnalyseFile(file.path()));
    EXPECT_EQ(engine->Analyzer(1).nPmtSeen, 0);
    EXPECT_EQ(U8(frame->PidsView()->EditText(1003)), "0x2345");
}

TEST_F(PidsViewFileTest, ResetShowsConnectedOnlyWhileConnected) {
    MakeFrame();
    CPidsView* pids = frame->PidsView();
    // The connection flag alone decides between the two states: ResetContents reads it at each
    // call and sets both the status text and the picture, 0 or 1.
    engine->bConnected = 0;
    pids->ResetContents();
    EXPECT_EQ(U8(pids->StatusText()), "未连接");
    EXPECT_EQ(pids->StatusBitmap(), 0);
    engine->bConnected = 1;
    pids->ResetContents();
    EXPECT_EQ(U8(pids->StatusText()), "已经连接");
    EXPECT_EQ(pids->StatusBitmap(), 1);
}

TEST_F(PidsViewFileTest, EveryViewFillsTheViewAreaAndFollowsItsSize) {
    MakeFrame();
    frame->show();
    // Takes the frame through three growing sizes, so a view that keeps the size of its first
    // layout fails at the second one.
    for (const QSize size : {QSize(1024, 768), QSize(1280, 900), QSize(1500, 980)}) {
        frame->resize(size);
        QApplication::processEvents();
        for (int tab = 0; tab < 11; ++tab) {
            SCOPED_TRACE(tab);
            frame->SwitchView(tab);
            QApplication::processEvents();
            CAnalysisView* v = frame->View(tab);
            EXPECT_EQ(v->width(), frame->centralWidget()->width());
            // Equal widths alone would also hold if the frame had ignored the resize; this ties
            // the view to the size asked for, less up to 20 pixels.
            EXPECT_GT(v->width(), size.width() - 20);
            // The background reaches the right edge: same shade as the left margin.
            const QImage image = v->grab().toImage();
            // Compares a pixel 3 from the right edge with one 3 from the left, at a middle height
            // and near the bottom. A background that ends early shows a different shade on the
            // right.
            for (int y : {200, v->height() - 20})
                EXPECT_EQ(image.pixelColor(v->width() - 3, y), image.pixelColor(3, y)) << size.width() << " y " << y;
        }
    }
    // The basic view's lists grow with it.
    frame->SwitchView(0);
    frame->resize(1024, 768);
    QApplication::processEvents();
    const int narrow = frame->PidsView()->PidList()->width();
    const int narrowHeight = frame->PidsView()->PidList()->height();
    frame->resize(1500, 980);
    QApplication::processEvents();
    // The window gains 1500 - 1024 = 476 pixels in width and 980 - 768 = 212 in height; the list
    // must get more than 400 and more than 80 of them.
    EXPECT_GT(frame->PidsView()->PidList()->width(), narrow + 400);
    EXPECT_GT(frame->PidsView()->PidList()->height(), narrowHeight + 80);
}

namespace {

// The frame as the view sees it, writing down the playback requests.
class CRecordingFrameOps : public IFrameOps {
public:
    // Commands that the playback tests do not look at are accepted and ignored.
    void OnClearAllErrors() override {}
    void StartRecording() override {}
    void OnSectionTimeoutSettings() override {}
    // Keeps the three arguments in call order, so a test can compare a whole request at once; -1
    // as a PID stands for no video.
    void StartDecode(int source, int videoPid, int audioPid) override { starts.push_back({source, videoPid, audioPid}); }
    void StopDecode() override { ++stops; }
    QDialog* ChooseDecodePids(const QStringList& video, const QStringList& audio,
                              std::function<void(int, int)> chosen) override {
        // Stands in for the dialog: it notes the offered texts and the callback and returns a
        // dialog it owns, without showing it. The test then makes the choice itself by calling
        // StartDecodingSelected().
        offered = {video, audio};
        onChosen = std::move(chosen);
        return &choice;
    }
    std::vector<std::array<int, 3>> starts;
    std::pair<QStringList, QStringList> offered;
    std::function<void(int, int)> onChosen;
    QDialog choice;
    int stops = 0;
};

class PidsViewPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUiServices();
        // A real message box would wait for a user. This one writes down "caption:text" and
        // answers OK at once, so a test can read the refusals from boxes.
        Ui().messageBox = [this](QWidget*, const QString& text, const QString& caption, unsigned) {
            boxes.push_back(U8(caption) + ":" + U8(text));
            return IDOK;
        };
        g_pEngine = &engine;
        engine.pSink = &sink;
        g_nCurSource = 1;
        engine.nMode = MODE_FILE_ANALYSIS;
        // The view starts up after the global engine, the source and the mode are in place.
        view.OnInitialUpdate(&frameOps);
    }
    void TearDown() override {
        // Undoes the globals that SetUp put in place, so that neither the engine pointer nor the
        // message box hook, which captures this fixture, outlives the test.
        engine.pSink = nullptr;
        g_pEngine = nullptr;
        ResetUiServices();
    }
    void Analyse(const std::string& path) {
        CTsAnalyzer& a = engine.Analyzer(1);
        a.strFile = path;
        a.bBusy = 1;
        a.bActive = 1;
        ASSERT_EQ(a.AnalyzeFile(0), 0);
        // The analyser is called directly, with the busy flag set and cleared by hand, and the
        // sink is not the view. The tree and the service list must therefore be rebuilt here; the
        // PID list is left to the test that needs it.
        a.bBusy = 0;
        view.RebuildProgramTree(1);
        view.RebuildServiceList(1);
    }
    // Finds the first program that fits. Top-level tree rows follow the order of the items, so the
    // position in the list is the row; without a match the index is invalid, which callers check.
    QModelIndex Program(const std::function<bool(const ProgramTreeItem&)>& match) {
        const auto& items = view.ProgramTree().Items();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (match(items[i]))
                return view.ProgramTreeView()->model()->index(static_cast<int>(i), 0);
        return {};
    }
    static int Count(const ProgramTreeItem& item, bool video) {
        int n = 0;
        // Streams that are neither video nor audio are counted in neither mode, so a program can
        // have 0 of both and still have children.
        for (const auto& child : item.children)
            n += (video ? child.IsVideo() : child.IsAudio()) ? 1 : 0;
        return n;
    }
    bool PlayEnabled(const QModelIndex& index) {
        // Opening the menu also makes the item the target of the next OnPlayAudioVideo(), so this
        // check is not free of side effects. 32811 is the play command; false keeps the menu from
        // being part of the test's flow.
        QMenu* menu = view.OnTreeRClick(index, QPoint(), false);
        return menu->findChild<QAction*>(QStringLiteral("32811"))->isEnabled();
    }

    // The order matters: members are destroyed from the last to the first, so the view goes before
    // the frame operations, the sink and the engine it was given.
    CAnalyzerEngine engine;
    CHeadlessSink sink{engine};
    CRecordingFrameOps frameOps;
    CPidsView view{nullptr};
    std::vector<std::string> boxes;
};

}  // namespace

TEST_F(PidsViewPlaybackTest, ProgrammesOfTest108StartAtOnceOrOfferTheirTracks) {
    TSA_REQUIRE_DATA("test-108.ts");
    Analyse(TestDataFile("test-108.ts").string());
    // A TV programme with several audio tracks: the choice opens.
    const QModelIndex tv = Program([](const ProgramTreeItem& p) { return Count(p, true) == 1 && Count(p, false) > 1; });
    ASSERT_TRUE(tv.isValid());
    EXPECT_TRUE(PlayEnabled(tv));
    // With more than one audio track the program is ambiguous, so the dialog opens and no playback
    // is requested until a choice is made.
    view.OnPlayAudioVideo();
    ASSERT_NE(view.DecodeOptionDialog(), nullptr);
    EXPECT_TRUE(frameOps.starts.empty());
    ASSERT_EQ(view.VideoCandidates().size(), 1u);
    ASSERT_GT(view.AudioCandidates().size(), 1u);
    // The arguments are positions in the candidate lists, not PIDs: 0 is the one video and 1 the
    // second audio track.
    view.StartDecodingSelected(0, 1);
    ASSERT_EQ(frameOps.starts.size(), 1u);
    EXPECT_EQ(frameOps.starts[0], (std::array<int, 3>{1, view.VideoCandidates()[0], view.AudioCandidates()[1]}));

    // One audio track of it: started at once as audio only.
    const QModelIndex track = view.ProgramTreeView()->model()->index(1, 0, tv);
    // Confirms that child 1 is an audio track before its menu is opened, as the row was picked by
    // position.
    ASSERT_TRUE(view.ProgramTree().Items()[static_cast<std::size_t>(tv.row())].children[1].IsAudio());
    EXPECT_EQ(view.OnTreeRClick(track, QPoint(), false)->findChild<QAction*>(QStringLiteral("32811"))->text(),
              QString::fromUtf8("音频播放(&A)"));
    view.OnPlayAudioVideo();
    ASSERT_EQ(frameOps.starts.size(), 2u);
    // Choosing a single audio track starts it without a dialog and without video, hence -1.
    EXPECT_EQ(frameOps.starts[1][1], -1);
    EXPECT_GT(frameOps.starts[1][2], 0);

    // A radio programme: one audio, started at once.
    const QModelIndex radio = Program([](const ProgramTreeItem& p) { return Count(p, true) == 0 && Count(p, false) == 1; });
    ASSERT_TRUE(radio.isValid());
    view.OnPlayAudioVideo();   // the target is still the track
    // The right click moves the target from the track to the radio program; without it the next
    // play command would start the track again.
    view.OnTreeRClick(radio, QPoint(), false);
    view.OnPlayAudioVideo();
    EXPECT_EQ(frameOps.starts.back()[1], -1);

    // The HEVC service has neither MPEG video nor audio: nothing to play.
    const QModelIndex none = Program([](const ProgramTreeItem& p) { return Count(p, true) == 0 && Count(p, false) == 0; });
    ASSERT_TRUE(none.isValid());
    EXPECT_FALSE(PlayEnabled(none));
    // Remembered because the play command is called although its menu entry is disabled: it must
    // refuse by itself, with a message and without a new request.
    const std::size_t before = frameOps.starts.size();
    view.OnPlayAudioVideo();
    EXPECT_EQ(frameOps.starts.size(), before);
    EXPECT_EQ(boxes.back(), "提示:没有可以解码的音视频PID.");

    // While a capture is written, nothing can be played.
    engine.byCaptureState = 1;
    // The same program was playable above, so the capture state is what disables the command.
    EXPECT_FALSE(PlayEnabled(tv));
    engine.byCaptureState = 0;
}

TEST_F(PidsViewPlaybackTest, Ac3AudioIsPassedWithItsFlagAndUnplayableStreamsAreRefused) {
    using namespace section_test;
    Bytes file;
    // Each of the four rounds holds the PAT, the PMT and one packet for the video and the first
    // audio. The PMT also names 0x112, but no packet is written for it.
    for (int round = 0; round < 4; ++round) {
        for (const auto& packets : {Packetize(0x00, {Pat(1, {{10, 0x100}})}, round),
                                    Packetize(0x100, {Pmt(10, 0x110, {{0x02, 0x110, {}}, {0x81, 0x111, {}}, {0x04, 0x112, {}}})},
                                              round)})
            for (const Bytes& p : packets)
                Append(file, p);
        for (int pid : {0x110, 0x111}) {
            TsPacketSpec es;
            es.pid = pid;
            es.cc = round;
            Append(file, MakeTsPacket(es));
        }
    }
    TempTsFile ts(file, "ac3");
    Analyse(ts.path());
    const QModelIndex program = view.ProgramTreeView()->model()->index(0, 0);
    ASSERT_TRUE(program.isValid());
    view.OnTreeRClick(program, QPoint(), false);
    view.OnPlayAudioVideo();
    // 0x112 has no packets: one video and one audio remain.
    ASSERT_EQ(frameOps.starts.size(), 1u);
    // PIDs have 13 bits, at most 0x1FFF, so bit 0x2000 is free to mark AC-3: 0x111 becomes 0x2111.
    // The mark is added to the audio PID alone.
    EXPECT_EQ(frameOps.starts[0], (std::array<int, 3>{1, 0x110, 0x111 | 0x2000}));

    // Children stand in the order of the PMT, so row 2 is 0x112, the stream without packets. Asked
    // for by itself it is refused with a message instead of being passed over.
    const QModelIndex silent = view.ProgramTreeView()->model()->index(2, 0, program);
    view.OnTreeRClick(silent, QPoint(), false);
    view.OnPlayAudioVideo();
    EXPECT_EQ(frameOps.starts.size(), 1u);
    EXPECT_EQ(boxes.back(), "提示:无法解码的PID.");

    // Marks source 1 as being played, which turns the menu round: stop is enabled and play is not.
    engine.nDecodeSource = 1;
    EXPECT_TRUE(view.OnTreeRClick(program, QPoint(), false)->findChild<QAction*>(QStringLiteral("32812"))->isEnabled());
    EXPECT_FALSE(PlayEnabled(program)) << "the file is being played";
    view.OnStopAudioVideo();
    EXPECT_EQ(frameOps.stops, 1);
}

TEST_F(PidsViewFileTest, PrintCommandOfTheViewStaysDisabled) {
    MakeFrame();
    frame->show();
    QAction* print = frame->PidsView()->findChild<QAction*>(QStringLiteral("57607"));
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->shortcut(), QKeySequence(QKeySequence::Print));
    EXPECT_FALSE(print->isEnabled());
    int printed = 0;
    // Counts triggers from any origin, so the check at the end covers the shortcut as well as a
    // direct call.
    QObject::connect(print, &QAction::triggered, [&printed] { ++printed; });
    frame->PidsView()->PidList()->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_P, Qt::ControlModifier);
    // The key goes to the PID list, which was given the focus, as Ctrl+P typed by a user would;
    // pending events are then handled before the count is read.
    QApplication::sendEvent(frame->PidsView()->PidList(), &press);
    QApplication::processEvents();
    EXPECT_EQ(printed, 0);
}

TEST_F(PidsViewPlaybackTest, ARateRefreshRepaintsOnlyTheRowsThatChanged) {
    TSA_REQUIRE_DATA("test-108.ts");
    Analyse(TestDataFile("test-108.ts").string());
    // Analyse() does not fill the PID list, so the test does it before it connects to the signals.
    // The inserts of this first build are therefore not counted.
    view.RebuildPidList(1);
    QAbstractItemModel& model = *view.PidList()->model();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    std::vector<std::pair<int, int>> changed;
    int inserted = 0, resets = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&changed](const QModelIndex& from, const QModelIndex& to) { changed.emplace_back(from.row(), to.row()); });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [&inserted](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });

    // A refresh right after the rebuild finds the same texts and must not send dataChanged, or the
    // view would repaint for nothing.
    view.UpdatePidRates(1);
    EXPECT_TRUE(changed.empty()) << "nothing changed since the last refresh";
    CTsAnalyzer& a = engine.Analyzer(1);
    const int row = 5;
    const int pid = view.PidRows().RowPid(row);
    // One packet more changes the text of this row; the signal must name it alone, from row 5 to
    // row 5.
    a.pPid[static_cast<std::size_t>(pid)]->nPackets += 1;
    view.UpdatePidRates(1);
    EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{row, row}}));
    EXPECT_EQ(Cell(model, row, PID_COL_PACKETS).toInt(), a.pPid[static_cast<std::size_t>(pid)]->nPackets);

    // A PID listed later is inserted as one row, the others stay.
    a.pPid[0x1ABC] = std::make_unique<CPidEntry>(a, 0x1ABC, a.nPidCount, PID_KIND_UNKNOWN);
    changed.clear();
    view.RebuildPidList(1);
    // inserted adds up rows, not signals, so 1 together with no reset means that the rows already
    // shown were kept.
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(resets, 0);
    // The list stays in PID order, so the new row lands before the last one, whose PID is higher,
    // and not at the end.
    EXPECT_EQ(Cell(model, model.rowCount() - 2, PID_COL_PID), QStringLiteral("0x1abc"));

    // The clear-errors command writes "0" and the normal icon into every row.
    a.pPid[static_cast<std::size_t>(pid)]->nCcErrors = 4;
    // Row 5 still belongs to the same PID, because the new one was inserted further down.
    view.UpdatePidRates(1);
    EXPECT_EQ(Cell(model, row, PID_COL_CC_ERRORS), QStringLiteral("4"));
    EXPECT_EQ(view.PidRows().Image(row), PIDS_IMAGE_ROW_ERRORS);
    // The row must change at once, without another rate update in between.
    view.ClearErrorColumn();
    EXPECT_EQ(Cell(model, row, PID_COL_CC_ERRORS), QStringLiteral("0"));
    EXPECT_EQ(view.PidRows().Image(row), PIDS_IMAGE_ROW_NORMAL);
}

TEST_F(PidsViewPlaybackTest, ManyProgramsAndTracksAreAllShownAndOffered) {
    using namespace section_test;
    // 120 programs (more than the 100 bandwidth records); program 1 has 40 audio tracks.
    constexpr int kPrograms = 120;
    constexpr int kTracks = 40;
    // The PID ranges must not meet: PMTs use 0x101 to 0x178, the audio of programs 2 to 120 0x802
    // to 0x878, and the tracks of program 1 0x1000 to 0x1027.
    std::vector<std::pair<int, int>> programs;
    for (int p = 1; p <= kPrograms; ++p)
        programs.emplace_back(p, 0x100 + p);
    std::vector<PmtStreamSpec> tracks;
    for (int t = 0; t < kTracks; ++t)
        tracks.push_back({0x03, 0x1000 + t, {}});
    Bytes file;
    for (int round = 0; round < 3; ++round) {
        // 120 programs at 4 bytes each are 480 bytes, more than one packet can carry, so all
        // packets of the section have to be written. The PMT with its 40 tracks needs the same.
        for (const Bytes& p : Packetize(0x00, {Pat(1, programs)}, round))
            Append(file, p);
        for (int p = 1; p <= kPrograms; ++p) {
            const Bytes pmt = p == 1 ? Pmt(1, 0x1FFF, tracks) : Pmt(static_cast<std::uint16_t>(p), 0x1FFF, {{0x03, 0x800 + p, {}}});
            for (const Bytes& packet : Packetize(0x100 + p, {pmt}, round))
                Append(file, packet);
        }
        // Tracks without packets are not offered for playback, so each of the 40 gets one in every
        // round.
        for (int t = 0; t < kTracks; ++t) {
            TsPacketSpec es;
            es.pid = 0x1000 + t;
            es.cc = round;
            Append(file, MakeTsPacket(es));
        }
    }
    TempTsFile ts(file, "many");
    Analyse(ts.path());
    EXPECT_EQ(view.ProgramTreeView()->model()->rowCount(), kPrograms);
    // The tree has no such limit and shows 120 programs, while the bandwidth records and the chart
    // drawn from them end at PROGRAM_BW_MAX.
    EXPECT_EQ(engine.Analyzer(1).nProgramBwCount, PROGRAM_BW_MAX) << "records stop at the table's end";
    view.OnToggleChart();
    int programRows = 0;
    for (const BandwidthBarRow& row : view.BandwidthChart()->Rows())
        programRows += row.program ? 1 : 0;
    EXPECT_EQ(programRows, PROGRAM_BW_MAX);
    view.OnToggleChart();

    const QModelIndex first = Program([](const ProgramTreeItem& p) { return p.program_number == 1; });
    ASSERT_TRUE(first.isValid());
    view.OnTreeRClick(first, QPoint(), false);
    view.OnPlayAudioVideo();
    EXPECT_EQ(view.AudioCandidates().size(), static_cast<std::size_t>(kTracks));
    ASSERT_NE(view.DecodeOptionDialog(), nullptr);
    // -1 selects no video, and the last position, 39, must lead to PID 0x1000 + 39 = 0x1027, which
    // a shorter list of candidates would cut off.
    view.StartDecodingSelected(-1, kTracks - 1);
    ASSERT_EQ(frameOps.starts.size(), 1u);
    EXPECT_EQ(frameOps.starts[0], (std::array<int, 3>{1, -1, 0x1000 + kTracks - 1}));
}

// A file with a rate of 0 has unknown rates if it brought packets and no input if it did not. For
// the device, source 0, a rate of 0 means no input whatever the packet count. The length text
// depends on the sync flag alone.
TEST(PidsViewStatus, InputStatusTextsPictureAndTheNoInputState) {
    CAnalyzerEngine engine;
    CRecordingSink sink;
    g_pEngine = &engine;
    engine.pSink = &sink;
    CPidsView view(nullptr);
    view.OnInitialUpdate(nullptr);
    EXPECT_EQ(U8(view.StatusText()), "未连接");
    struct Case {
        int source;
        std::int32_t bitrate;
        std::int32_t packets;
        bool synced;
        const char* rate;
        const char* length;
        const char* status;
        int picture;
        bool noInputPosted;
    } cases[] = {
        {1, 22394332, 0, true, "22.394332 Mbps", "188", "输入数据已同步.", 2, false},
        {1, 1000000, 0, false, "1.000000 Mbps", "未同步", "输入未同步!", 2, false},
        {1, 0, 0, true, "0.000000 Mbps", "188", "没有输入数据!", 2, false},   // the picture stays
        {0, 0, 0, false, "0.000000 Mbps", "未同步", "没有输入数据!", 2, true},
        // A file that brings packets but no PCR: data, and no rate to know.
        {1, 0, 2240, true, "未知", "188", "输入数据已同步.", 2, false},
        {1, 0, 2240, false, "未知", "未同步", "输入未同步!", 2, false},
        {0, 0, 2240, true, "0.000000 Mbps", "188", "没有输入数据!", 2, true},   // the device's figure stands
    };
    // The cases share one view, so what one of them leaves behind is seen by the next: the picture
    // set by the first must still be there in those without input.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " " + std::to_string(c.packets));
        g_nCurSource = static_cast<std::int8_t>(c.source);
        CTsAnalyzer& a = engine.Analyzer(c.source);
        a.nBitrate = c.bitrate;
        a.nPacketTotal = c.packets;
        a.bSynced = c.synced ? 1 : 0;
        a.nPacketSize = 188;
        // The sink keeps messages from earlier cases, so the count before the call is needed to
        // see whether this one added a state message.
        const std::size_t before = sink.of(CRecordingSink::Kind::State).size();
        view.UpdateInputStatus(c.source);
        EXPECT_EQ(U8(view.EditText(1000)), c.rate);
        EXPECT_EQ(U8(view.EditText(1001)), c.length);
        EXPECT_EQ(U8(view.StatusText()), c.status);
        EXPECT_EQ(view.StatusBitmap(), c.picture);
        const auto states = sink.of(CRecordingSink::Kind::State);
        EXPECT_EQ(states.size() > before, c.noInputPosted);
        // back() is read here because a message is expected in this case; without one the vector
        // could be empty.
        if (c.noInputPosted) {
            EXPECT_EQ(states.back().wParam, 2u);
            EXPECT_EQ(states.back().lParam, 5);
        }
    }
    // The globals point at locals of this test, and the last case leaves the source at 0, so they
    // are put back by hand for the tests that follow.
    engine.pSink = nullptr;
    g_pEngine = nullptr;
    g_nCurSource = 1;
}
