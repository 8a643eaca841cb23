#pragma once
// announcement_support_descriptor (0x6E, EN 300 468).

#include <cstdint>
#include <vector>

#include "psisi/DescriptorList.h"

class CAnnouncementSupportDescriptor : public CDescriptor {
public:
    struct Announcement {
        std::uint8_t announcement_type = 0;
        std::uint8_t reference_type = 0;
        // Only for reference_type 1, 2 or 3.
        std::uint16_t original_network_id = 0;
        std::uint16_t transport_stream_id = 0;
        std::uint16_t service_id = 0;
        std::uint8_t component_tag = 0;
    };
    CAnnouncementSupportDescriptor() { szName = "announcement_support_descriptor"; }
    std::uint16_t announcement_support_indicator = 0;
    // An entry whose fields run past the descriptor is not kept.
    std::vector<Announcement> announcements;

protected:
    int ParsePayload(CByteReader& payload) override;
};
