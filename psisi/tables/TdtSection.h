#pragma once
// Time and date section and time offset section (EN 300 468 5.2.5 and
// 5.2.7); decoded for display and the clock test.

#include <array>
#include <cstdint>
#include <memory>

#include "psisi/DescriptorList.h"
#include "psisi/SiSection.h"

class CTdtSection : public CSiSection {
public:
    CTdtSection(int tableType, CTsAnalyzer* owner) : CSiSection(tableType, owner) {}

    int ParseHeader(std::span<const std::uint8_t> section) override;
    // Every later section of the list is a repetition.
    int IsDifferent(const CSiSection&) const override { return 0; }
    int Parse(std::span<const std::uint8_t> section) override;

    // 16-bit MJD and three BCD bytes, as stored.
    std::array<std::uint8_t, 5> UTC_time{};
};

class CTotSection : public CSiSection {
public:
    CTotSection(int tableType, CTsAnalyzer* owner) : CSiSection(tableType, owner) {}

    int ParseHeader(std::span<const std::uint8_t> section) override;
    int IsDifferent(const CSiSection&) const override { return 0; }
    int Parse(std::span<const std::uint8_t> section) override;

    std::array<std::uint8_t, 5> UTC_time{};
    std::int16_t descriptors_loop_length = 0;    // as stored
    std::unique_ptr<CDescriptorList> descriptors;
};
