/*
 * Draws the BER history above the SNR history, each with axes, grid, threshold line and curve. All
 * drawing uses fixed coordinates of kRfChartWidth by kRfChartHeight, and paintEvent scales them to
 * the widget. Refresh renews the accessible texts and schedules a repaint; the curves themselves
 * are read from m_measurements when painting.
 */
#include "views/rf/RfHistoryChart.h"

#include <QPainter>
#include <algorithm>

#include "controls/Look.h"
#include "views/rf/RfMeasurements.h"

namespace {

const QColor kAxisGrey(109, 109, 109);
const QColor kChartText(255, 96, 64);
const QColor kThresholdRed(162, 0, 0);
const QColor kCurveCyan(0, 255, 255);
const QColor kNewestPoint(255, 0, 128);
const QColor kOlderPoint(128, 250, 145);

// Verdana of cell height 13, which is a pixel size of 11.
QFont ChartFont() {
    QFont font = look::UiFont(11);
    font.setFamilies({QStringLiteral("Verdana"), look::UiFontFamily()});
    return font;
}

// Here y is the top of the text, not its baseline.
void Text(QPainter& p, int x, int y, const QString& text) {
    p.drawText(QRect(x, y, 300, 16), Qt::AlignLeft | Qt::AlignTop, text);
}

void Axes(QPainter& p, int xAxisY, int yAxisTop) {
    p.setPen(QPen(kAxisGrey, 1, Qt::SolidLine));
    p.drawLine(35, xAxisY, 490, xAxisY);
    p.drawLine(35, yAxisTop, 35, xAxisY);
}

void Grid(QPainter& p, int firstY, int top, int bottom) {
    p.setPen(QPen(kAxisGrey, 1, Qt::DotLine));
    for (int i = 0; i < 9; ++i)
        p.drawLine(35, firstY - 20 * i, 490, firstY - 20 * i);
    // The vertical lines stand 80 pixels apart, which is 20 ring slots at the 4 pixels a slot
    // takes in Curve. The last, at 435, marks slot 100.
    for (int x = 115; x <= 435; x += 80)
        p.drawLine(x, top, x, bottom);
}

// One ring as a curve: slots in storage order, the newest point coloured.
template <typename Ring, typename HeightOf>
void Curve(QPainter& p, const Ring& ring, int thresholdY, int top, int clampTo, HeightOf heightOf) {
    // An empty ring leaves the chart without its threshold line too.
    if (ring.fill == 0)
        return;
    p.setPen(QPen(kThresholdRed, 1));
    p.drawLine(35, thresholdY, 435, thresholdY);
    const int newest = ring.NewestSlot();
    QPoint previous;
    p.setPen(QPen(kCurveCyan, 1));
    for (int k = 0; k < ring.fill; ++k) {
        int y = heightOf(ring.values[static_cast<std::size_t>(k)]);
        // A point at or above top is drawn at clampTo instead, which is where the vertical axis
        // begins: for BER a y of 5 or less becomes 20, for SNR 220 or less becomes 230.
        if (y <= top)
            y = clampTo;
        // Slot 0 lies on the vertical axis and slot 10 at x 75.
        const QPoint here(35 + 4 * k, y);
        if (k > 0)
            p.drawLine(previous, here);
        previous = here;
    }
    // A second pass, so that the points lie on top of the whole line. It must place and clamp them
    // exactly as the first one does.
    for (int k = 0; k < ring.fill; ++k) {
        int y = heightOf(ring.values[static_cast<std::size_t>(k)]);
        if (y <= top)
            y = clampTo;
        p.fillRect(QRect(35 + 4 * k - 1, y - 1, 2, 2), k == newest ? kNewestPoint : kOlderPoint);
    }
}

}  // namespace

CRfHistoryChart::CRfHistoryChart(const CRfMeasurements& measurements, QWidget* parent)
    : QWidget(parent), m_measurements(measurements) {
    setObjectName(QStringLiteral("rfHistory"));
    setMinimumSize(kRfChartWidth * 2 / 3, kRfChartHeight * 2 / 3);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    Refresh();
}

void CRfHistoryChart::Refresh() {
    const auto& ber = m_measurements.BerHistory();
    const auto& snr = m_measurements.SnrHistory();
    QString description = QString::fromUtf8("Ber %1 个值, SNR %2 个值").arg(ber.fill).arg(snr.fill);
    // Only the BER fill is tested, yet the newest SNR value is read as well, so the SNR ring must
    // hold a value whenever the BER ring does.
    if (ber.fill > 0)
        description += QString::fromUtf8(", 最新 Ber %1, SNR %2 dB")
                           .arg(QString::fromStdString(FormatBerNumber(ber.values[static_cast<std::size_t>(ber.NewestSlot())])))
                           .arg(QString::fromStdString(FormatSnrNumber(snr.values[static_cast<std::size_t>(snr.NewestSlot())])));
    setAccessibleName(QString::fromUtf8("最近100个Ber统计, 最近100个SNR统计: ") + description);
    setAccessibleDescription(description);
    update();
}

void CRfHistoryChart::DrawBerChart(QPainter& p) const {
    const int bottom = 225;
    p.fillRect(QRect(QPoint(0, 5), QPoint(kRfChartWidth - 1, bottom - 1)), Qt::black);
    Axes(p, bottom - 10, 20);
    p.setPen(kChartText);
    // The labels run upwards from 10e-9 at y 190 to 10e-1 at y 30, each starting 5 pixels above
    // its grid line at 195 to 35.
    for (int decade = 0; decade < 9; ++decade)
        Text(p, 0, bottom - 35 - 20 * decade, QStringLiteral("10e-%1").arg(9 - decade));
    Text(p, 215, bottom - 215, QString::fromUtf8("最近100个Ber统计"));
    Grid(p, bottom - 30, 20, bottom - 10);
}

void CRfHistoryChart::DrawSnrChart(QPainter& p) const {
    const int bottom = 435;
    p.fillRect(QRect(QPoint(0, 220), QPoint(kRfChartWidth - 1, bottom - 1)), Qt::black);
    Axes(p, bottom - 12, 230);
    p.setPen(kChartText);
    // Ten labels meet nine grid lines: 5db to 45db have one each, and 50db at the top has none.
    for (int step = 0; step < 10; ++step)
        Text(p, 0, bottom - 37 - 20 * step, QStringLiteral("%1db").arg(5 * (step + 1)));
    Text(p, 215, bottom - 217, QString::fromUtf8("最近100个SNR统计"));
    Grid(p, bottom - 32, 230, bottom - 12);
}

void CRfHistoryChart::DrawBerCurve(QPainter& p) const {
    const int top = 5, bottom = 230;
    // The threshold goes through the same BerCurveY as the values, so line and curve share one
    // scale.
    Curve(p, m_measurements.BerHistory(), BerCurveY(m_measurements.BerThreshold(), bottom), top, top + 15,
          [bottom](std::uint32_t v) { return BerCurveY(v, bottom); });
}

void CRfHistoryChart::DrawSnrCurve(QPainter& p) const {
    const int top = 220, bottom = 435;
    Curve(p, m_measurements.SnrHistory(), SnrCurveY(m_measurements.SnrThreshold(), bottom), top, top + 10,
          [bottom](float v) { return SnrCurveY(v, bottom); });
}

void CRfHistoryChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The smaller ratio keeps the proportions. The offset that centres the chart is applied before
    // scaling, so it is in widget pixels.
    const double scale = std::min(width() / double(kRfChartWidth), height() / double(kRfChartHeight));
    p.translate((width() - kRfChartWidth * scale) / 2, (height() - kRfChartHeight * scale) / 2);
    p.scale(scale, scale);
    p.setFont(ChartFont());
    // Both backgrounds come before the curves. DrawSnrChart fills everything from y 220 down in
    // black and would cover any part of the BER curve lying there.
    DrawBerChart(p);
    DrawSnrChart(p);
    DrawSnrCurve(p);
    DrawBerCurve(p);
}
