/*
 * Holds one conditional access section and the list of descriptors found in its body.
 */
#pragma once
// Conditional access section (ISO/IEC 13818-1 2.4.4.6): its CA_descriptors
// register the EMM PIDs.

#include <memory>

#include "psisi/DescriptorList.h"
#include "psisi/SiSection.h"

class CCatSection : public CSiSection {
public:
    CCatSection(int tableType, CTsAnalyzer* owner) : CSiSection(tableType, owner) {}

    int ParseHeader(std::span<const std::uint8_t> section) override;
    int IsDifferent(const CSiSection& kept) const override;
    int Parse(std::span<const std::uint8_t> section) override;

    // Stays null when the section is in short form or its loop is empty.
    std::unique_ptr<CDescriptorList> descriptors;
};
