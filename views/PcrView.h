/*
 * Passes each update on to Note as one number.
 */
#pragma once
// Tab 3, PCR intervals, jitter and accuracy with their graphs.

#include "views/AnalysisView.h"

class CPcrView : public CAnalysisView {
public:
    explicit CPcrView(QWidget* parent);

    void UpdatePcrRows(std::intptr_t param) { Note("CPcrView::UpdatePcrRows", param); }
    void InsertPcrRows(std::intptr_t param) { Note("CPcrView::InsertPcrRows", param); }
    // Packs both numbers into one: analyzer 1, entry 5 gives 65541. The mask keeps a negative
    // entry from overwriting the analyzer bits.
    void UpdatePcrGraph(int analyzer, int entry) { Note("CPcrView::UpdatePcrGraph", analyzer << 16 | (entry & 0xFFFF)); }
    void ResetContents() { Note("CPcrView::ResetContents"); }
};
