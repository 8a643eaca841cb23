#pragma once
// Service description section (EN 300 468 5.2.3): fills the service
// directory of the analyser and, for the actual transport stream, gives
// carousel services their service ids.

#include <cstdint>
#include <memory>

#include "psisi/DescriptorList.h"
#include "psisi/SiSection.h"

class CSdtServiceEntry {
public:
    CSdtServiceEntry() = default;
    // Deletes the rest of the chain without recursion.
    ~CSdtServiceEntry();
    CSdtServiceEntry(const CSdtServiceEntry&) = delete;
    CSdtServiceEntry& operator=(const CSdtServiceEntry&) = delete;

    std::uint16_t service_id = 0;
    std::uint8_t EIT_schedule_flag = 0;
    std::uint8_t EIT_present_following_flag = 0;
    std::uint8_t running_status = 0;
    std::uint8_t free_CA_mode = 0;
    std::int16_t descriptors_loop_length = 0;    // as clamped to the section
    std::unique_ptr<CDescriptorList> descriptors;
    std::unique_ptr<CSdtServiceEntry> pNext;
};

class CSdtSection : public CSiSection {
public:
    CSdtSection(int tableType, CTsAnalyzer* owner) : CSiSection(tableType, owner) {}

    int ParseHeader(std::span<const std::uint8_t> section) override;
    int IsDifferent(const CSiSection& kept) const override;
    int Parse(std::span<const std::uint8_t> section) override;

    const CSdtServiceEntry* FirstService() const { return pServices.get(); }

    std::uint16_t transport_stream_id = 0;
    std::uint16_t original_network_id = 0;
    std::int16_t nServiceCount = 0;
    std::unique_ptr<CSdtServiceEntry> pServices;

private:
    int FillServiceDirectory() const;
};
