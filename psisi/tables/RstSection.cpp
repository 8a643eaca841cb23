/*
 * Decodes a running status section, which has no CRC, so the entries start right after the three
 * header bytes and may fill the section to its end.
 */
#include "psisi/tables/RstSection.h"

#include "common/ByteReader.h"

namespace {
// Four 16-bit ids and one status byte: 4 * 2 + 1 = 9.
constexpr std::size_t kEntryBytes = 9;
}

int CRstSection::ParseHeader(std::span<const std::uint8_t> section) {
    if (ParseCommonHeader(section) < 0)
        return -1;
    return byTableId == 0x71 ? 0 : RefuseTableId();
}

int CRstSection::Parse(std::span<const std::uint8_t> section) {
    if (ParseCommon(section) < 0)
        return 1;
    CByteReader reader(Bytes());
    reader.skip(3);
    entries.clear();
    // A remainder shorter than an entry is ignored.
    while (reader.canRead(kEntryBytes)) {
        RstEntry entry;
        entry.transport_stream_id = reader.u16();
        entry.original_network_id = reader.u16();
        entry.service_id = reader.u16();
        entry.event_id = reader.u16();
        // The upper five bits are reserved.
        entry.running_status = reader.u8() & 0x07;
        entries.push_back(entry);
    }
    nEntryCount = static_cast<std::int32_t>(entries.size());
    return 0;
}
