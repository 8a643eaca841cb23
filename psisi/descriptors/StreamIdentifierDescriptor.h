#pragma once
// stream_identifier_descriptor (0x52, EN 300 468).

#include <cstdint>

#include "psisi/DescriptorList.h"

// In a PMT stream loop its component_tag goes to the elementary PID's entry
// (the carousels find their streams by it); elsewhere it changes nothing.
class CStreamIdentifierDescriptor : public CDescriptor {
public:
    CStreamIdentifierDescriptor() { szName = "stream_identifier_descriptor"; }
    void ApplyToModel(CTsAnalyzer& analyzer, const CDescriptorList& list) const override;
    std::uint8_t component_tag = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};
