// Section collection on one PID: assembly from packets, the CRC check, the
// order DSI, DII, DDB, repeats and new versions, and blocks that come
// before their DII or ahead of their turn.

#include <gtest/gtest.h>

#include <functional>

#include "CarouselStream.h"

namespace {

// One packet of PID 0x7D3 with the given payload (stuffed with 0xFF).
Bytes Packet(bool pusi, const Bytes& payload, int cc = 0) {
    // The 0xFF fill doubles as stuffing behind a short payload; a payload over 184 bytes is cut.
    // No caller here passes cc, so the hand-built packets all carry counter 0 and the expected
    // results hold without it advancing.
    Bytes p(188, 0xFF);
    p[0] = 0x47;
    p[1] = static_cast<std::uint8_t>((pusi ? 0x40 : 0) | 0x07);
    p[2] = 0xD3;
    // 0x10 marks a packet with payload and no adaptation field, so the payload starts right at
    // byte 4.
    p[3] = static_cast<std::uint8_t>(0x10 | (cc & 0xF));
    std::copy_n(payload.begin(), std::min<std::size_t>(payload.size(), 184), p.begin() + 4);
    return p;
}

// Takes the half-open range from..to. Only the end is clamped to the buffer, so from must not lie
// past it.
Bytes Slice(const Bytes& b, std::size_t from, std::size_t to) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                 b.begin() + static_cast<std::ptrdiff_t>(std::min(to, b.size())));
}

// Long enough to need two packets.
const Bytes kDsi = MakeDsiSection(kDsiTransaction, kGatewayKey, 1, 0, 200);

// One row of the assembly table. The packets are built by a call, so a row can work out its cuts
// from the size of kDsi.
struct AssemblyCase {
    const char* name;
    std::function<Bytes()> packets;
    std::uint32_t dsiAccepted;   // DSI sections that reached the parser (accepted or repeats)
    std::uint32_t broken;
};

TEST(DsmccCollector, SectionAssemblyTable) {
    // The cuts below rely on these bounds. A first packet holds 183 section bytes behind its
    // pointer_field, so the section must be longer than that, and the rest must fit the one packet
    // that follows. The lower bound also leaves bytes for the slices that start at 185 and 186.
    const std::size_t n = kDsi.size();
    ASSERT_GT(n, 190u);
    ASSERT_LT(n, 360u);
    // Each row puts a packet border where assembly is delicate. With pointer_field 182, the 182
    // filler bytes and one table_id byte fill the 184 byte payload, so section_length is not known
    // until the next packet; 181 leaves room for two bytes, half of the length. In the last row
    // 0xBF 0xFF gives a length of 4095, over the limit of 4093.
    const AssemblyCase cases[] = {
        {"over two packets", [&] { return Concat({Packet(true, Concat({{0}, Slice(kDsi, 0, 183)})),
                                                  Packet(false, Slice(kDsi, 183, n))}); }, 1, 0},
        {"two sections in one packet",
         [&] {
             // A short tail of one DSI, then a whole second one starting behind it.
             Bytes tail = Slice(kDsi, 183, n);
             // If kDsi had 300 bytes, the tail would be 117: the second packet then holds
             // pointer_field 117, the tail and the first 66 bytes of the next section, the third
             // packet bytes 66 to 249, and the fourth the last 50.
             return Concat({Packet(true, Concat({{0}, Slice(kDsi, 0, 183)})),
                            Packet(true, Concat({{static_cast<std::uint8_t>(tail.size())}, tail, Slice(kDsi, 0, 183 - tail.size())})),
                            Packet(false, Slice(kDsi, 183 - tail.size(), 367 - tail.size())),
                            Packet(false, Slice(kDsi, 367 - tail.size(), n))});
         },
         2, 0},
        {"table_id alone at a packet end",
         [&] { return Concat({Packet(true, Concat({{182}, Bytes(182, 0xFF), {kDsi[0]}})),
                              Packet(false, Slice(kDsi, 1, 185)), Packet(false, Slice(kDsi, 185, n))}); },
         1, 0},
        {"table_id and one length byte at a packet end",
         [&] { return Concat({Packet(true, Concat({{181}, Bytes(181, 0xFF), Slice(kDsi, 0, 2)})),
                              Packet(false, Slice(kDsi, 2, 186)), Packet(false, Slice(kDsi, 186, n))}); },
         1, 0},
        {"a unit start before the section is whole drops it",
         [&] { return Concat({Packet(true, Concat({{0}, Slice(kDsi, 0, 183)})),
                              Packet(true, Concat({{0}, Slice(kDsi, 0, 183)})), Packet(false, Slice(kDsi, 183, n))}); },
         1, 1},
        {"a continuation without a start is ignored", [&] { return Packet(false, Slice(kDsi, 183, n)); }, 0, 0},
        {"pointer_field past the packet",
         [&] { return Concat({Packet(true, Concat({{0}, Slice(kDsi, 0, 183)})), Packet(true, {200})}); }, 0, 1},
        {"section_length over 4093",
         [&] { return Packet(true, {0, 0x3B, 0xBF, 0xFF, 0, 0}); }, 0, 1},
    };
    for (const AssemblyCase& c : cases) {
        SCOPED_TRACE(c.name);
        CarouselHarness h;
        h.Feed(c.packets());
        // The same DSI sent twice is kept once and counted once as a repeat, so only the sum tells
        // how many sections came through whole.
        EXPECT_EQ(h.collector().dsiList.size() + h.collector().nRepeats, c.dsiAccepted);
        EXPECT_EQ(h.collector().nBrokenSections, c.broken);
        EXPECT_EQ(h.service().bDsiSeen, c.dsiAccepted > 0);
    }
}

// The packet without payload falls between the two halves of a section. If its bytes were taken as
// section data, the DSI would fail to assemble.
TEST(DsmccCollector, AdaptationOnlyPacketChangesNothing) {
    CarouselHarness h;
    Bytes p = Packet(true, Concat({{0}, Slice(kDsi, 0, 183)}));
    Bytes only(188, 0xFF);
    only[0] = 0x47;
    only[1] = 0x07;
    only[2] = 0xD3;
    // 0x20 means adaptation field only, and the length of 183 in the next byte fills the packet to
    // its end.
    only[3] = 0x20;
    only[4] = 183;
    only[5] = 0;
    h.Feed(Concat({p, only, Packet(false, Slice(kDsi, 183, kDsi.size()))}));
    EXPECT_EQ(h.collector().dsiList.size(), 1u);
}

TEST(DsmccCollector, FailedCrcIsNotCollectedAndTheRepetitionIs) {
    Bytes bad = kDsi;
    // Flips one bit in the body and leaves the CRC as it was, so the section is whole in length
    // but fails the check.
    bad[30] ^= 1;
    CarouselHarness h;
    int cc = 0;
    h.Feed(Packetize(0x7D3, {bad}, cc));
    EXPECT_EQ(h.collector().nCrcErrors, 1u);
    EXPECT_FALSE(h.service().bDsiSeen);
    // The failed copy must leave nothing behind: the good one counts as new and is the only DSI
    // kept.
    h.Feed(Packetize(0x7D3, {kDsi}, cc));
    EXPECT_TRUE(h.service().bDsiSeen);
    EXPECT_EQ(h.collector().dsiList.size(), 1u);
}

TEST(DsmccCollector, OrderOfMessagesRepeatsAndVersions) {
    const FixtureModule gateway{1, 1, MakeDirectoryMessage(kGatewayKey, "srg", {})};
    const Bytes dii = MakeDiiSection(kDiiTransaction, kDownloadId, 4066, Entries({gateway}));
    CarouselHarness h;
    int cc = 0;
    // A DII before any DSI is not collected.
    h.Feed(Packetize(0x7D3, {dii}, cc));
    EXPECT_TRUE(h.collector().diiList.empty());
    EXPECT_FALSE(h.service().bDiiSeen);
    // The DSI twice: the repeat counts as accepted and is not kept.
    h.Feed(Packetize(0x7D3, {kDsi, kDsi, dii, dii}, cc));
    EXPECT_EQ(h.collector().dsiList.size(), 1u);
    EXPECT_EQ(h.collector().diiList.size(), 1u);
    // One repeat is the DSI, the other the DII. The DII sent before any DSI was not kept, so the
    // first of the later pair is new and only the second is a repeat.
    EXPECT_EQ(h.collector().nRepeats, 2u);
    EXPECT_EQ(h.service().kind, 0x70001u);
    EXPECT_EQ(h.service().transaction_id, kDsiTransaction);
    EXPECT_EQ(h.service().carousel_type_id, 2u);
    EXPECT_EQ(h.service().ModuleCount(), 1);
    // A new DII version replaces the old one: no module twice.
    h.Feed(Packetize(0x7D3, {MakeDiiSection(kDiiTransaction | 0x10000, kDownloadId, 4066, Entries({gateway}), true, 1)}, cc));
    EXPECT_EQ(h.collector().diiList.size(), 1u);
    EXPECT_EQ(h.service().ModuleCount(), 1);
    // A new DSI version replaces the old one too.
    h.Feed(Packetize(0x7D3, {MakeDsiSection(kDsiTransaction | 0x10000, kGatewayKey, 1, 1)}, cc));
    EXPECT_EQ(h.collector().dsiList.size(), 1u);
}

TEST(DsmccCollector, BlocksBeforeTheirDiiAndOutOfOrderAreTakenOnceInOrder) {
    // 500 content bytes plus the message headers need at least three blocks of 200, which the
    // order below depends on.
    const Bytes content = Filled(500, 3);
    const FixtureModule module{1, 1, Concat({MakeDirectoryMessage(kGatewayKey, "srg", {{Text0("f"), "fil", 1, Key(2)}}),
                                             MakeFileMessage(Key(2), content)})};
    const auto blocks = ModuleBlocks(module, 200);
    ASSERT_GE(blocks.size(), 3u);
    CarouselHarness h;
    int cc = 0;
    // Block 2 before the DSI and the DII, then 1, 0, 1 again, and all from 2 on.
    std::vector<Bytes> order = {blocks[2], kDsi, MakeDiiSection(kDiiTransaction, kDownloadId, 200, Entries({module})),
                                blocks[1], blocks[0], blocks[1]};
    // Block 2 thus arrives twice, once before anything announces its module and once in its turn,
    // and block 1 arrives twice as well.
    order.insert(order.end(), blocks.begin() + 2, blocks.end());
    h.Feed(Packetize(0x7D3, order, cc));
    const COcModule& m = *h.service().pObjectCarousel->modules.front();
    EXPECT_TRUE(m.IsComplete());
    // Counts blocks, not arrivals: the second copies of blocks 1 and 2 add nothing.
    EXPECT_EQ(m.blocksAnalysed, static_cast<std::uint32_t>(blocks.size()));
    EXPECT_EQ(m.ddbSections.size(), blocks.size());
    // The kept sections are in block order although block 2 arrived first and block 1 before block
    // 0.
    for (std::size_t i = 0; i < m.ddbSections.size(); ++i)
        EXPECT_EQ(m.ddbSections[i]->blockNumber, i);
    // Early blocks wait in heldBlocks and must leave it once taken over, with the byte count going
    // back to 0 along with the list.
    EXPECT_TRUE(h.collector().heldBlocks.empty());
    EXPECT_EQ(h.collector().nHeldBytes, 0u);
    EXPECT_EQ(h.collector().moduleIdsSeen, std::vector<std::uint16_t>{1});
    ASSERT_EQ(m.Objects().size(), 2u);
    EXPECT_NE(h.service().pObjectCarousel->ServiceGateway(), nullptr);
}

// Objects are built on first use: looking at a module while its blocks still
// arrive gives the same objects, offsets and status as looking at the end
// only, and a module whose objects are built holds no bytes any more.
TEST(DsmccCollector, ObjectsAreTheSameWhenLookedAtMidway) {
    // One gateway directory and two files: three objects, the upper limit for the looks taken
    // midway.
    const Bytes messages = Concat({MakeDirectoryMessage(kGatewayKey, "srg", {{Text0("f"), "fil", 1, Key(2)}}),
                                   MakeFileMessage(Key(2), Filled(700, 5)), MakeFileMessage(Key(3), Filled(90, 6))});
    struct LookCase {
        const char* name;
        bool compressed;
        Bytes tail;   // after the three messages
    };
    const LookCase cases[] = {{"plain", false, {}},
                              {"compressed", true, {}},
                              {"plain, no magic at the end", false, Bytes(30, 0x42)},
                              {"compressed, no magic at the end", true, Bytes(30, 0x42)}};
    for (const LookCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FixtureModule module{1, 1, Concat({messages, c.tail}), c.compressed};
        const auto blocks = ModuleBlocks(module, 200);
        // This must hold for the deflated module too, or there would be too few blocks for a look
        // at an unfinished module.
        ASSERT_GE(blocks.size(), 3u);
        // Feeds the announcing sections, then one block at a time, and returns what can be seen at
        // the end as text. The two ways of looking can then be compared as whole lists, with
        // offsets, status and gateway included.
        auto run = [&](bool lookEachBlock) {
            CarouselHarness h;
            int cc = 0;
            h.Feed(Packetize(0x7D3, {kDsi, MakeDiiSection(kDiiTransaction, kDownloadId, 200, Entries({module}))}, cc));
            for (const Bytes& block : blocks) {
                h.Feed(Packetize(0x7D3, {block}, cc));
                if (lookEachBlock) {
                    // Calling Objects() is what matters here, as it makes the module build from
                    // the blocks it has so far. An unfinished module may show fewer than three
                    // objects, never more.
                    EXPECT_LE(h.service().pObjectCarousel->modules.front()->Objects().size(), 3u);
                }
            }
            const COcModule& m = *h.service().pObjectCarousel->modules.front();
            std::vector<std::string> seen;
            // In the run without midway looks this is the first use, so the objects are built
            // here. The status and HeldBytes() are therefore read only afterwards.
            for (const auto& object : m.Objects())
                seen.push_back(object->objectKeyText + "@" + std::to_string(object->nModuleOffset));
            seen.push_back(m.IsAbandoned() ? "abandoned: " + m.Fault() : "whole");
            seen.push_back(h.service().pObjectCarousel->ServiceGateway() ? "gateway" : "no gateway");
            EXPECT_TRUE(m.IsComplete() || m.IsAbandoned());
            EXPECT_EQ(m.HeldBytes(), 0u);
            return seen;
        };
        const auto late = run(false);
        EXPECT_EQ(run(true), late);
        // Three objects, the status and the gateway line, which makes the fixed indexes below
        // valid.
        ASSERT_EQ(late.size(), 5u);
        // A bad tail costs only itself: the three objects before it stay, and the fault names the
        // offset where the messages end. That offset counts unpacked bytes, so it is the same for
        // the compressed case.
        EXPECT_EQ(late[3], c.tail.empty() ? std::string("whole")
                                          : "abandoned: no BIOP magic at module offset " + std::to_string(messages.size()));
        EXPECT_EQ(late[4], "gateway");
    }
}

TEST(DsmccCollector, DataCarouselGroupsAndModules) {
    // A DSI with a GroupInfoIndication of one group, whose DII has two modules.
    const std::uint32_t groupId = 0x80000004;
    // Built field by field: the number of groups, then the id, size, compatibility and info of the
    // one group, then the private data length. The lengths are taken from the finished inner
    // parts, so info must be complete before it is appended.
    Bytes groups;
    Put16(groups, 1);
    Put32(groups, groupId);
    Put32(groups, 1000);
    Put16(groups, 0);   // GroupCompatibility
    Bytes info = {0x02, 4, 'n', 'a', 'm', 'e', 0x0A, 1, 0};   // a name, then a tag without a class
    Put16(groups, info.size());
    PutBytes(groups, info);
    Put16(groups, 0);   // PrivateDataLength
    // The DSI body opens with a 20 byte server id, followed by an empty compatibility descriptor
    // and the group list as private data.
    Bytes body(20, 0xFF);
    Put16(body, 0);
    Put16(body, groups.size());
    PutBytes(body, groups);
    const Bytes dsi = MakeSection(0x3B, 0, 0, 0, 0, MakeMessage(0x1006, 0x80000000, body));
    const FixtureModule a{1, 3, Filled(300, 1)}, b{2, 3, Filled(150, 2)};
    // The DII carries the group id as its transaction id, which is how its modules find their
    // group.
    const Bytes dii = MakeDiiSection(groupId, kDownloadId, 100, Entries({a, b}), false);
    std::vector<Bytes> sections = {dsi, dii};
    for (const auto& m : {a, b})
        for (const Bytes& block : ModuleBlocks(m, 100))
            sections.push_back(block);
    // The repeat and the new version come after all blocks, so the checks below also show that
    // neither resets the group's finished modules.
    sections.push_back(dsi);
    sections.push_back(MakeSection(0x3B, 0, 1, 0, 0, MakeMessage(0x1006, 0x80010000, body)));   // a new DSI version
    int cc = 0;
    CarouselHarness h;
    h.Feed(Packetize(0x7D3, sections, cc));
    CCarouselService& s = h.service();
    EXPECT_EQ(s.kind, 0x60000u);
    EXPECT_EQ(s.downloadId, kDownloadId);
    ASSERT_NE(s.pDataCarousel, nullptr);
    ASSERT_EQ(s.pDataCarousel->groups.size(), 1u);   // the new DSI version adds no group twice
    const CDcGroup& group = *s.pDataCarousel->groups.front();
    EXPECT_EQ(group.GroupId, groupId);
    // The size is the one announced in the DSI; the two modules together have only 450 bytes.
    EXPECT_EQ(group.GroupSize, 1000u);
    EXPECT_EQ(group.nModules, 2);
    // The tag without a class is passed over, and the name before it is still kept.
    ASSERT_EQ(group.groupInfo->descriptors.size(), 1u);
    EXPECT_EQ(group.groupInfo->descriptors[0]->tag, 0x02);
    ASSERT_EQ(group.modules.size(), 2u);
    // 300 bytes at 100 make 3 blocks, numbered 0 to 2; 150 bytes make 2, the second half full.
    EXPECT_EQ(group.modules[0]->blocksAnalysed, 3u);
    EXPECT_EQ(group.modules[0]->lastSectionNumber, 2u);
    EXPECT_EQ(group.modules[1]->blocksAnalysed, 2u);
    EXPECT_EQ(s.CompleteModuleCount(), 2);
    EXPECT_EQ(s.pObjectCarousel, nullptr);
}

}  // namespace
