#pragma once
// The four alarm sound files ("报警发声配置"): TR 101 290 priorities 1, 2, 3
// and the other important events. OK saves them in the settings values
// "Level1_Sound" ... "Other_Sound", which the alarm view reads at start.

#include <QLineEdit>
#include <array>

#include "controls/ShellDialog.h"

inline constexpr int kAlarmSoundFiles = 4;
// The settings value of sound k (0..3).
const char* AlarmSoundValueName(int k);

class CAlarmSoundDlg : public CShellDialog {
public:
    CAlarmSoundDlg(const std::array<QString, kAlarmSoundFiles>& files, QWidget* owner);

    // Browse button 1361 + k: a wav file chosen goes into edit 1357 + k.
    void OnBrowse(int k);
    // Writes the four edits, as they are (empty ones too), and closes.
    void OnOK();

    QLineEdit* Edit(int k) const { return m_edits[static_cast<std::size_t>(k)]; }

private:
    std::array<QLineEdit*, kAlarmSoundFiles> m_edits{};   // owned by the dialog (Qt parent)
};
