#pragma once
// Tab 9, the carousels of an analysed file section by section (offline only).

#include "views/AnalysisView.h"

class CDcOcView : public CAnalysisView {
public:
    explicit CDcOcView(QWidget* parent);

    void ResetView() { Note("CDcOcView::ResetView"); }
    void Refresh() { Note("CDcOcView::Refresh"); }
};
