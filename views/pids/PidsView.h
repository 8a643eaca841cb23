#pragma once
// Tab 0, basic information: the input status, the PID list with rates and
// continuity errors, the four packet categories with their history chart,
// the program tree (or the program bandwidth chart in its place), the
// service list, and the start of a programme's audio/video playback.
//
// The lists show plain C++ row sources that keep PIDs and program numbers,
// resolved in the analyser of the event at every refresh; nothing here
// points into the model between two events.

#include <QLabel>
#include <QDialog>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeView>
#include <memory>
#include <vector>

#include "views/common/AnalysisView.h"
#include "views/pids/PidRows.h"
#include "views/pids/ProgramTree.h"
#include "views/pids/ServiceRows.h"

class CBarHistoryChart;
class CBitrateBarChart;
class CProgramTreeModel;
class CStripeListCtrl;
class CTsAnalyzer;
class QDialog;
class QMenu;

class CPidsView : public CAnalysisView {
public:
    explicit CPidsView(QWidget* parent);
    ~CPidsView() override;
    void OnInitialUpdate(IFrameOps* frame) override;

    void UpdateInputStatus(int analyzer);
    void UpdatePidRates(int analyzer);
    void RebuildPidList(int analyzer);
    void RebuildProgramTree(int source);
    void ShowNetworkName(int source);
    void RebuildServiceList(int source);
    void ResetContents();
    // The clear-errors command: every row's error column "0", the normal row icon.
    void ClearErrorColumn();
    // The connection status text and picture (0 link lost, 1 connected, 3 paused).
    void SetStatusText(const QString& text);
    QString StatusText() const { return m_status ? m_status->text() : QString(); }
    void SetStatusBitmap(int index);
    int StatusBitmap() const { return m_nStatusBitmap; }
    // The dispatcher marks the history chart as having data (link lost).
    void MarkHistoryHasData();

    // The toggle of tree and bandwidth chart (button 1366).
    void OnToggleChart();
    bool TreeShown() const { return m_bTreeShown; }
    void DrawBitrateChart();
    // The tree's right-click menu for the item at `index`; shows it at
    // `globalPos` unless `show` is false (tests read the menu's states).
    QMenu* OnTreeRClick(const QModelIndex& index, const QPoint& globalPos, bool show = true);
    void OnPlayAudioVideo();
    void OnStopAudioVideo();
    void StartDecodingSelected(int videoIndex, int audioIndex);
    const std::vector<int>& VideoCandidates() const { return m_videoCandidates; }
    const std::vector<int>& AudioCandidates() const { return m_audioCandidates; }
    QDialog* DecodeOptionDialog() const { return m_decodeOptions; }

    // The controls, for the frame's tests and the readers.
    CStripeListCtrl* PidList() const { return m_pidList; }
    CStripeListCtrl* CategoryList() const { return m_categoryList; }
    CStripeListCtrl* ServiceList() const { return m_serviceList; }
    QTreeView* ProgramTreeView() const { return m_treeView; }
    CBarHistoryChart* HistoryChart() const { return m_history; }
    CBitrateBarChart* BandwidthChart() const { return m_bandwidth; }
    const CPidRowSource& PidRows() const { return m_pidRows; }
    const CProgramTree& ProgramTree() const { return m_tree; }
    QString EditText(int id) const;

private:
    CTsAnalyzer* AnalyzerAt(int index) const;
    void RebuildRows(int analyzer);
    void RefreshRows(int analyzer);
    void ShowStatusPicture(int index);
    void ShowTsId(const CTsAnalyzer& a);
    void SetCategoryCell(int row, int column, const QString& text);
    void StartDecoding(int source, int videoPid, int audioPid);
    void BuildLayout();

    QLabel* m_status = nullptr;          // the controls are owned by the view (Qt parent)
    QLabel* m_statusPicture = nullptr;
    QLineEdit* m_edits[4] = {};          // 1000 bit rate, 1001 packet length, 1002 network, 1003 TS id
    CStripeListCtrl* m_pidList = nullptr;
    CStripeListCtrl* m_categoryList = nullptr;
    CStripeListCtrl* m_serviceList = nullptr;
    QTreeView* m_treeView = nullptr;
    CBarHistoryChart* m_history = nullptr;
    CBitrateBarChart* m_bandwidth = nullptr;
    QStackedWidget* m_treeOrChart = nullptr;
    QPushButton* m_toggle = nullptr;
    QMenu* m_menu = nullptr;
    int m_nStatusBitmap = -1;
    bool m_bTreeShown = true;

    CPidRowSource m_pidRows;
    CServiceRowSource m_serviceRows;
    CProgramTree m_tree;
    std::unique_ptr<CProgramTreeModel> m_treeModel;
    int m_nTreeAnalyzer = -1;
    // The menu's target: its program_number and the PID of the child (-1 for the program).
    int m_nTargetProgram = -1;
    int m_nTargetPid = -1;
    std::uint32_t m_nTargetData = 0;
    std::vector<int> m_videoCandidates;
    std::vector<int> m_audioCandidates;
    QPointer<QDialog> m_decodeOptions;   // the frame's
};
