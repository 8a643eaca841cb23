#include "psisi/Crc32.h"

#include <array>

namespace {

// Slicing by 8: kTables[0] is the byte-wise table of the polynomial; table
// k advances a byte's contribution by k more zero bytes, so eight input
// bytes cost eight look-ups instead of a loop of 64 bit steps.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables kTables = [] {
    CrcTables tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        tables[0][i] = crc;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::uint32_t i = 0; i < 256; ++i) {
            const std::uint32_t previous = tables[k - 1][i];
            tables[k][i] = (previous << 8) ^ tables[0][previous >> 24];
        }
    return tables;
}();

std::uint32_t LoadBigEndian(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

std::uint32_t Crc32Mpeg2(const std::uint8_t* data, std::size_t count) {
    std::uint32_t crc = 0xFFFFFFFFu;
    const auto& t = kTables;
    for (; count >= 8; count -= 8, data += 8) {
        const std::uint32_t high = crc ^ LoadBigEndian(data);
        const std::uint32_t low = LoadBigEndian(data + 4);
        crc = t[7][high >> 24] ^ t[6][(high >> 16) & 0xFF] ^ t[5][(high >> 8) & 0xFF] ^ t[4][high & 0xFF] ^
              t[3][low >> 24] ^ t[2][(low >> 16) & 0xFF] ^ t[1][(low >> 8) & 0xFF] ^ t[0][low & 0xFF];
    }
    for (; count > 0; --count, ++data)
        crc = (crc << 8) ^ t[0][((crc >> 24) ^ *data) & 0xFF];
    return crc;
}

std::uint8_t CheckSectionCrc(std::span<const std::uint8_t> section, int sectionLength) {
    if (sectionLength <= 0)
        return 1;
    const auto total = static_cast<std::size_t>(sectionLength) + 3;
    if (total > section.size())
        return 1;
    return Crc32Mpeg2(section.data(), total) == 0 ? 0 : 1;
}
