#pragma once
// The constellation samples the RF view keeps, and the points a plot makes
// of them, without a window. A sample is the I/Q pair of one symbol as two
// signed bytes (I in the high byte, Q in the low byte of the 16-bit value).
//
// The device's block holds 2048 samples; the buffer keeps up to 6000 by
// appending blocks. A copy takes at most the block's 2048 samples whatever
// count the device claims.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

inline constexpr int kConstellationBufferSamples = 6000;
inline constexpr int kConstellationBlockSamples = 2048;
// Appending starts over at the front from this write position on.
inline constexpr int kConstellationAppendRestart = kConstellationBufferSamples - kConstellationBlockSamples;

class CConstellationBuffer {
public:
    // append 0: the block's first `count` samples (at most the block) replace
    // the buffer. Otherwise the whole block is appended at the write
    // position, which starts over at 0 once it has reached 3952, and the
    // sample count becomes the buffer's size. `block` holds the samples in
    // host order, two bytes each (short blocks are taken as far as they go).
    void Add(int append, int count, std::span<const std::uint8_t> block);
    // Zeroes the samples and the count; the write position keeps its value.
    void Clear();
    void ClearCount() { m_count = 0; }

    std::span<const std::uint16_t> Samples() const { return m_samples; }
    int Count() const { return m_count; }
    int WritePosition() const { return m_writePosition; }
    bool AppendFlag() const { return m_append; }

private:
    std::array<std::uint16_t, kConstellationBufferSamples> m_samples{};
    int m_count = 0;
    int m_writePosition = 0;
    bool m_append = false;
};

struct ConstellationPoint {
    std::uint16_t sample = 0;
    std::uint8_t hits = 0;     // further samples equal to this one (wraps at 256)
    std::uint32_t rgb = 0;     // 0xRRGGBB
};

inline constexpr std::uint32_t kConstellationPointRgb = 0x588604;   // RGB (88, 134, 4)

// The points of one plot for the modulation code (1 16-QAM .. 5 256-QAM;
// 0 or below: each of the first 1500 samples is a point of its own).
std::vector<ConstellationPoint> CollectConstellationPoints(const CConstellationBuffer& buffer, int modulation);
// The colour of a point that has been hit h more times.
std::uint32_t ConstellationHitRgb(int hits);
