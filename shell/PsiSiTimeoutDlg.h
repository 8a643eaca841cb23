#pragma once
// Edits the 18 PSI/SI repetition time-outs (seconds; negative: no
// threshold), with the DVB standard values as presets.

#include <QLineEdit>
#include <array>
#include <functional>

#include "controls/ShellDialog.h"

inline constexpr int kTimeoutTypeCount = 18;
using TimeoutTable = std::array<float, kTimeoutTypeCount>;

class CPsiSiTimeoutDlg : public CShellDialog {
public:
    // `apply` receives the 18 values on OK (the frame's ApplySectionTimeouts).
    CPsiSiTimeoutDlg(const TimeoutTable& current, std::function<void(const TimeoutTable&)> apply, QWidget* owner);

    void OnOK();
    void OnDvbDefaults();
    QLineEdit* Edit(int type) { return m_edits[static_cast<std::size_t>(type - 1)]; }

    static const char* TypeName(int type);
    static const TimeoutTable& DvbValues();
    // An edit's text as a time-out: at most 9 characters read, no number
    // reads as 0, below 0 or from 600 on means no threshold (-1).
    static float ParseTimeout(const QString& text);
    static QString FormatTimeout(float value, bool dvbStyle);

private:
    std::function<void(const TimeoutTable&)> m_apply;
    std::array<QLineEdit*, kTimeoutTypeCount> m_edits{};   // owned by the dialog (Qt parent)
};
