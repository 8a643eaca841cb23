/*
 * Computes what the two charts paint, without any widget. Category samples go into a fixed ring,
 * are read back from oldest to newest, and are turned into pixel segments per column. Program
 * records are flattened into labelled rows, whose shares become bar lengths relative to the
 * largest one.
 */
#include "views/pids/ChartFigures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/ProgramBandwidth.h"

// 300 pixels and 10 samples give max(3, min(8, 30)) = 8 pixels per column; with 100 samples it is
// max(3, min(8, 3)) = 3. A count of 0 takes the early return, which avoids the division.
int CCategoryHistory::ColumnWidth(int width, int count) {
    const int full = std::max(0, width) / kSamples;
    if (count <= 0)
        return full;
    return std::max(full, std::min(kMinColumnWidth, std::max(0, width) / count));
}

void CCategoryHistory::Reset() {
    for (Sample& sample : m_samples)
        sample.fill(-1.0f);
    m_nCount = 0;
    m_nWrite = 0;
    m_bHasData = false;
}

void CCategoryHistory::Push(const Sample& sample) {
    m_samples[static_cast<std::size_t>(m_nWrite)] = sample;
    m_nWrite = (m_nWrite + 1) % kSamples;
    m_nCount = std::min(m_nCount + 1, kSamples);
}

// Once the ring is full, the next slot to be written holds the oldest sample. After 103 pushes
// m_nWrite is 3, so column 0 is slot 3 and column 99 is slot 2.
const CCategoryHistory::Sample& CCategoryHistory::Column(int column) const {
    const int first = m_nCount == kSamples ? m_nWrite : 0;
    return m_samples[static_cast<std::size_t>((first + column) % kSamples)];
}

// For height 100 and shares 0.61, 0.25, 0.125, 0.015, series 3 covers 97-100 (1 pixel plus 2),
// series 2 covers 85-97, series 1 covers 60-85 and series 0 the remaining 0-60. Series 0 takes the
// rest whatever its own value is.
std::vector<CCategoryHistory::Segment> CCategoryHistory::Stack(const Sample& sample, int height) {
    std::vector<Segment> segments;
    int bottom = height;
    for (int series = 3; series >= 0 && bottom > 0; --series) {
        const float v = sample[static_cast<std::size_t>(series)];
        // Written as !(v > 0) so that NaN also gives no height, like the -1 that Reset fills in.
        int h = v >= 1.0001f || !(v > 0) ? 0 : static_cast<int>(v * static_cast<float>(height));
        if ((series == 2 || series == 3) && v > 0 && v < 1.0001f && h < 3)
            h += 2;
        const int top = series == 0 || bottom - h < 0 ? 0 : bottom - h;
        if (top < bottom)
            segments.push_back({series, top, bottom});
        bottom = top;
    }
    return segments;
}

namespace {

std::string RateText(float kbps) {
    char text[48];
    std::snprintf(text, sizeof text, "%7.2fKbps", static_cast<double>(kbps));
    return text;
}

// The three texts have the same length, which keeps the stream labels equally long.
const char* KindText(const CStreamListNode& node) {
    if (node.IsVideo())
        return " Video";
    if (node.IsAudio())
        return " Audio";
    return " Data ";
}

}  // namespace

std::vector<BandwidthBarRow> BandwidthRows(const std::vector<const CProgramListNode*>& records, bool ratesKnown) {
    std::vector<BandwidthBarRow> rows;
    const auto value = [ratesKnown](float rate) { return ratesKnown ? RateText(rate) : std::string("未知"); };
    for (const CProgramListNode* record : records) {
        // Null records are skipped, so the rows need not match the records by index.
        if (!record)
            continue;
        BandwidthBarRow program;
        program.program = true;
        program.label = "节目号:" + std::to_string(record->program_number);
        program.share = record->fShare;
        program.value = value(record->fRate);
        rows.push_back(std::move(program));
        for (const CStreamListNode* node = record->FirstStream(); node; node = node->pNext.get()) {
            BandwidthBarRow stream;
            char label[32];
            std::snprintf(label, sizeof label, "0x%04x", node->nPid);
            stream.label = std::string(label) + KindText(*node);
            stream.share = node->fShare;
            stream.value = value(node->fRate);
            rows.push_back(std::move(stream));
        }
    }
    return rows;
}

// A share of 0.25 with a largest share of 0.5 fills 200 of 400 pixels. A share above the largest
// is cut to the full width.
int BarLength(float share, float largestShare, int width) {
    if (!(largestShare > 0) || !(share > 0) || width <= 0)
        return 0;
    const double length = static_cast<double>(width) * share / largestShare;
    return static_cast<int>(std::clamp(length, 0.0, static_cast<double>(width)));
}

std::string BandwidthText(const std::vector<BandwidthBarRow>& rows) {
    std::string text;
    for (const BandwidthBarRow& row : rows) {
        if (!text.empty())
            text += '\n';
        text += row.label + " " + row.value;
    }
    return text;
}
