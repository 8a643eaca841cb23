// Where each collected section lies in the file: the offsets of the packets
// that carried its bytes and the position of its table_id in the first, for
// DSI and DII sections as for DDB blocks. Sections packed back to back start
// behind the pointer_field's target; packets without payload carry nothing.

#include <gtest/gtest.h>

#include "CarouselStream.h"
#include "psisi/SectionFixtures.h"

TEST(SectionSpan, BackToBackSectionsKeepTheirOwnStartAndPackets) {
    const FixtureModule gateway{1, 1, MakeDirectoryMessage(kGatewayKey, "srg", {})};
    const Bytes dsi = MakeDsiSection(kDsiTransaction, kGatewayKey, 1);
    const Bytes dii = MakeDiiSection(kDiiTransaction, kDownloadId, 4066, Entries({gateway}));
    const std::vector<Bytes> blocks = ModuleBlocks(gateway, 4066);
    std::vector<Bytes> packets = section_test::Packetize(0x7D3, {dsi, dii, blocks[0]});
    // An adaptation-only packet of the PID inside the DII: it carries nothing.
    TsPacketSpec empty;
    empty.pid = 0x7D3;
    empty.payload = false;
    empty.adaptation = true;
    packets.insert(packets.begin() + 1, MakeTsPacket(empty));
    Bytes stream;
    for (const Bytes& p : packets)
        PutBytes(stream, p);

    CarouselHarness h;
    h.Feed(stream);
    const CDsmccCollector& c = h.collector();
    ASSERT_EQ(c.dsiList.size(), 1u);
    ASSERT_EQ(c.diiList.size(), 1u);
    const CDsmccSection& s1 = *c.dsiList[0];
    const CDsmccSection& s2 = *c.diiList[0];
    EXPECT_EQ(s1.nSectionStart, 5);
    EXPECT_EQ(s1.aPacketOffsets, (std::vector<std::int64_t>{0}));
    // The DII begins right behind the DSI in the first packet and runs on
    // in the third (the second has no payload).
    ASSERT_LT(5 + dsi.size(), 188u);
    EXPECT_EQ(s2.nSectionStart, 5 + dsi.size());
    ASSERT_GE(s2.aPacketOffsets.size(), 2u);
    EXPECT_EQ(s2.aPacketOffsets[0], 0);
    EXPECT_EQ(s2.aPacketOffsets[1], 2 * 188);
    EXPECT_EQ(static_cast<std::size_t>(s2.nPacketCount), s2.aPacketOffsets.size());
    const COcModule* module = h.service().pObjectCarousel->FindModule(1);
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(module->ddbSections.size(), 1u);
    const CDdbSection& ddb = *module->ddbSections[0];
    EXPECT_EQ(ddb.aPacketOffsets.front(), s2.aPacketOffsets.back()) << "the block starts where the DII ends";
    EXPECT_GT(ddb.nSectionStart, 5);
}
