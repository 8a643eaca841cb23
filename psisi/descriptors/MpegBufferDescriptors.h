/*
 * Holds the decoded timing and buffer descriptors, each a small set of numbers without lists or
 * texts. Values are kept in the units of the stream, so code that shows or compares them has to
 * scale them itself.
 */
#pragma once
// Timing and buffer descriptors of ISO/IEC 13818-1: system_clock (0x0B),
// multiplex_buffer_utilization (0x0C), maximum_bitrate (0x0E),
// smoothing_buffer (0x10), STD (0x11), IBP (0x12).

#include <cstdint>

#include "psisi/DescriptorList.h"

// Integer and exponent together give the clock accuracy, integer times 10 to the power of minus
// exponent, in parts per million: 30 and 1 mean 3 ppm.
class CSystemClockDescriptor : public CDescriptor {
public:
    CSystemClockDescriptor() { szName = "system_clock_descriptor"; }
    std::uint8_t external_clock_reference_indicator = 0;
    std::uint8_t clock_accuracy_integer = 0;
    std::uint8_t clock_accuracy_exponent = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};

// Both bounds are filled whatever bound_valid_flag says, so check the flag before using them. They
// are 15-bit values, at most 32767.
class CMultiplexBufferUtilizationDescriptor : public CDescriptor {
public:
    CMultiplexBufferUtilizationDescriptor() { szName = "multiplex_buffer_utilization_descriptor"; }
    std::uint8_t bound_valid_flag = 0;
    std::uint16_t LTW_offset_lower_bound = 0;
    std::uint16_t LTW_offset_upper_bound = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CMaximumBitrateDescriptor : public CDescriptor {
public:
    CMaximumBitrateDescriptor() { szName = "maximum_bitrate_descriptor"; }
    // The largest 22-bit value is 4194303; 10000 means 500000 bytes/s.
    std::uint32_t maximum_bitrate = 0;   // units of 50 bytes/s

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CSmoothingBufferDescriptor : public CDescriptor {
public:
    CSmoothingBufferDescriptor() { szName = "smoothing_buffer_descriptor"; }
    std::uint32_t sb_leak_rate = 0;
    std::uint32_t sb_size = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CStdDescriptor : public CDescriptor {
public:
    CStdDescriptor() { szName = "STD_descriptor"; }
    std::uint8_t leak_valid_flag = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CIbpDescriptor : public CDescriptor {
public:
    CIbpDescriptor() { szName = "IBP_descriptor"; }
    std::uint8_t closed_gop_flag = 0;
    std::uint8_t identical_gop_flag = 0;
    // 14 bits, at most 16383.
    std::uint16_t max_gop_length = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};
