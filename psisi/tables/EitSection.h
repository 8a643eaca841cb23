#pragma once
// Event information section (EN 300 468 5.2.4), table_id 0x4E..0x6F. EIT
// sections are not kept in section lists: the EIT store files them by
// transport stream, service, table_id slot and section_number, and each
// stored section turns its events into the EPG events of its service.

#include <array>
#include <cstdint>
#include <memory>

#include "psisi/DescriptorList.h"
#include "psisi/SiSection.h"

class CEitService;

// One entry of the event loop, with its fields as stored.
class CEitEvent {
public:
    CEitEvent() = default;
    // Deletes the rest of the chain without recursion.
    ~CEitEvent();
    CEitEvent(const CEitEvent&) = delete;
    CEitEvent& operator=(const CEitEvent&) = delete;

    std::uint16_t event_id = 0;
    std::array<std::uint8_t, 5> start_time{};   // MJD, then BCD hh mm ss
    std::array<std::uint8_t, 3> duration{};     // BCD hh mm ss
    std::uint8_t running_status = 0;
    std::uint8_t free_CA_mode = 0;
    std::int16_t descriptors_loop_length = 0;   // as stored (may claim more than the section holds)
    CDescriptorList descriptors;                 // parsed from the bytes the section really holds
    std::unique_ptr<CEitEvent> pNext;
};

// The table type of an EIT table_id: 15 p/f actual, 16 p/f other, 17 the
// first eight days of schedule (0x50, 0x51, 0x60, 0x61), 18 the rest; 0 for
// a table_id outside 0x4E..0x6F.
int EitTableTypeOf(std::uint8_t tableId);

class CEitSection : public CSiSection {
public:
    CEitSection(int tableType, CTsAnalyzer* owner) : CSiSection(tableType, owner) {}

    // Accepts table_id 0x4E..0x6F in the long form only, with the whole
    // fixed header (section_length 15 or more), and retypes the section by
    // its table_id. A wrong table_id counts on table type 15.
    int ParseHeader(std::span<const std::uint8_t> section) override;
    int IsDifferent(const CSiSection& kept) const override;
    int Parse(std::span<const std::uint8_t> section) override;

    // Turns the events into EPG events of pService: section 0 of a p/f
    // table replaces the present event, any other p/f section the
    // following one; a schedule section inserts all its events into the
    // sorted schedule. The caller holds the service's mutex.
    void BuildEpgEvents();

    const CEitEvent* FirstEvent() const { return pEvents.get(); }

    std::uint16_t service_id = 0;
    std::uint16_t transport_stream_id = 0;
    std::uint16_t original_network_id = 0;
    std::uint8_t segment_last_section_number = 0;
    std::uint8_t last_table_id = 0;
    std::int16_t nEventCount = 0;
    std::unique_ptr<CEitEvent> pEvents;
    CEitService* pService = nullptr;   // set by the store before Parse; not owned
    // Bytes before the CRC too few for another event header, or an event
    // whose descriptor loop ran past the section.
    std::uint8_t bTruncated = 0;
};

// The smallest section_length of an EIT section: the 11 header bytes after
// the length field and the CRC_32.
inline constexpr int EIT_SECTION_MIN_LENGTH = 15;
// Bytes of an event entry before its descriptor loop.
inline constexpr int EIT_EVENT_HEADER_BYTES = 12;
