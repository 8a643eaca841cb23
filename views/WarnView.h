#pragma once
// Tab 1, alarms: counts, icons and sounds per item and cause; trigger captures.

#include "views/AnalysisView.h"

class CWarnView : public CAnalysisView {
public:
    explicit CWarnView(QWidget* parent);

    void OnAlarm(std::uint32_t alarmWord) { Note("CWarnView::OnAlarm", alarmWord); }
    void ResetContents() { Note("CWarnView::ResetContents"); }
    void WriteSiCaptureFile() { Note("CWarnView::WriteSiCaptureFile"); }
    void OnTriggerCapture() { Note("CWarnView::OnTriggerCapture"); }
    // The trigger-capture settings button (control 1268).
    void EnableTriggerSettings(bool enable) {
        Note("CWarnView::EnableTriggerSettings", enable);
        m_bTriggerSettings = enable;
    }
    bool TriggerSettingsEnabled() const { return m_bTriggerSettings; }

private:
    bool m_bTriggerSettings = false;
};
