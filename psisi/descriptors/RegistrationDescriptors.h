/*
 * Holds the decoded identifier descriptors. Each has a 32-bit number read by its ParsePayload
 * override, and two add a byte vector with its length.
 */
#pragma once
// Identifier descriptors of ISO/IEC 13818-1: registration (0x05, 2.6.8),
// copyright (0x0D, 2.6.24), private_data_indicator (0x0F, 2.6.28).

#include <cstdint>
#include <vector>

#include "psisi/DescriptorList.h"

class CRegistrationDescriptor : public CDescriptor {
public:
    CRegistrationDescriptor() { szName = "registration_descriptor"; }
    // Often four characters packed into one number, the first in the top byte: "AC-3" is
    // 0x41432D33.
    std::uint32_t format_identifier = 0;
    // descriptor_length - 4, 0 for a descriptor shorter than 4 bytes.
    std::uint8_t additional_length = 0;
    std::vector<std::uint8_t> additional_identification_info;

protected:
    int ParsePayload(CByteReader& payload) override;
};

// Laid out like the registration descriptor, so its additional_length is also the payload length
// less the 4 identifier bytes.
class CCopyrightDescriptor : public CDescriptor {
public:
    CCopyrightDescriptor() { szName = "copyright_descriptor"; }
    std::uint32_t copyright_identifier = 0;
    std::uint8_t additional_length = 0;
    std::vector<std::uint8_t> additional_copyright_info;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CPrivateDataIndicatorDescriptor : public CDescriptor {
public:
    CPrivateDataIndicatorDescriptor() { szName = "private_data_indicator_descriptor"; }
    std::uint32_t private_data_indicator = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};
