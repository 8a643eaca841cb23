// The PSI/SI view fed by a real file analysis as the dispatcher feeds it:
// the tree and its lazy model, the XML export, the timing list, the section
// log and the TDT clock.

#include <QAbstractItemModelTester>
#include <QMenu>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include "../common/ExportedTexts.h"
#include "SectionCapture.h"
#include "controls/StripeListCtrl.h"
#include "controls/UiServices.h"
#include "core/GbkText.h"
#include "core/ReportWriter.h"
#include "psisi/SectionFixtures.h"
#include "psisi/tables/TdtSection.h"
#include "views/psisi/PsisiTreeModel.h"
#include "views/psisi/PsisiView.h"

using namespace section_test;

namespace {

// Fixture that puts a CPsisiView on the engine of EngineTest. A test either runs a capture through
// Analyze, whose events reach the view by way of the sink, or hands the view a single parsed
// section or statistics directly, then reads the model, the lists or the export.
class PsisiViewTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The view has to exist before the handler below is installed, as the handler calls into
        // it.
        view = std::make_unique<CPsisiView>(nullptr);
        view->resize(1000, 600);
        view->OnInitialUpdate(nullptr);
        // The dispatcher's routes of the view's events.
        sink.setEventHandler([this](std::uint32_t code, std::intptr_t value) -> std::intptr_t {
            if (code == EVT_SECTION_ADDED) {
                // The event value carries the section's address, so the cast is the reverse of
                // what the sender did to pass a pointer as an integer.
                view->AddSection(reinterpret_cast<const CSiSection*>(value));
                ++announced;
            } else if (code == EVT_SECTION_REMOVED) {
                view->DeleteTreeItem(value);
            } else if (code == EVT_SECTION_INTERVALS) {
                // Only the low byte is the analyser index: a value of 0x301 would still update
                // analyser 1.
                view->UpdateIntervals(static_cast<int>(value & 0xFF));
            }
            return 0;
        });
        // Stands in for the modal box, which would wait for a user. It records the question and
        // returns the answer the test has chosen in eitAnswer.
        Ui().messageBox = [this](QWidget*, const QString& text, const QString&, unsigned) {
            questions.push_back(text.toStdString());
            return eitAnswer;
        };
    }
    void TearDown() override {
        // The handler and the message box both capture this fixture and reach the view or its
        // members. They are taken away before the view is destroyed, so nothing raised while the
        // engine is torn down can call a dead view.
        sink.setEventHandler(nullptr);
        ResetUiServices();
        view.reset();
        EngineTest::TearDown();
    }

    // The export as UTF-8, and whether an XML parser read it whole.
    std::string Export(bool* wellFormed, int* sections) {
        std::string bytes;
        // The writer appends GBK bytes to the string. They are converted before parsing, so the
        // reader works on decoded text.
        CReportWriter writer(bytes, CReportWriter::Mode::Xml);
        EXPECT_EQ(view->ExportXml(writer), 0);
        const std::string utf8 = GbkToUtf8(bytes);
        QXmlStreamReader reader(QString::fromStdString(utf8));
        *sections = 0;
        // atEnd() also turns true on a parse error, which is why hasError() is asked after the
        // loop. For malformed XML the section count covers only what came before the error.
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.isStartElement() && reader.name() == QStringLiteral("Section"))
                ++*sections;
        }
        *wellFormed = !reader.hasError();
        if (reader.hasError())
            ADD_FAILURE() << reader.errorString().toStdString() << " at line " << reader.lineNumber();
        return utf8;
    }

    // Every section node under the table nodes of both roots.
    int TreeSections() {
        // Counts by walking the indexes, as a view would, and so gives a figure independent of the
        // model's own SectionCount(). It asks for rows down to the table nodes only and never
        // opens a section, which leaves the lazy field nodes unbuilt.
        CPsisiTreeModel* m = view->Model();
        int n = 0;
        for (int root = 0; root < 2; ++root) {
            const QModelIndex r = m->RootIndex(root);
            for (int t = 0; t < m->rowCount(r); ++t)
                n += m->rowCount(m->index(t, 0, r));
        }
        return n;
    }

    std::unique_ptr<CPsisiView> view;
    int announced = 0;
    // Read when the question is asked, so a test may change it at any time before the export.
    int eitAnswer = IDYES;
    std::vector<std::string> questions;
};

}  // namespace

TEST_F(PsisiViewTest, CapturesFillTheTreeAndExportWellFormedXml) {
    for (const char* file : {"test-108.ts", "test-038.ts"}) {
        SCOPED_TRACE(file);
        if (!std::filesystem::exists(TestDataFile(file)))
            GTEST_SKIP() << "reference capture " << file << " is absent";
        // The second capture must start from an empty view and analyser, or its counts would
        // include sections of the first.
        view->ResetAll();
        engine.Analyzer(1).Reset();
        announced = 0;
        Analyze(TestDataFile(file).string());
        ASSERT_EQ(lastResult, 0);
        // Shows that the analysis really reached the view through the handler. Without it, the
        // count comparisons below would also hold for an empty tree, 0 against 0.
        EXPECT_GT(announced, 0);
        // Nothing was expanded: no field node exists yet.
        EXPECT_EQ(view->Model()->BuiltFieldNodes(), 0u);
        EXPECT_EQ(TreeSections(), view->Model()->SectionCount());

        bool wellFormed = false;
        int exported = 0;
        // The list grows with each export, so it is emptied to check that this one asks exactly
        // once.
        questions.clear();
        const std::string xml = Export(&wellFormed, &exported);
        EXPECT_TRUE(wellFormed);
        EXPECT_EQ(exported, view->Model()->SectionCount());
        EXPECT_EQ(questions, std::vector<std::string>{"EIT可能非常多,是否要导出?"});
        // rfind with position 0 can match only at the start of the string, which makes this a test
        // of the prefix.
        EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<PSISI>\n<当前时间>\n", 0), 0u);
        EXPECT_NE(xml.find("<PSISI时间间隔信息>\n<T>表类型        平均间隔  当前间隔  超时门限  超时次数  </T>\n<T>  PAT        "), std::string::npos);
        // The export does not build the tree's fields either.
        EXPECT_EQ(view->Model()->BuiltFieldNodes(), 0u);
    }
}

// The tree's export of a Czech multiplex, read back by iconv and Qt's XML
// reader, holds every event name of the reference toolkit letter for letter.
TEST_F(PsisiViewTest, ExportKeepsEveryLetterOfTheEventNames) {
    TSA_REQUIRE_DATA("test-038.ts");
    TSA_REQUIRE_DATA("ref/test-038.xml");
    Analyze(TestDataFile("test-038.ts").string());
    ASSERT_EQ(lastResult, 0);
    QTemporaryDir folder;
    const QString path = folder.path() + "/Psisi.xml";
    {
        std::FILE* file = std::fopen(path.toLocal8Bit().constData(), "w");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(view->ExportXml(file), 0);
        // Closed before it is read back, since stdio may still hold the last part of the export in
        // its buffer.
        std::fclose(file);
    }
    std::string utf8, error;
    // Decodes by the charset the XML declaration names, not by the wider GBK that Export() uses. A
    // character found in GBK but not in GB2312 would go unnoticed there.
    ASSERT_TRUE(DecodeStrictly("GB2312", ReadBytes(path), utf8)) << "the file is not the GB2312 it declares";
    std::string all;
    // The line break after each text keeps a name from matching across the end of one text and the
    // start of the next.
    for (const std::string& text : XmlTexts(utf8, QString(), error))
        all += text + "\n";
    EXPECT_EQ(error, "");
    int accented = 0;
    for (const std::string& name : ReferenceEventNames038()) {
        if (IsAscii(name))
            continue;
        ++accented;
        EXPECT_NE(all.find(name), std::string::npos) << name;
    }
    // Guards against an empty check: if the reference list were missing or plain ASCII, the loop
    // above would pass without comparing anything.
    EXPECT_GT(accented, 100);
}

TEST_F(PsisiViewTest, ExportIsTheSameWhateverWasExpanded) {
    TSA_REQUIRE_DATA("test-108.ts");
    Analyze(TestDataFile("test-108.ts").string());
    bool ok = false;
    int sections = 0;
    std::string before = Export(&ok, &sections);
    view->Tree()->expandAll();
    view->OnExpandAll();
    // Proves that the expansion built field nodes, so the second export really runs on a different
    // tree state from the first.
    EXPECT_GT(view->Model()->BuiltFieldNodes(), 0u);
    std::string after = Export(&ok, &sections);
    // Only the time line may differ between two exports.
    auto dropTime = [](std::string s) {
        // Cuts from the opening tag up to the closing one, which stays. If the opening tag is
        // missing, erase gets npos and throws, so the test fails instead of comparing uncut texts.
        const std::size_t a = s.find("<当前时间>\n"), b = s.find("</当前时间>");
        return s.erase(a, b - a);
    };
    EXPECT_EQ(dropTime(before), dropTime(after));
    // The NIT's name reaches the file as the tree shows it.
    EXPECT_NE(after.find("<NIT_Actual>\n<Section>\nSection:(table_id=0x40,network_id=0x3001,version_number=0xa, section_number=0x0)\n<o>table_id = 0x40</o>\n"),
              std::string::npos);
    // The raw bytes follow the decoded name: 0x52, 0x61 and 0x69 are the ASCII codes of R, a and
    // i.
    EXPECT_NE(after.find("<o>network name = Rai [原始数据:0x52 61 69 ]</o>"), std::string::npos);
}

TEST_F(PsisiViewTest, AnsweringNoLeavesEveryEitNodeOut) {
    TSA_REQUIRE_DATA("test-108.ts");
    Analyze(TestDataFile("test-108.ts").string());
    eitAnswer = IDNO;
    bool ok = false;
    int sections = 0;
    const std::string xml = Export(&ok, &sections);
    EXPECT_TRUE(ok);
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(xml.find("<EIT_"), std::string::npos);
    EXPECT_NE(xml.find("<SDT_Actual>"), std::string::npos);
    // Only nodes 15 and 16 are subtracted, so the equality below also requires that no section
    // left out of this export sits under another node.
    const int eit = view->Model()->rowCount(view->Model()->TableIndex(15)) + view->Model()->rowCount(view->Model()->TableIndex(16));
    EXPECT_GT(eit, 0);
    EXPECT_EQ(sections, view->Model()->SectionCount() - eit);
}

TEST_F(PsisiViewTest, ModelPassesTheTesterAndGrowsWithWhatIsExpanded) {
    TSA_REQUIRE_DATA("test-038.ts");
    Analyze(TestDataFile("test-038.ts").string());
    CPsisiTreeModel* m = view->Model();
    const QModelIndex schedule = m->TableIndex(17);
    ASSERT_TRUE(schedule.isValid());
    const QModelIndex first = m->index(0, 0, schedule);
    // The model must answer this without building the fields, or the expander could not be drawn
    // cheaply; the next line checks that the count is still zero.
    EXPECT_TRUE(m->hasChildren(first));
    EXPECT_EQ(m->BuiltFieldNodes(), 0u);
    // What a view asks when the node opens.
    EXPECT_GT(m->rowCount(first), 0);
    const std::size_t one = m->BuiltFieldNodes();
    EXPECT_GT(one, 10u);
    // Sections stay sorted by their text under their node.
    for (int r = 1; r < m->rowCount(schedule); ++r)
        EXPECT_LE(m->index(r - 1, 0, schedule).data().toString().toStdString(), m->index(r, 0, schedule).data().toString().toStdString());
    // Created only now because the tester walks the model itself, which could build field nodes
    // and spoil the counts above. From here on it also watches the signals of the removals, and an
    // inconsistency aborts the run.
    QAbstractItemModelTester tester(m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A section removed by id goes with its fields; an unknown id changes nothing.
    const int before = m->SectionCount();
    const std::uint32_t id = 1;
    const QModelIndex node = m->SectionIndex(id);
    ASSERT_TRUE(node.isValid());
    view->DeleteTreeItem(static_cast<std::intptr_t>(id));
    EXPECT_EQ(m->SectionCount(), before - 1);
    EXPECT_FALSE(m->SectionIndex(id).isValid());
    // The same id again: its node is gone, so it now counts as unknown, like the large value on
    // the next line.
    view->DeleteTreeItem(static_cast<std::intptr_t>(id));
    view->DeleteTreeItem(0x7FFFFFFF);
    EXPECT_EQ(m->SectionCount(), before - 1);
}

TEST_F(PsisiViewTest, SectionsOfTypeZeroOrUnknownAreRefused) {
    auto pat = CreateSection(TABLE_TYPE_PAT, &engine.Analyzer(1));
    const Bytes bytes = Pat(1, {{1, 0x100}});
    ASSERT_EQ(pat->ParseHeader(bytes), 0);
    ASSERT_EQ(pat->Parse(bytes), 0);
    // The same parsed section is offered each time with only its type changed, so the type alone
    // can be the reason for the refusal.
    for (int type : {0, -1, 19}) {
        pat->nTableType = static_cast<std::int16_t>(type);
        view->AddSection(pat.get());
        EXPECT_EQ(view->Model()->SectionCount(), 0) << type;
    }
    pat->nTableType = TABLE_TYPE_PAT;
    view->AddSection(pat.get());
    EXPECT_EQ(view->Model()->SectionCount(), 1);
    // AddSection leaves the id of the new node in the section. That id, and not a model index, is
    // what DeleteTreeItem takes.
    EXPECT_NE(pat->nViewNode, 0u);
    EXPECT_TRUE(view->Model()->SectionIndex(static_cast<std::uint32_t>(pat->nViewNode)).isValid());
    // The node id, not a widget handle, finds it again.
    view->DeleteTreeItem(static_cast<std::intptr_t>(pat->nViewNode));
    EXPECT_EQ(view->Model()->SectionCount(), 0);
    // Three refused calls and one accepted: a refusal is counted as a call too.
    EXPECT_EQ(view->CallCount("CPsisiView::AddSection"), 4);
}

TEST_F(PsisiViewTest, DeviceSectionsAreLoggedAndTheLogKeeps999Rows) {
    g_nCurSource = 0;
    auto pat = CreateSection(TABLE_TYPE_PAT, &engine.Analyzer(0));
    const Bytes bytes = Pat(1, {{1, 0x100}});
    ASSERT_EQ(pat->ParseHeader(bytes), 0);
    ASSERT_EQ(pat->Parse(bytes), 0);
    // The record id appears in the log and in the tree label as hex without the leading zero,
    // 0x1000007.
    pat->nRecordId = 0x01000007;
    view->AddSection(pat.get());
    QStandardItemModel* log = view->SectionLog()->Items();
    ASSERT_EQ(log->rowCount(), 1);
    EXPECT_EQ(log->item(0, 1)->text().toStdString(), "增加一个Section");
    EXPECT_EQ(log->item(0, 2)->text().toStdString(), "PAT");
    EXPECT_EQ(log->item(0, 3)->text().toStdString(), "0x1000007");
    EXPECT_EQ(log->item(0, 5)->text().toStdString(), "0x1");
    const QModelIndex table = view->Model()->TableIndex(1);
    EXPECT_EQ(view->Model()->index(0, 0, table).data().toString().toStdString(),
              "Section:(transport_stream_id=0x1, version_number=0x0, section_number=0x0)[Id:0x1000007]");
    // With the PAT's row this makes 1001 entries, of which 999 remain, so two have been dropped.
    for (int i = 0; i < 1000; ++i)
        view->AddLogEntry(1, TABLE_TYPE_SDT_ACTUAL, i);
    EXPECT_EQ(log->rowCount(), 999);
    EXPECT_EQ(log->item(0, 1)->text().toStdString(), "删除停发的一个Section");
    EXPECT_EQ(log->item(0, 2)->text().toStdString(), "SDT(act)");
    view->ResetAll();
    EXPECT_EQ(log->rowCount(), 0);
    // Switches the numbers from hex to decimal. The PAT took number 1 and the loop 2 to 1001, so
    // the next is 1002, where hex would give 0x3ea.
    engine.bDecimal = 1;
    view->AddLogEntry(0, TABLE_TYPE_TDT, 5);
    EXPECT_EQ(log->item(0, 5)->text().toStdString(), "1002");   // the running number goes on
    g_nCurSource = 1;
}

TEST_F(PsisiViewTest, TimingRowsFollowTheStatistics) {
    CTsAnalyzer& a = engine.Analyzer(1);
    // Zeroes every average, so the rows the test does not fill have a known content: an empty cell
    // in the list, "无" in the export.
    a.aIntervalAvg.fill(0);
    // Three cases of the threshold: a positive one is shown in seconds, -1 as "无", and 0 as
    // "0.00秒" in the list.
    a.aTimeout[0] = 0.5f;
    a.aTimeout[1] = -1;
    a.aTimeout[2] = 0;
    // Each statistic gets a different value, so two swapped columns would show in the comparison
    // below.
    a.aIntervalAvg[0] = 0.1f;
    a.aIntervalCur[0] = 0.12f;
    a.aIntervalMax[0] = 0.2f;
    a.aIntervalMin[0] = 0.05f;
    a.aTimeoutCount[0] = 3;
    view->UpdateIntervals(1);
    view->RefreshThresholds();
    QStandardItemModel* rows = view->TimingList()->Items();
    EXPECT_EQ(rows->rowCount(), 18);
    auto text = [rows](int r, int c) { return rows->item(r, c)->text().toStdString(); };
    EXPECT_EQ(std::vector<std::string>({text(0, 1), text(0, 2), text(0, 3), text(0, 4), text(0, 5), text(0, 6), text(0, 7)}),
              std::vector<std::string>({"PAT", "0.10秒", "0.12秒", "0.50秒", "3", "0.20秒", "0.05秒"}));
    EXPECT_EQ(text(1, 2), "");
    EXPECT_EQ(text(1, 4), "无");
    EXPECT_EQ(text(2, 4), "0.00秒");
    EXPECT_EQ(text(17, 1), "Eit(out8Day)");
    view->UpdateIntervals(7);   // no such analyser: nothing happens
    // In the export a threshold of 0 is "无".
    std::string bytes;
    CReportWriter writer(bytes, CReportWriter::Mode::Xml);
    view->ExportXml(writer);
    const std::string xml = GbkToUtf8(bytes);
    EXPECT_NE(xml.find("<T>  PAT        0.10秒       0.12秒       0.50秒       3      </T>"), std::string::npos);
    EXPECT_NE(xml.find("<T>  PMT        无           无           无           0      </T>"), std::string::npos);
}

TEST_F(PsisiViewTest, TdtSetsTheStreamClockWhichTheTimerAdvances) {
    auto tdt = CreateSection(TABLE_TYPE_TDT, &engine.Analyzer(1));
    // The five bytes are a Modified Julian Date and a BCD time. 0xEF34 is day 61236, which is
    // 20649 days after 1970-01-01 (day 40587), or 1784073600 seconds. 12:30:45 adds 45045 and
    // gives the 1784118645 expected below, with no time zone applied.
    const Bytes bytes = ShortSection(0x70, {0xEF, 0x34, 0x12, 0x30, 0x45});
    ASSERT_EQ(tdt->ParseHeader(bytes), 0);
    ASSERT_EQ(tdt->Parse(bytes), 0);
    view->AddSection(tdt.get());
    EXPECT_TRUE(view->ClockTimerActive());
    EXPECT_EQ(engine.Analyzer(1).nStreamClock, 1784118645u);
    // The tick is called directly, so the test need not wait for the timer. One tick moves the
    // clock on by 5 seconds.
    view->OnClockTick();
    EXPECT_EQ(engine.Analyzer(1).nStreamClock, 1784118650u);
    // A tick does not advance every clock: at this value it leaves it unchanged.
    engine.Analyzer(1).nStreamClock = 31536000;
    view->OnClockTick();
    EXPECT_EQ(engine.Analyzer(1).nStreamClock, 31536000u);
}

TEST_F(PsisiViewTest, WriteErrorsAreReported) {
    // A stream that cannot be written: every write fails.
    const std::string path = testing::TempDir() + "psisi-readonly.xml";
    // Creates the file, as opening with "r" fails when there is none.
    std::fclose(std::fopen(path.c_str(), "w"));
    std::FILE* readOnly = std::fopen(path.c_str(), "r");
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(view->ExportXml(readOnly), -1);
    std::fclose(readOnly);
    std::remove(path.c_str());
    // A writable one is written and reported as written.
    std::FILE* good = std::fopen(path.c_str(), "w");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(view->ExportXml(good), 0);
    std::fclose(good);
    std::remove(path.c_str());
    // A null stream gives the same -1 as a failed write. The cast names the overload that takes a
    // FILE.
    EXPECT_EQ(view->ExportXml(static_cast<std::FILE*>(nullptr)), -1);
}

TEST_F(PsisiViewTest, ControlCharactersNeverBreakTheExport) {
    // A service name with control bytes and XML's own special characters.
    const Bytes name = {'A', 0x05, '<', '&', 0x1F, 'B', '"'};
    auto sdt = CreateSection(TABLE_TYPE_SDT_ACTUAL, &engine.Analyzer(1));
    const Bytes bytes = Sdt(0x42, 1, 2, {{7, ServiceDescriptor(1, Text("P&<"), name)}});
    ASSERT_EQ(sdt->ParseHeader(bytes), 0);
    ASSERT_EQ(sdt->Parse(bytes), 0);
    view->AddSection(sdt.get());
    bool ok = false;
    int sections = 0;
    const std::string xml = Export(&ok, &sections);
    EXPECT_TRUE(ok);
    EXPECT_EQ(sections, 1);
    EXPECT_NE(xml.find("<o>service_name = A.&lt;&amp;.B&quot; [原始数据:0x41 05 3c 26 1f 42 22 ]</o>"), std::string::npos);
}

TEST_F(PsisiViewTest, ContextMenuNeedsAPatAndPauseNeedsTheDevice) {
    auto states = [this] {
        // A new menu is built for each query, because the enabled and checked states are read from
        // it after each change. It has no parent, so the unique_ptr owns it.
        std::unique_ptr<QMenu> menu(view->BuildTreeMenu(nullptr));
        std::vector<std::string> out;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                out.push_back(a->text().toStdString() + (a->isEnabled() ? ":on" : ":off") + (a->isChecked() ? ":checked" : ""));
        return out;
    };
    EXPECT_EQ(states(), (std::vector<std::string>{"全部展开(&E):off", "全部缩进(&C):off", "暂停刷新(&P):off"}));
    auto pat = CreateSection(TABLE_TYPE_PAT, &engine.Analyzer(1));
    const Bytes bytes = Pat(1, {{1, 0x100}});
    ASSERT_EQ(pat->ParseHeader(bytes), 0);
    ASSERT_EQ(pat->Parse(bytes), 0);
    view->AddSection(pat.get());
    // File analysis: pause refresh stays grey.
    EXPECT_EQ(states(), (std::vector<std::string>{"全部展开(&E):on", "全部缩进(&C):on", "暂停刷新(&P):off"}));
    // Only the mode changes here, and only the pause entry reacts; the other two depend on the PAT
    // already in the tree.
    engine.nMode = MODE_ASI_ANALYSIS;
    EXPECT_EQ(states(), (std::vector<std::string>{"全部展开(&E):on", "全部缩进(&C):on", "暂停刷新(&P):on"}));
    // Each call flips the flag of analyser 0, and the next menu shows the new state as a check
    // mark.
    view->OnPauseRefresh();
    EXPECT_EQ(engine.Analyzer(0).bRefreshPaused.load(), 1);
    EXPECT_EQ(states().back(), "暂停刷新(&P):on:checked");
    view->OnPauseRefresh();
    EXPECT_EQ(engine.Analyzer(0).bRefreshPaused.load(), 0);
    engine.nMode = MODE_FILE_ANALYSIS;
}
