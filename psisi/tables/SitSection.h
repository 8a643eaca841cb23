/*
 * Holds a decoded selection information section as a tree: the section owns its first descriptor
 * list and the first service, and each service owns its descriptors and the next service. Readers
 * start at FirstService and follow pNext until it is null.
 */
#pragma once
// Selection information section (EN 300 468 7.1.2); display only.

#include <cstdint>
#include <memory>

#include "psisi/DescriptorList.h"
#include "psisi/SiSection.h"

class CSitService {
public:
    CSitService() = default;
    // Deletes the rest of the chain without recursion.
    ~CSitService();
    CSitService(const CSitService&) = delete;
    CSitService& operator=(const CSitService&) = delete;

    std::uint16_t service_id = 0;
    std::uint8_t running_status = 0;
    // May be larger than the bytes really present, so do not use it to size the descriptors.
    std::int16_t service_loop_length = 0;        // as stored
    std::unique_ptr<CDescriptorList> descriptors;
    std::unique_ptr<CSitService> pNext;
};

class CSitSection : public CSiSection {
public:
    CSitSection(int tableType, CTsAnalyzer* owner) : CSiSection(tableType, owner) {}

    int ParseHeader(std::span<const std::uint8_t> section) override;
    int IsDifferent(const CSiSection& kept) const override;
    int Parse(std::span<const std::uint8_t> section) override;

    const CSitService* FirstService() const { return pServices.get(); }

    std::int16_t transmission_info_loop_length = 0;   // as stored
    // Stays null when the loop has no bytes; test it before use.
    std::unique_ptr<CDescriptorList> descriptors;
    std::int16_t nServiceCount = 0;
    std::unique_ptr<CSitService> pServices;
};
