#pragma once
// Tab 1, alarms: counts, icons and sounds per item and cause; trigger captures.
//
// The list texts live in plain row stores (views/alarms/AlarmRows.h); the view
// reads the engine's alarm items during the synchronous engine events and
// writes only their enable flags.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <array>
#include <memory>

#include "views/alarms/AlarmRows.h"
#include "views/alarms/AlarmSound.h"
#include "views/common/AnalysisView.h"

class CAlarmConfigDlg;
class CAlarmSoundDlg;
class CListRowModel;
class CTriggerCaptureDlg;
class CStripeListCtrl;
class ITriggerRecorder;

enum WarnPreset : int {
    WARN_PRESET_ALL = 0,        // 1056 "全部选中"
    WARN_PRESET_TR101290 = 1,   // 1200
    WARN_PRESET_BROADCAST = 2,  // 1201
    WARN_PRESET_EPG = 3,        // 1202
    WARN_PRESET_CUSTOM = 4,     // 1203
};

class CWarnView : public CAnalysisView {
public:
    explicit CWarnView(QWidget* parent);
    ~CWarnView() override;

    void OnInitialUpdate(IFrameOps* frame) override;

    void OnAlarm(std::uint32_t alarmWord);
    void ResetContents();
    void WriteSiCaptureFile();
    void OnTriggerCapture();
    // The trigger-capture settings button (control 1268).
    void EnableTriggerSettings(bool enable);
    bool TriggerSettingsEnabled() const { return m_bTriggerSettings; }
    // Who starts the recordings of TS triggers (the frame).
    void SetTriggerRecorder(ITriggerRecorder* recorder) { m_pRecorder = recorder; }

    // Button 1206: edit the enable choice, or apply it.
    void OnSubmit();
    // A click on one of the five preset check boxes.
    void OnPresetClicked(int preset);
    void OnCustomPreset() { OnPresetClicked(WARN_PRESET_CUSTOM); }
    // Buttons 1057 and 1268: a new alarm configuration or trigger capture
    // dialog (the one opened before goes).
    void OnAlarmConfig();
    void OnTriggerCaptureSettings();
    // The frame's "报警发声配置": a new alarm sound dialog in this view's slot.
    void OnAlarmSoundConfig();
    CAlarmConfigDlg* AlarmConfigDialog() const { return m_pConfigDlg.get(); }
    CTriggerCaptureDlg* TriggerCaptureDialog() const { return m_pTriggerDlg.get(); }
    CAlarmSoundDlg* AlarmSoundDialog() const { return m_pSoundDlg.get(); }
    // The sound file of a row as read at start (empty when none is set).
    QString SoundFile(int row) const;
    // The breakdown of the selected row of a list (0 priority, 1 event).
    void OnListClicked(int list);
    void ShowAlarmCauses(int row, int item);

    const CAlarmRows& Rows() const { return m_rows; }
    const CTriggerRecords& Records() const { return m_records; }
    CStripeListCtrl* List(int list) const { return m_pList[list == 0 ? 0 : list == 1 ? 1 : 2]; }
    CListRowModel* Model(int list) const { return m_pModel[list == 0 ? 0 : list == 1 ? 1 : 2]; }
    QString BreakdownText() const { return m_pBreakdown->text(); }
    QCheckBox* Preset(int preset) const { return m_pPreset[static_cast<std::size_t>(preset)]; }
    QPushButton* SubmitButton() const { return m_pSubmit; }
    AlarmCustomSet& CustomSet() { return m_customSet; }

private:
    struct RowSound {
        QString file;
        bool available = false;
        bool reported = false;   // its missing file was shown once
    };
    void ReadSoundSettings();
    void SoundAlarm(int row);
    void ReportMissingSound(RowSound& sound);
    void RefreshIndicator(const AlarmListPlace& place);
    void AddRecord(const std::string& reason, const std::tm& when, const std::string& file);

    CAlarmRows m_rows;
    std::array<AlarmCounts, ALARM_ROWS * ALARM_MAX_ITEMS> m_counts{};
    CTriggerRecords m_records;
    std::array<CStripeListCtrl*, 3> m_pList{};   // priority, event, records
    std::array<CListRowModel*, 3> m_pModel{};
    QLabel* m_pBreakdown = nullptr;
    std::array<QCheckBox*, 5> m_pPreset{};
    QPushButton* m_pCustom = nullptr;
    QPushButton* m_pSubmit = nullptr;
    QPushButton* m_pClearAll = nullptr;
    QPushButton* m_pTriggerSettings = nullptr;
    bool m_bEditing = false;
    bool m_bTriggerSettings = false;
    AlarmCustomSet m_customSet{};
    int m_nLastList = -1;
    std::pair<int, int> m_lastBreakdown{-1, -1};   // (list, row)
    std::array<RowSound, ALARM_ROWS> m_sounds;
    CAlarmSound m_player;
    ITriggerRecorder* m_pRecorder = nullptr;   // not owned
    // The modeless dialogs the view opened (Qt children of the view too:
    // these go first, when the members do).
    std::unique_ptr<CAlarmConfigDlg> m_pConfigDlg;
    std::unique_ptr<CTriggerCaptureDlg> m_pTriggerDlg;
    std::unique_ptr<CAlarmSoundDlg> m_pSoundDlg;
};
