#pragma once
// CRC-32/MPEG-2 of PSI/SI and DSM-CC sections (polynomial 0x04C11DB7,
// initial value 0xFFFFFFFF, most significant bit first, no reflection, no
// final XOR).

#include <cstddef>
#include <cstdint>
#include <span>

std::uint32_t Crc32Mpeg2(const std::uint8_t* data, std::size_t count);
inline std::uint32_t Crc32Mpeg2(std::span<const std::uint8_t> data) { return Crc32Mpeg2(data.data(), data.size()); }

// 0 when the section (section_length + 3 bytes, CRC_32 included) is intact,
// 1 when it is not, when section_length is 0 or less, or when the buffer
// holds fewer bytes than the section claims.
std::uint8_t CheckSectionCrc(std::span<const std::uint8_t> section, int sectionLength);
