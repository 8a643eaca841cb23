#pragma once
// Tab 5, EPG overview: each service's present and following events and its
// schedule coverage.

#include "views/AnalysisView.h"

class CServiceView : public CAnalysisView {
public:
    explicit CServiceView(QWidget* parent);

    void OnEpgPfUpdate(std::intptr_t param) { Note("CServiceView::OnEpgPfUpdate", param); }
    void OnEpgScheduleUpdate(std::intptr_t param) { Note("CServiceView::OnEpgScheduleUpdate", param); }
    void MarkRow(std::intptr_t param) { Note("CServiceView::MarkRow", param); }
    void ResetContents() { Note("CServiceView::ResetContents"); }
};
