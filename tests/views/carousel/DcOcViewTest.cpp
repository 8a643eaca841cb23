// The carousel syntax view over analysed recordings: the carousel tree, the
// sections of a list and the packets of a section read back from where the
// collector recorded them (never a PSI packet between them, never a packet
// that carried nothing of the section), the field tree, navigation limits,
// and nothing opened while the file is analysed.

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "../common/TreeTexts.h"
#include "../common/CarouselRecording.h"
#include "PopupProbe.h"
#include "controls/HexView.h"
#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"
#include "core/PidEntry.h"
#include "core/RecordingSink.h"
#include "core/TsAnalyzer.h"
#include "views/carousel/DcOcRows.h"
#include "views/carousel/DcOcView.h"

namespace {

std::string Text(const QString& s) { return s.toStdString(); }

// The 13-bit PID is the low five bits of byte 1 followed by byte 2: bytes 47 07 D3 give 0x7D3
// (2003). A buffer shorter than four bytes, such as that of an empty hex view, gives -1, which
// equals no PID, so a comparison fails cleanly.
int PidOf(const std::vector<std::uint8_t>& p) { return p.size() >= 4 ? ((p[1] & 0x1F) << 8) | p[2] : -1; }

}  // namespace

// Gives each test a view without a parent window, fed by the engine of the base fixture. The tests
// call the view's command handlers directly and read the result back from its labels, models and
// hex view. Message boxes are collected as text and do not stop the run.
class DcOcViewTest : public EngineTest {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test runs without a folder
        // for its recording.
        ASSERT_TRUE(folder.isValid());
        EngineTest::SetUp();
        ResetUiServices();
        // The replacement goes in after the reset and before the view is built. It answers IDOK at
        // once, so code that raises a box carries on without a user.
        Ui().messageBox = [this](QWidget*, const QString& text, const QString&, unsigned) {
            boxes.push_back(Text(text));
            return IDOK;
        };
        view = std::make_unique<CDcOcView>(nullptr);
        view->OnInitialUpdate(nullptr);
        view->resize(1016, 645);
    }
    void TearDown() override {
        // The view is destroyed before the engine fixture is torn down, the reverse of SetUp. The
        // message box hook captures this fixture, so the services are reset last.
        view.reset();
        EngineTest::TearDown();
        ResetUiServices();
    }
    // Selects a tree item by the start of its text and runs the command that opens it. The text is
    // trimmed before the search, so the leading spaces in the callers' strings only show the depth
    // of the item. A failed ASSERT leaves this helper alone, and the calling test goes on with
    // whatever the view showed before.
    void Open(const char* prefix) {
        ASSERT_TRUE(view->SelectItem(QString::fromUtf8(prefix).trimmed())) << prefix;
        view->OnViewSyntax();
    }
    std::string Folder() const { return folder.path().toStdString(); }

    // Recordings are written here. The directory is deleted with the fixture object, after
    // TearDown, so the analysed file can be read again during the whole test.
    QTemporaryDir folder;
    std::unique_ptr<CDcOcView> view;
    // Texts of the message boxes raised so far, oldest first.
    std::vector<std::string> boxes;
};

TEST_F(DcOcViewTest, OcDir1TreeSectionsAndPacketsFromTheirRecordedSpans) {
    TSA_REQUIRE_DATA("opencaster-mhp-ocdir1.ts");
    CTsAnalyzer& analyzer = Analyze(carousel_recording::OcDir1Recording(Folder()));
    // Both testers are attached before Refresh, so they watch the rows being filled in. In Fatal
    // mode a breach of the model rules aborts the test program at the faulty signal.
    QAbstractItemModelTester tree(view->TreeModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester fields(view->FieldModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    view->Refresh();
    const std::vector<std::string> texts = TreeTexts(view->TreeModel());
    // Guards the fixed indexes below.
    ASSERT_GE(texts.size(), 9u);
    EXPECT_EQ(texts[0], "ServiceId: 0x0001(   1) Type: OC");
    EXPECT_EQ(texts[1], "  ES Pid: 0x07d3(2003) Component_tag: 0x0b( 11)");
    // rfind with position 0 can match only at the start, so this is a prefix test; the digits of
    // the transaction id are left open.
    EXPECT_EQ(texts[2].rfind("    DSI   transactionId: 0x", 0), 0u);
    EXPECT_EQ(texts[3], "    DII   Section数量:1");
    EXPECT_EQ(texts[4], "    该DDB中以处理的ModuleID总数:4");
    EXPECT_EQ(texts[5], "      Module ID:0x01");
    // Finds the first row of a gateway object at object depth, eight spaces in. The row before it
    // must then be a module row, one level up.
    const auto gateway = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
        return t.rfind("        objecttype:srg  objectkey:", 0) == 0;
    });
    ASSERT_NE(gateway, texts.end());
    EXPECT_EQ((gateway - 1)->rfind("      Module ID:0x", 0), 0u) << "the gateway is its module's first object";
    EXPECT_EQ(view->CallCount("CDcOcView::Refresh"), 1);

    // The DSI: its packet, marks from where the section starts, its fields.
    Open("    DSI");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Text(view->SectionLabel()->text()), "Section  1 / 1");
    EXPECT_EQ(Text(view->PacketLabel()->text()), "TS Packet  1 / 1");
    // at() throws on an empty list, which gtest reports as a failure of this test.
    const CDsmccSection& dsi = *analyzer.pPid[0x7D3]->pDsmcc->dsiList.at(0);
    const std::vector<std::uint8_t>& shown = view->HexView()->Data();
    ASSERT_EQ(shown.size(), 188u);
    EXPECT_EQ(PidOf(shown), 0x7D3);
    // nSectionStart is an offset into the packet shown, and it must land on the table_id: 0x3B for
    // DSI and DII sections, 0x3C for DDB sections.
    EXPECT_EQ(shown[dsi.nSectionStart], 0x3B);
    // The first and the eighth byte of the section share one colour, and the packet header at byte
    // 0 has another, so the marks begin at the section and not at the packet.
    EXPECT_EQ(view->HexView()->ByteColor(dsi.nSectionStart), view->HexView()->ByteColor(dsi.nSectionStart + 7));
    EXPECT_NE(view->HexView()->ByteColor(dsi.nSectionStart), view->HexView()->ByteColor(0));
    const QStandardItem* root = view->FieldModel()->item(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Text(root->text()), "DownloadServerInitiate");
    EXPECT_TRUE(view->FieldTree()->isExpanded(root->index()));

    // The DDB list: 41 sections; every packet of every one is a packet of
    // the carousel PID in continuity order, though PSI packets lie between.
    Open("    该DDB");
    EXPECT_EQ(Text(view->SectionLabel()->text()), "Section  1 / 41");
    EXPECT_EQ(Text(view->FieldModel()->item(0)->text()), "DownloadDataBlock");
    // Walks all sections, and in each one all packets. The number of packets is not known here:
    // the end shows when a step leaves PacketIndex where it was. With three packets, the step for
    // m = 3 leaves the index at 2 and the inner loop stops.
    for (int n = 0; n < 41; ++n) {
        if (n > 0)
            view->OnNextSection();
        // A section just stepped to has to open on its first packet, because the round m = 0 reads
        // the packet without stepping.
        ASSERT_EQ(view->SectionIndex(), n);
        // -1 means no earlier packet. The counter is compared only within a section, so the check
        // starts afresh for each one.
        int lastCc = -1;
        for (int m = 0;; ++m) {
            if (m > 0) {
                view->OnNextPacket();
                if (view->PacketIndex() != m)
                    break;
            }
            const std::vector<std::uint8_t>& p = view->HexView()->Data();
            ASSERT_EQ(PidOf(p), 0x7D3) << "section " << n << " packet " << m;
            if (lastCc >= 0) {
                // The continuity counter has four bits and wraps, so 15 is followed by (15 + 1) &
                // 0x0F = 0.
                EXPECT_EQ(p[3] & 0x0F, (lastCc + 1) & 0x0F) << "section " << n << " packet " << m;
            }
            lastCc = p[3] & 0x0F;
        }
    }
    view->OnNextSection();
    EXPECT_EQ(view->SectionIndex(), 40) << "past the last section nothing changes";
    EXPECT_EQ(Text(view->SectionLabel()->text()), "Section  41 / 41");
    // From the last packet a further step must neither wrap to the first packet nor move on to
    // another section.
    view->OnLastPacket();
    const std::string lastPacket = Text(view->PacketLabel()->text());
    view->OnNextPacket();
    EXPECT_EQ(Text(view->PacketLabel()->text()), lastPacket);
    // Typed numbers out of range change nothing.
    view->SectionEdit()->setText(QStringLiteral("0"));
    // The box counts from 1 and SectionIndex from 0. A typed 0 is refused and the box goes back to
    // 41, the section still shown; a typed 3 leads to index 2.
    view->OnSectionEnter();
    EXPECT_EQ(view->SectionIndex(), 40);
    EXPECT_EQ(Text(view->SectionEdit()->text()), "41");
    view->SectionEdit()->setText(QStringLiteral("3"));
    view->OnSectionEnter();
    EXPECT_EQ(view->SectionIndex(), 2);
    // Enter on a focused ">>" steps to the next section.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The key goes straight to the button, which needs no focus for it, and sendEvent returns
    // after it is handled, so the index can be checked at once.
    QApplication::sendEvent(view->findChild<QPushButton*>(QStringLiteral("1208")), &enter);
    EXPECT_EQ(view->SectionIndex(), 3);
    view->OnPrevSection();
    view->PacketEdit()->setText(QStringLiteral("99"));
    // Back on section index 2, packet 99 is out of range: the first packet stays and the box is
    // rewritten to 1.
    view->OnPacketEnter();
    EXPECT_EQ(view->PacketIndex(), 0);
    EXPECT_EQ(Text(view->PacketEdit()->text()), "1");

    // A module: its objects stay in the field tree while its blocks are walked.
    Open("      Module ID:0x02");
    // Kept as a copy, to be compared after the step to the second block.
    const std::string moduleRoot = Text(view->FieldModel()->item(0)->text());
    EXPECT_EQ(moduleRoot.rfind("ModuleID  0x2(2)  ObjectNumber  ", 0), 0u) << moduleRoot;
    EXPECT_EQ(Text(view->SectionLabel()->text()), "Section  1 / 2");
    view->OnNextSection();
    EXPECT_EQ(Text(view->SectionLabel()->text()), "Section  2 / 2");
    EXPECT_EQ(Text(view->FieldModel()->item(0)->text()), moduleRoot);
}

TEST_F(DcOcViewTest, PacketsWithoutPayloadOrWithErrorsAreNotASectionsPackets) {
    // One module whose only block spans several packets; between its
    // second and third packet an adaptation-only packet and a packet with
    // transport_error_indicator, both of the carousel PID.
    const Bytes fileKey = Key(3);
    // A gateway directory with one entry, f, and the file it names. The file alone needs six
    // packets, since five payloads of 184 bytes hold only 920, so there is room for a gap after
    // the second packet.
    const Bytes module = Concat({MakeDirectoryMessage(kGatewayKey, "srg", {{Text0("f"), "fil", 1, fileKey}}),
                                 MakeFileMessage(fileKey, Filled(1000, 5))});
    const Bytes clean = CarouselStream({{1, 1, module}}, 4066);
    std::size_t ddbStart = 0;
    // Looks for packets with payload_unit_start_indicator (0x40) whose section begins right after
    // a zero pointer_field, at byte 5, with the DDB table_id 0x3C. The last match wins; with a
    // single block, everything from there to the end of the stream belongs to that section.
    for (std::size_t at = 0; at + 188 <= clean.size(); at += 188)
        if ((clean[at + 1] & 0x40) && clean[at + 5] == 0x3C)
            ddbStart = at;
    const std::size_t ddbPackets = (clean.size() - ddbStart) / 188;
    ASSERT_GE(ddbPackets, 4u);
    // Offset of the third packet of the block, 376 bytes after its first.
    const std::size_t cut = ddbStart + 2 * 188;
    TsPacketSpec noPayload;
    noPayload.pid = carousel_recording::kCarouselPid;
    noPayload.payload = false;
    noPayload.adaptation = true;
    noPayload.cc = (clean[cut - 188 + 3] & 0x0F);   // no payload: the counter stays
    TsPacketSpec broken;
    broken.pid = carousel_recording::kCarouselPid;
    broken.tei = true;
    // The broken packet takes the counter value that the real third packet also has: after a
    // second packet with 6, the three packets carry 6, 7 and 7. If it were accepted, the real one
    // would look like a repeat of it.
    broken.cc = (noPayload.cc + 1) & 0x0F;
    broken.data = Bytes(184, 0x3C);
    const Bytes stream = Concat({Bytes(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(cut)),
                                 MakeTsPacket(noPayload), MakeTsPacket(broken),
                                 Bytes(clean.begin() + static_cast<std::ptrdiff_t>(cut), clean.end())});
    CTsAnalyzer& analyzer = Analyze(carousel_recording::WriteFile(Folder() + "/gaps.ts", carousel_recording::WithPsi(stream)));
    view->Refresh();
    Open("    该DDB");
    // ddbPackets was counted before the insertion, so the two extra packets must not raise the
    // total.
    EXPECT_EQ(Text(view->PacketLabel()->text()), "TS Packet  1 / " + std::to_string(ddbPackets));
    for (std::size_t m = 0; m < ddbPackets; ++m) {
        if (m > 0)
            view->OnNextPacket();
        const std::vector<std::uint8_t>& p = view->HexView()->Data();
        // 0x80 in byte 1 is transport_error_indicator; 0x10 in byte 3 is the payload bit of
        // adaptation_field_control.
        EXPECT_EQ(p[1] & 0x80, 0) << "packet " << m << " has a transport error";
        EXPECT_NE(p[3] & 0x10, 0) << "packet " << m << " has no payload";
    }
    // The analyser must also have put the module together across the gap, not just recorded the
    // right packets.
    const COcModule* built = analyzer.carousels.at(0)->pObjectCarousel->FindModule(1);
    ASSERT_NE(built, nullptr);
    EXPECT_TRUE(built->IsComplete());
}

TEST_F(DcOcViewTest, NothingOpensWhileTheFileIsAnalysedAndResetEmptiesTheView) {
    TSA_REQUIRE_DATA("opencaster-mhp-ocdir1.ts");
    CTsAnalyzer& analyzer = Analyze(carousel_recording::OcDir1Recording(Folder()));
    view->Refresh();
    // Set by hand to stand for an analysis in progress. Selecting an item still works then; only
    // opening it has no effect.
    analyzer.bActive = 1;
    Open("    DII");
    EXPECT_TRUE(view->SectionLabel()->text().isEmpty());
    EXPECT_TRUE(view->HexView()->Data().empty());
    EXPECT_EQ(view->FieldModel()->rowCount(), 0);
    analyzer.bActive = 0;
    Open("    DII");
    EXPECT_EQ(Text(view->SectionLabel()->text()), "Section  1 / 1");
    EXPECT_EQ(Text(view->FieldModel()->item(0)->text()), "DownloadInfoIndication");
    // The file went away: the view says so and keeps what it showed.
    const std::string file = analyzer.strFile;
    analyzer.strFile = file + ".gone";
    Open("    DSI");
    // The list covers the whole test so far, so this also shows that the refused opening above
    // raised no box.
    EXPECT_EQ(boxes, (std::vector<std::string>{"无法打开文件!"}));
    EXPECT_EQ(Text(view->FieldModel()->item(0)->text()), "DownloadInfoIndication");
    analyzer.strFile = file;
    // The model is reset under the view: steps find nothing and change nothing.
    analyzer.Reset();
    // ResetView has not run yet, so these steps meet a view still filled from a model that has
    // been emptied.
    view->OnNextSection();
    view->OnNextPacket();
    EXPECT_EQ(view->SectionIndex(), 0);
    view->ResetView();
    EXPECT_EQ(view->TreeModel()->rowCount(), 0);
    EXPECT_EQ(view->FieldModel()->rowCount(), 0);
    EXPECT_TRUE(view->HexView()->Data().empty());
    EXPECT_TRUE(view->SectionEdit()->isReadOnly());
    // Exactly one call, the one above: neither the analysis nor the reset of the analyser went
    // through the view.
    EXPECT_EQ(view->CallCount("CDcOcView::ResetView"), 1);
}

// The tree's right-click menu is the program's own menu, as in every view,
// and offers "查看" on an item that can be viewed.
TEST_F(DcOcViewTest, RightClickMenuIsTheProgramsOwn) {
    TSA_REQUIRE_DATA("opencaster-mhp-ocdir1.ts");
    Analyze(carousel_recording::OcDir1Recording(Folder()));
    view->Refresh();
    view->show();
    ASSERT_TRUE(view->SelectItem(QStringLiteral("DII")));
    // visualRect gives viewport coordinates, which is also what customContextMenuRequested carries
    // for a scroll area.
    const QPoint at = view->Tree()->visualRect(view->Tree()->currentIndex()).center();
    // The emit returns only after the menu has closed. The probe's timer runs inside the menu's
    // own event loop, notes the items and closes it.
    const PoppedMenu menu = PopupOpenedBy([&] { emit view->Tree()->customContextMenuRequested(at); });
    ASSERT_TRUE(menu.shown);
    EXPECT_TRUE(menu.glyphMenu);
    EXPECT_EQ(menu.items, QStringList{QString::fromUtf8("查看")});
}

// The packet shown reaches a screen reader row by row, as the hex view draws it.
TEST_F(DcOcViewTest, PacketRowsReachScreenReaders) {
    TSA_REQUIRE_DATA("opencaster-mhp-ocdir1.ts");
    Analyze(carousel_recording::OcDir1Recording(Folder()));
    view->Refresh();
    view->show();
    Open("    DII");
    // Lets the pending show, layout and paint events run before the rows are read.
    QApplication::processEvents();
    const std::vector<std::uint8_t>& packet = view->HexView()->Data();
    ASSERT_GE(packet.size(), 188u);
    // Qt keeps ownership of the interface, so it is not deleted here.
    QAccessibleInterface* hex = QAccessible::queryAccessibleInterface(view->HexView());
    ASSERT_NE(hex, nullptr);
    QStringList rows;   // the texts below the view, depth first
    std::vector<QAccessibleInterface*> stack{hex};
    while (!stack.empty()) {
        QAccessibleInterface* at = stack.back();
        stack.pop_back();
        if (at->role() == QAccessible::StaticText)
            rows << at->text(QAccessible::Name);
        // Children are pushed last to first, so they come off the stack first to last: 2, 1, 0 go
        // in and 0 is visited first. This keeps the rows in screen order, which the checks on
        // rows[0] and rows[1] need.
        for (int i = at->childCount() - 1; i >= 0; --i)
            if (QAccessibleInterface* child = at->child(i))
                stack.push_back(child);
    }
    ASSERT_FALSE(rows.isEmpty());
    const QString first = QString::asprintf("0000 %02X %02X %02X %02X ", packet[0], packet[1], packet[2], packet[3]);
    EXPECT_TRUE(rows[0].startsWith(first)) << Text(rows[0]);
    EXPECT_TRUE(rows[0].startsWith("0000 47 ")) << "a TS packet starts with its sync byte";
    ASSERT_GE(rows.size(), 2);
    EXPECT_TRUE(rows[1].startsWith("0020 ")) << Text(rows[1]);
}

// In a 1024 x 768 window the view is 1008 pixels wide: the bytes show whole
// rows, offset, bytes and characters, without a sideways scroll.
TEST_F(DcOcViewTest, BytesShowWholeRowsInASmallWindow) {
    TSA_REQUIRE_DATA("opencaster-mhp-ocdir1.ts");
    Analyze(carousel_recording::OcDir1Recording(Folder()));
    view->Refresh();
    view->resize(1008, 620);
    view->show();
    Open("    DII");
    QApplication::processEvents();
    CHexView* hex = view->HexView();
    ASSERT_GE(hex->Data().size(), 188u);
    // A row of n bytes needs 5 columns for the offset and its space, 3n for the hex digits and n
    // for the characters. The viewport's width is used because it leaves out the frame and any
    // scroll bar.
    EXPECT_GE(hex->viewport()->width(), hex->CharWidth() * (5 + 3 * CHexView::kBytesPerRow + CHexView::kBytesPerRow));
}

TEST_F(DcOcViewTest, Test206ShowsEachCarouselPidUnderItsOwnService) {
    TSA_REQUIRE_DATA("test-206.1.ts");
    Analyze(TestDataFile("test-206.1.ts").string());
    QAbstractItemModelTester tester(view->TreeModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    view->Refresh();
    const std::vector<std::string> texts = TreeTexts(view->TreeModel());
    std::vector<std::string> top;
    // Keeps services, PIDs and the three rows below each PID, indented by four spaces at most.
    // Module and object rows start with six or more.
    for (const auto& t : texts)
        if (t.rfind("      ", 0) != 0)
            top.push_back(t);
    // Both PIDs name service 0x1100, yet each has a service row of its own. Comparing the whole
    // list also fixes the order.
    EXPECT_EQ(top, (std::vector<std::string>{
                       "ServiceId: 0x1100(4352) Type: OC",
                       "  ES Pid: 0x1c33(7219) Component_tag: 0x77(119)",
                       "    DSI   transactionId: 0x80010001",
                       "    DII   Section数量:1",
                       "    该DDB中以处理的ModuleID总数:1",
                       "ServiceId: 0x1100(4352) Type: OC",
                       "  ES Pid: 0x1c21(7201) Component_tag: 0x65(101)",
                       "    DSI   transactionId: 0x80010001",
                       "    DII   Section数量:12",
                       "    该DDB中以处理的ModuleID总数:81",
                   }));
    EXPECT_NE(std::find(texts.begin(), texts.end(), "      Module ID:0x9c"), texts.end());
    // A compressed module of the complete carousel: its objects, and its one block.
    Open("      Module ID:0x9c");
    EXPECT_EQ(Text(view->SectionLabel()->text()), "Section  1 / 1");
    EXPECT_EQ(Text(view->FieldModel()->item(0)->text()).rfind("ModuleID  0x9c(156)  ObjectNumber  ", 0), 0u);
}
