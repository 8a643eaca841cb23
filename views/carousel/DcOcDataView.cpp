/*
 * Shows the carousels as a tree with a property or file list beside it, and writes a directory or
 * a whole object carousel to disk. OnRefreshTree fills the tree; OnViewItem reads the indexes and
 * keys stored in the selected item, finds the records again and fills one of the lists, and for a
 * group the buttons then step through its modules. The model belongs to the analyser, so reads ask
 * ModelReadable first and downloads ask the stricter ModelIdle. An extraction runs on m_worker
 * while RunExtraction spins an event loop, and the worker must be joined before the model changes
 * or the view goes away.
 */
#include "views/carousel/DcOcDataView.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "controls/FitColumns.h"
#include "controls/FolderPicker.h"
#include "controls/GlyphMenu.h"
#include "controls/Look.h"
#include "controls/StripeListCtrl.h"
#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"
#include "core/PacketReader.h"
#include "core/TsAnalyzer.h"
#include "dsmcc/BiopIor.h"
#include "dsmcc/CarouselService.h"
#include "views/carousel/CarouselFieldRows.h"
#include "views/carousel/CarouselWidgets.h"
#include "views/common/StepControls.h"
#include "views/carousel/DcOcDataRows.h"
#include "views/common/ViewIcons.h"

using carousel_ui::U8;

namespace {

// Copies the bytes, so the items do not depend on the node tree, which is gone once the items are
// built. An empty vector survives the way there and back through FromBytes as an empty one.
QByteArray ToBytes(const std::vector<std::uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}
std::vector<std::uint8_t> FromBytes(const QVariant& value) {
    const QByteArray b = value.toByteArray();
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

// Copies the nodes into standard items, children first, then hands each item to its parent, which
// owns it from then on. Whatever a later action needs is stored under the roles, so the display
// text is never parsed.
void AddNodes(const std::vector<DcOcDataNode>& nodes, QStandardItem* parent) {
    for (const DcOcDataNode& node : nodes) {
        auto* item = new QStandardItem(DcOcDataIcon(node.image), QString::fromStdString(node.text));
        item->setData(node.kind, CDcOcDataView::kKindRole);
        item->setData(node.serviceIndex, CDcOcDataView::kServiceRole);
        item->setData(node.groupIndex, CDcOcDataView::kGroupRole);
        item->setData(node.moduleId, CDcOcDataView::kModuleRole);
        item->setData(ToBytes(node.key), CDcOcDataView::kKeyRole);
        item->setData(ToBytes(node.name), CDcOcDataView::kNameRole);
        AddNodes(node.children, item);
        parent->appendRow(item);
    }
}

CStripeListCtrl* List(QWidget* parent, int id, const QStringList& titles, const QList<int>& widths) {
    auto* list = new CStripeListCtrl(parent);
    list->setObjectName(QString::number(id));
    list->SetColumns(titles, widths);
    list->horizontalHeader()->setStretchLastSection(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return list;
}

// The first column holds just the icon, so texts[0] lands in column 1. The lists are therefore
// created with an empty first title and a narrow first column.
void AppendRow(CStripeListCtrl* list, int image, const QStringList& texts) {
    QList<QStandardItem*> row;
    row.append(new QStandardItem(DcOcDataIcon(image), QString()));
    for (const QString& t : texts)
        row.append(new QStandardItem(t));
    list->Items()->appendRow(row);
}

void AppendRows(CStripeListCtrl* list, const std::vector<PropertyRow>& rows) {
    for (const PropertyRow& r : rows)
        AppendRow(list, r.image, {QString::fromStdString(r.name), QString::fromStdString(r.value)});
}

QString Summary(const CExtractReport& report, int result) {
    QString text = U8("已写入 %1 个文件, %2 个文件夹, 共 %3 字节").arg(report.files.size()).arg(report.folders).arg(report.bytes);
    if (result == EXTRACT_NOT_FOUND)
        text += U8("\n未找到要下载的目录");
    if (!report.skipped.empty()) {
        text += U8("\n跳过 %1 项:").arg(report.skipped.size());
        // Lists at most 20 skipped items so that the message box stays readable: with 25 skipped,
        // the heading says 25, twenty lines follow and "..." ends the text. With exactly 20 there
        // are no dots.
        const std::size_t shown = std::min<std::size_t>(report.skipped.size(), 20);
        for (std::size_t i = 0; i < shown; ++i)
            text += "\n" + QString::fromStdString(report.skipped[i].path + ": " + report.skipped[i].reason);
        if (shown < report.skipped.size())
            text += "\n...";
    }
    return text;
}

}  // namespace

CDcOcDataView::CDcOcDataView(QWidget* parent) : CAnalysisView(parent, 10, look::kNeutralViewBack) {
    m_pTree = carousel_ui::Tree(this, 1323, "数据广播");
    m_pTree->setModel(&m_treeModel);
    FitColumnsToContents(m_pTree);   // long item texts scroll rather than being cut
    m_pTree->setMinimumWidth(280);
    m_pPropertyList = List(this, 1324, {QString(), U8("字段名称"), U8("字段值")}, {20, 200, 370});
    m_pFileList = List(this, 1330, {QString(), U8("文件名称"), U8("文件键值"), U8("文件大小")}, {20, 200, 180, 180});
    // Only one of the two lists is visible at a time; ShowProperties switches between them.
    m_pFileList->hide();
    // The order first, previous, next, last must match that of the handlers in steps below, since
    // buttons and handlers are paired by index.
    m_moduleButtons = {step_ui::NavButton(this, "|<<", 1336), step_ui::NavButton(this, "<<", 1326),
                       step_ui::NavButton(this, ">>", 1282), step_ui::NavButton(this, ">>|", 1314)};
    m_pModuleEdit = step_ui::NumberEdit(this, 1325, 70);
    m_pCounter = step_ui::Counter(this, 1327, 150);
    m_pCounter->hide();
    m_pFolderEdit = new QLineEdit(this);
    m_pFolderEdit->setObjectName(QStringLiteral("1328"));
    m_pFolderEdit->setReadOnly(true);
    auto* folderLabel = new QLabel(U8("文件夹保存路径："), this);

    // The tree on the left, the lists, the module navigation and the folder
    // on the right; the user can move the border between them.
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(m_pTree);
    auto* rightPane = new QWidget(split);
    auto* right = new QVBoxLayout(rightPane);
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(m_pPropertyList, 1);
    right->addWidget(m_pFileList, 1);
    auto* nav = new QHBoxLayout;
    for (QPushButton* b : m_moduleButtons)
        nav->addWidget(b);
    nav->addSpacing(8);
    nav->addWidget(m_pModuleEdit);
    nav->addWidget(m_pCounter);
    nav->addStretch(1);
    right->addLayout(nav);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folderLabel);
    folderRow->addWidget(m_pFolderEdit, 1);
    right->addLayout(folderRow);
    split->addWidget(rightPane);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    split->setSizes({400, 600});
    root->addWidget(split);

    const std::vector<void (CDcOcDataView::*)()> steps = {&CDcOcDataView::OnFirstModule, &CDcOcDataView::OnPrevModule,
                                                          &CDcOcDataView::OnNextModule, &CDcOcDataView::OnLastModule};
    // The handler is copied into the lambda because steps is gone when the constructor returns.
    for (std::size_t i = 0; i < steps.size(); ++i)
        connect(m_moduleButtons[i], &QPushButton::clicked, this, [this, step = steps[i]] { (this->*step)(); });
    connect(m_pModuleEdit, &QLineEdit::returnPressed, this, [this] {
        if (m_pModuleEdit->isReadOnly())
            return;
        // The field counts from 1 and the index from 0, so typing 3 asks for module 2. If the
        // number is refused, say 9 in a group of five modules, the field goes back to the module
        // being shown.
        if (GoToModule(step_ui::NumberIn(m_pModuleEdit) - 1) != 0)
            m_pModuleEdit->setText(QString::number(m_nModuleIndex + 1));
    });
    connect(m_pTree, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        const int kind = index.data(kKindRole).toInt();
        // Files and the super group item have nothing to view, so a double click on them does no
        // more than the tree itself does.
        if (kind == DATA_ITEM_DATA_CAROUSEL || kind == DATA_ITEM_GROUP || kind == DATA_ITEM_DIRECTORY ||
            kind == DATA_ITEM_OBJECT_CAROUSEL)
            OnViewItem();
    });
    connect(m_pTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { ContextMenu(pos); });
}

// The worker uses members of this view, and destroying a std::thread that is still joinable ends
// the program, so it is waited for first.
CDcOcDataView::~CDcOcDataView() { JoinWorker(); }

void CDcOcDataView::OnInitialUpdate(IFrameOps* frame) {
    CAnalysisView::OnInitialUpdate(frame);
    EnableModuleNavigation(false);
}

CTsAnalyzer* CDcOcDataView::Analyzer() const { return g_pEngine ? &g_pEngine->Analyzer(1) : nullptr; }

// True when neither the analysis nor a download is using the model. The flags are atomics, as
// other threads change them.
bool CDcOcDataView::ModelIdle() const {
    const CTsAnalyzer* analyzer = Analyzer();
    return analyzer && !analyzer->bActive.load() && !analyzer->bBusy.load() && !m_bDownloading.load();
}

// Wider than ModelIdle: reading is also allowed from within the analysis's event. A running
// download rules out both.
bool CDcOcDataView::ModelReadable() const {
    // Inside the analysis's synchronous event its thread waits.
    return Analyzer() && !m_bDownloading.load() && (ModelIdle() || CDispatchScope::Active());
}

// Null when nothing is selected. The pointer belongs to m_treeModel and dies with its next clear.
QStandardItem* CDcOcDataView::SelectedItem() const {
    return m_treeModel.itemFromIndex(m_pTree->currentIndex());
}

// While navigation is off the number field is only made read-only, so its returnPressed handler
// has to check for that itself.
void CDcOcDataView::EnableModuleNavigation(bool enabled) {
    for (QPushButton* b : m_moduleButtons)
        b->setEnabled(enabled);
    m_pModuleEdit->setReadOnly(!enabled);
    m_pCounter->setVisible(enabled);
}

// Returns the view to its empty state before the model changes. The join can block this thread
// until the extraction has ended; the worker posts its last call as a queued one and never waits
// for this thread, so the two cannot lock each other.
void CDcOcDataView::ResetView() {
    Note("CDcOcDataView::ResetView");
    // The model is about to change: the extraction must be done with it.
    JoinWorker();
    m_treeModel.clear();
    // Removing the rows keeps the column titles; clear() on the item model would drop them too.
    m_pPropertyList->Items()->removeRows(0, m_pPropertyList->Items()->rowCount());
    m_pFileList->Items()->removeRows(0, m_pFileList->Items()->rowCount());
    EnableModuleNavigation(false);
    m_pCounter->clear();
    m_pModuleEdit->clear();
    // With the kind back at 0, GoToModule refuses each step until a group is viewed again.
    m_nKind = 0;
    m_nModuleCount = 0;
}

// Builds the tree anew from the records. If the model cannot be read now, the old tree is left as
// it is.
void CDcOcDataView::OnRefreshTree() {
    Note("CDcOcDataView::OnRefreshTree");
    const CTsAnalyzer* analyzer = Analyzer();
    if (!analyzer || !ModelReadable())
        return;
    m_treeModel.clear();
    AddNodes(BuildCarouselContentTree(*analyzer), m_treeModel.invisibleRootItem());
    // Opens the roots only, so the level below them is visible and deeper directories stay closed.
    m_pTree->expandToDepth(0);
}

bool CDcOcDataView::SelectItem(const QString& prefix) { return carousel_ui::SelectItem(*m_pTree, prefix); }

// Empties just the list that is about to be shown; the hidden one keeps its rows until its own
// turn.
void CDcOcDataView::ShowProperties(bool files) {
    m_pPropertyList->setVisible(!files);
    m_pFileList->setVisible(files);
    CStripeListCtrl* list = files ? m_pFileList : m_pPropertyList;
    list->Items()->removeRows(0, list->Items()->rowCount());
}

void CDcOcDataView::OnViewItem() {
    const QStandardItem* item = SelectedItem();
    const CTsAnalyzer* analyzer = Analyzer();
    if (!item || !analyzer || !ModelReadable())
        return;
    const int kind = item->data(kKindRole).toInt();
    const CCarouselService* service = CarouselAt(*analyzer, item->data(kServiceRole).toInt());
    if (!service)
        return;
    // The kind, service and group are remembered because the step buttons work from them and not
    // from the tree, so the selection can move on while a group is being stepped through.
    m_nKind = kind;
    m_nService = item->data(kServiceRole).toInt();
    m_nModuleIndex = 0;
    switch (kind) {
    case DATA_ITEM_DATA_CAROUSEL:
        EnableModuleNavigation(false);
        ShowProperties(false);
        AppendRows(m_pPropertyList, DataCarouselRows(*analyzer, *service));
        break;
    case DATA_ITEM_GROUP: {
        m_nGroup = item->data(kGroupRole).toInt();
        if (!service->pDataCarousel || m_nGroup < 0 ||
            static_cast<std::size_t>(m_nGroup) >= service->pDataCarousel->groups.size())
            return;
        const CDcGroup& group = *service->pDataCarousel->groups[static_cast<std::size_t>(m_nGroup)];
        EnableModuleNavigation(true);
        ShowProperties(false);
        AppendRows(m_pPropertyList, GroupRows(group));
        // Rows from here on belong to the module and are replaced at each step. A group without
        // group info has nine properties and a heading, so the module's rows start at row 10. It
        // must be taken after GroupRows is appended and before ShowModule is called.
        m_nModuleBlockRow = m_pPropertyList->Items()->rowCount();
        m_nModuleCount = static_cast<int>(group.modules.size());
        m_pCounter->setText(QStringLiteral("Module  %1 / %2").arg(1).arg(m_nModuleCount));
        m_pModuleEdit->setText(QStringLiteral("1"));
        if (m_nModuleCount > 0)
            ShowModule(0);
        break;
    }
    case DATA_ITEM_DIRECTORY:
    case DATA_ITEM_OBJECT_CAROUSEL: {
        EnableModuleNavigation(false);
        ShowProperties(true);
        // The item holds no pointer to the object; module id and key lead to it in the records as
        // they are now. If it is not found, the file list stays empty.
        const CBiopDirectory* dir =
            FindDirectoryObject(*service, item->data(kModuleRole).toInt(), FromBytes(item->data(kKeyRole)));
        if (!dir)
            return;
        for (const FileRow& row : DirectoryFileRows(*service, *dir))
            AppendRow(m_pFileList, DATA_IMAGE_FILE,
                      {QString::fromStdString(row.name), QString::fromStdString(row.key), QString::fromStdString(row.size)});
        break;
    }
    default: break;
    }
}

// Replaces the module rows of the property list and leaves the group's rows in place. The service
// and group were remembered by an earlier OnViewItem, so they are checked against the present
// records before use.
void CDcOcDataView::ShowModule(int n) {
    const CTsAnalyzer* analyzer = Analyzer();
    const CCarouselService* service = analyzer ? CarouselAt(*analyzer, m_nService) : nullptr;
    if (!service || !service->pDataCarousel || m_nGroup < 0 ||
        static_cast<std::size_t>(m_nGroup) >= service->pDataCarousel->groups.size())
        return;
    const CDcGroup& group = *service->pDataCarousel->groups[static_cast<std::size_t>(m_nGroup)];
    if (n < 0 || static_cast<std::size_t>(n) >= group.modules.size())
        return;
    QStandardItemModel* items = m_pPropertyList->Items();
    // removeRows is called only when there is something behind the group's rows, which is not so
    // for the first module after OnViewItem.
    if (items->rowCount() > m_nModuleBlockRow)
        items->removeRows(m_nModuleBlockRow, items->rowCount() - m_nModuleBlockRow);
    AppendRows(m_pPropertyList, ModuleRows(*group.modules[static_cast<std::size_t>(n)]));
    m_pCounter->setText(QStringLiteral("Module  %1 / %2").arg(n + 1).arg(m_nModuleCount));
    m_pModuleEdit->setText(QString::number(n + 1));
}

// Returns 0 when the module is shown and -1 when the step is refused, in which case the index and
// the rows do not change. The four handlers below rely on this range check: stepping back from 0
// asks for -1, and so does the last module of an empty group.
int CDcOcDataView::GoToModule(int n) {
    if (m_nKind != DATA_ITEM_GROUP || n < 0 || n >= m_nModuleCount || !ModelReadable())
        return -1;
    m_nModuleIndex = n;
    ShowModule(n);
    return 0;
}

void CDcOcDataView::OnFirstModule() { GoToModule(0); }
void CDcOcDataView::OnPrevModule() { GoToModule(m_nModuleIndex - 1); }
void CDcOcDataView::OnNextModule() { GoToModule(m_nModuleIndex + 1); }
void CDcOcDataView::OnLastModule() { GoToModule(m_nModuleCount - 1); }

// Asks for ModelIdle, not ModelReadable: a download goes on for long after an analysis event would
// have returned.
bool CDcOcDataView::CanDownload() const {
    const QStandardItem* item = SelectedItem();
    if (!item)
        return false;
    const int kind = item->data(kKindRole).toInt();
    return (kind == DATA_ITEM_DIRECTORY || kind == DATA_ITEM_OBJECT_CAROUSEL) && ModelIdle();
}

void CDcOcDataView::ContextMenu(const QPoint& pos) {
    if (m_treeModel.rowCount() == 0)
        return;
    const QModelIndex hit = m_pTree->indexAt(pos);
    // View and download act on the tree's current item, so the item under the mouse becomes
    // current first. A click beside all items keeps the selection there was.
    if (hit.isValid())
        m_pTree->setCurrentIndex(hit);
    const QStandardItem* item = SelectedItem();
    const int kind = item ? item->data(kKindRole).toInt() : 0;
    if (kind == DATA_ITEM_NONE || kind == DATA_ITEM_FILE)
        return;
    GlyphMenu menu(U8("DB数据分析"), this);
    QAction* view = menu.addAction(U8("DB数据分析/查看"));
    view->setData(ID_VIEW_ITEM);
    QAction* download = menu.addAction(U8("DB数据分析/下载"));
    download->setData(ID_DOWNLOAD);
    download->setEnabled(CanDownload());
    // Closing the menu without a choice gives null, which matches neither action.
    QAction* chosen = menu.exec(m_pTree->viewport()->mapToGlobal(pos));
    if (chosen == view)
        OnViewItem();
    else if (chosen == download)
        OnDownload();
}

void CDcOcDataView::OnDownload() {
    const QStandardItem* item = SelectedItem();
    const CTsAnalyzer* analyzer = Analyzer();
    // Refused while the file is analysed: the model is still being written.
    if (!item || !analyzer || !CanDownload())
        return;
    // All that is needed is copied out of the item before the dialogs open, since the pointer
    // would not survive a refresh of the tree.
    const int kind = item->data(kKindRole).toInt();
    const int serviceIndex = item->data(kServiceRole).toInt();
    const int moduleId = item->data(kModuleRole).toInt();
    const std::vector<std::uint8_t> key = FromBytes(item->data(kKeyRole));
    const std::vector<std::uint8_t> name = FromBytes(item->data(kNameRole));

    EnableModuleNavigation(false);
    m_pCounter->clear();
    m_pModuleEdit->clear();

    CFolderPicker picker(this, QString(), U8("请选择要存放的文件夹:"));
    picker.SetFlags(5);
    picker.m_strStartFolder = m_strFolder;
    if (!picker.DoModal())
        return;
    m_strFolder = picker.GetPath();
    m_pFolderEdit->setText(m_strFolder);

    // Opens the stream file only to find out early whether it can be read, then closes it again.
    // The extractor is given the path.
    CPacketReader probe;
    if (probe.Open(analyzer->strFile) != 0) {
        ShowMessageBox(this, U8("无法打开文件!"));
        return;
    }
    probe.Close();
    // Returns only after the worker is joined, so the report and the result are final when the
    // summary is built from them.
    RunExtraction(kind, serviceIndex, moduleId, key, name, m_strFolder.toStdString(), analyzer->strFile);
    ShowMessageBox(this, Summary(m_report, m_nResult), U8("提示"), m_report.failures ? MB_ICONEXCLAMATION : MB_ICONINFORMATION);
}

// Runs the extraction on a worker thread and returns when it is done, keeping the window painted
// meanwhile. The outcome is left in m_report and m_nResult.
void CDcOcDataView::RunExtraction(int kind, int serviceIndex, int moduleId, const std::vector<std::uint8_t>& key,
                                  const std::vector<std::uint8_t>& name, const std::string& folder,
                                  const std::string& tsPath) {
    m_report = CExtractReport{};
    // Set in advance so that a service that is no longer there is reported as not found.
    m_nResult = EXTRACT_NOT_FOUND;
    const CCarouselService* service = CarouselAt(*Analyzer(), serviceIndex);
    if (!service)
        return;

    // A range of 0 to 0 shows a busy bar, as the number of files is not known yet.
    QProgressDialog progress(U8("正在下载,请稍候..."), QString(), 0, 0, this);
    progress.setWindowTitle(AppTitle());
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.setCancelButton(nullptr);
    progress.show();

    QEventLoop loop;
    // Must be set before the thread starts, so that ModelReadable and ModelIdle already refuse
    // when the worker begins to read the records.
    m_bDownloading = true;
    m_progress.filesPlanned = 0;
    m_progress.filesHandled = 0;
    const std::string keyText = FormatHexBytes(key.data(), key.size());
    // Keys, names and paths are captured by value. The service is a bare pointer and the loop a
    // reference, so the records and this stack frame must both last until the join.
    m_worker = std::thread([this, &loop, service, kind, moduleId, keyText, name, folder, tsPath] {
        CCarouselExtractor extractor(*service, tsPath);
        extractor.SetProgress(&m_progress);
        m_nResult = kind == DATA_ITEM_OBJECT_CAROUSEL
                        ? extractor.ExtractCarousel(folder, m_report)
                        : extractor.ExtractDirectory(moduleId, keyText, std::span<const std::uint8_t>(name), folder, m_report);
        // A queued call runs quit on the thread that owns the loop. If the worker is done before
        // exec starts, the call waits in the event queue and is not lost.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // The files handled so far, while the worker writes them.
    QTimer tick;
    connect(&tick, &QTimer::timeout, &progress, [this, &progress] {
        const int planned = m_progress.filesPlanned.load();
        // The bar stays in its busy state until the extractor has planned its files. With 40
        // planned and 12 handled it then shows 12 of 40; the min keeps the value within the
        // maximum.
        if (planned <= 0)
            return;
        progress.setMaximum(planned);
        progress.setValue(std::min(m_progress.filesHandled.load(), planned));
    });
    tick.start(100);
    loop.exec();
    // The quit was posted from inside the worker, which may still be running its last lines. The
    // join also makes what it wrote to the report and result visible to this thread.
    JoinWorker();
    progress.close();
}

// Can be called at any time from the view's thread, also without a worker or for a second time.
// The flag is cleared only after the join, because the worker may read the records until then.
void CDcOcDataView::JoinWorker() {
    if (m_worker.joinable())
        m_worker.join();
    m_bDownloading = false;
}
