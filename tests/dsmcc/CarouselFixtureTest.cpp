// Object carousels built field by field: module and message reassembly over
// block boundaries, versions, compression, CRC failures and broken
// messages, each checked through what extraction writes.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "CarouselStream.h"
#include "TestNames.h"
#include "dsmcc/CarouselExtractor.h"

namespace {

// A transport stream and what extraction must make of it. The test compares the number of files as
// well as their contents, so a file too many fails just as a missing one does. An empty
// skipReasons means that no entry may be skipped at all.
struct Scenario {
    Bytes stream;
    std::map<std::string, Bytes> files;       // expected on disk, path from the target
    std::vector<std::string> skipReasons;     // each must appear in some skip reason
    int completeModules = 0;
    int modules = 0;
    int code = EXTRACT_OK;   // EXTRACT_INCOMPLETE is implied by failing skips
    // Cleared where entries are skipped by rule and report.failures has to stay 0, as in
    // HostileNames. Without skipReasons it has no effect.
    bool failingSkips = true;
};

// The builder is kept as a function and called inside the test body, so an EXPECT within a builder
// counts against its own test.
struct ScenarioCase {
    const char* name;
    std::function<Scenario()> make;
};

// The root directory. Its key is the one that the DSI sections below name, so extraction starts
// here; each binding gives a name, a kind, the module that holds the object, and the object's key.
Bytes Gateway(const std::vector<BindingEntry>& bindings) { return MakeDirectoryMessage(kGatewayKey, "srg", bindings); }

// Block numbers past 255 no longer fit the eight-bit section_number, so block 256 must not be
// taken for a repeat of block 0. The file's message also shares the module with the gateway and
// has to be found behind it.
Scenario LargeModule() {
    // 20-byte blocks: over 300 blocks, numbers past 255.
    const Bytes content = Filled(6000, 1);
    Scenario s;
    s.stream = CarouselStream({{1, 1, Concat({Gateway({{Text0("big.bin"), "fil", 1, Key(2)}}),
                                              MakeFileMessage(Key(2), content)})}},
                              20);
    s.files["/big.bin"] = content;
    s.completeModules = s.modules = 1;
    return s;
}

// A file message with this key length adds 44 bytes to its content: 250 + 44 = 294 bytes, sent as
// blocks of 100, 100 and 94.
Scenario MessageOverThreeBlocks() {
    const Bytes content = Filled(250, 2);
    Scenario s;
    s.stream = CarouselStream({{1, 1, Gateway({{Text0("three"), "fil", 2, Key(2)}})},
                               {2, 1, MakeFileMessage(Key(2), content)}},
                              100);
    s.files["/three"] = content;
    s.completeModules = s.modules = 2;
    return s;
}

Scenario HeaderSplitNearBlockEnd() {
    // The first message takes 195 of 200 bytes: the second one's 12-byte
    // header starts 5 bytes before the block ends.
    const Bytes first = Filled(151, 3), second = Filled(300, 4);
    const Bytes m1 = MakeFileMessage(Key(2), first);
    // Guards the arithmetic of this scenario: 151 bytes of content plus 44 of message overhead.
    // With any other sum the second header could fall inside one block, and the test would still
    // pass without testing the split.
    EXPECT_EQ(m1.size(), 195u);
    Scenario s;
    s.stream = CarouselStream({{1, 1, Gateway({{Text0("a"), "fil", 2, Key(2)}, {Text0("b"), "fil", 2, Key(3)}})},
                               {2, 1, Concat({m1, MakeFileMessage(Key(3), second)})}},
                              200);
    s.files["/a"] = first;
    s.files["/b"] = second;
    s.completeModules = s.modules = 2;
    return s;
}

// Both messages sit in one compressed module, so the second file's position holds in the unpacked
// data, not in the blocks as sent.
Scenario CompressedModule() {
    const Bytes first(3000, 'x'), second = Filled(5000, 5);
    Scenario s;
    FixtureModule files{2, 1, Concat({MakeFileMessage(Key(2), first), MakeFileMessage(Key(3), second)}), true};
    s.stream = CarouselStream({{1, 1, Gateway({{Text0("x.txt"), "fil", 2, Key(2)}, {Text0("y.bin"), "fil", 2, Key(3)}})},
                               files},
                              1000);
    s.files["/x.txt"] = first;
    s.files["/y.bin"] = second;
    s.completeModules = s.modules = 2;
    return s;
}

// Binding and message carry the same eight-byte key, so the lookup has to cope with that length.
// With 4066-byte blocks the whole module fits into one block, which leaves the key as the point
// under test.
Scenario LongObjectKeys() {
    const Bytes content = Filled(40, 6);
    const Bytes key = Key(0x0A0B0C0D, 8);
    Scenario s;
    s.stream = CarouselStream({{1, 1, Concat({Gateway({{Text0("k"), "fil", 1, key}}), MakeFileMessage(key, content)})}},
                              4066);
    s.files["/k"] = content;
    s.completeModules = s.modules = 1;
    return s;
}

// The file module has 544 bytes, so blocks of 200, 200 and 144. The first round brings block 0 and
// a damaged block 1; the second brings block 0 again, then the good block 1 and block 2. The
// module must survive the duplicate and take nothing from the damaged section.
Scenario CrcFailureThenRepetition() {
    const Bytes content = Filled(500, 7);
    const FixtureModule gateway{1, 1, Gateway({{Text0("f"), "fil", 2, Key(2)}})};
    const FixtureModule file{2, 1, MakeFileMessage(Key(2), content)};
    std::vector<Bytes> sections = {MakeDsiSection(kDsiTransaction, kGatewayKey, 1),
                                   MakeDiiSection(kDiiTransaction, kDownloadId, 200, Entries({gateway, file}))};
    for (Bytes& b : ModuleBlocks(gateway, 200))
        sections.push_back(b);
    auto blocks = ModuleBlocks(file, 200);
    sections.push_back(blocks[0]);
    Bytes broken = blocks[1];
    // The section was built before this change, so its CRC no longer matches. If the block were
    // accepted all the same, /f would differ from its expected content.
    broken[40] ^= 0x55;   // a bit error in the block data
    sections.push_back(broken);
    for (Bytes& b : blocks)   // the carousel comes round again
        sections.push_back(b);
    int cc = 0;
    Scenario s;
    s.stream = Packetize(0x7D3, sections, cc);
    s.files["/f"] = content;
    s.completeModules = s.modules = 2;
    return s;
}

// Both versions of module 2 have four blocks of up to 200 bytes (744 and 694 bytes in total), so a
// block number alone cannot tell them apart. The order sent is old 0 and 1, the new DII, new 0,
// old 2, then new 1 to 3. Old block 2 has to be dropped by its version, or /v would mix the two
// contents.
Scenario VersionChangeMidModule() {
    const Bytes old = Filled(700, 8), fresh = Filled(650, 9);
    const FixtureModule gateway{1, 1, Gateway({{Text0("v"), "fil", 2, Key(2)}})};
    const FixtureModule v1{2, 1, MakeFileMessage(Key(2), old)};
    const FixtureModule v2{2, 2, MakeFileMessage(Key(2), fresh)};
    std::vector<Bytes> sections = {MakeDsiSection(kDsiTransaction, kGatewayKey, 1),
                                   MakeDiiSection(kDiiTransaction, kDownloadId, 200, Entries({gateway, v1}))};
    for (Bytes& b : ModuleBlocks(gateway, 200))
        sections.push_back(b);
    auto oldBlocks = ModuleBlocks(v1, 200);
    sections.push_back(oldBlocks[0]);
    sections.push_back(oldBlocks[1]);
    // The new version is announced halfway through the old one.
    sections.push_back(MakeDiiSection(kDiiTransaction | 0x00010000, kDownloadId, 200, Entries({gateway, v2}), true, 1));
    // The gateway's blocks are not sent again after the second DII. It lists the gateway with its
    // version unchanged, so what was received before must stay valid.
    auto newBlocks = ModuleBlocks(v2, 200);
    sections.push_back(newBlocks[0]);
    sections.push_back(oldBlocks[2]);   // a late block of the old version
    for (std::size_t i = 1; i < newBlocks.size(); ++i)
        sections.push_back(newBlocks[i]);
    int cc = 0;
    Scenario s;
    s.stream = Packetize(0x7D3, sections, cc);
    s.files["/v"] = fresh;
    s.completeModules = s.modules = 2;
    return s;
}

Scenario MessageLargerThanModule() {
    Bytes huge = MakeFileMessage(Key(2), Filled(100, 10));
    // The top byte of the big-endian size: 0x3B000000 is 989,855,744, while the module holds 144
    // bytes. The size has to be checked against the module before it is used.
    huge[8] = 0x3B;   // message_size about a gigabyte
    Scenario s;
    s.stream = CarouselStream({{1, 1, Gateway({{Text0("ok"), "fil", 1, Key(3)}, {Text0("huge"), "fil", 2, Key(2)}})},
                               {2, 1, huge}},
                              4066);
    // The gateway module has no "ok" object: its file is reported missing.
    s.skipReasons = {"larger than the rest of its module", "file object not found"};
    s.code = EXTRACT_INCOMPLETE;
    // All blocks of module 2 arrive, yet it does not count as complete, because its message cannot
    // be read.
    s.completeModules = 1;
    s.modules = 2;
    return s;
}

// Version 1 of module 2 is given up for its impossible message size; version 2 then arrives whole.
// No skip is expected, so the failure of the old version must leave no trace in the counts or the
// report.
Scenario AbandonedModuleRecoversWithItsNextVersion() {
    Bytes huge = MakeFileMessage(Key(2), Filled(100, 15));
    huge[8] = 0x3B;
    const Bytes content = Filled(300, 16);
    const FixtureModule gateway{1, 1, Gateway({{Text0("n"), "fil", 2, Key(2)}})};
    const FixtureModule broken{2, 1, huge}, fixed{2, 2, MakeFileMessage(Key(2), content)};
    std::vector<Bytes> sections = {MakeDsiSection(kDsiTransaction, kGatewayKey, 1),
                                   MakeDiiSection(kDiiTransaction, kDownloadId, 100, Entries({gateway, broken}))};
    for (const auto& m : {gateway, broken})
        for (Bytes& b : ModuleBlocks(m, 100))
            sections.push_back(b);
    sections.push_back(MakeDiiSection(kDiiTransaction | 0x10000, kDownloadId, 100, Entries({gateway, fixed}), true, 1));
    for (Bytes& b : ModuleBlocks(fixed, 100))
        sections.push_back(b);
    int cc = 0;
    Scenario s;
    s.stream = Packetize(0x7D3, sections, cc);
    s.files["/n"] = content;
    s.completeModules = s.modules = 2;
    return s;
}

Scenario MissingMagic() {
    Bytes bad = MakeFileMessage(Key(2), Filled(100, 11));
    // Spoils the last byte of the four-byte magic. The damage stays within module 2: /good comes
    // from module 1 and must still be written.
    bad[3] = 'X';
    const Bytes good = Filled(30, 12);
    Scenario s;
    s.stream = CarouselStream({{1, 1, Concat({Gateway({{Text0("good"), "fil", 1, Key(3)}, {Text0("bad"), "fil", 2, Key(2)}}),
                                              MakeFileMessage(Key(3), good)})},
                               {2, 1, bad}},
                              4066);
    s.files["/good"] = good;
    s.skipReasons = {"no BIOP magic"};
    s.code = EXTRACT_INCOMPLETE;
    s.completeModules = 1;
    s.modules = 2;
    return s;
}

// The path to in.bin crosses modules: the root and d1 are in module 1, d2 and the file in module
// 2. Objects are found by key and not by order, as top.txt is bound first but its message comes
// last. The directory "empty" adds nothing to the file count.
Scenario NestedDirectories() {
    const Bytes inner = Filled(64, 13), top = Filled(10, 14);
    Scenario s;
    s.stream = CarouselStream(
        {{1, 1, Concat({Gateway({{Text0("top.txt"), "fil", 2, Key(5)}, {Text0("d1"), "dir", 1, Key(2)}}),
                        MakeDirectoryMessage(Key(2), "dir", {{Text0("d2"), "dir", 2, Key(3)}, {Text0("empty"), "dir", 1, Key(6)}}),
                        MakeDirectoryMessage(Key(6), "dir", {})})},
         {2, 1, Concat({MakeDirectoryMessage(Key(3), "dir", {{Text0("in.bin"), "fil", 2, Key(4)}}),
                        MakeFileMessage(Key(4), inner), MakeFileMessage(Key(5), top)})}},
        4066);
    s.files["/top.txt"] = top;
    s.files["/d1/d2/in.bin"] = inner;
    s.completeModules = s.modules = 2;
    return s;
}

Scenario DataCarousel() {
    // DII and DDB without BIOP: the modules are counted and whole, and
    // there is nothing to extract.
    const std::uint32_t groupId = 0x80000004;
    Bytes groups;
    Put16(groups, 1);
    // The group id is also the transaction id of the DII below, which is how the DSI points to it.
    Put32(groups, groupId);
    // The group's size: modules of 300 and 150 bytes.
    Put32(groups, 450);
    Put16(groups, 0);
    Put16(groups, 0);
    Put16(groups, 0);
    // The DSI body starts with a 20-byte server id, followed by an empty compatibility descriptor
    // and the length of the group list.
    Bytes body(20, 0xFF);
    Put16(body, 0);
    Put16(body, groups.size());
    PutBytes(body, groups);
    const FixtureModule a{1, 0, Filled(300, 1)}, b{2, 0, Filled(150, 2)};
    std::vector<Bytes> sections = {MakeSection(0x3B, 0, 0, 0, 0, MakeMessage(0x1006, 0x80000000, body)),
                                   MakeDiiSection(groupId, kDownloadId, 64, Entries({a, b}), false)};
    for (const auto& m : {a, b})
        for (Bytes& block : ModuleBlocks(m, 64))
            sections.push_back(block);
    int cc = 0;
    Scenario s;
    s.stream = Packetize(0x7D3, sections, cc);
    s.completeModules = s.modules = 2;
    // Both modules are whole, but without a gateway there is no directory to walk. That is
    // reported as not found, with no skipped entry.
    s.code = EXTRACT_NOT_FOUND;
    return s;
}

// The file bindings all lead to the same good object, so the name alone can be the reason for a
// skip. The 255-byte name is long but valid and must be written. "loop" contains itself and would
// be descended into without end. The skips leave the result at EXTRACT_OK.
Scenario HostileNames() {
    const Bytes ok = Filled(20, 1);
    Scenario s;
    s.stream = CarouselStream(
        {{1, 1, Concat({Gateway({{Text0("ok.txt"), "fil", 1, Key(10)},
                                 {Text0(".."), "fil", 1, Key(10)},
                                 {Text0("../x"), "fil", 1, Key(10)},
                                 {Text0("/abs"), "fil", 1, Key(10)},
                                 {Text0("a/b"), "fil", 1, Key(10)},
                                 {Bytes{}, "fil", 1, Key(10)},
                                 {Text0("ctl\x01"), "fil", 1, Key(10)},
                                 {Bytes(255, 'n'), "fil", 1, Key(10)},
                                 {Text0("loop"), "dir", 1, Key(2)}}),
                        MakeDirectoryMessage(Key(2), "dir", {{Text0("loop"), "dir", 1, Key(2)}}),
                        MakeFileMessage(Key(10), ok)})}},
        4066);
    s.files["/ok.txt"] = ok;
    s.files["/" + std::string(255, 'n')] = ok;
    s.skipReasons = {"name \"..\"", "path separator", "empty name", "control character", "itself or to an ancestor"};
    s.failingSkips = false;
    s.completeModules = s.modules = 1;
    return s;
}

class ScenarioTest : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(ScenarioTest, ExtractsWhatTheCarouselHolds) {
    const Scenario s = GetParam().make();
    CarouselHarness h;
    h.Feed(s.stream);
    CCarouselService& service = h.service();
    EXPECT_EQ(service.ModuleCount(), s.modules);
    EXPECT_EQ(service.CompleteModuleCount(), s.completeModules);

    // The extractor gets the service for the structure and a path for the data, so the stream that
    // was fed above also has to exist as a file.
    TempTsFile file(s.stream, "carousel");
    TempFolder out;
    CExtractReport report;
    CCarouselExtractor extractor(service, file.path());
    const int code = extractor.ExtractCarousel(out.path(), report);
    EXPECT_EQ(code, s.code);
    for (const auto& [path, content] : s.files) {
        SCOPED_TRACE(path);
        // The expected paths begin with a slash and can be appended to the folder as they are.
        EXPECT_EQ(ReadWholeFile(out.path() + path), content);
    }
    std::size_t onDisk = 0;
    for (const auto& item : std::filesystem::recursive_directory_iterator(out.path()))
        onDisk += item.is_regular_file();
    EXPECT_EQ(onDisk, s.files.size());
    EXPECT_EQ(report.files.size(), s.files.size());
    for (const std::string& reason : s.skipReasons) {
        // A part of the reason's text is enough, and one match will do, so several skipped entries
        // may share an expected reason.
        const bool found = std::any_of(report.skipped.begin(), report.skipped.end(),
                                       [&](const CSkippedEntry& e) { return e.reason.find(reason) != std::string::npos; });
        EXPECT_TRUE(found) << "no skip with \"" << reason << "\"";
    }
    EXPECT_EQ(report.failures > 0, !s.skipReasons.empty() && s.failingSkips);
    // Where no skip is expected, each one is reported with its path and reason, which says more
    // than a wrong count.
    if (s.skipReasons.empty())
        for (const auto& skipped : report.skipped)
            ADD_FAILURE() << skipped.path << ": " << skipped.reason;
}

// A new scenario has to be listed here as well, as a builder that is only defined is not run.
INSTANTIATE_TEST_SUITE_P(Carousels, ScenarioTest,
                         ::testing::Values(ScenarioCase{"ModuleOfOver256Blocks", LargeModule},
                                           ScenarioCase{"MessageOverThreeBlocks", MessageOverThreeBlocks},
                                           ScenarioCase{"HeaderSplitNearBlockEnd", HeaderSplitNearBlockEnd},
                                           ScenarioCase{"CompressedModule", CompressedModule},
                                           ScenarioCase{"LongObjectKeys", LongObjectKeys},
                                           ScenarioCase{"CrcFailureThenRepetition", CrcFailureThenRepetition},
                                           ScenarioCase{"VersionChangeMidModule", VersionChangeMidModule},
                                           ScenarioCase{"MessageLargerThanModule", MessageLargerThanModule},
                                           ScenarioCase{"MissingBiopMagic", MissingMagic},
                                           ScenarioCase{"AbandonedModuleRecoversWithItsNextVersion",
                                                        AbandonedModuleRecoversWithItsNextVersion},
                                           ScenarioCase{"NestedDirectories", NestedDirectories},
                                           ScenarioCase{"DataCarousel", DataCarousel},
                                           ScenarioCase{"HostileNames", HostileNames}),
                         NameFromLabel{});

}  // namespace
