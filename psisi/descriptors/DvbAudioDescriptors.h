#pragma once
// AC-3_descriptor (0x6A, EN 300 468 Annex D) and ancillary_data_descriptor
// (0x6B, EN 300 468).

#include <cstdint>
#include <vector>

#include "psisi/DescriptorList.h"

// Keeps the base display name, as the PSI/SI tree has always shown it.
class CAc3Descriptor : public CDescriptor {
public:
    CAc3Descriptor() = default;
    std::uint8_t AC3_type_flag = 0;
    std::uint8_t bsid_flag = 0;
    std::uint8_t mainid_flag = 0;
    std::uint8_t asvc_flag = 0;
    // Each only when its flag is set and a byte remains.
    std::uint8_t AC3_type = 0;
    std::uint8_t bsid = 0;
    std::uint8_t mainid = 0;
    std::uint8_t asvc = 0;
    std::uint8_t additional_info_length = 0;
    std::vector<std::uint8_t> additional_info;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CAncillaryDataDescriptor : public CDescriptor {
public:
    CAncillaryDataDescriptor() { szName = "aucillary_data_descriptor"; }
    std::uint8_t ancillary_data_identifier = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};
