/*
 * Parses network information and bouquet association sections, which share one layout: a first
 * descriptor loop, then a loop of transport streams with descriptors of their own. Each class
 * checks its table_id and reads its id in ParseHeader, and ParseLoops does the rest for both. An
 * actual, current NIT also drives the owner's byNitState: 1 while the first loop is read, 2 from
 * its end on.
 */
#include "psisi/tables/NitSection.h"

#include "common/ByteReader.h"
#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"

namespace {
constexpr std::uint8_t kNitActual = 0x40;
constexpr std::uint8_t kNitOther = 0x41;
constexpr std::uint8_t kBat = 0x4A;
// transport_stream_id, original_network_id, transport_descriptors_length.
constexpr std::size_t kEntryHeaderBytes = 6;

// Reads the 16 bits after the 3-byte section start, where a NIT has its network_id and a BAT its
// bouquet_id.
std::uint16_t IdAt3(std::span<const std::uint8_t> section, std::size_t total) {
    CByteReader reader(section.first(total));
    reader.skip(3);
    return reader.u16();
}
}  // namespace

CTsLoopEntry::~CTsLoopEntry() {
    std::unique_ptr<CTsLoopEntry> next = std::move(pNext);
    // Unlinks each node's successor before deleting the node, so a long chain does not recurse.
    while (next)
        next = std::move(next->pNext);
}

void CNetworkLoopSection::ParseLoops(bool modelActions) {
    CByteReader reader(BodyBeforeCrc(8));
    // The top 4 bits are not part of the length: 0xF01A means 26 bytes.
    nFirstLoopLength = reader.u16() & 0x0FFF;
    {
        // The limit must end with this block, because the next length field lies beyond the first
        // loop.
        CByteReader::Limit loop(reader, nFirstLoopLength);
        if (!reader.atEnd()) {
            descriptors = std::make_unique<CDescriptorList>();
            descriptors->bModelActions = modelActions;
            descriptors->Parse(reader.rest());
        }
    }
    // Has to run between the two loops, so that descriptors of the transport streams are parsed
    // with byNitState already past 1.
    OnFirstLoopDone();
    // A first loop longer than the section leaves nothing for the second;
    // the loop length is read where the clamped first loop ends.
    transport_stream_loop_length = reader.u16() & 0x0FFF;
    pEntries.reset();
    nEntryCount = 0;
    std::unique_ptr<CTsLoopEntry>* tail = &pEntries;
    // Fewer than 6 bytes cannot form an entry header and end the loop unread.
    while (reader.canRead(kEntryHeaderBytes)) {
        auto entry = std::make_unique<CTsLoopEntry>();
        entry->transport_stream_id = reader.u16();
        entry->original_network_id = reader.u16();
        const std::size_t length = reader.u16() & 0x0FFF;
        CByteReader::Limit loop(reader, length);
        // Stores the bytes really available within the limit, not the coded length: 50 claimed
        // with 20 left gives 20.
        entry->transport_descriptors_length = static_cast<std::int16_t>(reader.remaining());
        if (entry->transport_descriptors_length > 0) {
            entry->descriptors = std::make_unique<CDescriptorList>();
            entry->descriptors->bModelActions = modelActions;
            entry->descriptors->Parse(reader.rest());
        }
        *tail = std::move(entry);
        tail = &(*tail)->pNext;
        ++nEntryCount;
    }
}

int CNitSection::ParseHeader(std::span<const std::uint8_t> section) {
    if (ParseCommonHeader(section) < 0)
        return -1;
    if (byTableId != kNitActual && byTableId != kNitOther)
        return RefuseTableId();
    network_id = IdAt3(section, static_cast<std::size_t>(nSectionLength) + 3);
    return 0;
}

// Compares table_id, version and ids, not the content; 0 means the same section. `kept` must be a
// CNitSection.
int CNitSection::IsDifferent(const CSiSection& kept) const {
    const auto& other = static_cast<const CNitSection&>(kept);
    return byTableId == other.byTableId && byVersion == other.byVersion && byCurrentNext == other.byCurrentNext &&
                   bySectionNumber == other.bySectionNumber && network_id == other.network_id
               ? 0
               : 1;
}

int CNitSection::Parse(std::span<const std::uint8_t> section) {
    if (ParseCommon(section) < 0)
        return 1;
    // Only the current NIT of the actual network may set the owner's network fields; other NITs
    // are just parsed into this object.
    const bool actual = byTableId == kNitActual && byCurrentNext && MayChangeModel() && m_owner;
    if (actual) {
        // The network_name_descriptor of this first loop names the network.
        m_owner->byNitState = 1;
        m_owner->nNetworkId = network_id;
    }
    ParseLoops(MayChangeModel());
    if (actual) {
        m_owner->bySeen |= 1;
        m_owner->nNetworkId = network_id;
        // Sent last, when the descriptors that can name the network have been parsed.
        EngineSendNotice(EVT_NETWORK_NAME, g_nCurSource.load());
    }
    return 0;
}

void CNitSection::OnFirstLoopDone() {
    // Moves from 1 to 2 only, so a NIT that did not set state 1 leaves the owner's state alone.
    if (m_owner && m_owner->byNitState == 1)
        m_owner->byNitState = 2;
}

int CBatSection::ParseHeader(std::span<const std::uint8_t> section) {
    if (ParseCommonHeader(section) < 0)
        return -1;
    if (byTableId != kBat)
        return RefuseTableId();
    bouquet_id = IdAt3(section, static_cast<std::size_t>(nSectionLength) + 3);
    return 0;
}

// Bouquet, version, section number and current/next flag identify a section; table_id needs no
// test, as ParseHeader admits just one.
int CBatSection::IsDifferent(const CSiSection& kept) const {
    const auto& other = static_cast<const CBatSection&>(kept);
    return byVersion == other.byVersion && bySectionNumber == other.bySectionNumber &&
                   byCurrentNext == other.byCurrentNext && bouquet_id == other.bouquet_id
               ? 0
               : 1;
}

int CBatSection::Parse(std::span<const std::uint8_t> section) {
    if (ParseCommon(section) < 0)
        return 1;
    ParseLoops(MayChangeModel());
    return 0;
}
