#pragma once
// Tab 10, carousel contents: directories, modules and files, and their
// extraction (offline only).
//
// Threads: the tree and the lists are built on the UI thread, from the file
// analyser's model, while no analysis writes it or inside the analysis's own
// synchronous event (its thread waits then). A download runs the extraction
// in a worker thread while a modal progress box keeps the user from
// starting anything that could change the model; the worker is always
// joined before the view goes on.

#include <QStandardItemModel>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "dsmcc/CarouselExtractor.h"
#include "views/common/AnalysisView.h"

class CStripeListCtrl;
class CTsAnalyzer;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItem;
class QTreeView;

class CDcOcDataView : public CAnalysisView {
public:
    static constexpr int ID_VIEW_ITEM = 32863;
    static constexpr int ID_DOWNLOAD = 32864;
    // Item data of the carousel tree.
    static constexpr int kKindRole = Qt::UserRole + 1;
    static constexpr int kServiceRole = Qt::UserRole + 2;
    static constexpr int kGroupRole = Qt::UserRole + 3;
    static constexpr int kModuleRole = Qt::UserRole + 4;
    static constexpr int kKeyRole = Qt::UserRole + 5;
    static constexpr int kNameRole = Qt::UserRole + 6;

    explicit CDcOcDataView(QWidget* parent);
    ~CDcOcDataView() override;
    void OnInitialUpdate(IFrameOps* frame) override;

    void ResetView();
    void OnRefreshTree();

    // The view's commands, on the selected item.
    void OnViewItem();
    void OnDownload();
    void OnFirstModule();
    void OnPrevModule();
    void OnNextModule();
    void OnLastModule();
    // 0, or -1 when n is not a module of the shown group.
    int GoToModule(int n);
    // Whether a download may be offered now for the selected item.
    bool CanDownload() const;
    // Selects the first item whose text starts with `prefix` (false: none).
    bool SelectItem(const QString& prefix);

    QTreeView* Tree() const { return m_pTree; }
    QStandardItemModel* TreeModel() { return &m_treeModel; }
    CStripeListCtrl* PropertyList() const { return m_pPropertyList; }
    CStripeListCtrl* FileList() const { return m_pFileList; }
    QLabel* ModuleCounter() const { return m_pCounter; }
    QLineEdit* ModuleEdit() const { return m_pModuleEdit; }
    QLineEdit* FolderEdit() const { return m_pFolderEdit; }
    const std::vector<QPushButton*>& ModuleButtons() const { return m_moduleButtons; }
    int ModuleIndex() const { return m_nModuleIndex; }
    // What the last download wrote and skipped, and its result.
    const CExtractReport& LastReport() const { return m_report; }
    int LastResult() const { return m_nResult; }
    const CExtractProgress& Progress() const { return m_progress; }

private:
    CTsAnalyzer* Analyzer() const;
    bool ModelIdle() const;
    bool ModelReadable() const;
    QStandardItem* SelectedItem() const;
    void EnableModuleNavigation(bool enabled);
    void ShowProperties(bool files);
    void ShowModule(int n);
    void ContextMenu(const QPoint& pos);
    void RunExtraction(int kind, int serviceIndex, int moduleId, const std::vector<std::uint8_t>& key,
                       const std::vector<std::uint8_t>& name, const std::string& folder, const std::string& tsPath);
    void JoinWorker();

    QTreeView* m_pTree;
    QStandardItemModel m_treeModel;
    CStripeListCtrl* m_pPropertyList;
    CStripeListCtrl* m_pFileList;
    std::vector<QPushButton*> m_moduleButtons;
    QLineEdit* m_pModuleEdit;
    QLabel* m_pCounter;
    QLineEdit* m_pFolderEdit;

    int m_nKind = 0;
    int m_nService = -1;
    int m_nGroup = -1;
    int m_nModuleIndex = 0;
    int m_nModuleCount = 0;
    int m_nModuleBlockRow = 0;
    QString m_strFolder;

    std::thread m_worker;
    std::atomic<bool> m_bDownloading{false};
    CExtractReport m_report;
    CExtractProgress m_progress;
    int m_nResult = 0;
};
