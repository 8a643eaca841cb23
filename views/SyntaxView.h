#pragma once
// Tab 7, syntax analysis of packets, sections and PES headers (offline only).

#include "views/AnalysisView.h"

class CSyntaxView : public CAnalysisView {
public:
    explicit CSyntaxView(QWidget* parent);

    void RebuildIndexTree() { Note("CSyntaxView::RebuildIndexTree"); }
    void ResetContents() { Note("CSyntaxView::ResetContents"); }
    void OnAnalysisProgress() { Note("CSyntaxView::OnAnalysisProgress"); }
};
