/*
 * Reads the payloads of the AC-3 and ancillary data descriptors into their fields. The AC-3 layout
 * depends on its first byte, whose flags decide which of the optional bytes follow.
 */
#include "psisi/descriptors/DvbAudioDescriptors.h"

int CAc3Descriptor::ParsePayload(CByteReader& payload) {
    AC3_type_flag = static_cast<std::uint8_t>(payload.bits(1));
    bsid_flag = static_cast<std::uint8_t>(payload.bits(1));
    mainid_flag = static_cast<std::uint8_t>(payload.bits(1));
    asvc_flag = static_cast<std::uint8_t>(payload.bits(1));
    payload.bits(4);
    // A clear flag consumes no byte, so with flags 1, 0, 1, 0 the second payload byte is AC3_type
    // and the third is mainid.
    const auto optional = [&](std::uint8_t flag, std::uint8_t& field) {
        if (flag && !payload.atEnd())
            field = payload.u8();
    };
    optional(AC3_type_flag, AC3_type);
    optional(bsid_flag, bsid);
    optional(mainid_flag, mainid);
    optional(asvc_flag, asvc);
    additional_info = TakeBytes(payload, payload.remaining());
    additional_info_length = static_cast<std::uint8_t>(additional_info.size());
    return 0;
}

int CAncillaryDataDescriptor::ParsePayload(CByteReader& payload) {
    ancillary_data_identifier = payload.u8();
    return 0;
}
