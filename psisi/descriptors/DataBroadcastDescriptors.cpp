#include "psisi/descriptors/DataBroadcastDescriptors.h"

#include "dsmcc/CarouselService.h"

namespace {
constexpr std::size_t kCarouselInfoBytes = 16;
}

int CDataBroadcastDescriptor::ParsePayload(CByteReader& payload) {
    data_broadcast_id = payload.u16();
    if (descriptor_length <= 7)
        return 0;
    component_tag = payload.u8();
    selector_byte = TakeCounted(payload, selector_length);

    CByteReader info(selector_byte);
    carousel_type_id = static_cast<std::uint8_t>(info.bits(2));
    info.bits(6);
    transaction_id = info.u32();
    time_out_value_DSI = info.u32();
    time_out_value_DII = info.u32();
    info.bits(2);
    leak_rate = static_cast<std::uint32_t>(info.bits(22));
    bCarouselInfo = selector_byte.size() >= kCarouselInfoBytes;

    ISO_639_language_code = ReadLanguageCode(payload);
    text = TakeCounted(payload, text_length);
    return 0;
}

void CDataBroadcastDescriptor::ApplyToModel(CTsAnalyzer& analyzer, const CDescriptorList& list) const {
    // Without a data_broadcast_id there is nothing to create or update.
    if (descriptor_length < 2)
        return;
    ApplyDataBroadcastDescriptor(analyzer, *this, list.nServiceKey);
}

int CDataBroadcastIdDescriptor::ParsePayload(CByteReader& payload) {
    data_broadcast_id = payload.u16();
    return 0;
}
