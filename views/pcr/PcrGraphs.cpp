/*
 * Paints the PCR histograms and sample graphs from copies handed in through SetFigures and
 * SetData. A paint draws the frame first, with its axis, ticks and limit lines, and ends there
 * when there is no data. Bar order, bar heights, tick labels and point positions are computed by
 * the functions of PcrRows, so the pixel offsets of the frames must agree with the scales used
 * there. The setters store their data without calling update(), so a change shows at the next
 * paint event.
 */
#include "views/pcr/PcrGraphs.h"

#include <QPainter>

#include "controls/Look.h"

namespace {

// The interface font comes second as a fallback where the first family is not available. Sizes are
// in pixels because the text goes into rectangles of fixed pixel size.
QFont ChartFont(const char* family, int pixels) {
    QFont font(QString::fromLatin1(family));
    font.setFamilies({QString::fromLatin1(family), look::UiFontFamily()});
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

CPcrHistogram::CPcrHistogram(PcrHistogramMode mode, QWidget* parent) : QWidget(parent), m_mode(mode) {
    setObjectName(mode == PcrHistogramMode::Accuracy ? QStringLiteral("1221") : QStringLiteral("1222"));
    setMinimumSize(240, 160);
}

// One negative argument clears both numbers: (2, -1) becomes (-1, -1), so HasEntry needs to test
// only the analyser. Moving to another valid entry keeps the old figures until SetFigures is
// called.
void CPcrHistogram::SetEntry(int analyzer, int slot) {
    m_nAnalyzer = analyzer >= 0 && slot >= 0 ? analyzer : -1;
    m_nSlot = m_nAnalyzer >= 0 ? slot : -1;
    if (m_nAnalyzer < 0)
        m_figures = PcrFigures{};
}

// Figures given while no entry is set are replaced by empty ones, so SetEntry has to come first.
void CPcrHistogram::SetFigures(const PcrFigures& figures) { m_figures = HasEntry() ? figures : PcrFigures{}; }

// On false the caller's array is left untouched.
bool CPcrHistogram::BarCounts(std::array<std::int32_t, PCR_HIST_BINS>& counts) const {
    if (!HasEntry() || !m_figures.valid)
        return false;
    counts = HistogramBarCounts(m_mode, m_mode == PcrHistogramMode::Accuracy ? m_figures.accuracy : m_figures.interval);
    return true;
}

void CPcrHistogram::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, Qt::white);
    const int x0 = r.left();
    const int w = r.width();
    // The 15 pixels below the axis hold the 14-pixel tick labels.
    const int axisY = r.bottom() - 15;
    // Multiplies before dividing, so rounding does not add up: at a width of 445 the eleventh tick
    // lies at 445, where steps of a rounded 40 would end at 440.
    auto tickX = [&](int i) { return x0 + i * w / PCR_HIST_BINS; };

    p.setPen(QPen(Qt::black, 2));
    p.drawLine(x0, axisY, r.right(), axisY);
    const std::vector<std::string> labels = HistogramTickLabels(m_mode);
    p.setFont(ChartFont("Verdana", 12));
    for (int i = 1; i < PCR_HIST_BINS; ++i) {
        p.setPen(QPen(look::kPcrTick, 1));
        p.drawLine(tickX(i), axisY, tickX(i), axisY - 5);
        p.setPen(Qt::black);
        p.drawText(QRect(tickX(i) - 30, axisY + 1, 60, 14), Qt::AlignCenter, QString::fromStdString(labels[static_cast<std::size_t>(i)]));
    }
    // The two end labels are aligned inwards; centred on their ticks like the others, they would
    // be cut off at the widget's edges.
    p.drawText(QRect(x0 + 4, axisY + 1, 40, 14), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(labels.front()));
    p.drawText(QRect(r.right() - 41, axisY + 1, 40, 14), Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(labels.back()));
    p.setPen(QPen(look::kPcrTick, 1));
    // The line at half the width marks zero, inside the middle bar. The limit lines must match the
    // tick labels: ticks 2 and 9 are -500 and 500, and tick 5 of the interval chart is 40.
    if (m_mode == PcrHistogramMode::Accuracy) {
        p.drawLine(x0 + w / 2, axisY, x0 + w / 2, r.top());
        p.setPen(QPen(look::kPcrLimit, 1));
        p.drawLine(tickX(2), axisY, tickX(2), r.top());
        p.drawLine(tickX(9), axisY, tickX(9), r.top());
    } else {
        p.drawLine(x0, axisY, x0, r.top());
        p.setPen(QPen(look::kPcrLimit, 1));
        p.drawLine(tickX(5), axisY, tickX(5), r.top());
    }

    std::array<std::int32_t, PCR_HIST_BINS> counts{};
    if (!BarCounts(counts))
        return;
    // The 14 pixels taken off the room keep space above the tallest bar for its count.
    const std::array<int, PCR_HIST_BINS> heights = HistogramBarHeights(counts, axisY - 14 - r.top());
    p.setFont(ChartFont("Times New Roman", 13));
    for (int k = 0; k < PCR_HIST_BINS; ++k) {
        const int left = tickX(k);
        const int right = tickX(k + 1);
        const int height = heights[static_cast<std::size_t>(k)];
        const int top = axisY - height;
        // An empty bin gets no bar, but its 0 is still written just above the axis.
        if (height > 0)
            p.fillRect(QRect(left + 1, top, right - left - 2, height), look::kPcrBar);
        p.setPen(look::kPcrBarText);
        p.drawText(QPoint(left + 12, top - 3), QString::number(counts[static_cast<std::size_t>(k)]));
    }
}

CPcrSampleGraph::CPcrSampleGraph(PcrGraphKind kind, QWidget* parent) : QWidget(parent), m_kind(kind) {
    setObjectName(kind == PcrGraphKind::Jitter ? QStringLiteral("1354") : QStringLiteral("1353"));
    // The last of the 100 points lies at x = 3 + 40 + 4 * 99 = 439 in the jitter graph, the last
    // pixel of this width.
    setMinimumSize(440, 336);
}

// The whole ring counts as filled from the first call on. ClearData resets only the count, which
// is enough to stop the trace from being painted.
void CPcrSampleGraph::SetData(const std::array<std::int16_t, PCR_GRAPH_SIZE>& samples, int ringIndex) {
    m_samples = samples;
    m_nIndex = ringIndex;
    m_nCount = PCR_GRAPH_SIZE;
}

void CPcrSampleGraph::ClearData() { m_nCount = 0; }

void CPcrSampleGraph::PaintJitterFrame(QPainter& p, const QRect& area, int left) {
    const int axis = left + 40;
    const int middle = area.center().y();
    QPen grid(look::kPcrGrid, 1, Qt::DotLine);
    p.setPen(grid);
    for (int i = 1; i <= 10; ++i)
        p.drawLine(axis + 40 * i, area.top() + 10, axis + 40 * i, area.bottom() - 10);
    for (int i = 1; i <= 10; ++i) {
        p.drawLine(axis, middle - 16 * i, area.right() - 10, middle - 16 * i);
        p.drawLine(axis, middle + 16 * i, area.right() - 10, middle + 16 * i);
    }
    p.setPen(QPen(look::kPcrGraphLimit, 1));
    p.drawLine(axis, middle - 80, area.right() - 10, middle - 80);
    p.drawLine(axis, middle + 80, area.right() - 10, middle + 80);
    p.setPen(Qt::black);
    p.drawLine(axis, middle, area.right() - 10, middle);
    p.drawLine(axis, area.top() + 10, axis, area.bottom() - 10);
    const struct {
        int dy;
        const char* text;
    } labels[] = {{-80, "500"}, {-160, "1000"}, {80, "-500"}, {160, "-1000"}};
    for (const auto& label : labels)
        p.drawText(QRect(left, middle + label.dy - 8, 38, 16), Qt::AlignRight | Qt::AlignVCenter, QString::fromLatin1(label.text));
}

// At 4 pixels per ms, 40 pixels are 10 ms. The limit at area.bottom() - 170 is 160 pixels above
// the baseline, which is 40 ms. The offset of 35 is shared with GraphPoints.
void CPcrSampleGraph::PaintIntervalFrame(QPainter& p, const QRect& area, int left) {
    const int axis = left + 35;
    const int baseline = area.bottom() - 10;
    p.setPen(QPen(look::kPcrGrid, 1, Qt::DotLine));
    for (int i = 1; i <= 10; ++i)
        p.drawLine(axis + 40 * i, area.top() + 10, axis + 40 * i, baseline);
    for (int i = 0; i < 9; ++i)
        p.drawLine(axis, area.bottom() - 50 - 40 * i, area.right() - 10, area.bottom() - 50 - 40 * i);
    p.setPen(QPen(look::kPcrGraphLimit, 1));
    p.drawLine(axis, area.bottom() - 170, area.right() - 10, area.bottom() - 170);
    p.setPen(Qt::black);
    p.drawLine(axis, baseline, area.right() - 10, baseline);
    p.drawLine(axis, area.top() + 10, axis, baseline);
    for (int k = 1; k <= 8; ++k)
        p.drawText(QRect(left - 3, baseline - 40 * k - 8, 36, 16), Qt::AlignRight | Qt::AlignVCenter,
                   QString::asprintf("%dms", 10 * k));
}

void CPcrSampleGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QRect area = rect().translated(0, 2);
    const int left = area.left() + 3;
    p.setFont(ChartFont("Verdana", 13));
    const bool jitter = m_kind == PcrGraphKind::Jitter;
    if (jitter)
        PaintJitterFrame(p, area, left);
    else
        PaintIntervalFrame(p, area, left);
    if (m_nCount == 0)
        return;
    // Has to be the zero line the frame has just drawn: the centre for jitter, the baseline for
    // intervals.
    const int middle = jitter ? area.center().y() : area.bottom() - 10;
    const std::vector<GraphPoint> points =
        GraphPoints(m_kind, m_samples, m_nIndex, left, middle, area.top(), area.bottom());
    for (std::size_t k = 0; k < points.size(); ++k) {
        if (k > 0) {
            p.setPen(QPen(look::kPcrTrace, 1));
            p.drawLine(points[k - 1].x, points[k - 1].y, points[k].x, points[k].y);
        }
        p.fillRect(points[k].x - 1, points[k].y - 1, 2, 2, look::kPcrMarker);
    }
}
