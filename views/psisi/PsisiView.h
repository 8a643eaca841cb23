#pragma once
// Tab 4, the PSI/SI tree, the table timing list and the section log.
//
// The tree is a QTreeView over CPsisiTreeModel: section nodes are made as
// the engine announces the sections, their fields only when expanded. The
// XML export formats every section afresh, so its bytes do not depend on
// what was expanded.

#include <QString>
#include <array>
#include <cstdio>
#include <string>

#include "views/common/AnalysisView.h"

class CSiSection;
class CStripeListCtrl;
class CPsisiTreeModel;
class CReportWriter;
class QMenu;
class QPushButton;
class QTimer;
class QTreeView;

class CPsisiView : public CAnalysisView {
public:
    explicit CPsisiView(QWidget* parent);
    ~CPsisiView() override;

    void OnInitialUpdate(IFrameOps* frame) override;

    void UpdateIntervals(int analyzer);
    // Files and formats a section the engine announces; its node's id goes
    // into the section's nViewNode.
    void AddSection(const CSiSection* section);
    // `item` is the section's node id (nViewNode); an unknown id does nothing.
    void DeleteTreeItem(std::intptr_t item);
    void AddLogEntry(int kind, int tableType, std::intptr_t recordId);
    void RefreshThresholds();
    void ResetAll();
    // Page 4 of the export: the tree as XML in GB2312. 0 when written, -1
    // when the file is missing or a write failed.
    int ExportXml(std::FILE* file);
    // The same into a writer (tests hand it a buffer).
    int ExportXml(CReportWriter& writer);

    // Context menu commands.
    void OnExpandAll();
    void OnCollapseAll();
    void OnPauseRefresh();
    void OnClearLog();
    void OnTimeoutConfig();
    // The TDT clock's tick (every 5 s while TDTs arrive).
    void OnClockTick();

    QTreeView* Tree() const { return m_tree; }
    CPsisiTreeModel* Model() const { return m_model; }
    CStripeListCtrl* TimingList() const { return m_timing; }
    CStripeListCtrl* SectionLog() const { return m_log; }
    bool ClockTimerActive() const;
    // The tree's context menu with its commands greyed or checked as they
    // are now (owned by `owner`).
    QMenu* BuildTreeMenu(QWidget* owner);
    int LogNumber() const { return m_nLogNumber; }

private:
    void ShowTreeMenu(const QPoint& pos);
    void FillThresholds();
    QString ThresholdText(float threshold) const;

    QTreeView* m_tree = nullptr;
    CPsisiTreeModel* m_model = nullptr;
    CStripeListCtrl* m_timing = nullptr;
    CStripeListCtrl* m_log = nullptr;
    QPushButton* m_timeoutButton = nullptr;
    QPushButton* m_clearButton = nullptr;
    QTimer* m_clockTimer = nullptr;
    std::array<int, 18> m_rowState{};
    int m_nLogNumber = 0;
};
