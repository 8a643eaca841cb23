/*
 * Holds the single flag of a discontinuity information section.
 */
#pragma once
// Discontinuity information section (EN 300 468 7.1.1); display only.

#include <cstdint>

#include "psisi/SiSection.h"

class CDitSection : public CSiSection {
public:
    CDitSection(int tableType, CTsAnalyzer* owner) : CSiSection(tableType, owner) {}

    int ParseHeader(std::span<const std::uint8_t> section) override;
    // Any section counts as equal to the kept one, whatever its flag.
    int IsDifferent(const CSiSection&) const override { return 0; }
    int Parse(std::span<const std::uint8_t> section) override;

    std::uint8_t transition_flag = 0;
};
