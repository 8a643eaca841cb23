/*
 * Holds the decoded event descriptors, one class per payload layout. Each constructor sets the
 * display name, and the protected ParsePayload override fills the public fields, which are zero or
 * empty before that. Lengths are stored beside their byte vectors, while the fixed-size entries of
 * the list classes carry no count, so the vector's size is the number of entries.
 */
#pragma once
// Event descriptors of EN 300 468: short_event (0x4D), extended_event
// (0x4E), component (0x50), content (0x54), parental_rating (0x55), PDC
// (0x69). Texts are raw bytes (SiTextToUtf8 decodes them).

#include <cstdint>
#include <vector>

#include "psisi/DescriptorList.h"
#include "psisi/descriptors/DescriptorFields.h"

// Two counted strings in one language. Each length is set by the same TakeCounted call that
// returns the bytes, name first and text second.
class CShortEventDescriptor : public CDescriptor {
public:
    CShortEventDescriptor() { szName = "short_event_descriptor"; }
    LanguageCode ISO_639_language_code{};
    std::uint8_t event_name_length = 0;
    std::vector<std::uint8_t> event_name;
    std::uint8_t text_length = 0;
    std::vector<std::uint8_t> text;

protected:
    int ParsePayload(CByteReader& payload) override;
};

// One part of a text that may be spread over several descriptors. descriptor_number and
// last_descriptor_number are 4-bit values, 0 to 15, and nothing in this class joins the parts.
class CExtendedEventDescriptor : public CDescriptor {
public:
    struct Item {
        std::uint8_t item_description_length = 0;
        std::vector<std::uint8_t> item_description;
        std::uint8_t item_length = 0;
        std::vector<std::uint8_t> item;
    };
    CExtendedEventDescriptor() { szName = "extended_event_descriptor"; }
    std::uint8_t descriptor_number = 0;
    std::uint8_t last_descriptor_number = 0;
    LanguageCode ISO_639_language_code{};
    // Clamped to the descriptor; every item's lengths to the item loop.
    std::uint8_t length_of_items = 0;
    std::vector<Item> items;
    std::uint8_t text_length = 0;
    std::vector<std::uint8_t> text;

protected:
    int ParsePayload(CByteReader& payload) override;
};

// The text has no length byte in the stream: it is all that follows the 6 fixed bytes, and
// text_length is worked out from it.
class CComponentDescriptor : public CDescriptor {
public:
    CComponentDescriptor() { szName = "component_descriptor"; }
    std::uint8_t stream_content = 0;
    std::uint8_t component_type = 0;
    std::uint8_t component_tag = 0;
    LanguageCode ISO_639_language_code{};
    // descriptor_length - 6, 0 for a shorter descriptor.
    std::uint8_t text_length = 0;
    std::vector<std::uint8_t> text;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CContentDescriptor : public CDescriptor {
public:
    // Two stream bytes split into four values of 0 to 15: the bytes 0x12 0x34 give 1, 2, 3 and 4.
    struct Entry {
        std::uint8_t content_nibble_level_1 = 0;
        std::uint8_t content_nibble_level_2 = 0;
        std::uint8_t user_nibble_1 = 0;
        std::uint8_t user_nibble_2 = 0;
    };
    CContentDescriptor() { szName = "content_descriptor"; }
    std::vector<Entry> entries;   // descriptor_length / 2; none for length 0 or 1

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CParentalRatingDescriptor : public CDescriptor {
public:
    struct Entry {
        LanguageCode country_code{};
        // The byte as stored, not converted to an age.
        std::uint8_t rating = 0;
    };
    CParentalRatingDescriptor() { szName = "parent_rating_descriptor"; }
    std::vector<Entry> entries;   // descriptor_length / 4, 4 bytes apart

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CPdcDescriptor : public CDescriptor {
public:
    CPdcDescriptor() { szName = "PDC_descriptor"; }
    // A 20-bit value, at most 0xFFFFF, kept whole and not split into date and time.
    std::uint32_t programme_identification_label = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};
