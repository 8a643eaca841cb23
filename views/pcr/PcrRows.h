#pragma once
// What the PCR view shows, as plain data: one row per PCR PID, the bars of
// the two histograms and the points of the two sample graphs. No Qt here:
// tests call it directly.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/PcrEntry.h"
#include "views/common/ListRows.h"

class CTsAnalyzer;

enum PcrRowIcon : int { PCR_ICON_NORMAL = 9, PCR_ICON_WARNING = 10 };
inline constexpr int kPcrColumns = 13;

ListRow PcrRow(const CPcrEntry& entry, bool decimal);

// What the charts of one slot show, copied from its entry while the
// feeding thread waits (the synchronous events), so that painting and
// clicks never read the model while it changes.
struct PcrFigures {
    bool valid = false;
    std::array<std::int32_t, PCR_HIST_BINS> accuracy{};
    std::array<std::int32_t, PCR_HIST_BINS> interval{};
    std::int32_t pcrCount = 0;
};
PcrFigures FiguresOf(const CPcrEntry& entry);

// The rows of the PCR PIDs of one analyser, slot by slot.
class CPcrRows : public CListRows {
public:
    // Blank rows up to `count`.
    void Grow(int count);
    // Rewrites the rows from the analyser's entries; returns the rows whose
    // texts or icon changed (first, last), or (-1, -1) when none did.
    std::pair<int, int> Update(const CTsAnalyzer& analyzer, bool decimal);
    const PcrFigures& Figures(int slot) const;
    void SetFigures(int slot, const PcrFigures& figures);
    void ClearRows();

private:
    std::vector<PcrFigures> m_figures;
};

enum class PcrHistogramMode { Accuracy = 0, Interval = 1 };
enum class PcrGraphKind { Jitter, Interval };

// The counters shown by the bars from left to right: the accuracy counters
// are kept from the centre outwards (0 is -50..50 ns, even ones below, odd
// ones above); the interval counters in order.
std::array<std::int32_t, PCR_HIST_BINS> HistogramBarCounts(PcrHistogramMode mode,
                                                           const std::array<std::int32_t, PCR_HIST_BINS>& counters);
// Bar heights for an axis `room` pixels below the top: proportional to the
// largest count, at least 3 pixels for a count above 0; all 0 when every
// count is 0.
std::array<int, PCR_HIST_BINS> HistogramBarHeights(const std::array<std::int32_t, PCR_HIST_BINS>& counts, int room);
// The tick labels 1..10 and the two end labels of a histogram.
std::vector<std::string> HistogramTickLabels(PcrHistogramMode mode);
// "label:count" pairs of the bars, for the text beside the chart.
std::string HistogramText(PcrHistogramMode mode, const std::array<std::int32_t, PCR_HIST_BINS>& barCounts);

// The figures of a sample graph as text: "最近100点 最小 .. 最大 .. 最新 ..".
std::string GraphSummary(PcrGraphKind kind, const std::array<std::int16_t, PCR_GRAPH_SIZE>& samples, int ringIndex,
                         int sampleCount);

struct GraphPoint {
    int x, y;
};
// The 100 points of a sample graph in ring order (from sample index - 1).
// Jitter: zero line at `middle`, 0.16 pixel per ns, x from left + 40.
// Interval: baseline at `middle`, 4 pixels per ms, x from left + 35.
// y is clamped to [top, bottom].
std::vector<GraphPoint> GraphPoints(PcrGraphKind kind, const std::array<std::int16_t, PCR_GRAPH_SIZE>& samples,
                                    int ringIndex, int left, int middle, int top, int bottom);
