// Carousels with damaged content behind intact CRCs: every message and
// module byte may be hostile. Nothing may crash, hang, or be written
// outside the chosen folder.

#include <gtest/gtest.h>

#include <random>

#include "CarouselStream.h"
#include "dsmcc/CarouselExtractor.h"

namespace {

// Module 1 holds the gateway directory and the subdirectory it binds as d; module 2 holds both
// files. Undamaged, the tree is a.txt with 90 bytes and d/b.bin with 700, found through keys 5 and
// 4.
std::vector<FixtureModule> SampleModules() {
    return {{1, 1,
             Concat({MakeDirectoryMessage(kGatewayKey, "srg",
                                          {{Text0("a.txt"), "fil", 2, Key(5)}, {Text0("d"), "dir", 1, Key(2)}}),
                     MakeDirectoryMessage(Key(2), "dir", {{Text0("b.bin"), "fil", 2, Key(4)}})})},
            {2, 1, Concat({MakeFileMessage(Key(4), Filled(700, 1)), MakeFileMessage(Key(5), Filled(90, 2))}), true}};
}

// Works on its own copy and keeps the size. The number of flips is an upper bound on changed
// bytes, because a position may be hit twice or get its old value back. The empty check also keeps
// the modulo from dividing by zero.
Bytes Mutate(Bytes bytes, std::mt19937& rng, int flips) {
    for (int i = 0; i < flips && !bytes.empty(); ++i)
        bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
    return bytes;
}

TEST(MutatedCarousel, HostileContentNeverEscapesOrCrashes) {
    std::mt19937 rng(20261219);
    TempFolder parent;
    const std::string target = parent.path() + "/t";
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::vector<FixtureModule> modules = SampleModules();
        // 0 and 1 damage that module before it is cut into blocks, so the sections are built
        // around the damage; 2 leaves the modules whole and damages one finished section below.
        const int which = static_cast<int>(rng() % 3);
        if (which < 2)
            modules[which].data = Mutate(modules[which].data, rng, 1 + static_cast<int>(rng() % 6));
        std::vector<Bytes> sections = {MakeDsiSection(kDsiTransaction, kGatewayKey, 1),
                                       MakeDiiSection(kDiiTransaction, kDownloadId, 150, Entries(modules))};
        for (const auto& module : modules)
            for (Bytes& block : ModuleBlocks(module, 150))
                sections.push_back(block);
        // Damage one section's message fields too, with its CRC made good again.
        if (which == 2) {
            Bytes& victim = sections[rng() % sections.size()];
            // The first 8 bytes, with the section length among them, stay as they are, and the old
            // CRC in the last 4 is dropped.
            Bytes body(victim.begin() + 8, victim.end() - 4);
            body = Mutate(body, rng, 1 + static_cast<int>(rng() % 4));
            Bytes head(victim.begin(), victim.begin() + 8);
            PutBytes(head, body);
            Put32(head, Crc32Mpeg2(head.data(), head.size()));
            victim = head;
        }
        int cc = 0;
        const Bytes stream = Packetize(0x7D3, sections, cc);
        CarouselHarness h;
        h.Feed(stream);
        TempTsFile file(stream, "mutated");
        CExtractReport report;
        CCarouselExtractor(h.service(), file.path()).ExtractCarousel(target, report);
        // A name that climbs out with ".." would land beside t. An empty parent passes too.
        for (const auto& item : std::filesystem::directory_iterator(parent.path()))
            ASSERT_EQ(item.path().filename(), "t");
        std::filesystem::remove_all(target);
    }
}

}  // namespace
