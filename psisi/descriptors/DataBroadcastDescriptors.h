#pragma once
// data_broadcast_descriptor (0x64, EN 300 468, with the data_carousel_info
// and object_carousel_info of EN 301 192) and data_broadcast_id_descriptor
// (0x66).

#include <cstdint>
#include <vector>

#include "psisi/DescriptorList.h"
#include "psisi/descriptors/DescriptorFields.h"

// Creates or updates the carousel service of its loop (the carousel model
// decides how; see ApplyDataBroadcastDescriptor).
class CDataBroadcastDescriptor : public CDescriptor {
public:
    CDataBroadcastDescriptor() { szName = "data_broadcast_descriptor"; }
    void ApplyToModel(CTsAnalyzer& analyzer, const CDescriptorList& list) const override;

    std::uint16_t data_broadcast_id = 0;
    // The rest only when descriptor_length is above 7.
    std::uint8_t component_tag = 0;
    // Clamped to the descriptor.
    std::uint8_t selector_length = 0;
    std::vector<std::uint8_t> selector_byte;
    // From the first 16 selector bytes (the carousel info of ids 6, 7 and
    // 240); a shorter selector gives what it covers, the rest stays 0.
    std::uint8_t carousel_type_id = 0;
    std::uint32_t transaction_id = 0;
    std::uint32_t time_out_value_DSI = 0;
    std::uint32_t time_out_value_DII = 0;
    std::uint32_t leak_rate = 0;
    // The selector held all 16 bytes of the carousel info.
    bool bCarouselInfo = false;
    LanguageCode ISO_639_language_code{};
    std::uint8_t text_length = 0;
    std::vector<std::uint8_t> text;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CDataBroadcastIdDescriptor : public CDescriptor {
public:
    CDataBroadcastIdDescriptor() { szName = "data_broadcast_id_descriptor"; }
    std::uint16_t data_broadcast_id = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};
