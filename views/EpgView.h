#pragma once
// Tab 6, EPG details: services, events and event texts of the EPG store.

#include "views/AnalysisView.h"

class CEpgView : public CAnalysisView {
public:
    explicit CEpgView(QWidget* parent);

    void OnEpgPfUpdate(std::intptr_t param) { Note("CEpgView::OnEpgPfUpdate", param); }
    void OnEpgScheduleUpdate(std::intptr_t param) { Note("CEpgView::OnEpgScheduleUpdate", param); }
    void ResetContents() { Note("CEpgView::ResetContents"); }
};
