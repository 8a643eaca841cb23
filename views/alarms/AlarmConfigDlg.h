#pragma once
// The alarm view's custom set of enabled alarm indicators ("报警配置定义"):
// one row per indicator under its group's header; a double click toggles an
// indicator, or a whole group on its header. The states change in the
// view's custom set at once; OK applies them through the view's submit.

#include <QString>
#include <functional>

#include "controls/ShellDialog.h"
#include "views/alarms/AlarmRows.h"

class CStripeListCtrl;

inline constexpr int kAlarmConfigRows = ALARM_ROWS + 6 + 7 + 11 + 10;   // 38

// The list row of group `group`'s header, and the indicator (row, item) of a
// list row ({-1, -1} for a header or a row outside the list).
int AlarmConfigHeaderRow(int group);
AlarmIndicator AlarmConfigIndicator(int listRow);
// The group that a list row belongs to (-1 outside the list).
int AlarmConfigGroup(int listRow);

class CAlarmConfigDlg : public CShellDialog {
public:
    // Works on `customSet` (owned by the view, which outlives the dialog);
    // `onSubmit` is the view's submit, run by OK.
    CAlarmConfigDlg(AlarmCustomSet& customSet, std::function<void()> onSubmit, QWidget* owner);

    void OnDoubleClicked();
    void ToggleRow(int listRow);
    void OnOK();

    CStripeListCtrl* List() const { return m_list; }
    // The texts of a list row: name and state column.
    QString RowName(int listRow) const;
    QString RowState(int listRow) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowIndicator(int listRow);
    std::uint8_t& State(const AlarmIndicator& indicator);

    AlarmCustomSet& m_customSet;
    std::function<void()> m_onSubmit;
    CStripeListCtrl* m_list;   // owned by the dialog (Qt parent)
};
