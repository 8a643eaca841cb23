/*
 * Reads service names, once for service_descriptor and per language for the multilingual one. In
 * both the provider's name comes before the service's.
 */
#include "psisi/descriptors/ServiceDescriptors.h"

int CServiceDescriptor::ParsePayload(CByteReader& payload) {
    service_type = payload.u8();
    service_provider_name = TakeCounted(payload, service_provider_name_length);
    service_name = TakeCounted(payload, service_name_length);
    return 0;
}

int CMultilingualServiceNameDescriptor::ParsePayload(CByteReader& payload) {
    // An entry needs at least 5 bytes, three for the language and two counts, so a rest of 4 still
    // starts one.
    while (payload.canRead(4)) {
        Entry entry;
        entry.ISO_639_language_code = ReadLanguageCode(payload);
        entry.service_provider_name = TakeCounted(payload, entry.service_provider_name_length);
        entry.service_name = TakeCounted(payload, entry.service_name_length);
        entries.push_back(std::move(entry));
    }
    return 0;
}
