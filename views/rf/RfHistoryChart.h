#pragma once
// The RF view's two history charts, one above the other: the last 100 bit
// error rates on a decade scale and the last 100 signal-to-noise ratios,
// each with its alarm threshold. Drawn in a 500 x 435 frame scaled to the
// control; the latest values are the control's accessible description.

#include <QWidget>

class CRfMeasurements;
class QPainter;

inline constexpr int kRfChartWidth = 500;
inline constexpr int kRfChartHeight = 435;

class CRfHistoryChart : public QWidget {
public:
    CRfHistoryChart(const CRfMeasurements& measurements, QWidget* parent);

    // Redraws and refreshes the accessible texts.
    void Refresh();
    QSize sizeHint() const override { return {kRfChartWidth, kRfChartHeight}; }

    void DrawBerChart(QPainter& p) const;
    void DrawSnrChart(QPainter& p) const;
    void DrawBerCurve(QPainter& p) const;
    void DrawSnrCurve(QPainter& p) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const CRfMeasurements& m_measurements;
};
