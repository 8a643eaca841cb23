#pragma once
// What the basic information view's two charts show, in plain C++: the
// ring of the last 100 category samples with the stacking of a column, and
// the rows of the program bandwidth chart with their bar lengths. The
// widgets only paint these figures; tests check them without a window.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CProgramListNode;

class CCategoryHistory {
public:
    static constexpr int kSamples = 100;
    using Sample = std::array<float, 4>;   // null, audio/video/data, ECM/EMM, PSI/SI

    CCategoryHistory() { Reset(); }
    void Reset();
    void Push(const Sample& sample);
    int Count() const { return m_nCount; }
    int WriteIndex() const { return m_nWrite; }
    // Sample `column` of the chart, from the oldest (0) to the newest.
    const Sample& Column(int column) const;
    void SetHasData(bool hasData) { m_bHasData = hasData; }
    bool HasData() const { return m_bHasData; }
    // Something to draw: the has-data mark and at least one sample.
    bool Drawable() const { return m_bHasData && m_nCount > 0; }

    struct Segment {
        int series;
        int top;
        int bottom;   // exclusive, in pixels from the top of the chart
    };
    // The stacked bars of one column of a chart `height` pixels high:
    // series 3, 2, 1 from the bottom and series 0 up to the top.
    static std::vector<Segment> Stack(const Sample& sample, int height);
    // Pixels of each column of a chart `width` pixels wide holding `count`
    // samples: a hundredth of the width, as a full history is drawn, but at
    // least kMinColumnWidth while the samples still fit, so that the few
    // samples of a short file read as columns and not as hairlines.
    static constexpr int kMinColumnWidth = 8;
    static int ColumnWidth(int width, int count);

private:
    std::array<Sample, kSamples> m_samples{};
    int m_nCount = 0;
    int m_nWrite = 0;
    bool m_bHasData = false;
};

struct BandwidthBarRow {
    bool program = false;    // a program line, else one of its streams
    std::string label;       // "节目号:%d" or "0x%04x Video"
    float share = 0;         // of the stream bit rate
    std::string value;       // "%7.2fKbps", or "未知"
};
// The rows of the records, each program followed by its streams. Without
// `ratesKnown` (a file that tells no rate) the values read "未知"; the bars
// keep the shares.
std::vector<BandwidthBarRow> BandwidthRows(const std::vector<const CProgramListNode*>& records,
                                           bool ratesKnown = true);
// Pixels of a bar of `share` in a bar area `width` pixels wide scaled to
// the largest share; an empty bar when the largest share is 0 or the share
// is not positive (no division by 0, no bar past the area).
int BarLength(float share, float largestShare, int width);
// Every row as one line of text ("label value"), for the chart's readers.
std::string BandwidthText(const std::vector<BandwidthBarRow>& rows);
