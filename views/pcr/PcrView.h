#pragma once
// Tab 3, PCR intervals, jitter and accuracy with their graphs.
//
// The rows are kept as texts (views/pcr/PcrRows.h) and refreshed from the
// analyser of the event; the histograms keep the (analyser, slot) of the
// selected row, never the entry itself.

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include "views/common/AnalysisView.h"
#include "views/pcr/PcrRows.h"

class CListRowModel;
class CPcrHistogram;
class CPcrJitterGraph;
class CPcrIntervalGraph;
class CStripeListCtrl;

class CPcrView : public CAnalysisView {
public:
    explicit CPcrView(QWidget* parent);
    ~CPcrView() override;

    void UpdatePcrRows(std::intptr_t param);
    void InsertPcrRows(std::intptr_t param);
    void UpdatePcrGraph(int analyzer, int entry);
    void ResetContents();
    // The list's selection (a click or a key).
    void SelectPcrEntry();
    // The two "切换显示" buttons: 0 the accuracy side, 1 the interval side.
    void ToggleDisplay(int side);

    const CPcrRows& Rows() const { return m_rows; }
    CStripeListCtrl* List() const { return m_pList; }
    CListRowModel* Model() const { return m_pModel; }
    CPcrHistogram* Histogram(int side) const { return m_pHistogram[side == 0 ? 0 : 1]; }
    CPcrJitterGraph* JitterGraph() const { return m_pJitterGraph; }
    CPcrIntervalGraph* IntervalGraph() const { return m_pIntervalGraph; }
    // The texts beside the two charts.
    QString ChartText(int side) const { return m_pChartText[side == 0 ? 0 : 1]->text(); }
    // The selected row + 1 (0: none).
    int RememberedRow() const { return m_nSelected; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ShowGraphData(int analyzer, int entry);
    // The rows and charts from the analyser's PCR entries.
    void RefreshRows(int analyzer);
    void RefreshCharts();
    void ClearGraphSelection();

    CPcrRows m_rows;
    CStripeListCtrl* m_pList = nullptr;
    CListRowModel* m_pModel = nullptr;
    std::array<CPcrHistogram*, 2> m_pHistogram{};
    CPcrJitterGraph* m_pJitterGraph = nullptr;
    CPcrIntervalGraph* m_pIntervalGraph = nullptr;
    std::array<QStackedWidget*, 2> m_pStack{};
    std::array<QLabel*, 2> m_pChartText{};
    int m_nSelected = 0;
    int m_nAnalyzer = -1;   // analyser whose rows are listed
};
