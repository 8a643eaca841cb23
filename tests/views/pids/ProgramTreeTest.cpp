// The program tree and the service list without a window, from a small
// multiplex with program numbers of 10000 and more: item texts, stream
// looks and data words, names matched by program_number, the records.

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "TsFixtures.h"
#include "core/ProgramBandwidth.h"
#include "psisi/SectionAssembler.h"
#include "psisi/SectionFixtures.h"
#include "psisi/SectionList.h"
#include "psisi/ServiceDirectory.h"
#include "psisi/SiSection.h"
#include "views/pids/ProgramTree.h"
#include "views/pids/ServiceRows.h"

using namespace section_test;

namespace {

// PAT with programs 1000 (PMT 0x100) and 10001 (PMT 0x200); 10001 has
// MPEG-2 video, two MPEG-1 audio tracks, an AC-3 track and a data stream;
// the SDT actual names both, an SDT other names one more.
Bytes Multiplex() {
    std::vector<Bytes> packets;
    auto add = [&packets](const std::vector<Bytes>& more) { packets.insert(packets.end(), more.begin(), more.end()); };
    // The number 1000 is also the first four digits of 10001, so matching programs by their
    // leading digits would mix the two up.
    const Bytes pat = Pat(0x4800, {{1000, 0x100}, {10001, 0x200}});
    const Bytes pmt1000 = Pmt(1000, 0x110, {{0x02, 0x110, {}}, {0x04, 0x111, {}}});
    // PCR PID 0x210 is also the PID of the video, so the tree has to show it twice: once as a
    // stream and once as the PCR child.
    const Bytes pmt10001 = Pmt(10001, 0x210, {{0x02, 0x210, {}}, {0x03, 0x211, {}}, {0x03, 0x212, {}},
                                              {0x81, 0x213, {}}, {0x05, 0x214, {}}, {0x0C, 0x215, {}}, {0x90, 0x216, {}}});
    // Table id 0x42 is the SDT actual and repeats the transport stream id of the PAT, 0x4800. The
    // original network id 0x13E appears as 318 in the service rows.
    const Bytes sdt = Sdt(0x42, 0x4800, 0x13E, {{1000, ServiceDescriptor(1, Text("Prov"), Text("Mille"))},
                                                {10001, ServiceDescriptor(2, Text("Prov"), Text("Diecimila"))}});
    // Table id 0x46 is the SDT other. Its service 7 has no program in the PAT, so it adds a
    // service row but no tree item.
    const Bytes other = Sdt(0x46, 0x4801, 0x13E, {{7, ServiceDescriptor(1, Text("X"), Text("Altro"))}});
    for (int round = 0; round < 4; ++round) {
        add(Packetize(0x00, {pat}, round));
        add(Packetize(0x100, {pmt1000}, round));
        add(Packetize(0x200, {pmt10001}, round));
        // Two sections go out on PID 0x11 in each round, against one on each table PID above, so
        // the starting counter moves by two: 0, 2, 4, 6.
        add(Packetize(0x11, {sdt, other}, round * 2));
        // PIDs 0x212, 0x214, 0x215 and 0x216 stand in the PMT but get no packets here. The tree is
        // still expected to list them, so its children must come from the PMT and not from the
        // PIDs seen in the stream.
        for (int pid : {0x110, 0x111, 0x210, 0x211, 0x213})
            for (int i = 0; i < 5; ++i) {
                TsPacketSpec es;
                es.pid = pid;
                // The counter runs on across the rounds and wraps at 16: round 3 with i = 1 gives
                // 16 & 0x0F = 0.
                es.cc = (round * 5 + i) & 0x0F;
                packets.push_back(MakeTsPacket(es));
            }
    }
    Bytes file;
    for (const Bytes& p : packets)
        Append(file, p);
    return file;
}

class ProgramTreeTest : public EngineTest {
protected:
    // A fatal failure in here makes gtest skip the test body, so the tests can rely on two PMTs
    // having been found.
    void SetUp() override {
        EngineTest::SetUp();
        CTsAnalyzer& a = Analyze(file.path());
        ASSERT_EQ(lastResult, 0);
        ASSERT_EQ(a.nPmtCount, 2);
    }
    // Hands out a reference, so a test can change the analyzer itself, as the name test does with
    // pServiceDir.
    CTsAnalyzer& analyzer() { return engine.Analyzer(1); }
    // A member, so it is built before SetUp runs and file.path() is ready there.
    TempTsFile file{Multiplex(), "tree"};
};

}  // namespace

// Program 1000 comes first in text order too: after the shared digits 1000 its text goes on with a
// space (0x20), which sorts before the '1' of 10001.
TEST_F(ProgramTreeTest, ProgramsAreSortedByTextWithTheirStreamsAndPcr) {
    CProgramTree tree;
    tree.Rebuild(analyzer(), false);
    ASSERT_EQ(tree.Count(), 2);
    const ProgramTreeItem& p1000 = tree.Items()[0];
    const ProgramTreeItem& p10001 = tree.Items()[1];
    EXPECT_EQ(p1000.text, "节目号:1000 (PMT PID=0x100 节目名称:Mille)");
    EXPECT_EQ(p10001.text, "节目号:10001 (PMT PID=0x200 节目名称:Diecimila)");
    EXPECT_EQ(p10001.program_number, 10001);
    struct Child {
        const char* text;
        int image;
        // The data word holds the PID in its low bits with a type flag ORed in. Streams without a
        // flag hold the bare PID, and the PCR node holds only its flag, without a PID.
        std::uint32_t data;
    } expected[] = {
        {"PID:0x210,MPEG2视频", 1, 0x210 | TREE_DATA_MPEG2_VIDEO}, {"PID:0x211,MPEG1音频", 2, 0x211 | TREE_DATA_MPEG1_AUDIO},
        {"PID:0x212,MPEG1音频", 2, 0x212 | TREE_DATA_MPEG1_AUDIO}, {"PID:0x213,AC3音频", 2, 0x213 | TREE_DATA_AC3_AUDIO},
        {"PID:0x214,私用分段", 3, 0x214},                        {"PID:0x215,13818-6类型C", 3, 0x215},
        {"PID:0x216,用户私用", 3, 0x216},                        {"PCR:0x210", 12, TREE_DATA_PCR},
    };
    // Seven streams plus the PCR child make eight. The check is fatal because the loop below
    // indexes children up to that count.
    ASSERT_EQ(p10001.children.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(p10001.children[i].text, expected[i].text) << i;
        EXPECT_EQ(p10001.children[i].image, expected[i].image) << i;
        EXPECT_EQ(p10001.children[i].data, expected[i].data) << i;
    }
    EXPECT_TRUE(p10001.children[0].IsVideo());
    EXPECT_TRUE(p10001.children[3].IsAudio());
    EXPECT_FALSE(p10001.children[7].IsVideo()) << "a PCR node is no stream";

    // One record per PMT, streams in PMT order with the stream kinds.
    ASSERT_EQ(analyzer().nProgramBwCount, 2);
    const CProgramListNode& record = *analyzer().pProgramBw[1];
    EXPECT_EQ(record.program_number, 10001);
    // The record counts 7 where the tree item has 8 children, since the PCR node exists only in
    // the tree.
    EXPECT_EQ(record.StreamCount(), 7);
    EXPECT_EQ(record.FirstStream()->byKind, STREAM_KIND_MPEG2_VIDEO);
    // Three steps from 0x210 pass 0x211 and 0x212 and reach 0x213, the AC-3 stream.
    EXPECT_EQ(record.FirstStream()->pNext->pNext->pNext->byKind, STREAM_KIND_AC3_AUDIO);

    // Rebuilding the same object in decimal must replace the old items, not add to them. The PIDs
    // change to 256 and 528 (0x100 and 0x210), while the program number is decimal in both
    // displays.
    tree.Rebuild(analyzer(), true);
    EXPECT_EQ(tree.Items()[0].text, "节目号:1000 (PMT PID=256 节目名称:Mille)");
    EXPECT_EQ(tree.Items()[1].children.back().text, "PCR:528");
}

TEST_F(ProgramTreeTest, NamesGoToTheProgramOfTheirNumberWhateverItsDigits) {
    // The tree made before the SDT was known: no names in the texts.
    auto directory = std::move(analyzer().pServiceDir);
    CProgramTree tree;
    tree.Rebuild(analyzer(), false);
    // The directory must be back before the service rows are rebuilt below, as they take their
    // names from the analyzer.
    analyzer().pServiceDir = std::move(directory);
    EXPECT_EQ(tree.Items()[1].text, "节目号:10001 (PMT PID=0x200)");

    CServiceRowSource services;
    const auto actual = services.Rebuild(analyzer());
    // Only the two services of the SDT actual are returned for naming programs; the list itself
    // has three rows.
    ASSERT_EQ(actual.size(), 2u);
    for (const auto& service : actual)
        tree.ShowProgramName(service.service_id, service.name);
    EXPECT_EQ(tree.Items()[0].text, "节目号:1000 (PMT PID=0x100 节目名称:Mille)");
    EXPECT_EQ(tree.Items()[1].text, "节目号:10001 (PMT PID=0x200 节目名称:Diecimila)");
    // A second name replaces the first; an unknown number changes nothing.
    EXPECT_EQ(tree.ShowProgramName(10001, "Nuovo"), 1);
    EXPECT_EQ(tree.Items()[1].text, "节目号:10001 (PMT PID=0x200 节目名称:Nuovo)");
    EXPECT_EQ(tree.ShowProgramName(10001, "Nuovo"), -1) << "the same name again changes nothing";
    EXPECT_EQ(tree.Items()[1].text, "节目号:10001 (PMT PID=0x200 节目名称:Nuovo)");
    EXPECT_EQ(tree.ShowProgramName(1001, "Nessuno"), -1);
    // 1 is the leading digit of both program numbers, so a comparison of text prefixes would
    // wrongly find a match.
    EXPECT_EQ(tree.ShowProgramName(1, "Nessuno"), -1);

    ASSERT_EQ(services.RowCount(), 3);
    // The first column joins the network id and the transport stream id in decimal, 0x13E = 318
    // and 0x4800 = 18432, behind a mark for the actual stream. The loop runs to kColumns, so this
    // array needs one entry for each column.
    const char* row0[] = {"[本](318)18432", "1000", "Mille", "Prov", "数字电视业务", "1"};
    for (int column = 0; column < CServiceRowSource::kColumns; ++column)
        EXPECT_EQ(services.Text(0, column), row0[column]) << column;
    EXPECT_EQ(services.Text(2, 0), "(318)18433");
    EXPECT_EQ(services.Text(2, 5), "3");
}

using DuplicateProgramTest = EngineTest;

TEST_F(DuplicateProgramTest, ALaterPmtOfTheSameProgramReplacesItsItemButKeepsBothRecords) {
    // Both PMT PIDs of the PAT carry program 1000.
    Bytes twice;
    for (int round = 0; round < 4; ++round)
        for (const auto& packets : {Packetize(0x00, {Pat(1, {{1000, 0x100}, {1000, 0x200}})}, round),
                                    Packetize(0x100, {Pmt(1000, 0x110, {{0x02, 0x110, {}}})}, round),
                                    Packetize(0x200, {Pmt(1000, 0x1FFF, {{0x04, 0x220, {}}})}, round)})
            for (const Bytes& p : packets)
                Append(twice, p);
    TempTsFile twiceFile(twice, "twice");
    Analyze(twiceFile.path());
    ASSERT_EQ(lastResult, 0);
    CProgramTree tree;
    tree.Rebuild(engine.Analyzer(1), false);
    ASSERT_EQ(tree.Count(), 1);
    // In every round the PMT on 0x200 follows the one on 0x100, so its PID and streams are the
    // ones that remain.
    EXPECT_EQ(tree.Items()[0].pmtPid, 0x200);
    // The single child is stream 0x220. A merge of both PMTs would also show 0x110, and PCR_PID
    // 0x1FFF means that the program has no PCR.
    ASSERT_EQ(tree.Items()[0].children.size(), 1u) << "no PCR child for PCR_PID 0x1FFF";
    EXPECT_EQ(engine.Analyzer(1).nProgramBwCount, 2);
}

TEST(StreamTypeLook, ReservedAndUserPrivateRanges) {
    // ISO/IEC 13818-1: 0x36 to 0x7E reserved, 0x80 to 0xFF user private.
    const std::pair<int, const char*> cases[] = {{0x00, ",保留"}, {0x09, ",MPEG SYS"}, {0x0E, ",13818-1辅助"},
                                                 {0x36, ",保留"}, {0x7E, ",保留"}, {0x80, ",用户私用"},
                                                 {0x82, ",用户私用"}, {0x86, ",用户私用"}, {0x8F, ",用户私用"},
                                                 {0x90, ",用户私用"}, {0xFF, ",用户私用"}, {0x06, ",私用PES"},
                                                 {0x08, ",13818-1 DSMCC"}, {0x13, ",MPEG4 SL/FlexMux 分段"}};
    // The texts start with a comma because they follow the PID in a tree item. Type 0x81 lies in
    // the private range but is left out of the cases, as the tree shows it as AC-3.
    for (const auto& [type, text] : cases) {
        EXPECT_EQ(LookOfStreamType(static_cast<std::uint8_t>(type)).text, text) << type;
        EXPECT_EQ(LookOfStreamType(static_cast<std::uint8_t>(type)).image, 3) << type;
    }
}

// The video and audio types that came after the first table: named, shown
// as video or audio, but without a type bit (the player decodes none).
TEST(StreamTypeLook, LaterVideoAndAudioTypesAreNamed) {
    const struct {
        int type;
        const char* text;
        int image;
    } cases[] = {{0x0F, ",AAC 音频", 2},   {0x11, ",AAC LATM 音频", 2}, {0x10, ",MPEG4 视频", 1},
                 {0x1B, ",H.264 视频", 1}, {0x24, ",HEVC 视频", 1},     {0x1C, ",MPEG4 音频", 2},
                 {0x2D, ",MPEG-H 3D 音频", 2}, {0x33, ",VVC 视频", 1}};
    for (const auto& c : cases) {
        const StreamTypeLook look = LookOfStreamType(static_cast<std::uint8_t>(c.type));
        EXPECT_EQ(look.text, c.text) << c.type;
        EXPECT_EQ(look.image, c.image) << c.type;
        // Image and bit are separate answers: 0x1B has the video image 1 and still no bit, so
        // neither can be derived from the other.
        EXPECT_EQ(look.bit, 0u) << c.type;
    }
}
