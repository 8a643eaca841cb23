/*
 * Holds the decoded form of six descriptors as plain public fields that ParsePayload fills. Values
 * are kept as coded in the stream, without conversion to units, and start at 0 or empty. Each
 * constructor only sets the display name.
 */
#pragma once
// Multiplex-level descriptors of EN 300 468: stuffing (0x42),
// private_data_specifier (0x5F), short_smoothing_buffer (0x61),
// partial_transport_stream (0x63), transport_stream (0x67), DSNG (0x68).

#include <cstdint>
#include <vector>

#include "psisi/DescriptorList.h"

class CStuffingDescriptor : public CDescriptor {
public:
    CStuffingDescriptor() { szName = "stuffing_descriptor"; }
    // Set from the size of stuffing_byte, so the two agree after parsing.
    std::uint8_t stuffing_length = 0;
    std::vector<std::uint8_t> stuffing_byte;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CPrivateDataSpecifierDescriptor : public CDescriptor {
public:
    CPrivateDataSpecifierDescriptor() { szName = "private_data_specifier_descriptor"; }
    std::uint32_t private_data_specifier = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CShortSmoothingBufferDescriptor : public CDescriptor {
public:
    CShortSmoothingBufferDescriptor() { szName = "short_smoothing_buffer_descriptor"; }
    // A 2-bit code, 0 to 3; sb_leak_rate has the other 6 bits of the byte, 0 to 63.
    std::uint8_t sb_size = 0;
    std::uint8_t sb_leak_rate = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CPartialTransportStreamDescriptor : public CDescriptor {
public:
    CPartialTransportStreamDescriptor() { szName = "partial_transport_stream_descriptor"; }
    // Both rates are 22 bits wide, up to 4194303, and need a 32-bit type; the 14-bit buffer value,
    // up to 16383, fits in 16 bits.
    std::uint32_t peak_rate = 0;
    std::uint32_t minimum_overall_smoothing_rate = 0;
    std::uint16_t maximum_overall_smoothing_buffer = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CTransportStreamDescriptor : public CDescriptor {
public:
    CTransportStreamDescriptor() { szName = "transport_stream_descriptor"; }
    // The payload bytes uninterpreted, in stream order; empty for an empty payload.
    std::vector<std::uint8_t> byte;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CDsngDescriptor : public CDescriptor {
public:
    CDsngDescriptor() { szName = "DSNG_descriptor"; }
    std::vector<std::uint8_t> byte;

protected:
    int ParsePayload(CByteReader& payload) override;
};
