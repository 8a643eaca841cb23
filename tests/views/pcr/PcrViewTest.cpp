// The PCR view: rows of the PCR PIDs, histograms that find their entry by
// (analyser, slot), the sample graphs and the engine's graph selection.

#include <QAbstractItemModelTester>
#include <QImage>
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "PcrReference.h"
#include "TestData.h"
#include "TsFixtures.h"
#include "../common/ViewTestSupport.h"
#include "controls/StripeListCtrl.h"
#include "core/HeadlessSink.h"
#include "core/TsAnalyzer.h"
#include "views/common/ListRowModel.h"
#include "views/pcr/PcrGraphs.h"
#include "views/pcr/PcrRows.h"
#include "views/pcr/PcrView.h"

namespace {

// Builds a fresh entry in the given slot, destroying any entry already there, so references to the
// old one dangle. The slot must already exist in pPcr, which is indexed and never grown here. The
// analyser's own nPcrCount and pPcrPids stay untouched. The figures differ from one another, so a
// row that swaps two columns fails its test.
CPcrEntry& MakeEntry(CTsAnalyzer& analyzer, int slot, int pid) {
    analyzer.pPcr[static_cast<std::size_t>(slot)] = std::make_unique<CPcrEntry>(analyzer.nIndex, pid);
    CPcrEntry& e = *analyzer.pPcr[static_cast<std::size_t>(slot)];
    e.nPcrCount = 87;
    e.nJitterAvg = 120;
    e.nJitter = -40;
    e.nJitterMax = 480;
    e.nJitterMin = -300;
    e.nIntervalAvg = 35;
    e.nInterval = 36;
    e.nIntervalMax = 40;
    e.nIntervalMin = 30;
    e.aIntervalHist[4] = 80;
    e.aJitterHist[0] = 50;
    e.aJitterHist[9] = 2;
    return e;
}

// Reads the text through the model's data(), as an attached view would, where Rows() gives the
// stored cells directly.
std::string Cell(const CPcrView& view, int row, int column) {
    return view.Model()->index(row, column).data().toString().toStdString();
}

}  // namespace

// The PCR entry keeps accuracies within +-50,000,000 ns: a value at the bound
// stands for any beyond it and reads as such; everything inside is plain.
TEST(PcrRows, AccuraciesAtTheBoundReadAsBeyondIt) {
    struct Case {
        std::int32_t ns;
        const char* text;
    } cases[] = {{49999999, "49999999 ns"},   {50000000, "> 50000000 ns"},    {-49999999, "-49999999 ns"},
                 {-50000000, "< -50000000 ns"}, {0, "0 ns"}};
    for (const Case& c : cases) {
        CPcrEntry e(1, 0x100);
        // One value goes into all four accuracy fields, so a single loop can check columns 2 to 5:
        // average, latest, largest and smallest.
        e.nJitterAvg = e.nJitter = e.nJitterMax = e.nJitterMin = c.ns;
        const ListRow row = PcrRow(e, false);
        for (int column = 2; column <= 5; ++column)
            EXPECT_EQ(row.cells[static_cast<std::size_t>(column)], c.text) << c.ns << ", column " << column;
    }
}

namespace {

// PCRs on PID 0x100 with packets of PID 0x200 between them: normally 30 ms
// apart with 28 packets, except where `odd` says otherwise.
struct PcrStep {
    int index;    // the PCR that ends the step
    int ms;
    int packets;
};
// Builds the stream with a running clock: PCR 0 stands at 0 ms with nothing before it, and each
// later PCR adds its step to the clock after its filler packets are written. An odd step thus
// shifts all the PCRs after it, while the steps between those stay regular.
Bytes PcrStream(int pcrs, const std::vector<PcrStep>& odd) {
    Bytes content;
    int cc = 0;
    std::uint64_t ms = 0;
    for (int k = 0; k < pcrs; ++k) {
        int step = 30, packets = 28;
        // Looks for an exception for the step ending at PCR k. With two entries for one index the
        // later one wins, and an entry for index 0 has no effect, because both the clock and the
        // filler loop skip k = 0.
        for (const PcrStep& o : odd)
            if (o.index == k) {
                step = o.ms;
                packets = o.packets;
            }
        if (k > 0)
            ms += static_cast<std::uint64_t>(step);
        for (int i = 0; k > 0 && i < packets; ++i) {
            TsPacketSpec p;
            p.pid = 0x200;
            p.cc = cc++;
            Append(content, MakeTsPacket(p));
        }
        TsPacketSpec pcr;
        pcr.pid = 0x100;
        pcr.cc = k;
        pcr.hasPcr = true;
        pcr.payload = false;
        // The PCR base counts at 90 kHz, so a millisecond is 90 ticks and a regular 30 ms step
        // advances it by 2700.
        pcr.pcrBase = ms * 90;
        Append(content, MakeTsPacket(pcr));
    }
    return content;
}

class PcrRowsStreamTest : public EngineTest {};

}  // namespace

// At the stream's rate, 29 packets take 30 ms. A step of 90 ms over one
// packet is about 89 ms early by the bytes, a step of 30 ms over 281
// packets about 261 ms late: both far beyond the 50 ms the entry keeps, so
// the row says so instead of showing the bound as if it were measured.
TEST_F(PcrRowsStreamTest, PcrsFarOffTheRateReadAsBeyondTheBound) {
    CTsAnalyzer& a = engine.Analyzer(1);
    // The PID list and the count must both be in place before RebuildPcrEntries, which makes the
    // entries from them; the analysis then fills the entry in slot 0.
    a.pPcrPids = {0x100};
    a.nPcrCount = 1;
    a.RebuildPcrEntries();
    // PCR 30 follows PCR 29 directly but claims 90 ms. PCR 40 comes after 280 fillers, so with
    // itself 281 packets, worth 281 * 30 / 29 = 290.7 ms at the stream's rate, against the 30 ms
    // it claims. The nine steps after it are regular again, which the check of the latest accuracy
    // relies on.
    TempTsFile file(PcrStream(50, {{30, 90, 0}, {40, 30, 280}}));
    Analyze(file.path());
    ASSERT_NE(a.pPcr[0], nullptr);
    const ListRow row = PcrRow(*a.pPcr[0], false);
    EXPECT_EQ(row.cells[4], "> 50000000 ns") << "the largest accuracy";
    EXPECT_EQ(row.cells[5], "< -50000000 ns") << "the smallest accuracy";
    EXPECT_EQ(row.cells[6], "2") << "two accuracy overruns";
    EXPECT_EQ(row.cells[9], "90 ms") << "the longest step";
    EXPECT_EQ(row.cells[10], "30 ms") << "the shortest step";
    EXPECT_EQ(row.cells[3].find_first_of("<>"), std::string::npos) << "the last step is regular: " << row.cells[3];
}

// Bars scale to the largest count, which takes the whole room: with 10 as the largest and 100
// pixels, a count of 5 gets 50. A count of 1 beside 1000 in 80 pixels would come to 0.08, so it is
// raised to 3. Zero counts stay at 0, and without room even a counted bin gets no height.
TEST(PcrRows, BarHeightsAreEmptyWithoutCountsAndAtLeastThreePixels) {
    using Bins = std::array<std::int32_t, PCR_HIST_BINS>;
    struct Case {
        Bins counts;
        int room;
        std::array<int, PCR_HIST_BINS> heights;
    } cases[] = {{Bins{}, 100, {}},
                 {Bins{10, 0, 1, 5}, 100, {100, 0, 10, 50}},
                 {Bins{1000, 1}, 80, {80, 3}},
                 {Bins{4}, 0, {}}};
    for (const Case& c : cases)
        EXPECT_EQ(HistogramBarHeights(c.counts, c.room), c.heights);
}

// Each counter holds its own index, so the expected arrays read directly as the bin order. For
// accuracy the even bins run down from 10 to 0 and the odd ones then up from 1 to 9, which puts
// bin 0 in the middle; interval bins are already in order.
TEST(PcrRows, AccuracyBarsRunFromTheLowestBinToTheHighest) {
    std::array<std::int32_t, PCR_HIST_BINS> counters{};
    for (int i = 0; i < PCR_HIST_BINS; ++i)
        counters[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(HistogramBarCounts(PcrHistogramMode::Accuracy, counters),
              (std::array<std::int32_t, PCR_HIST_BINS>{10, 8, 6, 4, 2, 0, 1, 3, 5, 7, 9}));
    EXPECT_EQ(HistogramBarCounts(PcrHistogramMode::Interval, counters), counters);
    const std::string text = HistogramText(PcrHistogramMode::Interval, counters);
    // rfind with position 0 can match only at the start, so this checks how the text begins.
    EXPECT_EQ(text.rfind("间隔(ms) 0~8:0 8~16:1", 0), 0u) << text;
    EXPECT_NE(text.find("80~∞:10"), std::string::npos);
}

TEST(PcrRows, GraphPointsFollowTheRingAndStayInTheArea) {
    std::array<std::int16_t, PCR_GRAPH_SIZE> samples{};
    samples[4] = 2000;    // ns: beyond the top
    samples[5] = 500;     // on the 80-pixel line
    samples[6] = -3000;   // beyond the bottom
    // The ring index is 5, the zero line is at y = 200 and the area spans y = 2 to 398. 500 ns is
    // worth 80 pixels, so sample 5 lands at 200 - 80 = 120. Sample 4 would reach 200 - 320 = -120
    // and is held at 2; sample 6 would reach 680 and is held at 398.
    const std::vector<GraphPoint> jitter = GraphPoints(PcrGraphKind::Jitter, samples, 5, 3, 200, 2, 398);
    ASSERT_EQ(jitter.size(), 100u);
    EXPECT_EQ(jitter[0].x, 43);
    EXPECT_EQ(jitter[0].y, 2);     // sample 4 first: ring index 5 - 1
    EXPECT_EQ(jitter[1].y, 120);
    EXPECT_EQ(jitter[2].y, 398);
    EXPECT_EQ(jitter[99].x, 43 + 4 * 99);
    samples.fill(40);
    // Intervals rise from the base line at 4 pixels per ms, so 40 ms lies 160 pixels above 390.
    // All samples are equal, so the result doesn't depend on where the ring starts.
    const std::vector<GraphPoint> interval = GraphPoints(PcrGraphKind::Interval, samples, 0, 3, 390, 2, 400);
    EXPECT_EQ(interval[0].x, 38);
    EXPECT_EQ(interval[0].y, 390 - 160);
}

class PcrViewTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        view = std::make_unique<CPcrView>(nullptr);
        view->resize(1000, 640);
    }
    // The view goes before the base fixture is torn down. Left to the member's destructor, it
    // would outlive whatever ViewTest::TearDown releases.
    void TearDown() override {
        view.reset();
        ViewTest::TearDown();
    }
    // Selects by zero-based row, as a user's click would. RememberedRow() counts from one, so
    // Select(0) gives 1, and 0 there means no row.
    void Select(int row) { view->List()->setCurrentIndex(view->Model()->index(row, 1)); }
    std::unique_ptr<CPcrView> view;
};

TEST_F(PcrViewTest, RowsShowEveryFigureOfTheEntries) {
    // Created before the rows are inserted, so that it watches the insertion and the later
    // refreshes too; a broken model rule aborts the run.
    QAbstractItemModelTester tester(view->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    CTsAnalyzer& file = engine->Analyzer(1);
    MakeEntry(file, 0, 0x100);
    CPcrEntry& second = MakeEntry(file, 1, 0x1FFF);
    second.nIntervalAvg = 0;
    view->InsertPcrRows(PcrInsertParam(1, 0, 2));
    ASSERT_EQ(view->Model()->rowCount(), 2);
    EXPECT_EQ(view->Rows().row(0).cells,
              (std::vector<std::string>{"", "0x0100", "120 ns", "-40 ns", "480 ns", "-300 ns", "0", "35 ms", "36 ms",
                                        "40 ms", "30 ms", "0", "87"}));
    EXPECT_EQ(view->Rows().row(0).icon, PCR_ICON_NORMAL);
    EXPECT_EQ(view->Rows().row(1).icon, PCR_ICON_WARNING);
    EXPECT_EQ(view->Model()->headerData(12, Qt::Horizontal).toString().toStdString(), "PCR总点数");

    // A refresh changes only the rows whose texts changed; the PID keeps its first format.
    engine->bDecimal = 1;
    second.nPcrCount = 90;
    // Adds up the rows covered by each dataChanged signal rather than the signals, so one signal
    // spanning both rows would count as 2. The second refresh finds nothing new and must leave the
    // total at 1.
    int changedRows = 0;
    QObject::connect(view->Model(), &QAbstractItemModel::dataChanged,
                     [&changedRows](const QModelIndex& a, const QModelIndex& b) { changedRows += b.row() - a.row() + 1; });
    view->UpdatePcrRows(1);
    EXPECT_EQ(changedRows, 1);
    EXPECT_EQ(Cell(*view, 1, 12), "90");
    EXPECT_EQ(Cell(*view, 1, 1), "0x1fff");
    view->UpdatePcrRows(1);
    EXPECT_EQ(changedRows, 1);
}

TEST_F(PcrViewTest, IntervalFiguresOfACaptureAreThoseOfItsPcrValues) {
    // test-025 has five PCR steps over 40 ms (up to 46.3 ms) between steps
    // of 30.4 to 36 ms.
    TSA_REQUIRE_DATA("test-025.ts");
    TSA_REQUIRE_DATA("ref/test-025.pcr-3.44.csv");
    CHeadlessSink sink(*engine);
    // The engine only points at this local sink, so the pointer is cleared after the analysis,
    // before the sink goes out of scope.
    engine->pSink = &sink;
    engine->nMode = MODE_FILE_ANALYSIS;
    CTsAnalyzer& a = engine->Analyzer(1);
    a.strFile = TestDataFile("test-025.ts").string();
    a.bBusy = 1;
    a.bActive = 1;
    ASSERT_EQ(a.AnalyzeFile(0), 0);
    engine->pSink = nullptr;
    ASSERT_TRUE(a.pPcr[0]);
    const CPcrEntry& pcr = *a.pPcr[0];
    const std::vector<std::int64_t> values = ReferencePcrs(TestDataFile("ref/test-025.pcr-3.44.csv")).at(0x100);
    ASSERT_GE(values.size(), static_cast<std::size_t>(pcr.nPcrCount) + 1);
    // n intervals need n + 1 PCR values: a count of 87 would take the last 88. Counting from the
    // end lines the reference up with the steps the entry counted.
    const ReferenceIntervals r = IntervalsOf({values.end() - (pcr.nPcrCount + 1), values.end()});
    ASSERT_EQ(r.over40, 5);

    view->InsertPcrRows(PcrInsertParam(1, 0, 1));
    const std::vector<std::string>& cells = view->Rows().row(0).cells;
    EXPECT_EQ(cells[9], std::to_string(std::lround(r.maxMs)) + " ms");
    EXPECT_EQ(cells[10], std::to_string(std::lround(r.minMs)) + " ms");
    EXPECT_EQ(cells[11], "5");
    // stoi stops at the blank before the unit. The mean covers the last 20 steps and may differ by
    // 1 ms, unlike the longest and shortest steps, which must match after rounding.
    EXPECT_NEAR(std::stoi(cells[7]), r.last20MeanMs, 1.0);
    EXPECT_EQ(view->Rows().row(0).icon, PCR_ICON_WARNING);
    Select(0);
    std::array<std::int32_t, PCR_HIST_BINS> counts{};
    ASSERT_TRUE(view->Histogram(1)->BarCounts(counts));
    for (int k = 0; k < PCR_HIST_BINS; ++k)
        EXPECT_EQ(counts[static_cast<std::size_t>(k)], r.bins[static_cast<std::size_t>(k)]) << k;
    // Interval bins are 8 ms wide, so bin 5 is 40~48, where a step of 46.3 ms falls.
    EXPECT_NE(view->ChartText(1).toStdString().find("40~48:" + std::to_string(r.bins[5])), std::string::npos);
}

TEST_F(PcrViewTest, HistogramsFindTheirEntryAgainAfterTheEntriesAreRebuilt) {
    CTsAnalyzer& file = engine->Analyzer(1);
    file.pPcrPids = {0x100};
    file.nPcrCount = 1;
    file.RebuildPcrEntries();
    file.pPcr[0]->aIntervalHist[4] = 80;
    view->InsertPcrRows(PcrInsertParam(1, 0, 1));
    Select(0);
    ASSERT_EQ(view->RememberedRow(), 1);
    std::array<std::int32_t, PCR_HIST_BINS> counts{};
    ASSERT_TRUE(view->Histogram(1)->BarCounts(counts));
    EXPECT_EQ(counts[4], 80);
    EXPECT_NE(view->ChartText(1).toStdString().find("32~40:80"), std::string::npos);

    // A new entry in the same slot (another PCR PID there after a PAT change;
    // an entry of the same PID is kept): the histogram shows the new one at
    // the next refresh, and never touches the old one.
    file.pPcrPids = {0x101};
    file.RebuildPcrEntries();
    file.pPcr[0]->aIntervalHist[5] = 7;
    // Still 80 although the entry that held it has been replaced: the histogram answers from
    // counts it took earlier, and only UpdatePcrRows makes it look up the slot again.
    ASSERT_TRUE(view->Histogram(1)->BarCounts(counts));
    EXPECT_EQ(counts[4], 80);
    view->UpdatePcrRows(1);
    ASSERT_TRUE(view->Histogram(1)->BarCounts(counts));
    EXPECT_EQ(counts[4], 0);
    EXPECT_EQ(counts[5], 7);
    view->Histogram(1)->resize(440, 300);
    const QImage image = view->Histogram(1)->grab().toImage();
    EXPECT_FALSE(image.isNull());

    // Entries gone altogether: no bars, nothing read.
    file.nPcrCount = 0;
    file.RebuildPcrEntries();
    view->UpdatePcrRows(1);
    EXPECT_FALSE(view->Histogram(1)->BarCounts(counts));
    // Painting must also cope with having no entry; grab() forces a paint without showing the
    // widget.
    view->Histogram(1)->grab();
}

TEST_F(PcrViewTest, AnEmptyHistogramDrawsNoBars) {
    CTsAnalyzer& file = engine->Analyzer(1);
    MakeEntry(file, 0, 0x100);
    // MakeEntry puts 80 into bin 4, which would draw a bar, so the bins are cleared before the row
    // is selected.
    file.pPcr[0]->aIntervalHist.fill(0);
    view->InsertPcrRows(PcrInsertParam(1, 0, 1));
    Select(0);
    CPcrHistogram& histogram = *view->Histogram(1);
    histogram.resize(440, 300);
    const QImage image = histogram.grab().toImage();
    int barPixels = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            barPixels += image.pixelColor(x, y) == QColor(48, 80, 180) ? 1 : 0;
    EXPECT_EQ(barPixels, 0);
    EXPECT_NE(view->ChartText(1).toStdString().find("0~8:0 8~16:0"), std::string::npos);
}

TEST_F(PcrViewTest, OnlyTheDeviceSourceAsksForGraphDataAndResetForgetsTheRow) {
    // Source 1 must leave the engine's graph selection at -1, while source 0 must set it to the
    // analyser and slot of the selected row. The charts themselves behave alike for both.
    struct Case {
        int source;
        std::int16_t analyzer, entry;
    } cases[] = {{1, -1, -1}, {0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        g_nCurSource = static_cast<std::int8_t>(c.source);
        CTsAnalyzer& analyzer = engine->Analyzer(c.source);
        MakeEntry(analyzer, 0, 0x100);
        MakeEntry(analyzer, 1, 0x200);
        view->InsertPcrRows(PcrInsertParam(c.source, 0, 2));
        Select(1);
        EXPECT_EQ(engine->nPcrGraphAnalyzer, c.analyzer);
        EXPECT_EQ(engine->nPcrGraphEntry, c.entry);
        EXPECT_EQ(view->Histogram(0)->Analyzer(), c.source);
        EXPECT_EQ(view->Histogram(0)->Slot(), 1);

        analyzer.pPcr[1]->aJitterGraph[0] = 300;
        analyzer.pPcr[1]->aJitterGraph[1] = -120;
        // The latest sample is the one just before the ring index: with index 1 that is sample 0,
        // hence 300 as the latest value in the text below, not -120.
        analyzer.pPcr[1]->nGraphIndex = 1;
        view->UpdatePcrGraph(c.source, 1);
        EXPECT_EQ(view->JitterGraph()->SampleCount(), 100);
        // Switches chart 0 from histogram to curve, and ChartText(0) follows whichever is
        // displayed. The second toggle restores the histogram for the checks after it.
        view->ToggleDisplay(0);
        EXPECT_EQ(view->ChartText(0).toStdString(), "抖动曲线: 最近100点 最小-120 ns 最大300 ns 最新300 ns");
        view->ToggleDisplay(0);
        view->UpdatePcrGraph(c.source, 0);   // not the selected row
        EXPECT_FALSE(view->Histogram(0)->HasEntry());

        view->ResetContents();
        EXPECT_EQ(view->RememberedRow(), 0);
        EXPECT_EQ(view->Model()->rowCount(), 0);
        EXPECT_EQ(view->JitterGraph()->SampleCount(), 0);
        EXPECT_FALSE(view->Histogram(0)->HasEntry());
        EXPECT_EQ(engine->nPcrGraphEntry, -1);
        // The first row selected after the reset is taken, whatever was remembered.
        view->InsertPcrRows(PcrInsertParam(c.source, 0, 2));
        Select(1);
        EXPECT_EQ(view->RememberedRow(), 2);
        // Clears the rows and the selection, so the next source starts from an empty view.
        view->ResetContents();
    }
}

TEST_F(PcrViewTest, LeavingTheTabStopsTheGraphPollingAndComingBackRestartsIt) {
    // Source 0 is needed here, since selecting a row of source 1 never sets the engine's graph
    // selection.
    g_nCurSource = 0;
    MakeEntry(engine->Analyzer(0), 0, 0x100);
    view->InsertPcrRows(PcrInsertParam(0, 0, 1));
    view->show();
    Select(0);
    EXPECT_EQ(engine->nPcrGraphEntry, 0);
    view->hide();
    EXPECT_EQ(engine->nPcrGraphEntry, -1);
    EXPECT_EQ(engine->nPcrGraphAnalyzer, -1);
    // The row stays selected while the view is hidden, so showing it again restores the same
    // analyser and slot without a new selection.
    view->show();
    EXPECT_EQ(engine->nPcrGraphEntry, 0);
    EXPECT_EQ(engine->nPcrGraphAnalyzer, 0);
    view->ToggleDisplay(0);
    // isVisible() is true only while the parents are shown too, so these checks need the view to
    // be on show again.
    EXPECT_TRUE(view->JitterGraph()->isVisible());
    EXPECT_FALSE(view->Histogram(0)->isVisible());
    view->ToggleDisplay(0);
    EXPECT_TRUE(view->Histogram(0)->isVisible());
}
