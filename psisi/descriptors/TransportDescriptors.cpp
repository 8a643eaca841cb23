/*
 * Decodes the multiplex-level descriptors: byte payloads are copied whole, the others are unpacked
 * as bit fields, high bits first.
 */
#include "psisi/descriptors/TransportDescriptors.h"

int CStuffingDescriptor::ParsePayload(CByteReader& payload) {
    stuffing_byte = TakeBytes(payload, payload.remaining());
    // The cast loses nothing, as the 8-bit descriptor length limits a payload to 255 bytes.
    stuffing_length = static_cast<std::uint8_t>(stuffing_byte.size());
    return 0;
}

int CPrivateDataSpecifierDescriptor::ParsePayload(CByteReader& payload) {
    private_data_specifier = payload.u32();
    return 0;
}

int CShortSmoothingBufferDescriptor::ParsePayload(CByteReader& payload) {
    // Both values share one byte: 0x45 is 01 000101, so sb_size 1 and sb_leak_rate 5.
    sb_size = static_cast<std::uint8_t>(payload.bits(2));
    sb_leak_rate = static_cast<std::uint8_t>(payload.bits(6));
    return 0;
}

int CPartialTransportStreamDescriptor::ParsePayload(CByteReader& payload) {
    // Two filler bits precede each of the three fields and must be consumed to keep them aligned;
    // 24 + 24 + 16 bits make 8 bytes.
    payload.bits(2);
    peak_rate = static_cast<std::uint32_t>(payload.bits(22));
    payload.bits(2);
    minimum_overall_smoothing_rate = static_cast<std::uint32_t>(payload.bits(22));
    payload.bits(2);
    maximum_overall_smoothing_buffer = static_cast<std::uint16_t>(payload.bits(14));
    return 0;
}

int CTransportStreamDescriptor::ParsePayload(CByteReader& payload) {
    byte = TakeBytes(payload, payload.remaining());
    return 0;
}

int CDsngDescriptor::ParsePayload(CByteReader& payload) {
    byte = TakeBytes(payload, payload.remaining());
    return 0;
}
