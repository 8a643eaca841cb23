/*
 * Builds the basic information view and moves the engine's figures into its lists, tree, text
 * fields and charts. The update methods take an analyser index, resolve it through AnalyzerAt and
 * do nothing when there is no such analyser. Rebuilding the program tree also rebuilds the PID
 * rows, and each rebuild of rows ends in RefreshRows, which also feeds the category list and the
 * history chart. A right click in the tree stores a target program and PID; the play command reads
 * them later, chooses the PIDs and hands them to the frame. OnInitialUpdate has to come first,
 * since it creates the widgets.
 */
#include "views/pids/PidsView.h"

#include <QAction>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QSplitter>
#include <QVBoxLayout>

#include "controls/FitColumns.h"
#include "controls/GlyphMenu.h"
#include "controls/Look.h"
#include "controls/StripeListCtrl.h"
#include "controls/UiServices.h"
#include "controls/Panes.h"
#include "core/AnalyzerEngine.h"
#include "core/ProgramBandwidth.h"
#include "core/TsAnalyzer.h"
#include "views/pids/BitrateCharts.h"
#include "views/common/FrameOps.h"
#include "views/pids/PidsImages.h"
#include "views/pids/ProgramTreeModel.h"

namespace {

// The shell's state word "show without saving" and its no-input state.
constexpr std::uint32_t kShowStateOnly = 2;
constexpr std::uint32_t kStateNoInput = 5;
// Playback passes an AC-3 audio PID with this bit.
constexpr int kAc3PidFlag = 0x2000;
// The print command of the framework: never enabled.
constexpr int kPrintCommand = 57607;

// The numbers also become the object names of the menu's actions, by which OnTreeRClick finds them
// again. 0 is not free for a command: BuildLayout takes it for a separator.
enum MenuCommand : int { kExpandAll = 32809, kCollapseAll = 32810, kPlay = 32811, kStop = 32812 };

// Without an engine the answer is false, so callers need no test of their own.
bool Decimal() { return g_pEngine && g_pEngine->bDecimal.load() != 0; }

QLabel* Caption(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Any index other than 1 to 3 shows the "not connected" picture.
QPixmap StatusPixmap(int index) {
    switch (index) {
    case 1: return look::GlyphPixmap(look::Glyph::StateConnected, 24);
    case 2: return look::GlyphPixmap(look::Glyph::StateInput, 24);
    case 3: return look::GlyphPixmap(look::Glyph::StatePaused, 24);
    default: return look::GlyphPixmap(look::Glyph::StateNotConnected, 24);
    }
}

}  // namespace

CPidsView::CPidsView(QWidget* parent) : CAnalysisView(parent, 0, look::kPidsViewBack) {}

// Left to Qt, these children would be deleted in the base class destructor, after the members they
// read from are gone. The tree view also goes before the model it was given.
CPidsView::~CPidsView() {
    // The lists' models tell their sources good-bye; the sources are members.
    delete m_pidList;
    delete m_serviceList;
    delete m_treeView;
    m_treeModel.reset();
}

void CPidsView::OnInitialUpdate(IFrameOps* frame) {
    CAnalysisView::OnInitialUpdate(frame);
    // The status text and picture set below need the labels made here.
    BuildLayout();
    SetStatusText(QString::fromUtf8("未连接"));
    ShowStatusPicture(0);
}

void CPidsView::BuildLayout() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(6);

    auto* top = new QHBoxLayout;
    m_statusPicture = new QLabel(this);
    m_statusPicture->setObjectName(QStringLiteral("1204"));
    m_statusPicture->setFixedSize(26, 26);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    // A label of fixed size changes its text without laying out the window
    // anew (it changes with every stream of a concatenated file).
    m_status->setFixedSize(130, m_status->sizeHint().height());
    top->addWidget(m_statusPicture);
    top->addWidget(m_status);
    top->addStretch(1);
    // The position fixes the meaning of m_edits for the whole class: 0 is the bitrate, 1 the
    // packet length, 2 the network name and 3 the TS id.
    static const char* const kCaptions[4] = {"当前码率:(188字节)", "包长度:", "网络名:", "TS ID:"};
    static const int kWidths[4] = {130, 60, 150, 70};
    for (int i = 0; i < 4; ++i) {
        m_edits[i] = new QLineEdit(this);
        // The names "1000" to "1003" follow the ids that EditText accepts.
        m_edits[i]->setObjectName(QString::number(1000 + i));
        m_edits[i]->setReadOnly(true);
        m_edits[i]->setMinimumWidth(kWidths[i]);
        QLabel* caption = Caption(kCaptions[i], this);
        caption->setBuddy(m_edits[i]);
        m_edits[i]->setAccessibleName(caption->text());
        top->addWidget(caption);
        // The minimum width serves as the stretch factor too, so the fields grow in proportion: of
        // 411 parts of spare width the network name gets 150 and the empty stretch before the
        // fields gets 1.
        top->addWidget(m_edits[i], kWidths[i]);
    }
    root->addLayout(top);

    m_pidList = new CStripeListCtrl(this);
    m_pidList->setObjectName(QStringLiteral("1009"));
    // Titles, widths and alignments each hold twelve entries in the order of PidColumn. A column
    // added to that enum needs an entry at the same place in all three.
    m_pidList->SetRowSource(
        m_pidRows,
        {QString(), "PID", QString::fromUtf8("加密"), QString::fromUtf8("平均Kbps"), QString::fromUtf8("占用比例"),
         QString::fromUtf8("当前Kbps"), QString::fromUtf8("最大Kbps"), QString::fromUtf8("最小Kbps"),
         QString::fromUtf8("类型描述"), QString::fromUtf8("包数量"), QString::fromUtf8("连续计数错"),
         QString::fromUtf8("索引号")},
        // The maximum and minimum columns are a little wider than 72: five
        // decimals of a rate of some Mbit/s must not be cut in this font; the
        // PID column holds "0x1fff" and "8191".
        {20, 56, 38, 72, 70, 72, 86, 86, 100, 70, 75, 50},
        {Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight,
         Qt::AlignRight, Qt::AlignRight, Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight},
        PidsImageIcon);
    // The type texts take the room the view grows by.
    m_pidList->horizontalHeader()->setSectionResizeMode(PID_COL_TYPE, QHeaderView::Stretch);
    // Qt's default minimum depends on the style and may exceed the 20 pixels of the icon column.
    m_pidList->horizontalHeader()->setMinimumSectionSize(20);
    // The icon column (0) keeps its width and the type column (8) stretches, so neither is in this
    // list.
    FitListColumns(m_pidList, {PID_COL_PID, 2, 3, 4, 5, 6, 7, 9, 10, 11});
    m_pidList->setAccessibleName(QString::fromUtf8("PID列表"));
    // With the 2 given to the lower panes, the PID list takes three fifths of the spare height.
    root->addWidget(m_pidList, 3);

    // The panes side by side share the width as the user moves their dividers.
    QSplitter* bottom = MakePanes(this, QStringLiteral("bottomPanes"));
    QVBoxLayout* left = AddPane(bottom);
    m_toggle = new QPushButton(QString::fromUtf8("结构/带宽"), this);
    m_toggle->setObjectName(QStringLiteral("1366"));
    m_toggle->setIcon(PidsImageIcon(PIDS_IMAGE_PROGRAM));
    connect(m_toggle, &QPushButton::clicked, this, [this] { OnToggleChart(); });
    auto* toggleRow = new QHBoxLayout;
    toggleRow->addWidget(m_toggle);
    toggleRow->addStretch(1);
    left->addLayout(toggleRow);
    m_treeOrChart = new QStackedWidget(this);
    m_treeView = new QTreeView(m_treeOrChart);
    m_treeView->setObjectName(QStringLiteral("1011"));
    m_treeView->setHeaderHidden(true);
    m_treeView->setUniformRowHeights(true);
    m_treeView->setAccessibleName(QString::fromUtf8("节目结构"));
    m_treeView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The model reads m_tree directly. Whoever changes m_tree must therefore put the change
    // between BeginReset and EndReset or report it through ProgramChanged.
    m_treeModel = std::make_unique<CProgramTreeModel>(m_tree, PidsImageIcon);
    m_treeView->setModel(m_treeModel.get());
    // Long program texts get a horizontal scroll bar instead of being cut.
    FitColumnsToContents(m_treeView);
    // A scroll area reports this position in viewport coordinates, which is what indexAt expects;
    // the menu needs it in screen coordinates.
    connect(m_treeView, &QTreeView::customContextMenuRequested, this, [this](const QPoint& pos) {
        OnTreeRClick(m_treeView->indexAt(pos), m_treeView->viewport()->mapToGlobal(pos));
    });
    m_bandwidth = new CBitrateBarChart(m_treeOrChart);
    // A stacked widget shows the first page added to it, so the tree is what appears until the
    // button is pressed.
    m_treeOrChart->addWidget(m_treeView);
    m_treeOrChart->addWidget(m_bandwidth);
    left->addWidget(m_treeOrChart, 1);

    QVBoxLayout* middle = AddPane(bottom);
    m_categoryList = new CStripeListCtrl(this);
    m_categoryList->setObjectName(QStringLiteral("1008"));
    m_categoryList->setAccessibleName(QString::fromUtf8("类型列表"));
    m_categoryList->SetColumns({QString(), QString::fromUtf8("类型"), QString::fromUtf8("当前Kbps"),
                                QString::fromUtf8("当前占用")},
                               {20, 72, 65, 60});
    static const char* const kCategories[4] = {"空包", "视/音/数据", "ECM/EMM", "PSI/SI"};
    // Row n shows share n of CategoryShares in RefreshRows and uses icon 5 + n, so the order of
    // the names, the icons and the shares has to stay the same.
    for (int row = 0; row < 4; ++row) {
        QList<QStandardItem*> items;
        auto* icon = new QStandardItem;
        icon->setIcon(PidsImageIcon(PIDS_IMAGE_CATEGORY_NULL + row));
        // The two figure cells are created empty here because SetCategoryCell writes to existing
        // items and skips missing ones.
        items << icon << new QStandardItem(QString::fromUtf8(kCategories[row])) << new QStandardItem
              << new QStandardItem;
        items[2]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        items[3]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_categoryList->Items()->appendRow(items);
    }
    m_categoryList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_categoryList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With both scroll bars off, a row beyond this height could not be reached, so the height is
    // computed from the header, the rows and the frame.
    m_categoryList->setFixedHeight(m_categoryList->horizontalHeader()->sizeHint().height() +
                                   m_categoryList->verticalHeader()->length() + 2 * m_categoryList->frameWidth() + 2);
    // The list is as wide as its columns, which widen to the shares and rates.
    const auto fitWidth = [list = m_categoryList] {
        list->setFixedWidth(list->horizontalHeader()->length() + 2 * list->frameWidth());
    };
    // Connected before FitListColumns is called, so that a column widened by it already adjusts
    // the width of the list. The list is the context object, which ends the connection when the
    // list is deleted.
    connect(m_categoryList->horizontalHeader(), &QHeaderView::sectionResized, m_categoryList, fitWidth);
    fitWidth();
    FitListColumns(m_categoryList, {1, 2, 3});
    m_history = new CBarHistoryChart(this);
    middle->addWidget(m_categoryList);
    middle->addWidget(m_history, 1);

    m_serviceList = new CStripeListCtrl(this);
    m_serviceList->setObjectName(QStringLiteral("1010"));
    m_serviceList->setAccessibleName(QString::fromUtf8("业务列表"));
    // As in the PID list, the three lists run in column order, here with six entries each.
    m_serviceList->SetRowSource(m_serviceRows,
                                {"(NetId)TsId", QString::fromUtf8("节目号"), QString::fromUtf8("节目名称"),
                                 QString::fromUtf8("节目提供者"), QString::fromUtf8("业务类型"),
                                 QString::fromUtf8("节目索引")},
                                {98, 55, 110, 116, 100, 55},
                                {Qt::AlignHCenter, Qt::AlignRight, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignLeft,
                                 Qt::AlignRight});
    FitListColumns(m_serviceList, {0, 1, 2, 3, 4, 5});
    bottom->addWidget(m_serviceList);
    // The middle pane has factor 0 and does not take part when the window grows; the tree and the
    // service list share the gain equally.
    bottom->setStretchFactor(0, 4);
    bottom->setStretchFactor(1, 0);
    bottom->setStretchFactor(2, 4);
    root->addWidget(bottom, 2);

    m_menu = new GlyphMenu(this);
    m_menu->setObjectName(QStringLiteral("ExpColDec"));
    const std::pair<int, const char*> items[] = {
        {kExpandAll, "全部展开(&E)"}, {kCollapseAll, "全部缩进(&C)"}, {0, nullptr}, {kPlay, "视音频播放(&D)"},
        {kStop, "视音频停止(&S)"}};
    for (const auto& [id, text] : items) {
        if (id == 0) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(QString::fromUtf8(text));
        action->setObjectName(QString::number(id));
        // The copy `id = id` is needed because C++17 does not allow a structured binding to be
        // captured directly.
        connect(action, &QAction::triggered, this, [this, id = id] {
            switch (id) {
            case kExpandAll: m_treeView->expandAll(); break;
            case kCollapseAll: m_treeView->collapseAll(); break;
            case kPlay: OnPlayAudioVideo(); break;
            default: OnStopAudioVideo(); break;
            }
        });
    }

    // The print command stays disabled, so Ctrl+P does nothing here.
    auto* print = new QAction(this);
    print->setObjectName(QString::number(kPrintCommand));
    print->setShortcut(QKeySequence::Print);
    print->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    print->setEnabled(false);
    addAction(print);
}

// There are two analysers, 0 and 1. The value -1, which marks "none" in m_nTreeAnalyzer and in the
// PID rows, gives null here, and callers test for that.
CTsAnalyzer* CPidsView::AnalyzerAt(int index) const {
    if (!g_pEngine || index < 0 || index > 1)
        return nullptr;
    return &g_pEngine->Analyzer(index);
}

// For example, 1003 reads m_edits[3], the TS id. An unknown id, or a call before the layout
// exists, gives an empty string.
QString CPidsView::EditText(int id) const {
    const int i = id - 1000;
    return i >= 0 && i < 4 && m_edits[i] ? m_edits[i]->text() : QString();
}

void CPidsView::UpdateInputStatus(int analyzer) {
    Note("CPidsView::UpdateInputStatus", analyzer);
    CTsAnalyzer* a = AnalyzerAt(analyzer);
    // The first field stands for the whole layout: if it exists, so do the labels used below.
    if (!a || !m_edits[0])
        return;
    ShowTsId(*a);
    // An edit lays its text out anew at every setText, the same or not.
    const auto show = [](QLineEdit* edit, const QString& text) {
        if (edit->text() != text)
            edit->setText(text);
    };
    show(m_edits[0], QString::fromStdString(StreamBitrateText(*a)));
    // A packet length means something only after synchronisation; until then the field says "not
    // synchronised".
    show(m_edits[1], a->bSynced ? QString::asprintf("%d", a->nPacketSize) : QString::fromUtf8("未同步"));
    m_status->setText(QString::fromUtf8(InputStatusText(*a)));
    // Without data the picture is not touched here. For source 0 the no-input state is posted to
    // the engine instead, with the word that keeps it from being saved.
    if (InputHasData(*a))
        ShowStatusPicture(2);
    else if (g_nCurSource.load() == 0)
        EnginePostState(kShowStateOnly, kStateNoInput);
}

// The TS id is the PAT's, known before (or without) any PMT.
void CPidsView::ShowTsId(const CTsAnalyzer& a) {
    // Until the PAT has arrived the field keeps its present text and no id is shown from an unset
    // value.
    if (!(a.byState & PROGRAM_STATE_PAT) || !m_edits[3])
        return;
    const QString text = FormatId(a.nTsId, "0x%04x");
    if (m_edits[3]->text() != text)
        m_edits[3]->setText(text);
}

void CPidsView::RebuildPidList(int analyzer) {
    Note("CPidsView::RebuildPidList", analyzer);
    RebuildRows(analyzer);
}

// The tally counts the dispatcher's calls; the view's own chaining goes
// through these.
void CPidsView::RebuildRows(int analyzer) {
    CTsAnalyzer* a = AnalyzerAt(analyzer);
    if (!a || !m_pidList)
        return;
    // Rebuild settles which PIDs have rows but leaves their cells to the next refresh, so
    // RefreshRows must follow it.
    m_pidRows.Rebuild(*a);
    RefreshRows(analyzer);
}

// A row or column outside the list has no item and is ignored.
void CPidsView::SetCategoryCell(int row, int column, const QString& text) {
    QStandardItem* item = m_categoryList->Items()->item(row, column);
    if (item && item->text() != text)
        item->setText(text);
}

void CPidsView::UpdatePidRates(int analyzer) {
    Note("CPidsView::UpdatePidRates", analyzer);
    // A rate event is what marks the history as having data (a list
    // rebuild alone does not).
    if (m_history)
        m_history->SetHasData();
    RefreshRows(analyzer);
}

// The common end of a rate event and of a list rebuild. It fetches the decimal setting afresh, so
// a changed setting reaches the rows with the next full refresh.
void CPidsView::RefreshRows(int analyzer) {
    CTsAnalyzer* a = AnalyzerAt(analyzer);
    if (!a || !m_pidList)
        return;
    // Refresh returns the shares summed over the listed PIDs; the same four values fill the
    // category list and become the next history sample.
    const CategoryShares shares = m_pidRows.Refresh(*a, Decimal());
    RefreshProgramRecords(*a);
    for (int row = 0; row < 4; ++row) {
        const float now = shares.now[static_cast<std::size_t>(row)];
        // An unknown rate replaces only the kbit/s cell; the share does not depend on that test
        // and is still shown.
        SetCategoryCell(row, 2, RateUnknown(*a) ? QString::fromUtf8("未知")
                                                : QString::fromStdString(CategoryRateText(a->AverageBitrate(), now)));
        SetCategoryCell(row, 3, QString::fromStdString(CategoryShareText(now)));
    }
    // Each refresh adds one sample, including those that come from a rebuild of the list, so an
    // additional call moves the history on by one bar.
    m_history->AddSample(shares.now);
    m_history->update();
    // While the tree covers the chart, drawing is left out; OnToggleChart draws it when it comes
    // to the front.
    if (a->nProgramBwCount > 0 && !m_bTreeShown)
        DrawBitrateChart();
}

void CPidsView::RebuildProgramTree(int source) {
    Note("CPidsView::RebuildProgramTree", source);
    CTsAnalyzer* a = AnalyzerAt(source);
    if (!a || !m_treeModel)
        return;
    // The items are replaced inside the reset, so that the tree view gives up its indexes into the
    // old ones before they disappear.
    m_treeModel->BeginReset();
    m_tree.Rebuild(*a, Decimal());
    // DrawBitrateChart takes its analyser from this member, so it is set before the calls below
    // that may draw.
    m_nTreeAnalyzer = source;
    m_treeModel->EndReset();
    m_edits[3]->setText(FormatId(a->nTsId, "0x%04x"));
    RebuildRows(source);
    if (!m_bTreeShown)
        DrawBitrateChart();
}

void CPidsView::ShowNetworkName(int source) {
    Note("CPidsView::ShowNetworkName", source);
    if (CTsAnalyzer* a = AnalyzerAt(source); a && m_edits[2])
        m_edits[2]->setText(QString::fromStdString(a->szNetworkName));
}

void CPidsView::RebuildServiceList(int source) {
    Note("CPidsView::RebuildServiceList", source);
    CTsAnalyzer* a = AnalyzerAt(source);
    if (!a || !m_serviceList)
        return;
    // In DVB a service_id equals the program_number of its program, which lets a service name be
    // shown on the tree's program. ShowProgramName returns what the model needs to repaint. With
    // an empty tree there is nothing to name.
    for (const CServiceRowSource::ActualService& service : m_serviceRows.Rebuild(*a))
        if (m_tree.Count() > 0)
            m_treeModel->ProgramChanged(m_tree.ShowProgramName(service.service_id, service.name));
}

void CPidsView::ResetContents() {
    Note("CPidsView::ResetContents");
    if (!m_pidList)
        return;
    // The connection outlives a reset of the contents, so the label and picture are set from the
    // engine's flag and not simply to "not connected".
    const bool connected = g_pEngine && g_pEngine->bConnected.load() != 0;
    m_status->setText(QString::fromUtf8(connected ? "已经连接" : "未连接"));
    ShowStatusPicture(connected ? 1 : 0);
    for (QLineEdit* edit : m_edits)
        edit->clear();
    m_treeModel->BeginReset();
    m_tree.Clear();
    m_treeModel->EndReset();
    // With -1 the chart finds no analyser, and a later toggle leaves the cleared background as it
    // is.
    m_nTreeAnalyzer = -1;
    // A target left from an earlier right click must not survive the tree it was taken from.
    m_nTargetProgram = m_nTargetPid = -1;
    m_pidRows.Clear();
    m_serviceRows.Clear();
    // The four category rows stay; their rate and share cells are emptied.
    for (int row = 0; row < 4; ++row) {
        SetCategoryCell(row, 2, QString());
        SetCategoryCell(row, 3, QString());
    }
    m_bandwidth->DrawBackground();
    m_history->Reset();
    m_history->update();
}

void CPidsView::ClearErrorColumn() {
    Note("CPidsView::ClearErrorColumn");
    // Uses the analyser the rows were built from, which need not be the current source. When there
    // is none, the pointer is null.
    m_pidRows.ClearErrors(AnalyzerAt(m_pidRows.Analyzer()));
}

void CPidsView::SetStatusText(const QString& text) {
    Note("CPidsView::SetStatusText");
    if (m_status)
        m_status->setText(text);
}

void CPidsView::SetStatusBitmap(int index) {
    Note("CPidsView::SetStatusBitmap", index);
    ShowStatusPicture(index);
}

void CPidsView::ShowStatusPicture(int index) {
    // The index shown last is remembered, so repeated status updates do not render the same
    // picture again.
    if (index == m_nStatusBitmap)
        return;
    m_nStatusBitmap = index;
    if (m_statusPicture)
        m_statusPicture->setPixmap(StatusPixmap(index));
}

void CPidsView::MarkHistoryHasData() {
    if (m_history)
        m_history->SetHasData();
}

void CPidsView::OnToggleChart() {
    if (!m_treeOrChart)
        return;
    if (m_bTreeShown) {
        m_treeOrChart->setCurrentWidget(m_bandwidth);
        m_bTreeShown = false;
        // Refreshes skipped the chart while it was hidden, so it is brought up to date now. The
        // flag is cleared first, and from then on each refresh draws it.
        DrawBitrateChart();
    } else {
        m_treeOrChart->setCurrentWidget(m_treeView);
        m_bTreeShown = true;
    }
}

// Draws the programs of the analyser whose tree is loaded. When no program has a record, the chart
// keeps its present picture.
void CPidsView::DrawBitrateChart() {
    CTsAnalyzer* a = AnalyzerAt(m_nTreeAnalyzer);
    if (!a || a->nProgramBwCount <= 0 || !m_bandwidth)
        return;
    std::vector<const CProgramListNode*> records;
    // Bounded by the count and by the size of the array. The pointers are borrowed from the
    // analyser for this one call.
    for (int i = 0; i < a->nProgramBwCount && i < PROGRAM_BW_MAX; ++i)
        records.push_back(a->pProgramBw[static_cast<std::size_t>(i)].get());
    m_bandwidth->DrawPrograms(BandwidthRows(records, !RateUnknown(*a)), LargestProgramShare(*a));
}

// Prepares the menu for the clicked item and stores the target that OnPlayAudioVideo reads. With
// `show` false the menu is set up and returned without being opened.
QMenu* CPidsView::OnTreeRClick(const QModelIndex& index, const QPoint& globalPos, bool show) {
    if (!m_menu)
        return nullptr;
    const int program = CProgramTreeModel::ProgramOf(index);
    const int child = CProgramTreeModel::ChildOf(index);
    // Cleared before anything else, so a click on empty space cannot leave the previous target in
    // force.
    m_nTargetProgram = m_nTargetPid = -1;
    m_nTargetData = 0;
    QAction* play = m_menu->findChild<QAction*>(QString::number(kPlay));
    QAction* stop = m_menu->findChild<QAction*>(QString::number(kStop));
    play->setEnabled(false);
    play->setText(QString::fromUtf8("视音频播放(&D)"));
    if (index.isValid()) {
        m_treeView->setCurrentIndex(index);
        // `program` is a position in the item list, not a program number; the number is taken from
        // the item.
        const ProgramTreeItem& item = m_tree.Items()[static_cast<std::size_t>(program)];
        m_nTargetProgram = item.program_number;
        const CTsAnalyzer* file = AnalyzerAt(1);
        // Playback is refused while analyser 1 is busy, while the engine plays out, or while
        // decoding already runs from source 1. The next line also asks for a capture state of 0.
        const bool fileBusy = (file && file->bBusy.load() != 0) || g_pEngine->nMode.load() == MODE_PLAYOUT ||
                              g_pEngine->nDecodeSource.load() == 1;
        const bool mayPlay = g_pEngine->byCaptureState.load() == 0 && !fileBusy;
        // No child means the program itself was clicked. One unscrambled video or audio stream is
        // enough: a program with scrambled video and clear audio still offers playback.
        if (child < 0) {
            for (const ProgramTreeChild& stream : item.children)
                if ((stream.IsVideo() || stream.IsAudio()) && !stream.IsScrambled())
                    play->setEnabled(mayPlay);
        } else {
            const ProgramTreeChild& stream = item.children[static_cast<std::size_t>(child)];
            m_nTargetPid = stream.pid;
            // Kept beside the PID because OnPlayAudioVideo compares both to find the same child
            // again.
            m_nTargetData = stream.data;
            if ((stream.IsVideo() || stream.IsAudio()) && !stream.IsScrambled()) {
                play->setEnabled(mayPlay);
                play->setText(QString::fromUtf8(stream.IsVideo() ? "视频播放(&V)" : "音频播放(&A)"));
            }
        }
    }
    // The player's record comes with the playback driver: a registered
    // playback is what can be stopped here.
    stop->setEnabled(g_pEngine && g_pEngine->nDecodeSource.load() >= 0);
    const CTsAnalyzer* current = AnalyzerAt(g_nCurSource.load());
    // Without a PMT there are no programs to expand or collapse.
    const bool hasPmt = current && current->nPmtCount > 0;
    for (int id : {kExpandAll, kCollapseAll})
        m_menu->findChild<QAction*>(QString::number(id))->setEnabled(hasPmt);
    if (show)
        m_menu->popup(globalPos);
    return m_menu;
}

void CPidsView::OnPlayAudioVideo() {
    // The candidates are members, not locals: the choice may come back through the callback later,
    // as indexes into these two lists.
    m_videoCandidates.clear();
    m_audioCandidates.clear();
    const int source = g_nCurSource.load();
    const CTsAnalyzer* a = AnalyzerAt(source);
    const ProgramTreeItem* item = nullptr;
    for (const ProgramTreeItem& candidate : m_tree.Items())
        if (candidate.program_number == m_nTargetProgram)
            item = &candidate;
    if (!a || !item)
        return;
    // Stricter than the menu, which looks at kind and scrambling alone. A stream that has received
    // no packets can be clicked there but is turned away here.
    auto playable = [a](const ProgramTreeChild& stream) {
        const CPidEntry* entry = stream.pid >= 0 ? a->pPid[static_cast<std::size_t>(stream.pid)].get() : nullptr;
        return (stream.IsVideo() || stream.IsAudio()) && !stream.IsScrambled() && entry && entry->nPackets > 0;
    };
    // One stream was clicked, so just that one is played and the other kind is passed as -1. If
    // the tree has changed and the child is no longer found, nothing starts.
    if (m_nTargetPid >= 0) {
        for (const ProgramTreeChild& stream : item->children) {
            if (stream.pid != m_nTargetPid || stream.data != m_nTargetData)
                continue;
            if (!playable(stream)) {
                ShowMessageBox(this, QString::fromUtf8("无法解码的PID."), QString::fromUtf8("提示"), MB_ICONEXCLAMATION);
                return;
            }
            StartDecoding(source, stream.IsVideo() ? stream.pid : -1, stream.IsVideo() ? -1 : stream.pid);
            return;
        }
        return;
    }
    for (const ProgramTreeChild& stream : item->children) {
        if (!playable(stream))
            continue;
        (stream.IsVideo() ? m_videoCandidates : m_audioCandidates).push_back(stream.pid);
    }
    // The user is asked only when there is a choice: one video with two audio streams opens the
    // selection, while one video with one or no audio stream starts at once.
    if (m_videoCandidates.size() > 1 || m_audioCandidates.size() > 1) {
        if (!m_pFrame)
            return;
        // The texts are in the order of the candidate lists, so an index returned by the selection
        // fits the same place there.
        QStringList video, audio;
        for (int pid : m_videoCandidates)
            video << FormatId(static_cast<unsigned>(pid), "0x%04x");
        for (int pid : m_audioCandidates)
            audio << FormatId(static_cast<unsigned>(pid), "0x%04x");
        m_decodeOptions = m_pFrame->ChooseDecodePids(video, audio, [this](int videoIndex, int audioIndex) {
            StartDecodingSelected(videoIndex, audioIndex);
        });
        return;
    }
    if (m_videoCandidates.size() == 1) {
        StartDecoding(source, m_videoCandidates[0], m_audioCandidates.empty() ? -1 : m_audioCandidates[0]);
        return;
    }
    if (m_audioCandidates.empty()) {
        ShowMessageBox(this, QString::fromUtf8("没有可以解码的音视频PID."), QString::fromUtf8("提示"), MB_ICONEXCLAMATION);
        return;
    }
    StartDecoding(source, -1, m_audioCandidates[0]);
}

void CPidsView::OnStopAudioVideo() {
    if (m_pFrame)
        m_pFrame->StopDecode();
}

void CPidsView::StartDecodingSelected(int videoIndex, int audioIndex) {
    // An index outside the list means "none of this kind": with two candidates, 0 and 1 give a
    // PID, while -1 or 2 gives -1.
    auto pick = [](const std::vector<int>& pids, int index) {
        return index >= 0 && index < static_cast<int>(pids.size()) ? pids[static_cast<std::size_t>(index)] : -1;
    };
    StartDecoding(g_nCurSource.load(), pick(m_videoCandidates, videoIndex), pick(m_audioCandidates, audioIndex));
}

void CPidsView::StartDecoding(int source, int videoPid, int audioPid) {
    // The value -1 for "no audio" fails the test and is passed on unchanged, as is a PID without
    // an entry.
    if (const CTsAnalyzer* a = AnalyzerAt(source); a && audioPid > 0) {
        const CPidEntry* entry = a->pPid[static_cast<std::size_t>(audioPid & (PID_COUNT - 1))].get();
        // PIDs have 13 bits and end at 0x1fff, so bit 0x2000 is free for the mark: AC-3 on PID
        // 0x0101 is passed as 0x2101.
        if (entry && entry->Kind() == PID_KIND_AC3)
            audioPid |= kAc3PidFlag;
    }
    if (m_pFrame)
        m_pFrame->StartDecode(source, videoPid, audioPid);
}
