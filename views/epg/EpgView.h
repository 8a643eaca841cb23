#pragma once
// Tab 6, EPG details: services, events and event texts of the EPG store.
//
// The service tree is small (at most 100 x 100 services) and lives in a
// QStandardItemModel; each node carries its (transport stream, service)
// indexes. The views read a service's event lists holding its mutex, and
// never keep it across a call that could wait for the engine: the core
// releases it before it reports, so a report that moves the selection
// (auto-follow) can take it again.

#include <QString>
#include <array>
#include <map>
#include <utility>

#include "views/common/AnalysisView.h"

class CStripeListCtrl;
class CEpgEvent;
class CEitService;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

class CEpgView : public CAnalysisView {
public:
    explicit CEpgView(QWidget* parent);

    void OnEpgPfUpdate(std::intptr_t param);
    void OnEpgScheduleUpdate(std::intptr_t param);
    void ResetContents();

    // User actions.
    void OnServiceSelected();
    void ShowEventText();
    void SetAutoFollow(bool on);
    void OnClearReports();

    QTreeView* Tree() const { return m_tree; }
    QStandardItemModel* TreeModel() const { return m_treeModel; }
    CStripeListCtrl* EventList() const { return m_events; }
    CStripeListCtrl* ReportList() const { return m_reports; }
    QPlainTextEdit* TextBox() const { return m_text; }
    int SelectedTs() const { return m_selTs; }
    int SelectedService() const { return m_selService; }
    int ReportCounter() const { return m_nReportCounter; }
    // Selects the tree node of a service (as a click would).
    bool SelectService(int ts, int service);
    // Selects an event row (as a click would) and shows its text.
    void SelectEventRow(int row);

private:
    void EnsureTreeItems(int ts, int service);
    void AddReportRow(int kind, int ts, int service);
    void FormatEventRow(int row, const CEpgEvent* event);
    void InsertEventRow(int row, int icon);
    CEitService* CurrentService(int ts, int service) const;

    QTreeView* m_tree = nullptr;
    QStandardItemModel* m_treeModel = nullptr;
    CStripeListCtrl* m_events = nullptr;
    CStripeListCtrl* m_reports = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QCheckBox* m_autoFollow = nullptr;
    QLabel* m_tsLabel = nullptr;
    QLabel* m_serviceLabel = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QPushButton* m_clearButton = nullptr;
    std::map<int, QStandardItem*> m_tsNodes;                      // ts -> node, owned by the model
    std::map<std::pair<int, int>, QStandardItem*> m_serviceNodes;  // (ts, service) -> node
    int m_selTs = -1;
    int m_selService = -1;
    int m_selEventRow = 0;   // row + 1, 0 none
    int m_nReportCounter = 0;
    bool m_bAutoFollow = true;
};
