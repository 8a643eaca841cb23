#pragma once
// ISO_639_language_descriptor (0x0A, ISO/IEC 13818-1 2.6.18).

#include <cstdint>
#include <vector>

#include "psisi/DescriptorList.h"
#include "psisi/descriptors/DescriptorFields.h"

class CIso639LanguageDescriptor : public CDescriptor {
public:
    struct Entry {
        LanguageCode ISO_639_language_code{};
        std::uint8_t audio_type = 0;
    };
    CIso639LanguageDescriptor() { szName = "ISO_639_language_descriptor"; }
    // descriptor_length / 4 entries; a shorter rest is left over.
    std::vector<Entry> entries;

protected:
    int ParsePayload(CByteReader& payload) override;
};
