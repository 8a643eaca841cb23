/*
 * Splits the payload into 4-byte language entries, in stream order: 8 bytes give two.
 */
#include "psisi/descriptors/Iso639LanguageDescriptor.h"

int CIso639LanguageDescriptor::ParsePayload(CByteReader& payload) {
    while (payload.canRead(4)) {
        Entry entry;
        entry.ISO_639_language_code = ReadLanguageCode(payload);
        entry.audio_type = payload.u8();
        entries.push_back(entry);
    }
    return 0;
}
