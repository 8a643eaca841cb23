#pragma once
// Tab 10, carousel contents: directories, modules and files, and their
// extraction (offline only).

#include "views/AnalysisView.h"

class CDcOcDataView : public CAnalysisView {
public:
    explicit CDcOcDataView(QWidget* parent);

    void ResetView() { Note("CDcOcDataView::ResetView"); }
    void OnRefreshTree() { Note("CDcOcDataView::OnRefreshTree"); }
};
