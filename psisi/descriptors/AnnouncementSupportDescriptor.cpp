#include "psisi/descriptors/AnnouncementSupportDescriptor.h"

int CAnnouncementSupportDescriptor::ParsePayload(CByteReader& payload) {
    announcement_support_indicator = payload.u16();
    while (!payload.atEnd()) {
        Announcement entry;
        entry.announcement_type = static_cast<std::uint8_t>(payload.bits(4));
        payload.bits(1);
        entry.reference_type = static_cast<std::uint8_t>(payload.bits(3));
        if (entry.reference_type >= 1 && entry.reference_type <= 3) {
            entry.original_network_id = payload.u16();
            entry.transport_stream_id = payload.u16();
            entry.service_id = payload.u16();
            entry.component_tag = payload.u8();
        }
        if (payload.error())
            break;
        announcements.push_back(entry);
    }
    return 0;
}
