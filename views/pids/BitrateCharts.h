#pragma once
// The two charts of the basic information view: the category history, a
// column per sample of the last 100 with the four category shares stacked,
// and the program bandwidth bars, drawn on an off-screen canvas of 200 text
// rows when the program data change and copied from it, at the scroll
// position, when painted. Their figures are also given as texts to the
// accessibility tree (the chart's description).

#include <QPixmap>
#include <QScrollBar>
#include <QWidget>
#include <vector>

#include "views/pids/ChartAccessible.h"
#include "views/pids/ChartFigures.h"

class CBarHistoryChart : public QWidget, public IChartTexts {
public:
    explicit CBarHistoryChart(QWidget* parent = nullptr);
    // The number of samples and the four shares of the newest one.
    QStringList ChartTexts() const override;

    CCategoryHistory& History() { return m_history; }
    void Reset();
    void AddSample(const CCategoryHistory::Sample& sample);
    // Marks the samples as drawable and draws them.
    void SetHasData() {
        m_history.SetHasData(true);
        AnnounceAccessibleTexts(this);
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CCategoryHistory m_history;
};

class CBitrateBarChart : public QWidget, public IChartTexts {
public:
    static constexpr int kTextRows = 200;

    explicit CBitrateBarChart(QWidget* parent = nullptr);
    // One text per bar: its label and its rate.
    QStringList ChartTexts() const override;

    // Draws the rows onto the canvas, bars scaled to the largest share.
    void DrawPrograms(const std::vector<BandwidthBarRow>& rows, float largestShare);
    // Clears the canvas.
    void DrawBackground();
    QScrollBar* ScrollBar() const { return m_scroll; }
    int RowHeight() const { return m_nRowHeight; }
    // (position - 1) x row height.
    int ScrollOffset() const;
    const std::vector<BandwidthBarRow>& Rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QRect PlotRect() const;
    void UpdateScrollRange();
    void Redraw();

    QScrollBar* m_scroll;   // owned (Qt child)
    QPixmap m_canvas;
    int m_nRowHeight = 16;
    std::vector<BandwidthBarRow> m_rows;
    float m_fLargest = 0;
};
