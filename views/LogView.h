#pragma once
// Tab 2, the log of alarms and events with time or file position, exported
// on demand or periodically.

#include "views/AnalysisView.h"

class CLogView : public CAnalysisView {
public:
    explicit CLogView(QWidget* parent);

    void AddLogEntry(std::uint32_t alarmWord, std::intptr_t value) {
        Note("CLogView::AddLogEntry", alarmWord);
        m_lastValue = value;
    }
    void ClearLogs() { Note("CLogView::ClearLogs"); }
    // The manual export (page 2 of the export commands).
    void OnSelectExportFile() { Note("CLogView::OnSelectExportFile"); }
    // The two-list option ("日志分排两类").
    void SetSplitOption(bool split) { m_bSplit = split; }
    bool SplitOption() const { return m_bSplit; }

private:
    bool m_bSplit = false;
    std::intptr_t m_lastValue = 0;
};
