#pragma once
// The PCR view's charts: the accuracy and interval histograms of one PCR
// entry and the two 100-sample graphs of the device's PCR graph data.
//
// A histogram keeps the (analyser, slot) of its entry, never the entry:
// the entries are made anew whenever the analyser rebuilds them. It draws a
// copy of the entry's counters that the view takes during the synchronous
// events (the device's counters under the engine's PCR mutex); the graphs
// draw copies of their samples. Painting takes no lock and reads no model.

#include <QWidget>
#include <array>
#include <cstdint>

#include "views/pcr/PcrRows.h"

class CPcrHistogram : public QWidget {
public:
    CPcrHistogram(PcrHistogramMode mode, QWidget* parent);

    void SetEntry(int analyzer, int slot);
    void ClearEntry() { SetEntry(-1, -1); }
    bool HasEntry() const { return m_nAnalyzer >= 0; }
    int Analyzer() const { return m_nAnalyzer; }
    int Slot() const { return m_nSlot; }
    // The entry's figures as last copied (valid false: none to draw).
    void SetFigures(const PcrFigures& figures);
    // The bar counts of the entry, left to right; false when there is none.
    bool BarCounts(std::array<std::int32_t, PCR_HIST_BINS>& counts) const;
    QSize sizeHint() const override { return {440, 300}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PcrHistogramMode m_mode;
    int m_nAnalyzer = -1;
    int m_nSlot = -1;
    PcrFigures m_figures;
};

class CPcrSampleGraph : public QWidget {
public:
    CPcrSampleGraph(PcrGraphKind kind, QWidget* parent);

    void SetData(const std::array<std::int16_t, PCR_GRAPH_SIZE>& samples, int ringIndex);
    void ClearData();
    int SampleCount() const { return m_nCount; }
    std::string Summary() const { return GraphSummary(m_kind, m_samples, m_nIndex, m_nCount); }
    QSize sizeHint() const override { return {440, 336}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintJitterFrame(class QPainter& p, const QRect& area, int left);
    void PaintIntervalFrame(class QPainter& p, const QRect& area, int left);

    PcrGraphKind m_kind;
    std::array<std::int16_t, PCR_GRAPH_SIZE> m_samples{};
    int m_nCount = 0;
    int m_nIndex = 0;
};

class CPcrJitterGraph : public CPcrSampleGraph {
public:
    explicit CPcrJitterGraph(QWidget* parent) : CPcrSampleGraph(PcrGraphKind::Jitter, parent) {}
};

class CPcrIntervalGraph : public CPcrSampleGraph {
public:
    explicit CPcrIntervalGraph(QWidget* parent) : CPcrSampleGraph(PcrGraphKind::Interval, parent) {}
};
