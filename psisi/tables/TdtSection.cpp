/*
 * Reads the UTC time of time and date sections and of time offset sections, and for the latter the
 * descriptors as well. Both ParseHeader methods take the time through ReadUtcTime, which needs the
 * nSectionLength set by ParseCommonHeader.
 */
#include "psisi/tables/TdtSection.h"

#include <algorithm>

#include "common/ByteReader.h"

namespace {
constexpr std::size_t kUtcTimeBytes = 5;

// UTC_time from bytes 3..7; false when the section is too short for it.
bool ReadUtcTime(std::span<const std::uint8_t> section, std::size_t total, std::array<std::uint8_t, 5>& time) {
    CByteReader reader(section.first(total));
    reader.skip(3);
    const std::span<const std::uint8_t> bytes = reader.bytes(kUtcTimeBytes);
    // A section too short for the time leaves the output array as it was, and the header is
    // refused.
    if (reader.error())
        return false;
    std::copy(bytes.begin(), bytes.end(), time.begin());
    return true;
}
}  // namespace

int CTdtSection::ParseHeader(std::span<const std::uint8_t> section) {
    if (ParseCommonHeader(section) < 0)
        return -1;
    if (byTableId != 0x70)
        return RefuseTableId();
    return ReadUtcTime(section, static_cast<std::size_t>(nSectionLength) + 3, UTC_time) ? 0 : -1;
}

// Nothing is decoded here, since UTC_time is filled in ParseHeader.
int CTdtSection::Parse(std::span<const std::uint8_t> section) { return ParseCommon(section) < 0 ? 1 : 0; }

int CTotSection::ParseHeader(std::span<const std::uint8_t> section) {
    if (ParseCommonHeader(section) < 0)
        return -1;
    if (byTableId != 0x73)
        return RefuseTableId();
    return ReadUtcTime(section, static_cast<std::size_t>(nSectionLength) + 3, UTC_time) ? 0 : -1;
}

int CTotSection::Parse(std::span<const std::uint8_t> section) {
    if (ParseCommon(section) < 0)
        return 1;
    // Byte 8 follows the three header bytes and the five time bytes.
    CByteReader reader(BodyBeforeCrc(8));
    const std::uint16_t length = reader.u16() & 0x0FFF;
    descriptors_loop_length = static_cast<std::int16_t>(length);
    CByteReader::Limit loop(reader, length);
    if (!reader.atEnd()) {
        descriptors = std::make_unique<CDescriptorList>();
        descriptors->bModelActions = MayChangeModel();
        descriptors->Parse(reader.rest());
    }
    return 0;
}
