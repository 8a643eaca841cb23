/*
 * Unpacks the clock, bitrate and buffer descriptors, whose payloads are fixed runs of bit fields.
 * Skipped bits are still read, because every later field depends on the reader's bit position.
 */
#include "psisi/descriptors/MpegBufferDescriptors.h"

int CSystemClockDescriptor::ParsePayload(CByteReader& payload) {
    external_clock_reference_indicator = static_cast<std::uint8_t>(payload.bits(1));
    // Steps over one bit, so that the 6-bit integer ends the first byte and the exponent starts
    // the second.
    payload.bits(1);
    clock_accuracy_integer = static_cast<std::uint8_t>(payload.bits(6));
    clock_accuracy_exponent = static_cast<std::uint8_t>(payload.bits(3));
    payload.bits(5);
    return 0;
}

int CMultiplexBufferUtilizationDescriptor::ParsePayload(CByteReader& payload) {
    bound_valid_flag = static_cast<std::uint8_t>(payload.bits(1));
    // Flag and bound share 16 bits: 0x8064 gives a flag of 1 and a bound of 100.
    LTW_offset_lower_bound = static_cast<std::uint16_t>(payload.bits(15));
    payload.bits(1);
    LTW_offset_upper_bound = static_cast<std::uint16_t>(payload.bits(15));
    return 0;
}

int CMaximumBitrateDescriptor::ParsePayload(CByteReader& payload) {
    payload.bits(2);
    // The low 22 bits of three bytes: 0xC0 0x27 0x10 gives 10000, since the top two bits are
    // dropped.
    maximum_bitrate = static_cast<std::uint32_t>(payload.bits(22));
    return 0;
}

int CSmoothingBufferDescriptor::ParsePayload(CByteReader& payload) {
    payload.bits(2);
    sb_leak_rate = static_cast<std::uint32_t>(payload.bits(22));
    payload.bits(2);
    sb_size = static_cast<std::uint32_t>(payload.bits(22));
    return 0;
}

int CStdDescriptor::ParsePayload(CByteReader& payload) {
    payload.bits(7);
    leak_valid_flag = static_cast<std::uint8_t>(payload.bits(1));
    return 0;
}

int CIbpDescriptor::ParsePayload(CByteReader& payload) {
    closed_gop_flag = static_cast<std::uint8_t>(payload.bits(1));
    identical_gop_flag = static_cast<std::uint8_t>(payload.bits(1));
    max_gop_length = static_cast<std::uint16_t>(payload.bits(14));
    return 0;
}
