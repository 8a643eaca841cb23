#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "DescriptorTestSections.h"
#include "TestData.h"
#include "psisi/Crc32.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The definition, bit by bit.
std::uint32_t BitwiseCrc(const Bytes& data) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t byte : data)
        for (int bit = 7; bit >= 0; --bit) {
            const bool top = ((crc >> 31) & 1) != ((byte >> bit) & 1);
            crc <<= 1;
            if (top)
                crc ^= 0x04C11DB7;
        }
    return crc;
}

TEST(Crc32Mpeg2, CheckValue) {
    const Bytes text = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc32Mpeg2(text), 0x0376E6E7u);
    EXPECT_EQ(Crc32Mpeg2(nullptr, 0), 0xFFFFFFFFu);
}

TEST(Crc32Mpeg2, SameAsTheBitwiseDefinition) {
    std::mt19937 random(7);
    for (std::size_t size = 1; size <= 300; size += (size < 40 ? 1 : 37)) {
        Bytes data(size);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(random());
        EXPECT_EQ(Crc32Mpeg2(data), BitwiseCrc(data)) << size;
    }
}

// Every long-form section of the table pack is intact; flipping any single
// bit, the CRC_32 field included, is found.
TEST(CheckSectionCrc, SectionsOfTest005) {
    TSA_REQUIRE_DATA("test-005.pack.ts");
    const auto sections = descriptor_test::ReadSections(TestDataFile("test-005.pack.ts").string(), 0xC8);
    int checked = 0;
    for (const auto& s : sections) {
        if (!(s[1] & 0x80))
            continue;   // TDT and RST carry no CRC
        const int length = (s[1] & 0x0F) << 8 | s[2];
        EXPECT_EQ(CheckSectionCrc(s, length), 0) << "table_id " << int(s[0]);
        ++checked;
        if (s.size() > 64)
            continue;
        for (std::size_t bit = 0; bit < s.size() * 8; ++bit) {
            Bytes damaged = s;
            damaged[bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
            EXPECT_EQ(CheckSectionCrc(damaged, length), 1) << "bit " << bit;
        }
    }
    EXPECT_GE(checked, 8);
}

TEST(CheckSectionCrc, RefusesLengthsThatDoNotFit) {
    // section_length 6: two data bytes and the CRC_32 after the 3-byte header.
    Bytes section = {0x00, 0xB0, 0x06, 1, 2};
    const std::uint32_t crc = Crc32Mpeg2(section);
    for (int shift : {24, 16, 8, 0})
        section.push_back(static_cast<std::uint8_t>(crc >> shift));
    EXPECT_EQ(CheckSectionCrc(section, 6), 0);
    EXPECT_EQ(CheckSectionCrc(section, 0), 1);
    EXPECT_EQ(CheckSectionCrc(section, -3), 1);
    // A section_length beyond the buffer is not read.
    EXPECT_EQ(CheckSectionCrc(std::span<const std::uint8_t>(section.data(), 8), 6), 1);
    EXPECT_EQ(CheckSectionCrc(section, 200), 1);
}

}  // namespace
