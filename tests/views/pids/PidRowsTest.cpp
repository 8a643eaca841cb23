// The PID list's rows without a window: rebuilds tell removed and new PIDs
// as batches, a refresh tells only the rows whose texts changed, every row
// resolves its own PID, and the four categories are summed over the rows.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"
#include "views/pids/PidRows.h"

namespace {

// Writes down what a source tells its model.
class CRecordingRowSink : public IRowSink {
public:
    // Begin calls go into the journal and End calls do not, so one batch is one entry such as
    // "insert 1-1", in the order the source sends them.
    void BeginInsertRows(int first, int last) override { journal.push_back("insert " + Range(first, last)); }
    void EndInsertRows() override {}
    void BeginRemoveRows(int first, int last) override { journal.push_back("remove " + Range(first, last)); }
    void EndRemoveRows() override {}
    void BeginReset() override { journal.push_back("reset"); }
    void EndReset() override {}
    // The column range is dropped, so the tests can tell which rows changed but not which cells.
    void RowsChanged(int first, int last, int, int) override { journal.push_back("changed " + Range(first, last)); }
    std::vector<std::string> journal;

private:
    static std::string Range(int first, int last) { return std::to_string(first) + "-" + std::to_string(last); }
};

class PidRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_pEngine = &engine;
        g_nCurSource = 1;
        rows.SetSink(&sink);
        // At 1,000,000 bit/s a share converts easily to Kbps: 0.25 gives 250.000.
        analyzer().nBitrate = 1000000;
    }
    void TearDown() override {
        // sink is declared after rows and so is destroyed first; detaching it here keeps rows from
        // holding a pointer to a destroyed object.
        rows.SetSink(nullptr);
        g_pEngine = nullptr;
    }
    CTsAnalyzer& analyzer() { return engine.Analyzer(1); }
    // Lists exactly these PIDs (entries of other PIDs lose their slot).
    void List(const std::vector<int>& pids, std::uint32_t kind = PID_KIND_ES_BASE + 2) {
        // Slots are cleared before they are handed out again, so a PID missing from the new list
        // ends at -1 while its entry and figures stay.
        for (auto& entry : analyzer().pPid)
            if (entry)
                entry->nSlot = -1;
        int slot = 0;
        for (int pid : pids) {
            auto& entry = analyzer().pPid[static_cast<std::size_t>(pid)];
            // An entry that exists is reused, so kind affects newly created ones and figures set
            // earlier survive.
            if (!entry)
                entry = std::make_unique<CPidEntry>(analyzer(), pid, slot, kind);
            entry->nSlot = static_cast<std::int16_t>(slot++);
        }
    }
    // Dereferences the entry's pointer, so the PID must have been through List() or been created
    // otherwise before.
    CPidEntry& Entry(int pid) { return *analyzer().pPid[static_cast<std::size_t>(pid)]; }
    std::vector<int> RowPids() const {
        std::vector<int> pids;
        for (int i = 0; i < rows.RowCount(); ++i)
            pids.push_back(rows.RowPid(i));
        return pids;
    }

    CAnalyzerEngine engine;
    CPidRowSource rows;
    CRecordingRowSink sink;
};

}  // namespace

// Row numbers in a batch count the list as it stands at that moment. From {0, 0x10, 0x20} to {0,
// 0x15, 0x20, 0x1FFF}, removing row 1 leaves {0, 0x20}; 0x15 then goes in at 1 and 0x1FFF at 3.
// Neighbouring rows share one batch.
TEST_F(PidRowsTest, RebuildKeepsStayingRowsAndTellsTheOthersAsBatches) {
    struct Case {
        const char* name;
        std::vector<int> before, after;
        std::vector<std::string> journal;
    } cases[] = {
        {"first list", {}, {0, 0x10, 0x11}, {"insert 0-2"}},
        {"same list", {0, 0x10, 0x11}, {0, 0x10, 0x11}, {}},
        {"new PIDs in the middle and at the end", {0, 0x11}, {0, 0x10, 0x11, 0x100, 0x101}, {"insert 1-1", "insert 3-4"}},
        {"PIDs gone", {0, 0x10, 0x11, 0x12, 0x100}, {0, 0x100}, {"remove 1-3"}},
        {"gone and new", {0, 0x10, 0x20}, {0, 0x15, 0x20, 0x1FFF}, {"remove 1-1", "insert 1-1", "insert 3-3"}},
        {"all gone", {0, 0x10}, {}, {"remove 0-1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case needs an empty list first, otherwise the rebuild for its before list would be a
        // difference from the previous case's after list.
        rows.Clear();
        List(c.before);
        rows.Rebuild(analyzer());
        sink.journal.clear();
        List(c.after);
        rows.Rebuild(analyzer());
        EXPECT_EQ(sink.journal, c.journal);
        EXPECT_EQ(RowPids(), c.after);
        // A rebuild asks for a full refresh even when the list is the same and the journal stays
        // empty.
        EXPECT_TRUE(rows.FullRefreshPending());
    }
}

TEST_F(PidRowsTest, RefreshTellsOnlyTheRowsWhoseTextsChanged) {
    List({0, 0x10, 0x100, 0x101, 0x102});
    rows.Rebuild(analyzer());
    // The first refresh after a rebuild fills the texts and ends the pending state; what it tells
    // is cleared from the journal so that the later refreshes are judged alone.
    rows.Refresh(analyzer(), false);
    EXPECT_FALSE(rows.FullRefreshPending());
    sink.journal.clear();

    rows.Refresh(analyzer(), false);
    EXPECT_TRUE(sink.journal.empty()) << "nothing changed";

    // Rows 1, 3 and 4 change. 3 and 4 touch and are told as one range, while the unchanged row 2,
    // PID 0x100, splits them from row 1.
    Entry(0x10).nPackets = 7;
    Entry(0x101).nCcErrors = 1;
    Entry(0x102).fShareNow = 0.5f;
    rows.Refresh(analyzer(), false);
    EXPECT_EQ(sink.journal, (std::vector<std::string>{"changed 1-1", "changed 3-4"}));
    EXPECT_EQ(rows.Text(1, PID_COL_PACKETS), "7");
    EXPECT_EQ(rows.Text(3, PID_COL_CC_ERRORS), "1");
}

// Listing 0x50 moves 0x100 from slot 0 to slot 1. A row that looked up its entry by slot would
// show 99 in row 0; looking it up by PID still gives 11.
TEST_F(PidRowsTest, RowsShowTheirOwnPidAfterAnotherPidIsListed) {
    List({0x100, 0x200});
    rows.Rebuild(analyzer());
    Entry(0x100).nPackets = 11;
    Entry(0x200).nPackets = 22;
    rows.Refresh(analyzer(), false);
    // A lower PID is listed without a rebuild: the rows still show their PIDs' figures.
    List({0x50, 0x100, 0x200});
    Entry(0x50).nPackets = 99;
    rows.Refresh(analyzer(), false);
    ASSERT_EQ(rows.RowCount(), 2);
    EXPECT_EQ(rows.Text(0, PID_COL_PID), "0x100");
    EXPECT_EQ(rows.Text(0, PID_COL_PACKETS), "11");
    EXPECT_EQ(rows.Text(1, PID_COL_PACKETS), "22");
}

// A current share of 0 wins over the error count, so three errors on an idle PID give the idle
// icon; the error icon needs traffic as well.
TEST_F(PidRowsTest, CellTextsAndIconsFollowTheEntry) {
    struct Case {
        const char* name;
        float share, shareNow;
        int ccErrors;
        bool scrambled;
        int image;
        const char* scrambledMark;
    } cases[] = {
        {"idle", 0.25f, 0, 0, false, PIDS_IMAGE_ROW_IDLE, " "},
        {"running", 0.25f, 0.125f, 0, false, PIDS_IMAGE_ROW_NORMAL, " "},
        {"errors", 0.25f, 0.125f, 3, true, PIDS_IMAGE_ROW_ERRORS, "*"},
        {"errors but idle", 0.25f, 0, 3, false, PIDS_IMAGE_ROW_IDLE, " "},
    };
    List({0x44});
    rows.Rebuild(analyzer());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPidEntry& e = Entry(0x44);
        e.fShare = c.share;
        e.fShareNow = c.shareNow;
        e.nCcErrors = c.ccErrors;
        e.dwKind = (e.dwKind & ~PID_FLAG_SCRAMBLED) | (c.scrambled ? PID_FLAG_SCRAMBLED : 0);
        e.fRateMax = 300.5f;
        e.fRateMin = 100.25f;
        rows.Refresh(analyzer(), false);
        EXPECT_EQ(rows.Image(0), c.image);
        EXPECT_EQ(e.nRowImage, c.image);
        EXPECT_EQ(rows.Text(0, PID_COL_SCRAMBLED), c.scrambledMark);
        EXPECT_EQ(rows.Text(0, PID_COL_AVG_RATE), "250.000");
        EXPECT_EQ(rows.Text(0, PID_COL_AVG_SHARE), "25.00000%");
        EXPECT_EQ(rows.Text(0, PID_COL_NOW_RATE), c.shareNow > 0 ? "125.000" : "0.000");
        EXPECT_EQ(rows.Text(0, PID_COL_MAX_RATE), "300.50000");
        EXPECT_EQ(rows.Text(0, PID_COL_MIN_RATE), "100.25000");
        EXPECT_EQ(rows.Text(0, PID_COL_CC_ERRORS), std::to_string(c.ccErrors));
        EXPECT_EQ(rows.Text(0, PID_COL_INDEX), "1");
    }
    // Clearing takes effect without a refresh. The last case left the row idle, yet its icon
    // becomes the normal one although the current share is still 0.
    rows.ClearErrors(&analyzer());
    EXPECT_EQ(rows.Text(0, PID_COL_CC_ERRORS), "0");
    EXPECT_EQ(rows.Image(0), PIDS_IMAGE_ROW_NORMAL);
}

// The figures read as printf's "%.3f", "%.5f%%" and "%d" would write them,
// ties and long digit strings included.
TEST_F(PidRowsTest, FiguresReadAsPrintfWritesThem) {
    List({0x44});
    rows.Rebuild(analyzer());
    analyzer().nBitrate = 38014706;
    const auto printf = [](const char* format, auto value) {
        char text[512];
        std::snprintf(text, sizeof text, format, value);
        return std::string(text);
    };
    // The fixed seed makes a failing value come back on the next run.
    std::mt19937 random(188);
    std::vector<float> values = {0.0f, 0.0625f, 0.5f, 1.0f, 1e-7f, 0.12345678f, 3e38f, -0.25f, 0.0000125f};
    for (int i = 0; i < 200; ++i)
        values.push_back(std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
    for (const float v : values) {
        SCOPED_TRACE(v);
        CPidEntry& e = Entry(0x44);
        e.fShare = v;
        e.fShareNow = v / 3;
        e.fRateMax = v * 1000;
        // For v = 0 this is negative zero, which printf writes as "-0.00000", so the sign must
        // survive in the row's text too.
        e.fRateMin = -v;
        e.nPackets = static_cast<std::int32_t>(v * 2e9f);
        rows.Refresh(analyzer(), false);
        // The expected products are formed in double; a float product could differ in the digits
        // printed for long numbers.
        const double bitrate = analyzer().nBitrate;
        EXPECT_EQ(rows.Text(0, PID_COL_AVG_RATE), printf("%.03f", bitrate * e.fShare * 0.001));
        EXPECT_EQ(rows.Text(0, PID_COL_AVG_SHARE), printf("%.05f%%", e.fShare * 100.0));
        EXPECT_EQ(rows.Text(0, PID_COL_NOW_RATE), printf("%.03f", bitrate * e.fShareNow * 0.001));
        EXPECT_EQ(rows.Text(0, PID_COL_MAX_RATE), printf("%.05f", static_cast<double>(e.fRateMax)));
        EXPECT_EQ(rows.Text(0, PID_COL_MIN_RATE), printf("%.05f", static_cast<double>(e.fRateMin)));
        EXPECT_EQ(rows.Text(0, PID_COL_PACKETS), printf("%d", e.nPackets));
    }
}

// The PID text is written while a full refresh is pending and then kept, so the change of the
// option from true to false shows after the next rebuild: 0x1FFF reads 8191 until then.
TEST_F(PidRowsTest, PidColumnFollowsTheDecimalOptionAtTheFullRefreshOnly) {
    List({0x1FFF});
    rows.Rebuild(analyzer());
    rows.Refresh(analyzer(), true);
    EXPECT_EQ(rows.Text(0, PID_COL_PID), "8191");
    rows.Refresh(analyzer(), false);
    EXPECT_EQ(rows.Text(0, PID_COL_PID), "8191") << "rows shown are not reformatted";
    rows.Rebuild(analyzer());
    rows.Refresh(analyzer(), false);
    EXPECT_EQ(rows.Text(0, PID_COL_PID), "0x1fff");
}

// Null, PSI/SI and ECM/EMM are sums over the rows; audio, video and data get the rest up to 1. The
// current sums are 0.15, 0.005 + 0.02 = 0.025 and 0.025, so the rest is 0.8 although the row of
// 0x100 holds 0.3.
TEST_F(PidRowsTest, CategoriesAreSummedOverTheRows) {
    List({0x00, 0x12, 0x30, 0x100, 0x1FFF});
    Entry(0x00).dwKind = PID_KIND_PAT;
    Entry(0x12).dwKind = PID_KIND_EIT;
    Entry(0x30).dwKind = PID_KIND_ECM_ES;
    Entry(0x1FFF).dwKind = PID_KIND_NULL;
    const std::pair<int, float> shares[] = {{0x00, 0.01f}, {0x12, 0.04f}, {0x30, 0.05f}, {0x100, 0.6f}, {0x1FFF, 0.3f}};
    for (const auto& [pid, share] : shares) {
        Entry(pid).fShare = share;
        Entry(pid).fShareNow = share / 2;
    }
    rows.Rebuild(analyzer());
    // Listed after the rebuild: no row, so not summed yet.
    List({0x00, 0x12, 0x13, 0x30, 0x100, 0x1FFF});
    Entry(0x13).dwKind = PID_KIND_EIT;
    Entry(0x13).fShareNow = 0.2f;
    CategoryShares c = rows.Refresh(analyzer(), false);
    EXPECT_FLOAT_EQ(c.avg[PACKET_CATEGORY_NULL], 0.3f);
    EXPECT_FLOAT_EQ(c.avg[PACKET_CATEGORY_PSI_SI], 0.05f);
    EXPECT_FLOAT_EQ(c.avg[PACKET_CATEGORY_ECM_EMM], 0.05f);
    EXPECT_FLOAT_EQ(c.avg[PACKET_CATEGORY_AV_DATA], 0.6f);
    EXPECT_FLOAT_EQ(c.now[PACKET_CATEGORY_PSI_SI], 0.025f);
    EXPECT_FLOAT_EQ(c.now[PACKET_CATEGORY_AV_DATA], 0.8f);
    EXPECT_EQ(analyzer().aCategoryNow, c.now);
    EXPECT_EQ(analyzer().aCategoryAvg, c.avg);
    EXPECT_EQ(CategoryRateText(analyzer().nBitrate, c.now[PACKET_CATEGORY_NULL]), "150.0");
    EXPECT_EQ(CategoryShareText(c.now[PACKET_CATEGORY_NULL]), "15.000%");

    // With a bitrate of 0, and no packet total set in this test, the result is 1 for null packets
    // and 0 elsewhere, though the entries keep their shares.
    analyzer().nBitrate = 0;
    c = rows.Refresh(analyzer(), false);
    EXPECT_EQ(c.now, (std::array<float, 4>{1, 0, 0, 0}));
    EXPECT_EQ(c.avg, (std::array<float, 4>{1, 0, 0, 0}));
}

// A change of analyser is told as a reset followed by inserts, not as a difference: 0x10 and 0x11
// belong to the other analyser, so no "remove 0-1" appears.
TEST_F(PidRowsTest, RowsOfAnotherAnalyserAreDroppedAtTheRebuild) {
    List({0x10, 0x11});
    rows.Rebuild(analyzer());
    sink.journal.clear();
    CTsAnalyzer& device = engine.Analyzer(0);
    device.pPid[0x20] = std::make_unique<CPidEntry>(device, 0x20, 0, PID_KIND_UNKNOWN);
    rows.Rebuild(device);
    EXPECT_EQ(sink.journal, (std::vector<std::string>{"reset", "insert 0-0"}));
    EXPECT_EQ(rows.Analyzer(), 0);
    EXPECT_EQ(RowPids(), (std::vector<int>{0x20}));
}
