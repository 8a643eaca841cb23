#pragma once
// Tab 4, the PSI/SI tree, the table timing list and the section log.

#include <cstdio>

#include "views/AnalysisView.h"

class CSiSection;

class CPsisiView : public CAnalysisView {
public:
    explicit CPsisiView(QWidget* parent);

    void UpdateIntervals(int analyzer) { Note("CPsisiView::UpdateIntervals", analyzer); }
    void AddSection(const CSiSection* section) { Note("CPsisiView::AddSection", reinterpret_cast<std::intptr_t>(section)); }
    void DeleteTreeItem(std::intptr_t item) { Note("CPsisiView::DeleteTreeItem", item); }
    void AddLogEntry(int kind, int tableType, std::intptr_t recordId) {
        Note("CPsisiView::AddLogEntry", recordId);
        (void)kind;
        (void)tableType;
    }
    void RefreshThresholds() { Note("CPsisiView::RefreshThresholds"); }
    void ResetAll() { Note("CPsisiView::ResetAll"); }
    // Page 4 of the export: the tree as XML. 0 when written.
    int ExportXml(std::FILE* file) {
        Note("CPsisiView::ExportXml");
        return file ? 0 : -1;
    }
};
