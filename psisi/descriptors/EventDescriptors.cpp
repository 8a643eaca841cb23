/*
 * Decodes the payloads of the event descriptors, taking each field from a reader whose position
 * carries over to the next read, so the statements must stay in stream order. Texts come either
 * behind their own count byte or as whatever remains, and the fixed-size lists run until too few
 * bytes are left for another entry.
 */
#include "psisi/descriptors/EventDescriptors.h"

#include <algorithm>

int CShortEventDescriptor::ParsePayload(CByteReader& payload) {
    ISO_639_language_code = ReadLanguageCode(payload);
    event_name = TakeCounted(payload, event_name_length);
    text = TakeCounted(payload, text_length);
    return 0;
}

int CExtendedEventDescriptor::ParsePayload(CByteReader& payload) {
    descriptor_number = static_cast<std::uint8_t>(payload.bits(4));
    last_descriptor_number = static_cast<std::uint8_t>(payload.bits(4));
    ISO_639_language_code = ReadLanguageCode(payload);
    const std::uint8_t claimed = payload.u8();
    // A claim of 40 with 25 bytes left gives 25 and marks the descriptor truncated. The minimum is
    // never above claimed, so the cast loses nothing.
    length_of_items = static_cast<std::uint8_t>(std::min<std::size_t>(claimed, payload.remaining()));
    if (length_of_items < claimed)
        bTruncated = true;
    {
        // The limit lasts for this block, so atEnd() in the loop means the end of the items and
        // the text after them stays out of reach.
        CByteReader::Limit loop(payload, length_of_items);
        while (!payload.atEnd()) {
            Item item;
            item.item_description = TakeCounted(payload, item.item_description_length);
            item.item = TakeCounted(payload, item.item_length);
            items.push_back(std::move(item));
        }
    }
    text = TakeCounted(payload, text_length);
    return 0;
}

int CComponentDescriptor::ParsePayload(CByteReader& payload) {
    payload.bits(4);
    stream_content = static_cast<std::uint8_t>(payload.bits(4));
    component_type = payload.u8();
    component_tag = payload.u8();
    ISO_639_language_code = ReadLanguageCode(payload);
    text = TakeBytes(payload, payload.remaining());
    text_length = static_cast<std::uint8_t>(text.size());
    return 0;
}

int CContentDescriptor::ParsePayload(CByteReader& payload) {
    // An odd last byte is left unread: 5 bytes give two entries.
    while (payload.canRead(2)) {
        Entry entry;
        entry.content_nibble_level_1 = static_cast<std::uint8_t>(payload.bits(4));
        entry.content_nibble_level_2 = static_cast<std::uint8_t>(payload.bits(4));
        entry.user_nibble_1 = static_cast<std::uint8_t>(payload.bits(4));
        entry.user_nibble_2 = static_cast<std::uint8_t>(payload.bits(4));
        entries.push_back(entry);
    }
    return 0;
}

int CParentalRatingDescriptor::ParsePayload(CByteReader& payload) {
    while (payload.canRead(4)) {
        Entry entry;
        entry.country_code = ReadLanguageCode(payload);
        entry.rating = payload.u8();
        entries.push_back(entry);
    }
    return 0;
}

int CPdcDescriptor::ParsePayload(CByteReader& payload) {
    payload.bits(4);
    // The 4 skipped bits and these 20 fill exactly three bytes.
    programme_identification_label = static_cast<std::uint32_t>(payload.bits(20));
    return 0;
}
