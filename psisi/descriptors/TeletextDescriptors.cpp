/*
 * Decodes the VBI, teletext and subtitling payloads into vectors of entries. Teletext and
 * subtitling entries have a fixed size, VBI entries carry their own length, so only the VBI parser
 * can report truncation.
 */
#include "psisi/descriptors/TeletextDescriptors.h"

int CVbiDataDescriptor::ParsePayload(CByteReader& payload) {
    while (!payload.atEnd()) {
        Service service;
        service.data_service_id = payload.u8();
        service.data_service_descriptor_length = payload.u8();
        // Both cases are needed: error() covers a missing length byte, canRead() a length such as
        // 10 with only 6 bytes left. Services already stored are kept.
        if (payload.error() || !payload.canRead(service.data_service_descriptor_length)) {
            bTruncated = true;
            return 1;
        }
        service.data = TakeBytes(payload, service.data_service_descriptor_length);
        services.push_back(std::move(service));
    }
    return 0;
}

int CTeletextPagesDescriptor::ParsePayload(CByteReader& payload) {
    while (payload.canRead(5)) {
        TeletextPage page;
        page.ISO_639_language_code = ReadLanguageCode(payload);
        // Type and magazine share one byte: 0x11 is 00010 001, so type 2 and magazine 1.
        page.teletext_type = static_cast<std::uint8_t>(payload.bits(5));
        page.teletext_magazine_number = static_cast<std::uint8_t>(payload.bits(3));
        page.teletext_page_number = payload.u8();
        pages.push_back(page);
    }
    return 0;
}

int CSubtitlingDescriptor::ParsePayload(CByteReader& payload) {
    while (payload.canRead(8)) {
        Entry entry;
        entry.ISO_639_language_code = ReadLanguageCode(payload);
        entry.subtitling_type = payload.u8();
        entry.composition_page_id = payload.u16();
        entry.ancillary_page_id = payload.u16();
        entries.push_back(entry);
    }
    return 0;
}
