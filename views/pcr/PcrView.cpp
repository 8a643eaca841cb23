/*
 * Shows one analyser's PCR rows as a list above two chart columns, accuracy and interval, each a
 * stack of a histogram and a sample graph. Row events carry a packed number; they bring m_rows up
 * to date first and the model after it. Graph events hand the engine's samples to the graphs under
 * its mutex. Selecting a row points both histograms at it and writes the engine's graph request,
 * which hiding or resetting the view withdraws. RefreshCharts then derives figures, texts and
 * repaints from this shared state, so whatever changes the state has to reach it.
 */
#include "views/pcr/PcrView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <mutex>

#include "controls/FitColumns.h"
#include "controls/Look.h"
#include "controls/StripeListCtrl.h"
#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"
#include "views/common/ListIcons.h"
#include "views/common/ListRowModel.h"
#include "views/pcr/PcrGraphs.h"

namespace {

const std::vector<ListColumn> kPcrColumnDefs = {
    {"", 20, ListAlign::Centre},          {"PCR PID", 90, ListAlign::Centre},  {"平均抖动", 77, ListAlign::Right},
    {"当前抖动", 77, ListAlign::Right},   {"最大抖动", 77, ListAlign::Right},  {"最小抖动", 77, ListAlign::Right},
    {"抖动越界", 77, ListAlign::Right},   {"平均间隔", 77, ListAlign::Right},  {"当前间隔", 77, ListAlign::Right},
    {"最大间隔", 77, ListAlign::Right},   {"最小间隔", 77, ListAlign::Right},  {"间隔越界", 77, ListAlign::Right},
    {"PCR总点数", 85, ListAlign::Right}};

bool Decimal() { return g_pEngine && g_pEngine->bDecimal.load(); }

}  // namespace

// In the per-side arrays index 0 is the accuracy side and 1 the interval side. The widgets are
// children of the view, so Qt deletes them with it.
CPcrView::CPcrView(QWidget* parent) : CAnalysisView(parent, 3, look::kNeutralViewBack) {
    m_pList = new CStripeListCtrl(this);
    m_pList->setObjectName(QStringLiteral("1012"));
    m_pList->setAccessibleName(QString::fromUtf8("PCR列表"));
    m_pModel = new CListRowModel(kPcrColumnDefs, m_rows, PcrListIcons(), CListRowModel::Order::OldestFirst, this);
    m_pModel->Attach(*m_pList);
    // The figures reach eight digits and a sign: their columns widen to them.
    FitListColumns(m_pList, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Both signals are needed: a key moves the current row without a click, and a click on the row
    // that is already current changes no row. A click on another row fires both, and the second
    // call returns early because m_nSelected already names that row.
    connect(m_pList->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { SelectPcrEntry(); });
    connect(m_pList, &QAbstractItemView::clicked, this, [this] { SelectPcrEntry(); });

    m_pHistogram[0] = new CPcrHistogram(PcrHistogramMode::Accuracy, this);
    m_pHistogram[1] = new CPcrHistogram(PcrHistogramMode::Interval, this);
    m_pHistogram[0]->setAccessibleName(QString::fromUtf8("PCR精度分布"));
    m_pHistogram[1]->setAccessibleName(QString::fromUtf8("PCR间隔分布"));
    m_pJitterGraph = new CPcrJitterGraph(this);
    m_pIntervalGraph = new CPcrIntervalGraph(this);
    m_pJitterGraph->setAccessibleName(QString::fromUtf8("PCR抖动曲线"));
    m_pIntervalGraph->setAccessibleName(QString::fromUtf8("PCR间隔曲线"));
    QWidget* graphs[2] = {m_pJitterGraph, m_pIntervalGraph};
    const char* const buttonIds[2] = {"1355", "1314"};
    const char* const titles[2] = {"PCR精度(抖动)", "PCR间隔"};

    auto* charts = new QHBoxLayout;
    charts->setSpacing(12);
    for (int side = 0; side < 2; ++side) {
        auto* column = new QVBoxLayout;
        auto* head = new QHBoxLayout;
        auto* title = new QLabel(QString::fromUtf8(titles[side]), this);
        auto* toggle = new QPushButton(QString::fromUtf8("切换显示"), this);
        toggle->setObjectName(QString::fromLatin1(buttonIds[side]));
        connect(toggle, &QPushButton::clicked, this, [this, side] { ToggleDisplay(side); });
        head->addWidget(title);
        head->addStretch(1);
        head->addWidget(toggle);
        // The histogram is page 0 and the sample graph page 1. ToggleDisplay and RefreshCharts go
        // by these numbers, so the two addWidget calls must keep their order.
        m_pStack[static_cast<std::size_t>(side)] = new QStackedWidget(this);
        m_pStack[static_cast<std::size_t>(side)]->addWidget(m_pHistogram[static_cast<std::size_t>(side)]);
        m_pStack[static_cast<std::size_t>(side)]->addWidget(graphs[side]);
        m_pChartText[static_cast<std::size_t>(side)] = new QLabel(this);
        m_pChartText[static_cast<std::size_t>(side)]->setWordWrap(true);
        m_pChartText[static_cast<std::size_t>(side)]->setObjectName(
            QString::fromLatin1(side == 0 ? "accuracyText" : "intervalText"));
        column->addLayout(head);
        column->addWidget(m_pStack[static_cast<std::size_t>(side)], 1);
        column->addWidget(m_pChartText[static_cast<std::size_t>(side)]);
        charts->addLayout(column, 1);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    m_pList->setMinimumHeight(150);
    layout->addWidget(m_pList, 2);
    layout->addLayout(charts, 3);
    // Comes last because it dereferences both histograms, graphs, stacks and labels; it also gives
    // the labels their first text.
    RefreshCharts();
}

CPcrView::~CPcrView() = default;

// Only the low byte is used, as the analyser index. A byte of 0xFF becomes 255, which RefreshRows
// turns away.
void CPcrView::UpdatePcrRows(std::intptr_t param) {
    Note("CPcrView::UpdatePcrRows", param);
    RefreshRows(static_cast<int>(param & 0xFF));
}

void CPcrView::RefreshRows(int analyzer) {
    if (!g_pEngine || analyzer < 0 || analyzer > 1)
        return;
    // Set before RefreshCharts, which compares each histogram's analyser with it to decide whether
    // m_rows holds that histogram's figures.
    m_nAnalyzer = analyzer;
    // A negative `first` means there is no row range to report to the model. The charts are
    // refreshed in either case.
    const auto [first, last] = m_rows.Update(g_pEngine->Analyzer(analyzer), Decimal());
    if (first >= 0)
        m_pModel->StoreRowsChanged(first, last);
    RefreshCharts();
}

// The number packs three bytes: the analyser in bits 0-7, the rows before the insertion in bits
// 8-15, the added rows in bits 16-23. 0x020300 is analyser 0 with 3 rows and 2 more, so an empty
// or three-row list grows to 5, with PCR_ENTRY_MAX as the ceiling.
void CPcrView::InsertPcrRows(std::intptr_t param) {
    Note("CPcrView::InsertPcrRows", param);
    const int analyzer = static_cast<int>(param & 0xFF);
    const int oldCount = static_cast<int>((param >> 8) & 0xFF);
    const int added = static_cast<int>((param >> 16) & 0xFF);
    m_rows.Grow(std::min(std::max(m_rows.count(), oldCount) + added, PCR_ENTRY_MAX));
    // The model has to learn of the new rows before RefreshRows reports changes to them by index.
    m_pModel->SyncAdded();
    RefreshRows(analyzer);
}

void CPcrView::UpdatePcrGraph(int analyzer, int entry) {
    Note("CPcrView::UpdatePcrGraph", analyzer << 16 | (entry & 0xFFFF));
    ShowGraphData(analyzer, entry);
}

// Takes new graph samples for one entry, or empties the histograms when the entry is not the
// selected row of the current source. Callers pass analyser -1 to force the second case. The
// sample graphs keep their old data there; ResetContents clears them itself.
void CPcrView::ShowGraphData(int analyzer, int entry) {
    // `entry` counts from 0 and m_nSelected from 1, with 0 for no selection: entry 4 matches only
    // when m_nSelected is 5.
    const bool current = g_pEngine && analyzer >= 0 && analyzer == g_nCurSource.load() && m_nSelected > 0 &&
                         entry == m_nSelected - 1 && entry < PCR_ENTRY_MAX;
    if (current) {
        m_pHistogram[0]->SetEntry(analyzer, entry);
        m_pHistogram[1]->SetEntry(analyzer, entry);
        // The device's polling writes the graph data and the counters under this mutex.
        std::lock_guard lock(*g_pEngine->pMutex);
        if (const CPcrEntry* pcr = g_pEngine->Analyzer(analyzer).pPcr[static_cast<std::size_t>(entry)].get()) {
            m_pIntervalGraph->SetData(pcr->aIntervalGraph, pcr->nGraphIndex);
            m_pJitterGraph->SetData(pcr->aJitterGraph, pcr->nGraphIndex);
            // m_rows lists m_nAnalyzer's entries, so figures of the other analyser must not be
            // written into its slot.
            if (analyzer == m_nAnalyzer)
                m_rows.SetFigures(entry, FiguresOf(*pcr));
        }
    } else {
        m_pHistogram[0]->ClearEntry();
        m_pHistogram[1]->ClearEntry();
    }
    RefreshCharts();
}

void CPcrView::ResetContents() {
    Note("CPcrView::ResetContents");
    // Analyser -1 fails the test for the current entry, so both histograms let go of their entry
    // before the rows are dropped.
    ShowGraphData(-1, 0);
    m_rows.ClearRows();
    m_pModel->Reload();
    m_pJitterGraph->ClearData();
    m_pIntervalGraph->ClearData();
    // The rows are gone with the model: a row remembered now would name
    // another PCR PID once the list fills again.
    m_nSelected = 0;
    m_nAnalyzer = -1;
    ClearGraphSelection();
    RefreshCharts();
}

// -1 in both fields stands for no request. They are written as a pair under the mutex, so that a
// reader holding it doesn't see the analyser of one request with the entry of another.
void CPcrView::ClearGraphSelection() {
    if (!g_pEngine)
        return;
    std::lock_guard lock(*g_pEngine->pMutex);
    g_pEngine->nPcrGraphAnalyzer = -1;
    g_pEngine->nPcrGraphEntry = -1;
}

void CPcrView::SelectPcrEntry() {
    const QModelIndex current = m_pList->selectionModel() ? m_pList->selectionModel()->currentIndex() : QModelIndex();
    // The row already remembered is skipped. To select the same row again, m_nSelected must first
    // be set to 0, as showEvent does.
    if (!current.isValid() || current.row() + 1 == m_nSelected)
        return;
    const int row = current.row();
    m_nSelected = row + 1;
    // Any nonzero source counts as analyser 1.
    const int source = g_nCurSource.load() ? 1 : 0;
    m_pHistogram[0]->SetEntry(source, row);
    m_pHistogram[1]->SetEntry(source, row);
    if (g_pEngine) {
        // A click comes at any time: the PCR count is the one the rows hold,
        // not the model's, which the feeding thread may be changing.
        const bool poll = source == 0 && source == m_nAnalyzer && m_rows.Figures(row).pcrCount >= 1;
        std::lock_guard lock(*g_pEngine->pMutex);
        // Graph data are requested only for source 0, when its rows are the listed ones and the
        // row has counted at least one PCR. Otherwise -1 replaces an earlier request, which would
        // go on naming the old row.
        g_pEngine->nPcrGraphAnalyzer = static_cast<std::int16_t>(poll ? source : -1);
        g_pEngine->nPcrGraphEntry = static_cast<std::int16_t>(poll ? row : -1);
    }
    RefreshCharts();
}

void CPcrView::ToggleDisplay(int side) {
    QStackedWidget* stack = m_pStack[side == 0 ? 0 : 1];
    stack->setCurrentIndex(stack->currentIndex() == 0 ? 1 : 0);
    RefreshCharts();
}

// Works for both sides whichever page is on show. It takes no engine lock, as its figures come
// from m_rows and its samples from the graph widgets.
void CPcrView::RefreshCharts() {
    for (int side = 0; side < 2; ++side) {
        const auto mode = side == 0 ? PcrHistogramMode::Accuracy : PcrHistogramMode::Interval;
        CPcrHistogram& histogram = *m_pHistogram[static_cast<std::size_t>(side)];
        // A histogram may still name the analyser whose rows were listed before. It then gets
        // empty figures, not those of a same-numbered row of another analyser.
        histogram.SetFigures(histogram.Analyzer() == m_nAnalyzer ? m_rows.Figures(histogram.Slot()) : PcrFigures{});
        std::array<std::int32_t, PCR_HIST_BINS> counts{};
        const bool has = histogram.BarCounts(counts);
        const QString histogramText =
            has ? QString::fromStdString(HistogramText(mode, counts)) : QString::fromUtf8("选择一个PCR PID以显示分布");
        histogram.setAccessibleDescription(histogramText);
        // The cast gives both branches one type; without it the two unrelated graph classes have
        // no common type for the conditional.
        const CPcrSampleGraph& graph = side == 0 ? static_cast<const CPcrSampleGraph&>(*m_pJitterGraph) : *m_pIntervalGraph;
        const bool graphShown = m_pStack[static_cast<std::size_t>(side)]->currentIndex() == 1;
        m_pChartText[static_cast<std::size_t>(side)]->setText(graphShown ? QString::fromStdString(graph.Summary()) : histogramText);
        m_pStack[static_cast<std::size_t>(side)]->currentWidget()->update();
    }
}

void CPcrView::showEvent(QShowEvent* event) {
    CAnalysisView::showEvent(event);
    // Coming back restarts the device's graph polling for the same row.
    m_nSelected = 0;
    SelectPcrEntry();
}

// The request is withdrawn first, then the histograms are emptied. m_nSelected is left as it is,
// which is why showEvent has to clear it before selecting.
void CPcrView::hideEvent(QHideEvent* event) {
    CAnalysisView::hideEvent(event);
    ClearGraphSelection();
    ShowGraphData(-1, 0);
}
