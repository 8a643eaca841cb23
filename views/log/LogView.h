#pragma once
// Tab 2, the log of alarms and events with time or file position, exported
// on demand or periodically.
//
// The rows and the export store live in views/log/LogStore.h; the export file
// is written in GB18030 (GB2312 wherever GB2312 has the characters).

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <ctime>
#include <string>

#include "views/common/AnalysisView.h"
#include "views/log/LogStore.h"

class CListRowModel;
class CStripeListCtrl;

class CLogView : public CAnalysisView {
public:
    explicit CLogView(QWidget* parent);
    ~CLogView() override;

    // A file source's entry tells the file position the alarm was raised at.
    void AddLogEntry(std::uint32_t alarmWord, std::intptr_t value, std::int64_t filePosition);
    void ClearLogs();
    // The manual export (button 1028 and page 2 of the export commands).
    void OnSelectExportFile();
    // Writes the export file now; false when nothing was written.
    bool ExportLog();
    // Check box 1049 and the one-second countdown.
    void OnPeriodicExport();
    void OnTimer();
    // The two-list option ("日志分排两类").
    void SetSplitOption(bool split) { m_bSplit = split; }
    bool SplitOption() const { return m_bSplit; }

    const CLogStore& Store() const { return m_store; }
    // Rows each list keeps (kLogListMaxRows unless a test or a bench says).
    void SetListBound(int rows) { m_store.SetListBound(rows); }
    CStripeListCtrl* List(int list) const { return m_pList[list == 0 ? 0 : 1]; }
    CListRowModel* Model(int list) const { return m_pModel[list == 0 ? 0 : 1]; }
    QString ExportPath() const { return QString::fromStdString(m_strExportPath); }
    void SetExportPath(const QString& path);
    QLineEdit* PeriodEdit() const { return m_pPeriod; }
    QCheckBox* AutoExportBox() const { return m_pAutoExport; }
    QTimeEdit* Countdown() const { return m_pCountdown; }
    const CLogCountdown& CountdownState() const { return m_countdown; }
    bool TimerRunning() const { return m_timer.isActive(); }
    // The file the last export wrote.
    QString LastExportFile() const { return QString::fromStdString(m_strLastFile); }

private:
    void ShowCountdown();
    // The lists' written rows beyond their bound leave; when unwritten rows
    // are beyond it, an export is queued (never run inside a dispatch, where
    // no message box may wait).
    void KeepListsBounded();
    void ExportBeforeRowsLeave();

    CLogStore m_store;
    std::array<CStripeListCtrl*, 2> m_pList{};
    std::array<CListRowModel*, 2> m_pModel{};
    QPushButton* m_pExport = nullptr;
    QLineEdit* m_pPathEdit = nullptr;
    QCheckBox* m_pAutoExport = nullptr;
    QLineEdit* m_pPeriod = nullptr;
    QTimeEdit* m_pCountdown = nullptr;
    QTimer m_timer;
    CLogCountdown m_countdown;
    bool m_bSplit = false;
    bool m_bBoundExportQueued = false;
    std::string m_strExportPath;
    std::string m_strLastFile;
    std::tm m_exportFrom{};
};
