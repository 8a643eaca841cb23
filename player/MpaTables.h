#pragma once
// Fixed tables of ISO/IEC 11172-3 (MPEG-1 audio) and ISO/IEC 13818-3 (its
// lower sampling frequencies) used by the Layer I/II decoder.

#include <array>
#include <cstdint>

namespace mpa {

// Bit rates in kbit/s by [lsf][layer - 1][bitrate_index]; index 0 is free format.
extern const std::uint16_t kBitrateKbps[2][2][16];
// Sampling frequencies in Hz by [lsf][sampling_frequency]; index 3 reserved (0).
extern const std::uint32_t kSampleRateHz[2][4];

// One row of a Layer II bit allocation table: the width of the allocation
// field and, per allocation value, the number of quantisation levels (0 = none).
struct AllocRow {
    std::uint8_t nbal;
    std::array<std::uint16_t, 16> levels;
};
struct AllocTable {
    int sblimit;
    const AllocRow* const* rows;  // sblimit entries
};
// Tables 3-B.2a to 3-B.2d of ISO/IEC 11172-3 and Table B.1 of ISO/IEC 13818-3.
extern const AllocTable kAllocTableA;
extern const AllocTable kAllocTableB;
extern const AllocTable kAllocTableC;
extern const AllocTable kAllocTableD;
extern const AllocTable kAllocTableLsf;

// The synthesis window D[0..511] of Table 3-B.3 of ISO/IEC 11172-3.
const std::array<float, 512>& SynthesisWindow();
// Scale factors 2.0 * 2^(-i/3), i = 0..63.
const std::array<float, 64>& ScaleFactors();

}  // namespace mpa
