// The plain rows of the two carousel views: the field tree of DSI, DII, DDB
// and modules, the colour marks of a section's packets (from the recorded
// start, adaptation fields included), the contents tree on hostile
// directories (self and ancestor references, odd names), and the text
// escaping of stream names.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "dsmcc/CarouselStream.h"
#include "views/carousel/CarouselFieldRows.h"
#include "views/carousel/DcOcDataRows.h"
#include "views/carousel/DcOcRows.h"

namespace {

// The indent comes from Flatten and is relative to the node passed in. A child that sits two
// spaces deep under a module root starts at column zero when it is flattened alone, so expected
// texts depend on which node was given.
std::vector<std::string> Flat(const CarouselFieldNode& node) {
    std::vector<std::string> out;
    node.Flatten(out);
    return out;
}

// Compares whole rows, leading spaces included. A field that moves to another depth therefore
// fails the check even when its words are unchanged.
bool Has(const std::vector<std::string>& texts, const std::string& t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
}

// Pre-order walk: a node's own row goes out before its children, each level two spaces deeper. The
// caller passes depth 0 for the roots, and rows are appended to whatever out already holds.
void FlattenData(const std::vector<DcOcDataNode>& nodes, int depth, std::vector<std::string>& out) {
    for (const DcOcDataNode& n : nodes) {
        out.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + n.text);
        FlattenData(n.children, depth + 1, out);
    }
}

}  // namespace

// Each expected escape is four characters, a backslash, an x and two lowercase hex digits, so byte
// 0x01 becomes \x01. Because the backslash itself is escaped too, a literal backslash in the
// output can come from an escape alone.
TEST(CarouselText, StreamNamesAreEscapedOutsidePrintableText) {
    const struct {
        Bytes in;
        std::string out;
    } cases[] = {
        {{'a', 'b', 'c'}, "abc"},
        {{'a', 0x01, 'b', 0x7F}, "a\\x01b\\x7f"},
        {{'a', 0, 'b'}, "a"},                                 // ends at the first zero byte
        {{0xE4, 0xB8, 0xAD, 'x'}, "\xE4\xB8\xAD" "x"},        // valid UTF-8 stays
        {{0xE4, 0xB8, 'x'}, "\\xe4\\xb8x"},                   // a cut sequence does not
        {{0xC0, 0x80}, "\\xc0\\x80"},                         // an overlong zero
        {{'\\', 'n'}, "\\x5cn"},                              // a backslash cannot fake an escape
        {{0x1B, '[', '2', 'J'}, "\\x1b[2J"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StreamText(c.in), c.out);
}

// The same section is formatted twice, and the second argument decides how its private data is
// read: 1 gives the gateway tree with its IOR, 15 leaves a plain length and no gateway rows.
TEST(CarouselFields, DsiOfAnObjectCarouselAndOfAnUndecidedService) {
    CarouselHarness h;
    h.Feed(CarouselStream({{1, 1, MakeDirectoryMessage(kGatewayKey, "srg", {})}}, 4066));
    const CDsiSection& dsi = *h.collector().dsiList.at(0);
    const auto oc = Flat(FormatDsiFields(dsi, 1));
    EXPECT_EQ(oc[0], "DownloadServerInitiate");
    // The server id is 20 bytes of 0xFF, which makes 40 hex digits f after the 0x.
    EXPECT_TRUE(Has(oc, "    ServerID  0x" + std::string(40, 'f')));
    EXPECT_TRUE(Has(oc, "  DsmccMessageHeader"));
    EXPECT_TRUE(Has(oc, "    TransactionId    0x80000000"));
    EXPECT_TRUE(Has(oc, "    ServiceGateWayInfo"));
    EXPECT_TRUE(Has(oc, "      IOP::IOR"));
    EXPECT_TRUE(Has(oc, "        type_id_byte:srg"));
    EXPECT_TRUE(Has(oc, "              moduleId:0x1(1)"));
    const auto undecided = Flat(FormatDsiFields(dsi, 15));
    EXPECT_FALSE(Has(undecided, "    ServiceGateWayInfo"));
    // rfind with position 0 equals 0 just when the text starts with the given string. The length
    // value after the prefix is left open, so a change in the fixture's IOR size does not break
    // this.
    EXPECT_EQ(undecided.back().rfind("    PrivateDataLen  0x", 0), 0u);
}

TEST(CarouselFields, DiiModulesAndADiiWithoutModules) {
    CarouselHarness h;
    // A fixture module is its id, its version and its data, so {2, 3, ...} is module 2 in version
    // 3, which the ModuleVersion row below shows.
    h.Feed(CarouselStream({{1, 1, MakeDirectoryMessage(kGatewayKey, "srg", {})}, {2, 3, Filled(10, 1)}}, 4066));
    const auto dii = Flat(FormatDiiFields(*h.collector().diiList.at(0), 1));
    EXPECT_TRUE(Has(dii, "    numberofModules 0x2(2)"));
    EXPECT_TRUE(Has(dii, "      Module 2"));
    EXPECT_TRUE(Has(dii, "        ModuleVersion  0x3"));
    EXPECT_TRUE(Has(dii, "          Tap 1"));
    EXPECT_TRUE(Has(dii, "            use  0x17(BIOP_OBJECT_USE)"));

    // Built by hand on PID 0x7D3 and not fed through the parser, so the module list is empty and
    // the private data length is zero.
    CDiiSection empty(0x7D3);
    const auto none = Flat(FormatDiiFields(empty, 1));
    const auto at = std::find(none.begin(), none.end(), "    ModuleInfo");
    // Both iterators must be checked before use: at + 1 may be formed just when the ModuleInfo row
    // was found, and read just when another row follows it.
    ASSERT_NE(at, none.end());
    ASSERT_NE(at + 1, none.end());
    EXPECT_EQ(*(at + 1), "      PrivateDataLength  0x0(0)");
    // With no modules, the zero private data length is the last row of the tree.
    EXPECT_EQ(at + 2, none.end());
}

TEST(CarouselFields, ModuleShowsTheGatewayFirstAndBindingsWithTheirKeys) {
    const Bytes dirKey = Key(2), fileKey = Key(3);
    CarouselHarness h;
    // The gateway is put last in the module on purpose for the order check: the rows must show it
    // first, followed by the file and the directory in module order.
    const Bytes data = Concat({MakeFileMessage(fileKey, Filled(20, 2)),
                               MakeDirectoryMessage(dirKey, "dir", {}),
                               MakeDirectoryMessage(kGatewayKey, "srg",
                                                    {{Text0("d"), "dir", 1, dirKey}, {Text0("f"), "fil", 1, fileKey}})});
    h.Feed(CarouselStream({{1, 1, data}}, 4066));
    const COcModule* module = h.service().pObjectCarousel->FindModule(1);
    ASSERT_NE(module, nullptr);
    const CarouselFieldNode root = FormatModuleFields(*module);
    EXPECT_EQ(root.text, "ModuleID  0x1(1)  ObjectNumber  3");
    ASSERT_EQ(root.children.size(), 3u);
    EXPECT_EQ(root.children[0].text, "object:srg  objectkey:00000001");
    EXPECT_EQ(root.children[1].text, "object:fil  objectkey:00000003");
    EXPECT_EQ(root.children[2].text, "object:dir  objectkey:00000002");
    const auto srg = Flat(root.children[0]);
    EXPECT_TRUE(Has(srg, "  bindings_count:0x2(2)"));
    EXPECT_TRUE(Has(srg, "  Binding:1   (dir:d   moduleId:0x1   objectkey:00000002)"));
    EXPECT_TRUE(Has(srg, "    NameComponent 1"));
    const auto fil = Flat(root.children[1]);
    // Filled(20, 2) is 20 bytes of content. The object info prints that as 64 bits in hex, 0x14,
    // and the body repeats it as content_length.
    EXPECT_TRUE(Has(fil, "  DSM::File::ContentSize:0x0000000000000014"));
    EXPECT_FALSE(std::any_of(fil.begin(), fil.end(), [](const std::string& t) { return t.find("objectInfo_data_byte") != std::string::npos; }));
    EXPECT_TRUE(Has(fil, "  content_length:0x14(20)"));
}

// --- colour marks ---

namespace {

// Gives SectionPacketMarks just the fields these cases vary, with no parsing. The length argument
// is that of the whole section, and start is the section's byte offset in its first packet, which
// must fit in one byte.
std::unique_ptr<CDdbSection> RecordedSection(int start, int length, int adaptation, int packets) {
    auto made = std::make_unique<CDdbSection>(0x7D3);
    CDdbSection& s = *made;
    s.nSectionStart = static_cast<std::uint8_t>(start);
    // section_length does not count the three bytes up to and including itself, so a section of
    // 1000 bytes records 997.
    s.section_length = static_cast<std::int16_t>(length - 3);
    s.adaptationLength = static_cast<std::uint16_t>(adaptation);
    // One entry per packet of the section. The entries are all zero here; the cases differ in how
    // many there are.
    s.aPacketOffsets.assign(static_cast<std::size_t>(packets), 0);
    return made;
}

// Builds one transport packet on PID 0x7D3, filled with 0xAA. An adaptationField of -1 means none,
// while 0 still writes a length byte. The pointer is ignored unless pusi is set.
Bytes Packet(bool pusi, int pointer, int adaptationField = -1, int size = 188) {
    Bytes p(static_cast<std::size_t>(size), 0xAA);
    p[0] = 0x47;
    // 0x47 is the unit start bit 0x40 plus 0x07, the high bits of the PID; 0x07 alone leaves that
    // bit clear.
    p[1] = pusi ? 0x47 : 0x07;
    p[2] = 0xD3;
    int pos = 4;
    p[3] = adaptationField >= 0 ? 0x30 : 0x10;
    if (adaptationField >= 0) {
        p[4] = static_cast<std::uint8_t>(adaptationField);
        // The payload begins after the four header bytes, the length byte and the field itself.
        // With a length of 7 the pointer_field lands at 12, so a section with pointer 0 starts at
        // 13.
        pos = 5 + adaptationField;
    }
    if (pusi)
        p[static_cast<std::size_t>(pos)] = static_cast<std::uint8_t>(pointer);
    return p;
}

// A mark is an end offset, exclusive, with its colour. It begins where the previous one ended, so
// the list of ends describes the whole split.
std::vector<int> Ends(const HexMarks& marks) {
    std::vector<int> ends;
    for (const auto& m : marks)
        ends.push_back(m.first);
    return ends;
}

}  // namespace

TEST(CarouselMarks, FromTheRecordedStartOfEachPacketOfASection) {
    // With pointer 0 the ends are 5 (four header bytes and the pointer_field), 13 (eight bytes of
    // section header), 25 (twelve of message header) and 188. In the last of three packets, a
    // 400-byte section starting at 5 has used 183 + 184 = 367 bytes, so 33 remain and end at 4 +
    // 33 = 37.
    const struct {
        const char* what;
        Bytes packet;
        // start is the section's offset in its first packet, length its full size, adaptation the
        // DSM-CC adaptation length that widens the message header, packets how many packets it
        // spans, and m the zero-based packet being marked.
        int start, length, adaptation, packets, m;
        std::vector<int> ends;
    } cases[] = {
        {"pointer 0", Packet(true, 0), 5, 1000, 0, 6, 0, {5, 13, 25, 188}},
        {"pointer 10", Packet(true, 10), 15, 1000, 0, 6, 0, {5, 15, 23, 35, 188}},
        {"dsmcc adaptation 4", Packet(true, 0), 5, 1000, 4, 6, 0, {5, 13, 29, 188}},
        {"204-byte packet", Packet(true, 0, -1, 204), 5, 1000, 0, 6, 0, {5, 13, 25, 188, 204}},
        // The second section of a packet: the pointer_field names the first.
        {"second section of the packet", Packet(true, 0), 60, 100, 0, 1, 0, {5, 60, 68, 80, 160, 188}},
        // An adaptation field moves the pointer_field and the section.
        {"adaptation field", Packet(true, 0, 7), 13, 1000, 0, 6, 0, {13, 21, 33, 188}},
        {"middle packet", Packet(false, 0), 5, 1000, 0, 6, 2, {4, 188}},
        {"last packet", Packet(false, 0), 5, 400, 0, 3, 2, {4, 37, 188}},
        {"last packet with the next section", Packet(true, 30), 5, 400, 0, 3, 2, {5, 35, 188}},
    };
    for (const auto& c : cases) {
        const auto s = RecordedSection(c.start, c.length, c.adaptation, c.packets);
        EXPECT_EQ(Ends(SectionPacketMarks(c.packet, *s, c.m)), c.ends) << c.what;
    }
    const auto made = RecordedSection(5, 1000, 0, 6);
    const CDdbSection& s = *made;
    // The table above checks the ends alone; here the colours of a first packet are checked in
    // order.
    const HexMarks first = SectionPacketMarks(Packet(true, 0), s, 0);
    EXPECT_EQ(first.front().second, MARK_TS_HEADER);
    EXPECT_EQ(first[1].second, MARK_SECTION_HEADER);
    EXPECT_EQ(first[2].second, MARK_MESSAGE_HEADER);
    EXPECT_EQ(first[3].second, MARK_MESSAGE);
    // m counts from zero, so six packets have indexes 0 to 5, and 6 gives no marks.
    EXPECT_TRUE(SectionPacketMarks(Packet(true, 0), s, 6).empty()) << "no such packet";
}

// --- contents tree ---

TEST(CarouselContents, SelfAndAncestorDirectoriesAreShownOnceAndNamesEscaped) {
    const Bytes loopKey = Key(2), fileKey = Key(3);
    // A control byte, then 0xFF, which cannot occur in UTF-8, then the ending zero. Both odd bytes
    // must come out escaped.
    const Bytes hostile = {'a', 0x01, 'b', 0xFF, 0};
    CarouselHarness h;
    const Bytes data = Concat({
        MakeDirectoryMessage(kGatewayKey, "srg", {{Text0("loop"), "dir", 1, loopKey}, {hostile, "fil", 1, fileKey}}),
        MakeDirectoryMessage(loopKey, "dir",
                             {{Text0("self"), "dir", 1, loopKey},
                              {Text0("up"), "dir", 1, kGatewayKey},
                              {Text0("f"), "fil", 1, fileKey}}),
        MakeFileMessage(fileKey, Filled(7, 3)),
    });
    h.Feed(CarouselStream({{1, 1, data}}, 4066));
    std::vector<std::string> texts;
    FlattenData(BuildCarouselContentTree(h.analyzer), 0, texts);
    // The folder and file counts of loop come from its bindings: self and up make two folders, f
    // one file. Neither folder gets a row below loop, which is what ends the walk on a cycle.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Object_Carousel  ServiceId:0x0001(1)",
                         "  文件夹名称:loop  2个文件夹 1个文件 (objectkey:00000002)",
                         "  文件名称:a\\x01b\\xff",
                     }));
    // The items keep their ids: nothing is read back from the texts.
    const std::vector<DcOcDataNode> tree = BuildCarouselContentTree(h.analyzer);
    // The lookups below use the module id and the raw key kept in the node. The raw name also
    // keeps its ending zero, unlike the shown text.
    const DcOcDataNode& loop = tree.at(0).children.at(0);
    EXPECT_EQ(loop.kind, DATA_ITEM_DIRECTORY);
    EXPECT_EQ(loop.moduleId, 1);
    EXPECT_EQ(loop.key, loopKey);
    EXPECT_EQ(loop.name, Text0("loop"));
    const CBiopDirectory* dir = FindDirectoryObject(h.service(), loop.moduleId, loop.key);
    ASSERT_NE(dir, nullptr);
    const std::vector<FileRow> files = DirectoryFileRows(h.service(), *dir);
    // loop binds three objects, but the file list takes just the fil binding.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "f");
    EXPECT_EQ(files[0].size, "7 (bytes)");
}

TEST(CarouselContents, AGatewayNotYetRebuiltGivesNoItem) {
    CarouselHarness h;
    // Only the DSI and DII: the gateway's module has no blocks.
    Bytes stream = CarouselStream({{1, 1, MakeDirectoryMessage(kGatewayKey, "srg", {})}}, 4066);
    // Cutting after two packets drops the blocks and leaves the module announced but empty.
    stream.resize(2 * 188);
    h.Feed(stream);
    // The carousel object must already exist, or the empty tree would prove nothing about the
    // missing gateway.
    ASSERT_NE(h.service().pObjectCarousel, nullptr);
    EXPECT_TRUE(BuildCarouselContentTree(h.analyzer).empty());
}

namespace {

std::vector<std::string> SyntaxTree(const CTsAnalyzer& analyzer) {
    std::vector<std::string> out;
    // A std::function is used because the lambda calls itself through the captured reference,
    // which an auto variable could not do in its own initializer.
    std::function<void(const std::vector<DcOcTreeNode>&, int)> walk = [&](const std::vector<DcOcTreeNode>& nodes, int depth) {
        for (const DcOcTreeNode& n : nodes) {
            out.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + n.text);
            walk(n.children, depth + 1);
        }
    };
    walk(BuildDcOcTree(analyzer), 0);
    return out;
}

}  // namespace

TEST(CarouselSyntaxTree, UnannouncedModulesAndUndecidedServices) {
    // Blocks of module 9, which no DII announced, beside the gateway's.
    CarouselHarness h;
    // The stream is built from gateway alone, so its DII announces module 1. The blocks of stray
    // are appended afterwards without any announcement.
    const FixtureModule gateway{1, 1, MakeDirectoryMessage(kGatewayKey, "srg", {})};
    const FixtureModule stray{9, 1, Filled(50, 4)};
    Bytes stream = CarouselStream({gateway}, 4066);
    int cc = 8;
    PutBytes(stream, Packetize(0x7D3, ModuleBlocks(stray, 4066), cc));
    h.Feed(stream);
    const std::vector<std::string> texts = SyntaxTree(h.analyzer);
    ASSERT_EQ(texts.size(), 7u);
    // The total counts both modules that sent blocks, while the rows after it list module 1 alone.
    EXPECT_EQ(texts[4], "    该DDB中以处理的ModuleID总数:2");
    EXPECT_EQ(texts[5], "      Module ID:0x01");
    EXPECT_EQ(texts[6].rfind("        objecttype:srg  objectkey:00000001", 0), 0u);
    // The arguments after the item kind are the service index, the PID and the module id, with -1
    // where no module applies. Two block sections were sent, but the DDB item returns the one of
    // the announced module.
    EXPECT_EQ(SectionsOfItem(h.analyzer, DCOC_ITEM_DDB, 0, 0x7D3, -1).size(), 1u);
    EXPECT_EQ(SectionsOfItem(h.analyzer, DCOC_ITEM_MODULE, 0, 0x7D3, 1).size(), 1u);
    EXPECT_TRUE(SectionsOfItem(h.analyzer, DCOC_ITEM_MODULE, 0, 0x7D3, 9).empty());
    EXPECT_TRUE(SectionsOfItem(h.analyzer, DCOC_ITEM_DSI, 1, 0x7D3, -1).empty()) << "no such service";
    EXPECT_TRUE(SectionsOfItem(h.analyzer, DCOC_ITEM_DSI, 0, 0x7D4, -1).empty()) << "not a PID of the service";

    // Only blocks, no DSI: the kind is undecided; no DDB item.
    CarouselHarness undecided;
    int cc2 = 0;
    // These are the same blocks with no DSI or DII before them. The service and its stream still
    // get rows, with the type shown as unknown.
    undecided.Feed(Packetize(0x7D3, ModuleBlocks(stray, 4066), cc2));
    EXPECT_EQ(SyntaxTree(undecided.analyzer), (std::vector<std::string>{"ServiceId: 0x0001(   1) Type: 未知",
                                                                        "  ES Pid: 0x07d3(2003) Component_tag: 0xff(255)"}));
}

namespace {

// Writes a stream's info in field order: a description with a one-byte length, so at most 255
// characters, the duration in seconds and microseconds, then the audio, video and data bytes.
Bytes StreamInfoBytes(const std::string& description) {
    Bytes info;
    Put8(info, description.size());
    PutBytes(info, Bytes(description.begin(), description.end()));
    Put32(info, 90);      // aSeconds
    Put32(info, 500000);  // aMicroSeconds
    Put8(info, 1);
    Put8(info, 1);
    Put8(info, 0);
    return info;
}

// Writes a one-byte count, then seven bytes per tap: id, use and association tag at 16 bits each,
// and a zero selector length. Ids run from 1 in the order of uses.
Bytes Taps(std::initializer_list<int> uses) {
    Bytes taps;
    Put8(taps, uses.size());
    int id = 1;
    for (int use : uses) {
        Put16(taps, id++);
        Put16(taps, use);
        Put16(taps, 0x0B);
        Put8(taps, 0);
    }
    return taps;
}

}  // namespace

TEST(CarouselFields, StreamsAndStreamEventsWithTheirTapsAndNames) {
    const Bytes streamKey = Key(4), eventKey = Key(5), fileA = Key(6), fileB = Key(7);
    // A stream event's info starts like a stream's and goes on with a 16-bit name count and the
    // names, each behind a length byte and without an ending zero.
    Bytes eventInfo = StreamInfoBytes("ev");
    Put16(eventInfo, 2);   // eventNames_count
    const Bytes names[] = {{'g', 'o'}, {'x', 0x07, 'y'}};
    for (const Bytes& n : names) {
        Put8(eventInfo, n.size());
        PutBytes(eventInfo, n);
    }
    // The body continues after its taps with a one-byte id count and 16-bit ids. A plain stream's
    // body, as used for streamKey below, ends after the taps.
    Bytes eventBody = Taps({0x0D, 0x18});
    Put8(eventBody, 2);   // eventIds_count
    Put16(eventBody, 1);
    Put16(eventBody, 0x20);
    const Bytes data = Concat({MakeDirectoryMessage(kGatewayKey, "srg", {}),
                               MakeBiopMessage(streamKey, "str", StreamInfoBytes("tv"), Taps({0x19})),
                               MakeFileMessage(fileA, Filled(5, 1)), MakeFileMessage(fileB, Filled(6, 2)),
                               MakeBiopMessage(eventKey, "ste", eventInfo, eventBody)});
    CarouselHarness h;
    h.Feed(CarouselStream({{1, 1, data}}, 4066));
    const COcModule* module = h.service().pObjectCarousel->FindModule(1);
    ASSERT_NE(module, nullptr);
    const CarouselFieldNode root = FormatModuleFields(*module);
    std::vector<std::string> order;
    for (const CarouselFieldNode& item : root.children)
        order.push_back(item.text);
    // Gateway, stream and stream event go in front (the later on top); files keep module order.
    EXPECT_EQ(order, (std::vector<std::string>{"object:ste  objectkey:00000005", "object:str  objectkey:00000004",
                                               "object:srg  objectkey:00000001", "object:fil  objectkey:00000006",
                                               "object:fil  objectkey:00000007"}));
    const auto ste = Flat(root.children[0]);
    EXPECT_TRUE(Has(ste, "  DSM::Stream::Info_T"));
    // The description appears as text and as raw bytes: e is 0x65 and v is 0x76.
    EXPECT_TRUE(Has(ste, "    aDescription_Bytes:ev 原始数据:0x6576"));
    EXPECT_TRUE(Has(ste, "    duration_aMicroSeconds:0x7a120(500000)"));
    EXPECT_TRUE(Has(ste, "    eventNames_count:0x2(2)"));
    EXPECT_TRUE(Has(ste, "      eventName_data_byte:go"));
    EXPECT_TRUE(Has(ste, "      eventName_data_byte:x\\x07y")) << "a control byte in a name is escaped";
    EXPECT_TRUE(Has(ste, "    use:0xd(13)  STR_EVENT_USE"));
    EXPECT_TRUE(Has(ste, "    use:0x18(24)  BIOP_ES_USE"));
    EXPECT_TRUE(Has(ste, "  eventIds_count:0x2(2)"));
    // Event rows are numbered from 1, so the second id written, 0x20, is eventId_2.
    EXPECT_TRUE(Has(ste, "  eventId_2:0x20(32)"));
    const auto str = Flat(root.children[1]);
    EXPECT_TRUE(Has(str, "  taps_count:0x1(1)"));
    EXPECT_TRUE(Has(str, "    use:0x19(25)  BIOP_PROGRAM_USE"));
}
