#include "psisi/descriptors/RegistrationDescriptors.h"

int CRegistrationDescriptor::ParsePayload(CByteReader& payload) {
    format_identifier = payload.u32();
    additional_identification_info = TakeBytes(payload, payload.remaining());
    // Counted from the bytes taken, as the stream has no length field here: a payload of 10 bytes
    // gives 6.
    additional_length = static_cast<std::uint8_t>(additional_identification_info.size());
    return 0;
}

int CCopyrightDescriptor::ParsePayload(CByteReader& payload) {
    copyright_identifier = payload.u32();
    additional_copyright_info = TakeBytes(payload, payload.remaining());
    additional_length = static_cast<std::uint8_t>(additional_copyright_info.size());
    return 0;
}

int CPrivateDataIndicatorDescriptor::ParsePayload(CByteReader& payload) {
    private_data_indicator = payload.u32();
    return 0;
}
