/*
 * Formats PCR entries as list rows, keeps a copy of the chart counters for each slot, and works
 * out bars, labels and points for the charts. Update pairs rows with the analyser's entries by
 * slot number and adds no rows itself, so Grow must have made them before. Bars and labels are
 * matched by index, which makes the order set in HistogramBarCounts binding for the functions that
 * take its result.
 */
#include "views/pcr/PcrRows.h"

#include <algorithm>
#include <cstdio>

#include "core/TsAnalyzer.h"

namespace {

// The format must contain exactly one int conversion; text beyond 47 characters is cut off.
std::string Text(const char* format, int value) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Indexed by bar, giving the counter: bar 0 at the far left shows counter 10, bar 5 in the middle
// counter 0, bar 10 counter 9. It must stay in step with the accuracy labels, where bar 5 lies
// between -50 and 50.
constexpr int kAccuracyOrder[PCR_HIST_BINS] = {10, 8, 6, 4, 2, 0, 1, 3, 5, 7, 9};

// The PCR entry keeps accuracies within +-50,000,000 ns (50 ms); a value at
// that bound stands for any beyond it and is shown so.
constexpr std::int32_t kAccuracyBoundNs = 50000000;

// The bounds are inclusive: 50000000 reads "> 50000000 ns", while 49999999 is shown as it is.
std::string AccuracyText(std::int32_t ns) {
    if (ns >= kAccuracyBoundNs)
        return Text("> %d ns", kAccuracyBoundNs);
    if (ns <= -kAccuracyBoundNs)
        return Text("< %d ns", -kAccuracyBoundNs);
    return Text("%d ns", ns);
}

}  // namespace

ListRow PcrRow(const CPcrEntry& e, bool decimal) {
    ListRow row;
    // An entry without a single error still gets the warning icon while its average interval is 0
    // or less.
    row.icon = (e.nJitterErrors != 0 || e.nIntervalErrors != 0 || e.nIntervalAvg <= 0) ? PCR_ICON_WARNING : PCR_ICON_NORMAL;
    // The cells follow the order of the columns and must number kPcrColumns. Cell 1, the PID, is
    // the one Update treats specially: 256 reads "256" or "0x0100".
    row.cells = {"",
                 Text(decimal ? "%d" : "0x%04x", e.nPid),
                 AccuracyText(e.nJitterAvg),
                 AccuracyText(e.nJitter),
                 AccuracyText(e.nJitterMax),
                 AccuracyText(e.nJitterMin),
                 Text("%d", e.nJitterErrors),
                 Text("%d ms", e.nIntervalAvg),
                 Text("%d ms", e.nInterval),
                 Text("%d ms", e.nIntervalMax),
                 Text("%d ms", e.nIntervalMin),
                 Text("%d", e.nIntervalErrors),
                 Text("%d", e.nPcrCount)};
    return row;
}

PcrFigures FiguresOf(const CPcrEntry& entry) {
    return {true, entry.aJitterHist, entry.aIntervalHist, entry.nPcrCount};
}

// Only ever adds. The empty PID cell of a new row tells Update that no PID has been shown there
// yet, and the figures grow along so that each new slot has a place for them.
void CPcrRows::Grow(int count) {
    while (this->count() < count)
        Append({-1, std::vector<std::string>(kPcrColumns)});
    if (static_cast<int>(m_figures.size()) < count)
        m_figures.resize(static_cast<std::size_t>(count));
}

// A slot out of range yields shared figures with valid false. The reference may point into the
// vector, so it must not be kept across Grow or ClearRows.
const PcrFigures& CPcrRows::Figures(int slot) const {
    static const PcrFigures none;
    return slot >= 0 && slot < static_cast<int>(m_figures.size()) ? m_figures[static_cast<std::size_t>(slot)] : none;
}

void CPcrRows::SetFigures(int slot, const PcrFigures& figures) {
    if (slot >= 0 && slot < static_cast<int>(m_figures.size()))
        m_figures[static_cast<std::size_t>(slot)] = figures;
}

void CPcrRows::ClearRows() {
    Clear();
    m_figures.clear();
}

// The pair spans the changed rows and may enclose unchanged ones: changes in rows 2 and 7 alone
// give (2, 7).
std::pair<int, int> CPcrRows::Update(const CTsAnalyzer& analyzer, bool decimal) {
    int first = -1, last = -1;
    for (int slot = 0; slot < count() && slot < PCR_ENTRY_MAX; ++slot) {
        const CPcrEntry* entry = analyzer.pPcr[static_cast<std::size_t>(slot)].get();
        // A slot without an entry loses its figures, so its charts go empty, but its row keeps the
        // last texts.
        SetFigures(slot, entry ? FiguresOf(*entry) : PcrFigures{});
        if (!entry)
            continue;
        // A PID shown keeps the format it was first shown in.
        ListRow row = PcrRow(*entry, decimal);
        if (!this->row(slot).cells[1].empty())
            row.cells[1] = this->row(slot).cells[1];
        if (Set(slot, std::move(row))) {
            if (first < 0)
                first = slot;
            last = slot;
        }
    }
    return {first, last};
}

std::array<std::int32_t, PCR_HIST_BINS> HistogramBarCounts(PcrHistogramMode mode,
                                                           const std::array<std::int32_t, PCR_HIST_BINS>& counters) {
    std::array<std::int32_t, PCR_HIST_BINS> bars{};
    for (int k = 0; k < PCR_HIST_BINS; ++k)
        bars[static_cast<std::size_t>(k)] =
            counters[static_cast<std::size_t>(mode == PcrHistogramMode::Accuracy ? kAccuracyOrder[k] : k)];
    return bars;
}

std::array<int, PCR_HIST_BINS> HistogramBarHeights(const std::array<std::int32_t, PCR_HIST_BINS>& counts, int room) {
    std::array<int, PCR_HIST_BINS> heights{};
    const std::int32_t largest = *std::max_element(counts.begin(), counts.end());
    // Also keeps the division below from dividing by zero.
    if (largest <= 0 || room <= 0)
        return heights;
    for (int k = 0; k < PCR_HIST_BINS; ++k) {
        // Widened to 64 bits because count * room can exceed 32 bits: 30,000,000 * 200 is
        // 6,000,000,000.
        const std::int64_t count = counts[static_cast<std::size_t>(k)];
        if (count <= 0)
            continue;
        // With a largest count of 1000 and a room of 100, a count of 1 comes to 0 pixels and is
        // raised to 3, so it can still be seen.
        heights[static_cast<std::size_t>(k)] = std::max(3, static_cast<int>(count * room / largest));
    }
    return heights;
}

// Twelve labels for eleven bars: bar k lies between labels k and k + 1, and HistogramText relies
// on that extra label.
std::vector<std::string> HistogramTickLabels(PcrHistogramMode mode) {
    if (mode == PcrHistogramMode::Accuracy)
        return {"-∞", "-800", "-500", "-300", "-150", "-50", "50", "150", "300", "500", "800", "∞"};
    return {"0", "8", "16", "24", "32", "40", "48", "56", "64", "72", "80", "∞"};
}

std::string HistogramText(PcrHistogramMode mode, const std::array<std::int32_t, PCR_HIST_BINS>& barCounts) {
    const std::vector<std::string> labels = HistogramTickLabels(mode);
    std::string text = mode == PcrHistogramMode::Accuracy ? "精度(ns)" : "间隔(ms)";
    for (int k = 0; k < PCR_HIST_BINS; ++k) {
        text += ' ';
        text += labels[static_cast<std::size_t>(k)] + "~" + labels[static_cast<std::size_t>(k) + 1] + ":" +
                std::to_string(barCounts[static_cast<std::size_t>(k)]);
    }
    return text;
}

std::vector<GraphPoint> GraphPoints(PcrGraphKind kind, const std::array<std::int16_t, PCR_GRAPH_SIZE>& samples,
                                    int ringIndex, int left, int middle, int top, int bottom) {
    std::vector<GraphPoint> points;
    points.reserve(PCR_GRAPH_SIZE);
    // Adding the size before the second % keeps the index from going negative: a ringIndex of 0
    // gives -1, then 99.
    const int start = ((ringIndex - 1) % PCR_GRAPH_SIZE + PCR_GRAPH_SIZE) % PCR_GRAPH_SIZE;
    const bool jitter = kind == PcrGraphKind::Jitter;
    const int x0 = left + (jitter ? 40 : 35);
    for (int k = 0; k < PCR_GRAPH_SIZE; ++k) {
        const int sample = samples[static_cast<std::size_t>((start + k) % PCR_GRAPH_SIZE)];
        // A jitter of 500 ns lifts the point by 80 pixels and an interval of 40 ms by 160, exactly
        // onto the limit lines of the frames.
        const double lift = jitter ? sample * 0.16 : sample * 4.0;
        // Screen y grows downwards, hence the subtraction. std::clamp requires top not to exceed
        // bottom.
        const int y = static_cast<int>(std::clamp(middle - lift, static_cast<double>(top), static_cast<double>(bottom)));
        points.push_back({x0 + 4 * k, y});
    }
    return points;
}

std::string GraphSummary(PcrGraphKind kind, const std::array<std::int16_t, PCR_GRAPH_SIZE>& samples, int ringIndex,
                         int sampleCount) {
    const bool jitter = kind == PcrGraphKind::Jitter;
    if (sampleCount <= 0)
        return jitter ? "抖动曲线: 无数据(设备实时分析时显示)" : "间隔曲线: 无数据(设备实时分析时显示)";
    // Takes the extremes over the whole ring; sampleCount only decides whether there is data at
    // all.
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    const int latest = samples[static_cast<std::size_t>(((ringIndex - 1) % PCR_GRAPH_SIZE + PCR_GRAPH_SIZE) % PCR_GRAPH_SIZE)];
    const char* unit = jitter ? "ns" : "ms";
    char text[160];
    std::snprintf(text, sizeof text, "%s: 最近%d点 最小%d %s 最大%d %s 最新%d %s", jitter ? "抖动曲线" : "间隔曲线",
                  PCR_GRAPH_SIZE, *low, unit, *high, unit, latest, unit);
    return text;
}
