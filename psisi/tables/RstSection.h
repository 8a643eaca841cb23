#pragma once
// Running status section (EN 300 468 5.2.6); decoded for display only.

#include <cstdint>
#include <vector>

#include "psisi/SiSection.h"

struct RstEntry {
    std::uint16_t transport_stream_id = 0;
    std::uint16_t original_network_id = 0;
    std::uint16_t service_id = 0;
    std::uint16_t event_id = 0;
    std::uint8_t running_status = 0;
};

class CRstSection : public CSiSection {
public:
    CRstSection(int tableType, CTsAnalyzer* owner) : CSiSection(tableType, owner) {}

    int ParseHeader(std::span<const std::uint8_t> section) override;
    // Every later section of the list is a repetition.
    int IsDifferent(const CSiSection&) const override { return 0; }
    int Parse(std::span<const std::uint8_t> section) override;

    std::int32_t nEntryCount = 0;
    std::vector<RstEntry> entries;
};
