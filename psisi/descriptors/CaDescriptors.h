#pragma once
// Conditional access descriptors: CA_descriptor (0x09, ISO/IEC 13818-1
// 2.6.16), CA_identifier_descriptor (0x53, EN 300 468) and
// CA_system_descriptor (0x65, tag only).

#include <cstdint>
#include <vector>

#include "psisi/DescriptorList.h"

// Registers its CA_PID as an EMM or ECM PID of the current analyser, by the
// engine's nCaContext (the loop being parsed: 1 CAT, low byte 2 a PMT
// program loop, anything else a stream loop).
class CCaDescriptor : public CDescriptor {
public:
    CCaDescriptor() { szName = "CA_descriptor"; }
    void ApplyToModel(CTsAnalyzer& analyzer, const CDescriptorList& list) const override;
    // A descriptor shorter than CA_system_ID and CA_PID names no PID.
    bool HasCaPid() const { return descriptor_length >= 4; }

    std::uint16_t CA_system_ID = 0;
    std::uint16_t CA_PID = 0;
    // descriptor_length - 4, 0 for a shorter descriptor.
    std::uint8_t private_data_length = 0;
    std::vector<std::uint8_t> private_data_byte;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CCaIdentifierDescriptor : public CDescriptor {
public:
    CCaIdentifierDescriptor() { szName = "CA_identifier_descriptor"; }
    std::vector<std::uint16_t> CA_system_id;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CCaSystemDescriptor : public CDescriptor {
public:
    CCaSystemDescriptor() { szName = "CA_system_descriptor"; }
};
