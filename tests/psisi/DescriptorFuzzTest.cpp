// Every registered descriptor class against every length of random and
// truncated payloads. Each descriptor lives in a buffer of exactly its own
// size, so a read past it is caught by the sanitizer build.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "DescriptorTestEngine.h"
#include "psisi/DescriptorList.h"
#include "psisi/descriptors/DescriptorFactory.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The tags must form exactly two ranges, 0x02 to 0x12 and 0x40 to 0x6E. Starting previous at -1
// lets the first entry pass, and the strict comparison rejects duplicates as well as disorder. A
// class added outside these ranges needs the expected set changed too.
TEST(DescriptorFactory, RegistersEveryTagOfBothTables) {
    std::set<int> tags;
    int previous = -1;
    for (const DescriptorClass& entry : RegisteredDescriptorClasses()) {
        EXPECT_GT(entry.tag, previous) << "ascending and unique";
        previous = entry.tag;
        tags.insert(entry.tag);
        auto made = entry.make();
        ASSERT_NE(made, nullptr);
        EXPECT_NE(made->szName, nullptr);
        // The list's own factory must lead to the same class as the table entry; the names are
        // compared as strings because the pointers may differ.
        EXPECT_EQ(CDescriptorList::CreateDescriptor(entry.tag)->szName, std::string(made->szName)) << entry.className;
    }
    std::set<int> expected;
    for (int tag = 0x02; tag <= 0x12; ++tag)
        expected.insert(tag);
    for (int tag = 0x40; tag <= 0x6E; ++tag)
        expected.insert(tag);
    EXPECT_EQ(tags, expected);
}

// The values sit on both edges of each registered range, plus the top half of the tag space. None
// may return null, as the name is read at once.
TEST(DescriptorFactory, OtherTagsAreUnknown) {
    for (int tag : {0x00, 0x01, 0x13, 0x3F, 0x6F, 0x7F, 0x80, 0xFF}) {
        auto d = CDescriptorList::CreateDescriptor(static_cast<std::uint8_t>(tag));
        EXPECT_STREQ(d->szName, "unknown_descriptor") << tag;
    }
}

class DescriptorFuzzTest : public DescriptorEngineTest, public ::testing::WithParamInterface<DescriptorClass> {
protected:
    void SetUp() override {
        DescriptorEngineTest::SetUp();
        // The actual-NIT state lets tag 0x40 store the network name, so that path is exercised as
        // well. The base SetUp runs first because this override replaces it.
        Analyzer().byNitState = 1;
    }
    // One descriptor alone in an exact-size heap buffer; `given` bytes of it
    // are handed to Parse (fewer than the length byte claims when cut).
    void ParseOne(std::uint8_t tag, const Bytes& payload, std::size_t given) {
        // `given` must not exceed payload.size() + 2, since the copy takes that many bytes from
        // `whole`.
        auto buffer = std::make_unique<std::uint8_t[]>(given);
        Bytes whole = {tag, static_cast<std::uint8_t>(payload.size())};
        whole.insert(whole.end(), payload.begin(), payload.end());
        std::copy(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(given), buffer.get());
        auto d = CDescriptorList::CreateDescriptor(tag);
        const int result = d->Parse(std::span<const std::uint8_t>(buffer.get(), given));
        EXPECT_TRUE(result == 0 || result == 1);
        // With fewer than two bytes there is no length to check, and given - 2 would wrap around
        // as an unsigned value.
        if (given >= 2) {
            EXPECT_LE(d->descriptor_length, given - 2);
            EXPECT_LE(d->nLeftover, d->descriptor_length);
            if (d->descriptor_length > 0) {
                EXPECT_EQ(d->pPayload, buffer.get() + 2);
            } else {
                EXPECT_EQ(d->pPayload, nullptr);
            }
        }
        if (given < whole.size()) {
            EXPECT_TRUE(d->bTruncated);
        }
    }
    // The same bytes as a loop, through the model actions of the list.
    void ParseLoop(const Bytes& loop, std::int16_t esPid) {
        // Unlike in ParseOne, one zeroed byte follows the data here; it lies outside the size
        // passed to Parse.
        auto buffer = std::make_unique<std::uint8_t[]>(loop.size() + 1);
        std::copy(loop.begin(), loop.end(), buffer.get());
        CDescriptorList list;
        list.nEsPid = esPid;
        list.nServiceKey = 0x0101;
        list.Parse(buffer.get(), static_cast<int>(loop.size()));
        // Every descriptor takes at least a tag and a length byte, so a loop holds at most half as
        // many descriptors as bytes.
        EXPECT_LE(list.nCount, static_cast<int>(loop.size() / 2));
    }
};

TEST_P(DescriptorFuzzTest, SurvivesEveryLengthOfRandomAndTruncatedPayloads) {
    const std::uint8_t tag = GetParam().tag;
    // Seeding with the tag makes each run repeat the same payloads, so a failure can be
    // reproduced.
    std::mt19937 random(tag);
    for (int contextIndex = 0; contextIndex < 3; ++contextIndex) {
        // The low byte selects the loop kind for CA descriptors: 1 for the CAT, 2 for a PMT
        // program loop, 3 for a PMT stream loop.
        engine.nCaContext = std::array<int, 3>{1, 0x0102, 0x0123403}[contextIndex];
        for (std::size_t length = 0; length <= 255; ++length) {
            for (int round = 0; round < 3; ++round) {
                Bytes payload(length);
                // All ones drives inner lengths to their maximum, the plain random round mixes
                // everything, and the 0x0F mask keeps values below 16 so that inner lengths fit
                // more often and decoding gets further.
                for (auto& b : payload)
                    b = static_cast<std::uint8_t>(round == 0 ? 0xFF : round == 1 ? random() : random() & 0x0F);
                ParseOne(tag, payload, payload.size() + 2);
                ParseOne(tag, payload, (payload.size() + 2) / 2);
                ParseOne(tag, payload, 1);
                Bytes loop = {tag, static_cast<std::uint8_t>(length)};
                loop.insert(loop.end(), payload.begin(), payload.end());
                // The largest PID formed is 255 * 31 = 7905, which still fits in 13 bits.
                ParseLoop(loop, static_cast<std::int16_t>(length * 31));
                // Keeping size / 2 + 1 bytes leaves tag and length in place, so the cut falls in
                // the payload: 257 bytes become 129. An empty descriptor stays whole at 2.
                loop.resize(loop.size() / 2 + 1);
                ParseLoop(loop, -1);
            }
        }
    }
}

// className becomes part of the test name, so it must be unique and consist of characters
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Registered, DescriptorFuzzTest, ::testing::ValuesIn(RegisteredDescriptorClasses().begin(),
                                                                            RegisteredDescriptorClasses().end()),
                         [](const auto& info) { return std::string(info.param.className); });

}  // namespace
