#pragma once
// Tab 0, basic information: PIDs, rates, categories, services and the
// program tree of the current source.

#include <QLabel>

#include "views/AnalysisView.h"

class CPidsView : public CAnalysisView {
public:
    explicit CPidsView(QWidget* parent);
    void OnInitialUpdate(IFrameOps* frame) override;

    void UpdateInputStatus(int analyzer) { Note("CPidsView::UpdateInputStatus", analyzer); }
    void UpdatePidRates(int analyzer) { Note("CPidsView::UpdatePidRates", analyzer); }
    void RebuildPidList(int analyzer) { Note("CPidsView::RebuildPidList", analyzer); }
    void RebuildProgramTree(int source) { Note("CPidsView::RebuildProgramTree", source); }
    void ShowNetworkName(int source) { Note("CPidsView::ShowNetworkName", source); }
    void RebuildServiceList(int source) { Note("CPidsView::RebuildServiceList", source); }
    void ResetContents() { Note("CPidsView::ResetContents"); }
    // The clear-errors command: every row's error column "0", the normal row icon.
    void ClearErrorColumn() { Note("CPidsView::ClearErrorColumn"); }
    // The connection status text and picture (0 link lost, 1 connected, 3 paused).
    void SetStatusText(const QString& text);
    QString StatusText() const { return m_status ? m_status->text() : QString(); }
    void SetStatusBitmap(int index);
    int StatusBitmap() const { return m_nStatusBitmap; }

private:
    QLabel* m_status = nullptr;   // owned by the view (Qt parent)
    int m_nStatusBitmap = 0;
};
