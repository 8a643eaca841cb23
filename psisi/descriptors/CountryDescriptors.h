#pragma once
// Country and telephone descriptors of EN 300 468: country_availability
// (0x49), telephone (0x57), local_time_offset (0x58).

#include <cstdint>
#include <vector>

#include "psisi/DescriptorList.h"
#include "psisi/descriptors/DescriptorFields.h"

class CCountryAvailabilityDescriptor : public CDescriptor {
public:
    CCountryAvailabilityDescriptor() { szName = "country_available_descriptor"; }
    std::uint8_t country_availability_flag = 0;
    std::vector<LanguageCode> country_code;   // (descriptor_length - 1) / 3

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CTelephoneDescriptor : public CDescriptor {
public:
    CTelephoneDescriptor() { szName = "telephone_descriptor"; }
    std::uint8_t foreign_availability = 0;
    std::uint8_t connection_type = 0;
    // The five lengths are clamped to the descriptor like the strings.
    std::uint8_t country_prefix_length = 0;
    std::uint8_t international_area_code_length = 0;
    std::uint8_t operator_code_length = 0;
    std::uint8_t national_area_code_length = 0;
    std::uint8_t core_number_length = 0;
    std::vector<std::uint8_t> country_prefix;
    std::vector<std::uint8_t> international_area_code;
    std::vector<std::uint8_t> operator_code;
    std::vector<std::uint8_t> national_area_code;
    std::vector<std::uint8_t> core_number;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CLocalTimeOffsetDescriptor : public CDescriptor {
public:
    struct Entry {
        LanguageCode country_code{};
        std::uint8_t country_region_id = 0;
        std::uint8_t local_time_offset_polarity = 0;
        std::uint16_t local_time_offset = 0;   // BCD hhmm
        std::uint64_t time_of_change = 0;      // 40 bits: MJD and BCD as stored
        std::uint16_t next_time_offset = 0;
    };
    CLocalTimeOffsetDescriptor() { szName = "local_time_offset_descriptor"; }
    std::vector<Entry> entries;   // descriptor_length / 13

protected:
    int ParsePayload(CByteReader& payload) override;
};
