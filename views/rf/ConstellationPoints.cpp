/*
 * Stores the constellation blocks and turns them into coloured points for one plot.
 * CollectConstellationPoints reads a fixed number of slots chosen by the modulation code; Count()
 * decides just whether there is anything to plot.
 */
#include "views/rf/ConstellationPoints.h"

#include <algorithm>
#include <cstring>
#include <memory>

void CConstellationBuffer::Add(int append, int count, std::span<const std::uint8_t> block) {
    // Two bytes make a sample, so an odd last byte is ignored.
    const int available = std::min<int>(kConstellationBlockSamples, static_cast<int>(block.size() / 2));
    auto sampleAt = [&block](int k) {
        std::uint16_t value = 0;
        std::memcpy(&value, block.data() + 2 * k, 2);
        return value;
    };
    if (append == 0) {
        const int n = std::clamp(count, 0, available);
        for (int k = 0; k < n; ++k)
            m_samples[static_cast<std::size_t>(k)] = sampleAt(k);
        m_writePosition = n;
        m_count = n;
        return;
    }
    // Whole blocks from position 0 fill 0 to 2047, then 2048 to 4095; 4096 is past 3952, so the
    // third starts at 0 again. Any start below 3952 leaves room for a full block.
    m_append = true;
    if (m_writePosition >= kConstellationAppendRestart)
        m_writePosition = 0;
    for (int k = 0; k < available && m_writePosition < kConstellationBufferSamples; ++k)
        m_samples[static_cast<std::size_t>(m_writePosition++)] = sampleAt(k);
    m_count = kConstellationBufferSamples;
}

void CConstellationBuffer::Clear() {
    m_samples.fill(0);
    m_count = 0;
}

// Three more hits give 148, 194 and 64, or 0x94C240; seven would take green to 274, which is held
// at 255.
std::uint32_t ConstellationHitRgb(int hits) {
    const auto part = [hits](int base) { return static_cast<std::uint32_t>(std::min(base + 20 * hits, 255)); };
    return part(88) << 16 | part(134) << 8 | part(4);
}

std::vector<ConstellationPoint> CollectConstellationPoints(const CConstellationBuffer& buffer, int modulation) {
    std::vector<ConstellationPoint> points;
    if (buffer.Count() == 0)
        return points;
    const auto samples = buffer.Samples();
    if (modulation <= 0) {
        points.reserve(1500);
        for (int k = 0; k < 1500; ++k)
            points.push_back({samples[static_cast<std::size_t>(k)], 0, kConstellationPointRgb});
        return points;
    }
    const int n = modulation <= 3 ? 1000 : kConstellationBufferSamples;
    // Index of the point of each sample value: equal samples merge.
    auto index = std::make_unique<std::int16_t[]>(65536);
    // -1 marks a value not met yet. At most 6000 points arise, so a position fits in 16 signed
    // bits. Samples A, B, A give two points, the first with hits 1.
    std::fill_n(index.get(), 65536, static_cast<std::int16_t>(-1));
    points.reserve(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const std::uint16_t sample = samples[static_cast<std::size_t>(k)];
        const std::int16_t at = index[sample];
        if (at >= 0) {
            ConstellationPoint& point = points[static_cast<std::size_t>(at)];
            ++point.hits;
            point.rgb = ConstellationHitRgb(point.hits);
        } else {
            index[sample] = static_cast<std::int16_t>(points.size());
            points.push_back({sample, 0, kConstellationPointRgb});
        }
    }
    return points;
}
