#pragma once
// Teletext, VBI and subtitling descriptors of EN 300 468: VBI_data (0x45),
// VBI_teletext (0x46), teletext (0x56), subtitling (0x59).

#include <cstdint>
#include <vector>

#include "psisi/DescriptorList.h"
#include "psisi/descriptors/DescriptorFields.h"

class CVbiDataDescriptor : public CDescriptor {
public:
    struct Service {
        std::uint8_t data_service_id = 0;
        std::uint8_t data_service_descriptor_length = 0;
        std::vector<std::uint8_t> data;
    };
    CVbiDataDescriptor() { szName = "VBI_data_descriptor"; }
    // An entry whose bytes run past the descriptor is dropped and Parse returns 1.
    std::vector<Service> services;

protected:
    int ParsePayload(CByteReader& payload) override;
};

struct TeletextPage {
    LanguageCode ISO_639_language_code{};
    std::uint8_t teletext_type = 0;
    std::uint8_t teletext_magazine_number = 0;
    std::uint8_t teletext_page_number = 0;
};

// 0x46 and 0x56 share the layout: entries of 5 bytes.
class CTeletextPagesDescriptor : public CDescriptor {
public:
    std::vector<TeletextPage> pages;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CVbiTeletextDescriptor : public CTeletextPagesDescriptor {
public:
    CVbiTeletextDescriptor() { szName = "VBI_teletext_descriptor"; }
};

class CTeletextDescriptor : public CTeletextPagesDescriptor {
public:
    CTeletextDescriptor() { szName = "teletext_descriptor"; }
};

class CSubtitlingDescriptor : public CDescriptor {
public:
    struct Entry {
        LanguageCode ISO_639_language_code{};
        std::uint8_t subtitling_type = 0;
        std::uint16_t composition_page_id = 0;
        std::uint16_t ancillary_page_id = 0;
    };
    CSubtitlingDescriptor() { szName = "subtitling_descriptor"; }
    std::vector<Entry> entries;   // descriptor_length / 8

protected:
    int ParsePayload(CByteReader& payload) override;
};
