// The syntax view over analysed files: the three indexes, walking packets and
// units, the field lists, section export (re-analysed it gives the same
// sections), its failures, and the view letting go of a model that was reset.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStandardItemModel>
#include <QTreeView>
#include <gtest/gtest.h>
#ifdef TSA_HAVE_QTTEST
#include <QAbstractItemModelTester>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>

#include "EngineFixture.h"
#include "TestData.h"
#include "../common/TreeTexts.h"
#include "TsFixtures.h"
#include "psisi/SectionFixtures.h"
#include "controls/BitmapTabCtrl.h"
#include "controls/HexView.h"
#include "controls/Look.h"
#include "controls/StripeListCtrl.h"
#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"
#include "core/RecordingSink.h"
#include "core/TsAnalyzer.h"
#include "psisi/SectionAssembler.h"
#include "psisi/SectionList.h"
#include "psisi/SiSection.h"
#include "views/syntax/DataExportDlg.h"
#include "views/syntax/SyntaxIndex.h"
#include "views/syntax/SyntaxView.h"

namespace {

// Drives a syntax view without a frame over files analysed by the engine fixture, and reads the
// results back from its tree, labels, field lists and hex view. Message boxes and modal dialogs
// are replaced by hooks that record the text or answer at once, so a test never waits for a user.
// Most tests analyse a file, open a PID from one of the three index tabs and then step through
// packets or units. Exported sections are compared with bytes of the source file or analysed again
// by a second engine. The last test checks the export dialog alone.
std::string Text(const QString& s) { return s.toStdString(); }

// Field name -> value of a field list.
std::string Field(CStripeListCtrl* list, const std::string& name) {
    const QStandardItemModel* model = list->Items();
    for (int r = 0; r < model->rowCount(); ++r)
        if (Text(model->item(r, 1)->text()) == name)
            return Text(model->item(r, 2)->text());
    return "<none>";
}
// Messages such as "no PES header" are shown as a row whose text is in the name column, which is
// why that column is read.
std::string FirstRow(CStripeListCtrl* list) {
    return list->Items()->rowCount() > 0 ? Text(list->Items()->item(0, 1)->text()) : "<empty>";
}

Bytes ReadAll(const std::string& path) {
    // Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty result,
    // so compare it with something that is not empty.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The kept sections of a table type on a PID, as bytes.
std::vector<Bytes> KeptSections(const CTsAnalyzer& analyzer, int pid, int tableType) {
    // A PID without an entry, an entry without an assembler and a type without a list all give an
    // empty vector. The bytes are copied, so the result outlives the analyser's linked list.
    std::vector<Bytes> sections;
    const CPidEntry* entry = analyzer.pPid[static_cast<std::size_t>(pid)].get();
    const CSectionList* list = entry && entry->pAssembler ? entry->pAssembler->ListOfType(tableType) : nullptr;
    for (const CSiSection* s = list ? list->Head() : nullptr; s; s = s->pNext.get())
        sections.emplace_back(s->Bytes().begin(), s->Bytes().end());
    return sections;
}

}  // namespace

// Owns the view under test and stands in for the user: boxes collects the message texts and
// answerExport fills in the export dialog.
class SyntaxViewTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Clears hooks left by an earlier test before this one installs its own.
        ResetUiServices();
        Ui().messageBox = [this](QWidget*, const QString& text, const QString&, unsigned) {
            boxes.push_back(Text(text));
            return IDOK;
        };
        Ui().runModal = [this](QDialog& dialog) {
            // A dialog other than the export one is cancelled, as is an export dialog for which
            // the test has set no answer. Without this the modal loop would wait for input.
            auto* export_ = dynamic_cast<CDataExportDlg*>(&dialog);
            if (!export_ || !answerExport)
                return static_cast<int>(QDialog::Rejected);
            return answerExport(*export_) ? static_cast<int>(QDialog::Accepted) : static_cast<int>(QDialog::Rejected);
        };
        view = std::make_unique<CSyntaxView>(nullptr);
        view->OnInitialUpdate(nullptr);
        view->resize(1016, 645);
    }
    void TearDown() override {
        // The view goes before the engine whose model it shows. The hooks are reset last; they
        // capture this fixture and must not stay behind it.
        view.reset();
        EngineTest::TearDown();
        ResetUiServices();
    }

    // Opens `pid` from an index tab.
    void Open(int indexTab, int pid) {
        // The explicit rebuild fills the tree even when the wanted tab was already the current one
        // and choosing it changes nothing.
        view->IndexTab()->setCurrentIndex(indexTab);
        view->RebuildIndexTree();
        // A failed ASSERT leaves this helper but not the calling test, so callers check Mode()
        // before relying on an open unit.
        ASSERT_TRUE(view->SelectPid(pid)) << "PID " << pid << " is not in index " << indexTab;
        view->OpenSelectedItem();
    }

    // Exports sections first..last (1-based) of the open PID to `path`.
    void Export(int first, int last, const std::string& path) {
        // Captures by value, because the function is stored in the fixture and can be called after
        // Export has returned.
        answerExport = [=](CDataExportDlg& dialog) {
            // The dialog must offer the whole range, 1 to the total, before the answer changes it.
            EXPECT_EQ(dialog.nStart, 1);
            EXPECT_EQ(dialog.nTotal, dialog.nEnd);
            dialog.nStart = first;
            // A negative last stands for the total the dialog offers, so Export(1, -1, path) takes
            // the whole PID.
            dialog.nEnd = last < 0 ? dialog.nTotal : last;
            dialog.strPath = QString::fromStdString(path);
            return true;
        };
        view->ExportSections();
    }

    std::unique_ptr<CSyntaxView> view;
    std::vector<std::string> boxes;
    std::function<bool(CDataExportDlg&)> answerExport;
};

TEST_F(SyntaxViewTest, PidIndexAndWalkingThePacketsOfAPid) {
    TSA_REQUIRE_DATA("test-025.ts");
    Analyze(TestDataFile("test-025.ts").string());
    view->RebuildIndexTree();
    const auto texts = TreeTexts(view->TreeModel());
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[0], "PID: 0x0000(   0) Type: PAT");
    // The PID is read back from the item's own text, so the wording of the rows and PidOfIndexItem
    // have to change together.
    EXPECT_EQ(PidOfIndexItem(SYNTAX_INDEX_PID, texts[5]), 0x1001);

    Open(SYNTAX_INDEX_PID, 0x100);
    EXPECT_EQ(view->Mode(), CSyntaxView::SYNTAX_MODE_TS);
    // Labels and edit fields count from 1, PacketIndex() from 0: the last packet is "87" on screen
    // and 86 in the code.
    EXPECT_EQ(Text(view->PacketLabel()->text()), "TS Packet  1 / 87");
    EXPECT_EQ(Field(view->TsList(), "PID"), "0x100(256)");
    EXPECT_EQ(Field(view->TsList(), "pcr_base"), "1728678024");
    EXPECT_TRUE(view->TsList()->isVisibleTo(view.get()));
    // The hex view's menu serves section export, so it stays off for a PID opened from the PID
    // index.
    EXPECT_FALSE(view->HexView()->MenuEnabled());

    view->OnPrevPacket();   // nothing before the first
    EXPECT_EQ(view->PacketIndex(), 0);
    view->OnNextPacket();
    EXPECT_EQ(Text(view->PacketLabel()->text()), "TS Packet  2 / 87");
    view->OnLastPacket();
    view->OnNextPacket();   // nothing after the last
    EXPECT_EQ(Text(view->PacketEdit()->text()), "87");
    EXPECT_EQ(view->PacketIndex(), 86);
    // Zero, one past the last and text that is no number are refused alike: the field returns to
    // the shown packet and no message box appears, as the empty boxes list confirms at the end.
    for (const char* bad : {"0", "88", "x"}) {
        view->PacketEdit()->setText(bad);
        view->GoToPacket();
        EXPECT_EQ(Text(view->PacketEdit()->text()), "87") << bad;
        EXPECT_EQ(view->PacketIndex(), 86);
    }
    view->PacketEdit()->setText("10");
    view->GoToPacket();
    EXPECT_EQ(view->PacketIndex(), 9);
    EXPECT_EQ(view->HexView()->Data().size(), 188u);
    EXPECT_EQ(view->HexView()->Data()[0], 0x47);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SyntaxViewTest, PacketsOf204BytesShowTheirParityBytes) {
    TSA_REQUIRE_DATA("test-171.1.ts");
    TSA_REQUIRE_DATA("test-171.2.ts");
    Analyze(TestDataFile("test-171.1.ts").string());
    Open(SYNTAX_INDEX_PID, 0x111);
    // Has to hold before single bytes are looked at and before the comparison below, which reads
    // 188 bytes from the start of this data.
    ASSERT_EQ(view->HexView()->Data().size(), 204u);
    // Byte 187 is the last of the payload and 188 the first of the 16 parity bytes, so the two
    // colours lie on either side of that limit.
    EXPECT_EQ(view->HexView()->ByteColor(200), look::FromColorRef(kMarkParity));
    EXPECT_EQ(view->HexView()->ByteColor(187), look::FromColorRef(kMarkPayload));
    // The same packet of the 188-byte copy of the capture: the first 188 bytes agree.
    std::ifstream in(TestDataFile("test-171.2.ts"), std::ios::binary);
    Bytes packet(188);
    // Stops at the first packet of PID 0x111, the one the view shows on opening. The PID is the
    // low 5 bits of byte 1 followed by byte 2.
    while (in.read(reinterpret_cast<char*>(packet.data()), 188))
        if (((packet[1] & 0x1F) << 8 | packet[2]) == 0x111)
            break;
    EXPECT_TRUE(std::equal(packet.begin(), packet.end(), view->HexView()->Data().begin()));
    EXPECT_EQ(Text(view->PacketLabel()->text()), "TS Packet  1 / 94");
}

TEST_F(SyntaxViewTest, PesIndexAndUnitsOfAnAudioStream) {
    TSA_REQUIRE_DATA("test-025.ts");
    Analyze(TestDataFile("test-025.ts").string());
#ifdef TSA_HAVE_QTTEST
    // The tree and the field lists are rebuilt and refreshed below: their models stay consistent.
    using Mode = QAbstractItemModelTester::FailureReportingMode;
    // Attached before the first rebuild, so that they watch each change the rest of the test
    // makes. Fatal ends the program at the first inconsistent signal. They are destroyed at the
    // end of the test body, before TearDown removes the view and its models.
    QAbstractItemModelTester treeTester(view->TreeModel(), Mode::Fatal);
    QAbstractItemModelTester unitTester(view->UnitList()->Items(), Mode::Fatal);
    QAbstractItemModelTester tsTester(view->TsList()->Items(), Mode::Fatal);
#endif
    view->IndexTab()->setCurrentIndex(SYNTAX_INDEX_PES);
    // A programme row with its PMT PID, then its streams, indented one level: here one MPEG-2
    // video and one MPEG-1 audio PID.
    EXPECT_EQ(TreeTexts(view->TreeModel()),
              (std::vector<std::string>{"节目号: 2064  PMT: 0x810(2064)", "  类型: Mpeg-2视频  PID: 0x1000(4096)",
                                        "  类型: Mpeg-1音频  PID: 0x1001(4097)"}));
    EXPECT_EQ(view->TreeModel()->item(0)->data(CSyntaxView::kItemDataRole).toInt(), 1) << "a programme cannot be opened";

    Open(SYNTAX_INDEX_PES, 0x1001);
    ASSERT_EQ(view->Mode(), CSyntaxView::SYNTAX_MODE_PES);
    const CPidEntry& audio = *engine.Analyzer(1).pPid[0x1001];
    EXPECT_EQ(Text(view->UnitLabel()->text()), "PES Packet  1 / " + std::to_string(audio.nUnitStarts));
    EXPECT_TRUE(view->UnitList()->isVisibleTo(view.get()));
    // The rest of this test depends on it: unit 1 is then the tail of a packet that began before
    // the capture, and unit 2 is the first with a header to show.
    ASSERT_TRUE(audio.bLeadingPart) << "the capture begins inside an audio PES packet";
    // The text says that there is no PES header and nothing can be parsed.
    EXPECT_EQ(FirstRow(view->UnitList()), "无PES头，无法解析");
    view->OnNextUnit();
    EXPECT_EQ(Text(view->UnitLabel()->text()), "PES Packet  2 / " + std::to_string(audio.nUnitStarts));
    EXPECT_EQ(Field(view->UnitList(), "stream_id"), "0xc0(192)  Audio Stream");
    EXPECT_EQ(Field(view->UnitList(), "PTS_value"), "1728688904");
    EXPECT_NE(Field(view->UnitList(), "PCR_value"), "<none>");
    EXPECT_FALSE(view->HexView()->MenuEnabled()) << "no section export for PES";

    // A later packet of the unit keeps the unit's header rows.
    view->OnNextPacket();
    // Compares up to the blank after the number, which leaves out the total but still tells 2 from
    // 20.
    EXPECT_EQ(Text(view->PacketLabel()->text()).substr(0, 13), "TS Packet  2 ");
    EXPECT_EQ(Field(view->UnitList(), "PTS_value"), "1728688904");
    view->OnNextUnit();
    EXPECT_EQ(view->UnitIndex(), 2);
    // A new unit must replace the kept header rows, otherwise the stamp of unit 2 would still be
    // listed.
    EXPECT_NE(Field(view->UnitList(), "PTS_value"), "1728688904");
    view->OnLastUnit();
    // nUnitStarts counts the leading part as well, so the last index is the count less one.
    EXPECT_EQ(view->UnitIndex(), audio.nUnitStarts - 1);
    view->OnNextUnit();
    EXPECT_EQ(view->UnitIndex(), audio.nUnitStarts - 1);
    // Units count from 1 in the field, so 0 is refused and the number of the shown unit comes
    // back.
    view->UnitEdit()->setText("0");
    view->GoToUnit();
    EXPECT_EQ(Text(view->UnitEdit()->text()), std::to_string(audio.nUnitStarts));

    view->ParseTab()->setCurrentIndex(1);   // the TS header of the shown packet
    EXPECT_TRUE(view->TsList()->isVisibleTo(view.get()));
    EXPECT_EQ(Field(view->TsList(), "PID"), "0x1001(4097)");
}

TEST_F(SyntaxViewTest, ScrambledPesPacketsAreNotDecoded) {
    TSA_REQUIRE_DATA("test-026.csa.ts");
    Analyze(TestDataFile("test-026.csa.ts").string());
    Open(SYNTAX_INDEX_PES, 0x82);   // E-AC-3 in private PES, scrambled
    ASSERT_EQ(view->Mode(), CSyntaxView::SYNTAX_MODE_PES);
    view->UnitEdit()->setText("2");
    view->GoToUnit();
    // The text says that the TS packet is encrypted and cannot be parsed. It must be the sole row,
    // as fields read from scrambled bytes would mean nothing.
    EXPECT_EQ(FirstRow(view->UnitList()), "TS包被加密，无法解析");
    EXPECT_EQ(view->UnitList()->Items()->rowCount(), 1);
    view->ParseTab()->setCurrentIndex(1);
    // The four TS header bytes are not scrambled themselves, so the TS tab still lists them and
    // shows why the PES tab is empty.
    EXPECT_NE(Field(view->TsList(), "transport_scrambling_control"), "0x0(0)");
}

TEST_F(SyntaxViewTest, ALeadingRunHasNoHeaderAndTheNextUnitHasOne) {
    // A PMT naming PID 0x200 as MPEG-2 audio, and a PID whose first packet continues a PES packet.
    Bytes file;
    for (const Bytes& p : section_test::Packetize(0, {section_test::Pat(1, {{1, 0x100}})}))
        Append(file, p);
    for (const Bytes& p : section_test::Packetize(0x100, {section_test::Pmt(1, 0x200, {{4, 0x200, {}}})}))
        Append(file, p);
    // Unit starts at packets 2 and 4 cut the six packets into the runs 0-1, 2-3 and 4-5. That
    // makes three units of two packets, the first without a header.
    for (int i = 0; i < 6; ++i) {
        TsPacketSpec s;
        s.pid = 0x200;
        s.cc = i;
        s.pusi = i == 2 || i == 4;
        if (s.pusi)
            s.data = {0, 0, 1, 0xC0, 0, 0, 0x80, 0x00, 0};
        Append(file, MakeTsPacket(s));
    }
    TempTsFile ts(file);
    Analyze(ts.path());
    Open(SYNTAX_INDEX_PES, 0x200);
    ASSERT_EQ(view->Mode(), CSyntaxView::SYNTAX_MODE_PES);
    EXPECT_EQ(Text(view->UnitLabel()->text()), "PES Packet  1 / 3");
    EXPECT_EQ(Text(view->PacketLabel()->text()), "TS Packet  1 / 2");
    EXPECT_EQ(FirstRow(view->UnitList()), "无PES头，无法解析");
    view->OnNextUnit();
    EXPECT_EQ(Field(view->UnitList(), "stream_id"), "0xc0(192)  Audio Stream");
    view->OnLastUnit();
    EXPECT_EQ(Text(view->PacketLabel()->text()), "TS Packet  1 / 2") << "the last unit runs to the last packet";
}

TEST_F(SyntaxViewTest, SectionIndexFieldsAndExportOfChosenSections) {
    TSA_REQUIRE_DATA("test-108.ts");
    const std::string source = TestDataFile("test-108.ts").string();
    const CTsAnalyzer& analyzer = Analyze(source);
    view->IndexTab()->setCurrentIndex(SYNTAX_INDEX_SECTION);
    const auto texts = TreeTexts(view->TreeModel());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "SDT/BAT"), texts.end());
    // Groups are top rows and their PIDs are indented below, with the type repeated in the text.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "  Type: SDT/BAT PID: 0x0011(17)"), texts.end());
    // PMT PIDs that carry flags above the kind are in the one PMT group.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "PMT"), 1);

    Open(SYNTAX_INDEX_SECTION, 0x11);
    ASSERT_EQ(view->Mode(), CSyntaxView::SYNTAX_MODE_SECTION);
    EXPECT_TRUE(view->HexView()->MenuEnabled());
    // More than the TS header and one payload run: the pointer_field has a mark too.
    EXPECT_GT(view->HexView()->MarkCount(), 2);
    const std::string tableId = Field(view->UnitList(), "Table_id");
    // SDT for this stream, SDT for other streams and BAT share PID 0x11, and which of them starts
    // first depends on the capture.
    EXPECT_TRUE(tableId == "0x42(66)" || tableId == "0x46(70)" || tableId == "0x4a(74)") << tableId;
    EXPECT_EQ(Field(view->TsList(), "pointer_field"), "<none>") << "the TS list is filled when its tab is chosen";
    view->ParseTab()->setCurrentIndex(1);
    EXPECT_NE(Field(view->TsList(), "pointer_field"), "<none>");
    view->ParseTab()->setCurrentIndex(0);

    const CPidEntry& sdt = *analyzer.pPid[0x11];
    // The export below takes sections 2 and 3, so at least three units have to exist.
    ASSERT_GE(sdt.nUnitStarts, 3);
    // Moves off the first unit, so that an export which set the view back to its start would be
    // noticed.
    view->OnNextUnit();
    const int shownUnit = view->UnitIndex();
    const int shownPacket = view->PacketIndex();
    const std::string target = (std::filesystem::temp_directory_path() / "syntax-sections-2-3.dat").string();
    Export(2, 3, target);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(view->UnitIndex(), shownUnit) << "the export leaves the shown unit alone";
    EXPECT_EQ(view->PacketIndex(), shownPacket);
    CUnitRange second, third;
    // The dialog counts sections from 1 and LocateUnit from 0, so sections 2 and 3 are units 1 and
    // 2.
    ASSERT_TRUE(LocateUnit(sdt, 1, second));
    ASSERT_TRUE(LocateUnit(sdt, 2, third));
    const Bytes whole = ReadAll(source);
    Bytes expected;
    for (const CUnitRange& range : {second, third})
        for (std::size_t i = 0; i < range.packetCount; ++i) {
            // Packets of other PIDs lie between those of a unit, so each one is fetched at its own
            // recorded offset. The expected file holds whole 188-byte packets, not bare section
            // bytes.
            const auto offset = static_cast<long>(sdt.packetOffsets[range.firstPacket + i]);
            expected.insert(expected.end(), whole.begin() + offset, whole.begin() + offset + 188);
        }
    EXPECT_EQ(ReadAll(target), expected);
    std::filesystem::remove(target);
}

// Every SDT section of the PID, exported and analysed again, comes back the same.
TEST_F(SyntaxViewTest, ExportedSdtReanalysedGivesTheSameSections) {
    TSA_REQUIRE_DATA("test-108.ts");
    const std::string source = TestDataFile("test-108.ts").string();
    const CTsAnalyzer& analyzer = Analyze(source);
    const auto actual = KeptSections(analyzer, 0x11, TABLE_TYPE_SDT_ACTUAL);
    const auto other = KeptSections(analyzer, 0x11, TABLE_TYPE_SDT_OTHER);
    // The counts are fixed first, so that the comparison at the end cannot succeed with empty
    // lists on both sides.
    ASSERT_EQ(actual.size(), 1u);
    ASSERT_EQ(other.size(), 4u);
    Open(SYNTAX_INDEX_SECTION, 0x11);
    const std::string target = (std::filesystem::temp_directory_path() / "syntax-sdt-108.dat").string();
    Export(1, -1, target);
    ASSERT_TRUE(boxes.empty());
    ASSERT_TRUE(std::filesystem::exists(target));

    CAnalyzerEngine again;
    CRecordingSink againSink;
    again.pSink = &againSink;
    // The global engine is switched for the second analysis and put back straight after it,
    // because the view and the fixture go on working with the first one. Both flags are set by
    // hand, as AnalyzeFile is called here directly.
    g_pEngine = &again;
    CTsAnalyzer& reanalysed = again.Analyzer(1);
    reanalysed.strFile = target;
    reanalysed.bBusy = 1;
    reanalysed.bActive = 1;
    reanalysed.AnalyzeFile(0);
    g_pEngine = &engine;
    // Compares the bytes and the order of the sections, and keeps present and other-stream tables
    // apart.
    EXPECT_EQ(KeptSections(reanalysed, 0x11, TABLE_TYPE_SDT_ACTUAL), actual);
    EXPECT_EQ(KeptSections(reanalysed, 0x11, TABLE_TYPE_SDT_OTHER), other);

    // And by the whole-file driver, as a user would check it.
    const std::string driver = std::string(TSA_BUILD_DIR) + "/bench/tsa_analyze";
    // The driver is a separate program; when it has not been built, the comparison above stands
    // alone.
    if (std::filesystem::exists(driver)) {
        // Keeps the lines for two section types and the services. The blank after the number stops
        // "sections 7" from matching a type such as 70. Other lines are left out, since the export
        // holds just one PID.
        auto sdtLines = [&](const std::string& file) {
            QProcess process;
            process.start(QString::fromStdString(driver), {QString::fromStdString(file)});
            EXPECT_TRUE(process.waitForFinished(60000));
            QStringList lines;
            for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n'))
                if (line.startsWith("sections 7 ") || line.startsWith("sections 8 ") || line.startsWith("service "))
                    lines << line;
            return lines;
        };
        const QStringList original = sdtLines(source);
        // A fixed count of 28 shows that the driver ran and printed something; two empty outputs
        // would otherwise be equal.
        EXPECT_EQ(original.size(), 2 + 26);
        EXPECT_EQ(sdtLines(target), original);
    }
    std::filesystem::remove(target);
}

TEST_F(SyntaxViewTest, ExportFailuresAreReportedAndLeaveNoShortFile) {
    TSA_REQUIRE_DATA("test-108.ts");
    // Works on a copy, because the file is cut in half later and the shared test data has to stay
    // whole.
    const std::filesystem::path copy = std::filesystem::temp_directory_path() / "syntax-export-source.ts";
    std::filesystem::copy_file(TestDataFile("test-108.ts"), copy, std::filesystem::copy_options::overwrite_existing);
    Analyze(copy.string());
    Open(SYNTAX_INDEX_SECTION, 0x11);

    Export(1, -1, "/nonexistent-folder/sections.dat");
    ASSERT_EQ(boxes.size(), 1u);
    // The text says that the export file cannot be created.
    EXPECT_EQ(boxes[0], "无法创建导出文件!");

    // The file lost its end after the analysis: the last sections cannot be read.
    std::filesystem::resize_file(copy, std::filesystem::file_size(copy) / 2);
    const std::string target = (std::filesystem::temp_directory_path() / "syntax-short.dat").string();
    // The recorded offsets still cover the full length, so reading fails in the middle of the
    // export. The half-written target has to be removed, which the exists check below confirms.
    Export(1, -1, target);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], "原始数据读取失败！");
    EXPECT_FALSE(std::filesystem::exists(target));

    answerExport = [](CDataExportDlg&) { return false; };   // cancel writes nothing
    view->ExportSections();
    EXPECT_EQ(boxes.size(), 2u);
    std::filesystem::remove(copy);
}

TEST_F(SyntaxViewTest, APidWithoutUnitStartsHasNoData) {
    Bytes file;
    // The unit start flag is left unset, so the PID gets packets but no units to open.
    for (int i = 0; i < 3; ++i) {
        TsPacketSpec s;
        s.pid = 0x11;   // an SDT PID whose packets never start a section
        s.cc = i;
        Append(file, MakeTsPacket(s));
    }
    TempTsFile ts(file);
    Analyze(ts.path());
    Open(SYNTAX_INDEX_SECTION, 0x11);
    ASSERT_EQ(boxes.size(), 1u);
    // The text says that this PID has no data.
    EXPECT_EQ(boxes[0], "此PID无数据");
    EXPECT_EQ(view->Mode(), CSyntaxView::SYNTAX_MODE_NONE) << "nothing is shown to step through";
    EXPECT_TRUE(view->HexView()->Data().empty());
    view->ParseTab()->setCurrentIndex(1);
    EXPECT_EQ(view->TsList()->Items()->rowCount(), 0);
    // With nothing open, stepping and exporting do nothing; the box count stays at the one from
    // opening.
    view->OnNextUnit();
    view->OnNextPacket();
    view->ExportSections();
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(SyntaxViewTest, NothingOpensWhileTheFileIsAnalysedAndResetsLetGo) {
    TSA_REQUIRE_DATA("test-025.ts");
    CTsAnalyzer& analyzer = Analyze(TestDataFile("test-025.ts").string());
    view->RebuildIndexTree();
    const int rows = view->TreeModel()->rowCount();
    // Set by hand to look like a running analysis, though no thread is at work; the view judges by
    // this flag.
    analyzer.bActive = 1;
    view->RebuildIndexTree();
    EXPECT_EQ(view->TreeModel()->rowCount(), rows) << "the tree waits for the analysis's progress events";
    ASSERT_TRUE(view->SelectPid(0x1000));
    view->OpenSelectedItem();
    EXPECT_EQ(view->Mode(), CSyntaxView::SYNTAX_MODE_NONE);
    analyzer.bActive = 0;

    // The selection made during the refusal is still there, so the same item opens once the flag
    // is cleared.
    view->OpenSelectedItem();
    ASSERT_EQ(view->Mode(), CSyntaxView::SYNTAX_MODE_TS);
    // Another item whose file cannot be opened: the open one stays.
    const std::string file = analyzer.strFile;
    // Only the path changes and the model stays, so the failure comes from opening the file.
    analyzer.strFile = file + ".absent";
    ASSERT_TRUE(view->SelectPid(0x1001));
    view->OpenSelectedItem();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "无法打开文件!");
    // The failed attempt must not disturb what was open: PID, position and file remain usable,
    // which the step to the next packet proves.
    EXPECT_EQ(view->CurrentPid(), 0x1000);
    view->OnNextPacket();
    EXPECT_EQ(view->PacketIndex(), 1);
    analyzer.strFile = file;

    // The model goes away under the view: nothing dangles, the view resets.
    analyzer.Reset();
    // The first command after the reset has to notice that the entry is gone before using it; the
    // view then drops to no mode and PID -1.
    view->OnNextPacket();
    EXPECT_EQ(view->Mode(), CSyntaxView::SYNTAX_MODE_NONE);
    EXPECT_EQ(view->CurrentPid(), -1);
    view->ResetContents();
    EXPECT_EQ(view->TreeModel()->rowCount(), 0);
    EXPECT_TRUE(view->HexView()->Data().empty());
    EXPECT_EQ(view->CallCount("CSyntaxView::ResetContents"), 3);
}

TEST(DataExportDlg, RefusesOutOfRangeNumbersAndPathsWithoutAFolder) {
    std::vector<std::string> boxes;
    // This test has no fixture, so it installs its own hook. The hook refers to the local vector,
    // which is why the services are reset on the last line.
    Ui().messageBox = [&](QWidget*, const QString& text, const QString& caption, unsigned) {
        boxes.push_back(Text(caption + ":" + text));
        return IDOK;
    };
    CDataExportDlg dialog;
    dialog.nStart = 1;
    dialog.nEnd = dialog.nTotal = 5;
    // Copies the numbers into the edit fields; the members are changed back from the fields when
    // OnExport accepts.
    dialog.LoadFields();
    // The fields are found by object name, which is their control number as text.
    auto* start = dialog.findChild<QLineEdit*>("1331");
    auto* end = dialog.findChild<QLineEdit*>("1332");
    auto* path = dialog.findChild<QLineEdit*>("1334");
    ASSERT_TRUE(start && end && path);
    EXPECT_EQ(Text(dialog.findChild<QLineEdit*>("1333")->text()), "5");
    // In turn: a start below 1, a start that is no number, a start after the end, and an end past
    // the total of 5. Then a path without a folder and one directly in the root. The boxes report
    // a number out of range for the first four and a path error for the last two.
    struct Case {
        const char* start;
        const char* end;
        const char* path;
        const char* box;
    } cases[] = {{"0", "5", "/tmp/a.dat", "错误:数值越界!"},   {"x", "5", "/tmp/a.dat", "错误:数值越界!"},
                 {"3", "2", "/tmp/a.dat", "错误:数值越界!"},   {"1", "6", "/tmp/a.dat", "错误:数值越界!"},
                 {"1", "5", "a.dat", "错误:路径错误!"},       {"1", "5", "/a.dat", "错误:路径错误!"}};
    for (const Case& c : cases) {
        boxes.clear();
        start->setText(c.start);
        end->setText(c.end);
        path->setText(c.path);
        dialog.OnExport();
        ASSERT_EQ(boxes.size(), 1u) << c.start << " " << c.end << " " << c.path;
        EXPECT_EQ(boxes[0], c.box);
        EXPECT_NE(dialog.result(), QDialog::Accepted);
    }
    boxes.clear();
    start->setText("2");
    end->setText("4");
    path->setText("/tmp/sections.dat");
    dialog.OnExport();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.nStart, 2);
    EXPECT_EQ(dialog.nEnd, 4);
    EXPECT_EQ(Text(dialog.strPath), "/tmp/sections.dat");
    // The extension is added where the name has none, and one that is already there stays.
    EXPECT_EQ(Text(CDataExportDlg::WithDefaultExtension("/tmp/x")), "/tmp/x.dat");
    EXPECT_EQ(Text(CDataExportDlg::WithDefaultExtension("/tmp/x.ts")), "/tmp/x.ts");
    ResetUiServices();
}
