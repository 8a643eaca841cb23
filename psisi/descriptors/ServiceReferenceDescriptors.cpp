/*
 * Fills the fields of five service-reference descriptors from their payloads. Lists are read entry
 * by entry while a whole entry remains, fixed layouts field by field in stream order, and each
 * parser returns 0.
 */
#include "psisi/descriptors/ServiceReferenceDescriptors.h"

int CServiceListDescriptor::ParsePayload(CByteReader& payload) {
    // A tail under 3 bytes stays unread: 7 bytes give two entries and one byte left over.
    while (payload.canRead(3)) {
        Entry entry;
        entry.service_id = payload.u16();
        entry.service_type = payload.u8();
        services.push_back(entry);
    }
    return 0;
}

int CNvodReferenceDescriptor::ParsePayload(CByteReader& payload) {
    while (payload.canRead(6)) {
        Entry entry;
        entry.transport_stream_id = payload.u16();
        entry.original_network_id = payload.u16();
        entry.service_id = payload.u16();
        references.push_back(entry);
    }
    return 0;
}

int CTimeShiftedServiceDescriptor::ParsePayload(CByteReader& payload) {
    reference_service_id = payload.u16();
    return 0;
}

int CTimeShiftedEventDescriptor::ParsePayload(CByteReader& payload) {
    reference_service_id = payload.u16();
    reference_event_id = payload.u16();
    return 0;
}

int CServiceMoveDescriptor::ParsePayload(CByteReader& payload) {
    // Here original_network_id comes before transport_stream_id, the reverse of an NVOD entry.
    new_original_network_id = payload.u16();
    new_transport_stream_id = payload.u16();
    new_service_id = payload.u16();
    return 0;
}
