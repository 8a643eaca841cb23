/*
 * Shows the PSI/SI tree beside a table of section intervals and a log of arrivals. AddSection logs
 * a device section, files it in the tree model and leaves the node id in the section, by which
 * DeleteTreeItem later removes it; a TDT also sets the stream clock, which the timer then carries
 * forward. UpdateIntervals and FillThresholds copy an analyzer's figures into the timing rows, and
 * ResetAll empties the whole display. ExportXml writes intervals and tree to a report, formatting
 * the fields anew. Without an engine the analyzer lookups give null and the figures are left out.
 */
#include "views/psisi/PsisiView.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <memory>
#include <mutex>

#include "controls/FitColumns.h"
#include "controls/GlyphMenu.h"
#include "controls/Look.h"
#include "controls/StripeListCtrl.h"
#include "controls/UiServices.h"
#include "controls/Panes.h"
#include "core/AnalyzerEngine.h"
#include "core/ReportWriter.h"
#include "core/TsAnalyzer.h"
#include "psisi/SiSection.h"
#include "psisi/tables/TdtSection.h"
#include "views/common/FrameOps.h"
#include "views/psisi/PsisiTreeModel.h"
#include "views/psisi/SectionFormatter.h"
#include "views/common/ViewIcons.h"

namespace {

// Indexed by AddLogEntry's kind: 0 for an added section, 1 for one removed because it is no longer
// sent.
const char* const kLogKinds[2] = {"增加一个Section", "删除停发的一个Section"};

// Null without an engine or for an index other than 0 and 1, so callers must check. Index 0 is the
// device's analyzer.
CTsAnalyzer* AnalyzerAt(int index) {
    if (!g_pEngine || index < 0 || index > 1)
        return nullptr;
    return &g_pEngine->Analyzer(index);
}

// Any source number other than 0 counts as 1.
CTsAnalyzer* CurrentSourceAnalyzer() { return AnalyzerAt(g_nCurSource.load() ? 1 : 0); }

bool DecimalDisplay() { return g_pEngine && g_pEngine->bDecimal.load(); }

QStandardItem* Cell(const QString& text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* item = new QStandardItem(text);
    item->setTextAlignment(alignment);
    item->setEditable(false);
    return item;
}

void SetCellText(QStandardItemModel* model, int row, int column, const QString& text) {
    if (QStandardItem* item = model->item(row, column))
        item->setText(text);
}

}  // namespace

CPsisiView::CPsisiView(QWidget* parent) : CAnalysisView(parent, 4, look::kNeutralViewBack) {
    m_model = new CPsisiTreeModel(this);
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("1022"));
    m_tree->setAccessibleName(QString::fromUtf8("PSI/SI"));
    m_tree->setModel(m_model);
    m_tree->setHeaderHidden(true);
    // Lets the view measure one row instead of each, which matters with very many sections.
    m_tree->setUniformRowHeights(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setStyleSheet(QStringLiteral("QTreeView { background: rgb(224, 229, 235); }"));
    connect(m_tree, &QTreeView::customContextMenuRequested, this, [this](const QPoint& pos) { ShowTreeMenu(pos); });
    // Long event texts, raw bytes and the identifiers at the end of a line
    // scroll into view instead of being cut.
    FitColumnsToContents(m_tree);

    m_timing = new CStripeListCtrl(this);
    m_timing->setObjectName(QStringLiteral("1023"));
    m_timing->setAccessibleName(QString::fromUtf8("超时配置"));
    // The column order is a contract with the code that fills the rows by number: 0 icon, 1 table
    // type, 2 average, 3 current, 4 threshold, 5 timeout count, 6 maximum, 7 minimum.
    m_timing->SetColumns({QString(), QString::fromUtf8("表类型"), QString::fromUtf8("平均间隔"), QString::fromUtf8("当前间隔"),
                          QString::fromUtf8("超时门限"), QString::fromUtf8("超时次数"), QString::fromUtf8("最大间隔"),
                          QString::fromUtf8("最小间隔")},
                         {18, 94, 66, 66, 66, 66, 66, 66});
    m_log = new CStripeListCtrl(this);
    m_log->setObjectName(QStringLiteral("1024"));
    m_log->setAccessibleName(QString::fromUtf8("Section"));
    m_log->SetColumns({QString(), QString::fromUtf8("描述"), QString::fromUtf8("表类型"), QString::fromUtf8("分段编号"),
                       QString::fromUtf8("报告时间"), QString::fromUtf8("编号")},
                      {25, 110, 80, 80, 120, 50});

    m_timeoutButton = new QPushButton(QString::fromUtf8("超时配置"), this);
    m_timeoutButton->setObjectName(QStringLiteral("1025"));
    m_clearButton = new QPushButton(QString::fromUtf8("清空"), this);
    m_clearButton->setObjectName(QStringLiteral("1206"));
    connect(m_timeoutButton, &QPushButton::clicked, this, [this] { OnTimeoutConfig(); });
    connect(m_clearButton, &QPushButton::clicked, this, [this] { OnClearLog(); });

    FitListColumns(m_timing, {1, 2, 3, 4, 5, 6, 7});
    FitListColumns(m_log, {1, 2, 3, 4, 5});

    QSplitter* panes = MakePanes(this, QStringLiteral("panes"));
    panes->addWidget(m_tree);
    QVBoxLayout* right = AddPane(panes);
    right->addWidget(m_timing, 3);
    auto* timingButtons = new QHBoxLayout;
    timingButtons->addStretch(1);
    timingButtons->addWidget(m_timeoutButton);
    right->addLayout(timingButtons);
    right->addWidget(m_log, 4);
    auto* logButtons = new QHBoxLayout;
    logButtons->addStretch(1);
    logButtons->addWidget(m_clearButton);
    right->addLayout(logButtons);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    panes->setStretchFactor(0, 1);
    panes->setStretchFactor(1, 1);
    layout->addWidget(panes);

    // Only set up here; it first runs when a TDT section arrives. OnClockTick adds 5 seconds per
    // tick, so the interval and that step must change together.
    m_clockTimer = new QTimer(this);
    m_clockTimer->setInterval(5000);
    connect(m_clockTimer, &QTimer::timeout, this, [this] { OnClockTick(); });

    // The 18 timing rows exist from the start.
    m_rowState.fill(5);
    QStandardItemModel* rows = m_timing->Items();
    for (int r = 0; r < TABLE_TYPE_COUNT; ++r) {
        QList<QStandardItem*> cells;
        QStandardItem* icon = Cell(QString(), Qt::AlignCenter);
        icon->setIcon(PsisiTreeIcon(5));
        // Row r stands for table type r + 1, here and wherever the rows are filled.
        cells << icon << Cell(QString::fromUtf8(TableTypeRowName(r + 1)));
        for (int c = 2; c < 8; ++c)
            cells << Cell(QString(), Qt::AlignRight | Qt::AlignVCenter);
        rows->appendRow(cells);
    }
    m_tree->expand(m_model->RootIndex(0));
    m_tree->expand(m_model->RootIndex(1));
}

CPsisiView::~CPsisiView() = default;

void CPsisiView::OnInitialUpdate(IFrameOps* frame) {
    // The base class goes first; the thresholds follow, so that their column is filled before any
    // section has arrived.
    CAnalysisView::OnInitialUpdate(frame);
    FillThresholds();
}

// A negative threshold means none. Zero is a real value and shows as 0.00 seconds, 2.5 as 2.50.
QString CPsisiView::ThresholdText(float threshold) const {
    return threshold < 0 ? QString::fromUtf8("无") : QString::asprintf("%.02f", static_cast<double>(threshold)) + QString::fromUtf8("秒");
}

bool CPsisiView::ClockTimerActive() const { return m_clockTimer->isActive(); }

// Copies the figures of the analyzer with this index into the timing rows, whichever source is
// current. An unknown index changes nothing.
void CPsisiView::UpdateIntervals(int index) {
    Note("CPsisiView::UpdateIntervals", index);
    CTsAnalyzer* a = AnalyzerAt(index);
    if (!a)
        return;
    QStandardItemModel* rows = m_timing->Items();
    auto seconds = [](float v) { return QString::asprintf("%.02f", static_cast<double>(v)) + QString::fromUtf8("秒"); };
    for (int r = 0; r < TABLE_TYPE_COUNT; ++r) {
        const auto i = static_cast<std::size_t>(r);
        // Without a measured average the row has no timing to show. Written as a negated
        // comparison, the test also catches NaN. The threshold in column 4 is left alone, since it
        // holds without any measurement.
        if (!(a->aIntervalAvg[i] > 0.00001f)) {
            for (int c : {2, 3, 5})
                SetCellText(rows, r, c, QString());
            continue;
        }
        SetCellText(rows, r, 2, seconds(a->aIntervalAvg[i]));
        SetCellText(rows, r, 3, seconds(a->aIntervalCur[i]));
        SetCellText(rows, r, 4, ThresholdText(a->aTimeout[i]));
        SetCellText(rows, r, 5, QString::number(a->aTimeoutCount[i]));
        SetCellText(rows, r, 6, seconds(a->aIntervalMax[i]));
        SetCellText(rows, r, 7, seconds(a->aIntervalMin[i]));
        const int count = a->aTimeoutCount[i];
        const int state = count > 0 ? 7 : 6;
        if (m_rowState[i] != state) {
            m_rowState[i] = state;
            rows->item(r, 0)->setIcon(PsisiTreeIcon(state));
        }
    }
}

// Takes a section into the log, the tree and, for a TDT, the clock. The tree keeps a pointer to
// it, so the section must stay alive until DeleteTreeItem or ResetAll has dropped its node.
void CPsisiView::AddSection(const CSiSection* section) {
    Note("CPsisiView::AddSection", reinterpret_cast<std::intptr_t>(section));
    // No object lives in the lowest 64 KiB of the address space (the
    // kernel never maps them): such a value names no section, whatever sent it.
    if (reinterpret_cast<std::uintptr_t>(section) < 0x10000)
        return;
    const int type = section->nTableType;
    // Table types run from 1 to 18; anything else names no node.
    if (type < 1 || type > TABLE_TYPE_COUNT)
        return;
    const bool device = g_nCurSource.load() < 1;
    // Only sections from the device are logged; those of the other source go to the tree alone.
    if (device)
        AddLogEntry(0, type, section->nRecordId);
    // The node type decides the place in the tree, while the log and the TDT check below go by the
    // section's own table type.
    const int nodeType = SectionNodeType(*section);
    auto* writable = const_cast<CSiSection*>(section);   // the engine keeps our node id in it
    // Cleared first, so that a section whose type has no formatter ends up with 0, which
    // DeleteTreeItem ignores.
    writable->nViewNode = 0;
    if (HasSectionFormatter(nodeType)) {
        const bool decimal = DecimalDisplay();
        const std::string text = SectionNodeText(*section, nodeType, decimal, device);
        // Has to be asked before AddSection, which makes the table node.
        const bool firstOfType = !m_model->HasTableNode(nodeType);
        writable->nViewNode = m_model->AddSection(*section, nodeType, text, decimal);
        if (firstOfType) {
            const QModelIndex table = m_model->TableIndex(nodeType);
            // Opens the root when a new table appears under it, so that the table can be seen.
            // Later sections of that type leave the root as the user has set it.
            m_tree->expand(table.parent());
        }
    }
    if (type == TABLE_TYPE_TDT) {
        if (auto* tdt = dynamic_cast<const CTdtSection*>(section)) {
            if (CTsAnalyzer* a = CurrentSourceAnalyzer()) {
                // The clock is shared under this mutex, which OnClockTick takes as well.
                std::lock_guard lock(*a->pClockMutex);
                a->nStreamClock = TdtStreamClock(*tdt);
            }
        }
        // Starting a running timer restarts its interval, so the next tick comes a full 5 seconds
        // after the latest TDT.
        m_clockTimer->start();
    }
}

// Carries the stream clock forward between TDT sections, for whichever source is current at the
// tick.
void CPsisiView::OnClockTick() {
    CTsAnalyzer* a = CurrentSourceAnalyzer();
    if (!a)
        return;
    std::lock_guard lock(*a->pClockMutex);
    // A clock at or below the bound, such as 0, stays put instead of counting up.
    if (a->nStreamClock > 31536000u)
        a->nStreamClock += 5;
}

void CPsisiView::DeleteTreeItem(std::intptr_t item) {
    Note("CPsisiView::DeleteTreeItem", item);
    // Ids have 32 bits. Without the upper bound, a value such as 0x100000005 would be cut down to
    // 5 and delete another section's node. An id the model does not know is ignored.
    if (item > 0 && item <= 0xFFFFFFFF)
        m_model->DeleteSection(static_cast<std::uint32_t>(item));
}

// Puts the newest entry on top, stamped with the local time. The entry number is written in hex or
// decimal as the display is set at that moment, and older rows keep their form.
void CPsisiView::AddLogEntry(int kind, int tableType, std::intptr_t recordId) {
    Note("CPsisiView::AddLogEntry", recordId);
    if (kind < 0 || kind > 1)
        return;
    ++m_nLogNumber;
    if (m_nLogNumber < 0)
        m_nLogNumber = 0;
    QStandardItemModel* rows = m_log->Items();
    QStandardItem* icon = Cell(QString(), Qt::AlignCenter);
    icon->setIcon(PsisiTreeIcon(4));
    const QDateTime now = QDateTime::currentDateTime();
    const QString time = QString::asprintf("%d/%d/%d,%02d:%02d:%02d", now.date().year(), now.date().month(), now.date().day(),
                                           now.time().hour(), now.time().minute(), now.time().second());
    const QString number = DecimalDisplay() ? QString::asprintf("%d", m_nLogNumber) : QString::asprintf("0x%x", m_nLogNumber);
    rows->insertRow(0, QList<QStandardItem*>{icon, Cell(QString::fromUtf8(kLogKinds[kind])), Cell(QString::fromUtf8(TableTypeRowName(tableType))),
                                             Cell(QString::asprintf("0x%x", static_cast<unsigned>(recordId)), Qt::AlignRight | Qt::AlignVCenter),
                                             Cell(time), Cell(number, Qt::AlignRight | Qt::AlignVCenter)});
    // Keeps the log at 999 rows: when an insertion makes 1000, the row at index 999, the oldest,
    // goes.
    if (rows->rowCount() >= 1000)
        rows->removeRows(999, rows->rowCount() - 999);
}

void CPsisiView::RefreshThresholds() {
    Note("CPsisiView::RefreshThresholds");
    FillThresholds();
}

// Fills the threshold column alone, for the current source. UpdateIntervals rewrites it only in
// rows with a measured average, so the other rows rely on this.
void CPsisiView::FillThresholds() {
    CTsAnalyzer* a = CurrentSourceAnalyzer();
    if (!a)
        return;
    for (int r = 0; r < TABLE_TYPE_COUNT; ++r)
        SetCellText(m_timing->Items(), r, 4, ThresholdText(a->aTimeout[static_cast<std::size_t>(r)]));
}

void CPsisiView::ResetAll() {
    Note("CPsisiView::ResetAll");
    // A model reset makes the view forget what was expanded, so both roots are opened again
    // afterwards.
    m_model->Reset();
    m_tree->expand(m_model->RootIndex(0));
    m_tree->expand(m_model->RootIndex(1));
    m_log->Items()->removeRows(0, m_log->Items()->rowCount());
    QStandardItemModel* rows = m_timing->Items();
    for (int r = 0; r < TABLE_TYPE_COUNT; ++r) {
        // An icon is never equal to another in the item's eyes: it is set
        // only when the row's state changes.
        if (m_rowState[static_cast<std::size_t>(r)] != 5) {
            m_rowState[static_cast<std::size_t>(r)] = 5;
            rows->item(r, 0)->setIcon(PsisiTreeIcon(5));
        }
        // Column 4 is left out: thresholds are settings, not measurements, and outlive a reset.
        for (int c : {2, 3, 5, 6, 7})
            SetCellText(rows, r, c, QString());
    }
}

// Opens the roots and their tables but not the sections, so that no fields get built. EIT tables
// are passed over, as they can hold very many sections.
void CPsisiView::OnExpandAll() {
    for (int root = 0; root < 2; ++root) {
        const QModelIndex r = m_model->RootIndex(root);
        m_tree->expand(r);
        for (int i = 0; i < m_model->rowCount(r); ++i) {
            const QModelIndex t = m_model->index(i, 0, r);
            const std::string text = t.data().toString().toStdString();
            if (text.rfind("EIT", 0) != 0)
                m_tree->expand(t);
        }
    }
}

void CPsisiView::OnCollapseAll() {
    for (int root = 0; root < 2; ++root) {
        const QModelIndex r = m_model->RootIndex(root);
        // The roots are kept open, so that the table names remain in sight; each table below them
        // is closed, EIT included.
        m_tree->expand(r);
        for (int i = 0; i < m_model->rowCount(r); ++i)
            m_tree->collapse(m_model->index(i, 0, r));
    }
}

// Acts on the device's analyzer whichever source is shown, flipping its flag between 0 and 1.
void CPsisiView::OnPauseRefresh() {
    CTsAnalyzer* device = AnalyzerAt(0);
    if (device)
        device->bRefreshPaused = device->bRefreshPaused.load() ? 0 : 1;
}

// Empties the rows only; the entry numbers go on from where they were.
void CPsisiView::OnClearLog() { m_log->Items()->removeRows(0, m_log->Items()->rowCount()); }

void CPsisiView::OnTimeoutConfig() {
    if (m_pFrame)
        m_pFrame->OnSectionTimeoutSettings();
}

// Builds the menu without showing it; the caller has to delete it or leave it to the owner. Expand
// and collapse are enabled only once the tree has a PAT node, and pause also needs the program not
// to be analysing a file.
QMenu* CPsisiView::BuildTreeMenu(QWidget* owner) {
    const bool havePat = m_model->HasTableNode(TABLE_TYPE_PAT);
    auto* menu = new GlyphMenu(owner);
    QAction* expand = menu->addAction(QString::fromUtf8("全部展开(&E)"), this, [this] { OnExpandAll(); });
    QAction* collapse = menu->addAction(QString::fromUtf8("全部缩进(&C)"), this, [this] { OnCollapseAll(); });
    menu->addSeparator();
    QAction* pause = menu->addAction(QString::fromUtf8("暂停刷新(&P)"), this, [this] { OnPauseRefresh(); });
    expand->setObjectName(QStringLiteral("32797"));
    collapse->setObjectName(QStringLiteral("32798"));
    pause->setObjectName(QStringLiteral("32823"));
    expand->setEnabled(havePat);
    collapse->setEnabled(havePat);
    const bool fileMode = g_pEngine && g_pEngine->nMode.load() == MODE_FILE_ANALYSIS;
    pause->setEnabled(havePat && !fileMode);
    // The check mark shows that refresh is paused. A disabled pause entry is not made checkable,
    // so it shows no state.
    if (pause->isEnabled()) {
        pause->setCheckable(true);
        CTsAnalyzer* device = AnalyzerAt(0);
        pause->setChecked(device && device->bRefreshPaused.load() == 1);
    }
    return menu;
}

void CPsisiView::ShowTreeMenu(const QPoint& pos) {
    // The menu has a parent that lives as long as the view; the unique_ptr deletes it after each
    // use, so that menus do not pile up.
    std::unique_ptr<QMenu> menu(BuildTreeMenu(this));
    // The tree reports the position in coordinates of its viewport, so it is mapped from there and
    // not from the tree widget.
    menu->exec(m_tree->viewport()->mapToGlobal(pos));
}

namespace {

// One field and its children as "<o>text ... </o>", without recursion.
void WriteFieldTree(CReportWriter& w, const CFieldNode& top) {
    // An open element and the index of its next child to write. An element is closed only when
    // that index has passed its last child, which puts the children inside their parent.
    struct Frame {
        const CFieldNode* node;
        std::size_t next;
    };
    std::vector<Frame> stack;
    w.Write("<o>");
    w.Text(top.text);
    stack.push_back({&top, 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next < f.node->children.size()) {
            // The index moves on before the push below, which may relocate the stack and leave f
            // dangling. The child belongs to the field tree, not to the stack, so its reference
            // survives.
            const CFieldNode& child = f.node->children[f.next++];
            w.Write("<o>");
            w.Text(child.text);
            stack.push_back({&child, 0});
        } else {
            w.Write("</o>\n");
            stack.pop_back();
        }
    }
}

}  // namespace

int CPsisiView::ExportXml(std::FILE* file) {
    Note("CPsisiView::ExportXml");
    if (!file)
        return -1;
    CReportWriter writer(file, CReportWriter::Mode::Xml);
    const int result = ExportXml(writer);
    // Flushing here brings out write errors that buffering would hide until the file is closed,
    // such as a full disk. Closing the file is left to the caller.
    if (std::fflush(file) != 0 || std::ferror(file))
        return -1;
    return result;
}

// Writes the whole report and returns -1 if the writer met an error, otherwise 0. Without an
// analyzer the interval part is still written, with placeholder values, and the tree follows as
// usual.
int CPsisiView::ExportXml(CReportWriter& w) {
    CTsAnalyzer* a = CurrentSourceAnalyzer();
    w.Write("<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n");
    w.Write("<PSISI>\n");
    const QDateTime now = QDateTime::currentDateTime();
    w.Write("<当前时间>\n");
    w.Printf("%04d年%02d月%02d日, %02d:%02d:%02d", now.date().year(), now.date().month(), now.date().day(), now.time().hour(),
             now.time().minute(), now.time().second());
    w.Write("\n</当前时间>\n");
    w.Write("<PSISI时间间隔信息>\n");
    w.Write("<T>表类型        平均间隔  当前间隔  超时门限  超时次数  </T>\n");
    for (int t = 1; t <= TABLE_TYPE_COUNT; ++t) {
        const auto i = static_cast<std::size_t>(t - 1);
        w.Write("<T>  ");
        w.Text(TableTypeRowName(t));
        w.Write("        ");
        // The fallbacks are chosen to print as none: 0 and -1 both fail the test for a positive
        // value below. A threshold of exactly 0 also prints as none here, unlike in ThresholdText.
        const float values[3] = {a ? a->aIntervalAvg[i] : 0.0f, a ? a->aIntervalCur[i] : 0.0f, a ? a->aTimeout[i] : -1.0f};
        for (float v : values) {
            if (v > 0)
                w.Printf("%.02f秒       ", static_cast<double>(v));
            else
                w.Write("无           ");
        }
        w.Printf("%d      ", a ? a->aTimeoutCount[i] : 0);
        w.Write("</T>\n");
    }
    w.Write("</PSISI时间间隔信息>\n");
    w.Write("<PSISI解析信息>\n");
    // Kept outside both loops, so that the question comes up at most once per export and the
    // answer covers each EIT table.
    int eitAnswer = 0;   // 0 not asked, IDYES or IDNO
    for (int root = 0; root < 2; ++root) {
        const char* rootText = CPsisiTreeModel::RootText(root);
        w.Printf("<%s>\n", rootText);
        for (const CPsisiTreeModel::TableView& table : m_model->TablesUnder(root)) {
            if (table.text->rfind("EIT", 0) == 0) {
                if (eitAnswer == 0)
                    eitAnswer = ShowMessageBox(this, QString::fromUtf8("EIT可能非常多,是否要导出?"), QString::fromUtf8("提示"),
                                               MB_YESNO | MB_ICONQUESTION);
                // A refused table is left out entirely, without even an empty element.
                if (eitAnswer != IDYES)
                    continue;
            }
            w.Write("<");
            // The table's text doubles as the element name, so it must stay a valid one, without
            // spaces, as in NIT_Actual.
            w.Write(*table.text);
            w.Write(">\n");
            for (const CPsisiTreeModel::SectionView& s : table.sections) {
                w.Write("<Section>\n");
                w.Text(*s.text);
                w.Write("\n");
                // Formatted for the export and dropped after each section, instead of being built
                // in the model, so that exporting does not fill the tree with field nodes. The
                // section's own decimal flag makes the result match what the tree shows.
                CFieldNode fields;
                InsertSectionItems(fields, *s.section, s.nodeType, s.decimal);
                for (const CFieldNode& child : fields.children)
                    WriteFieldTree(w, child);
                w.Write("</Section>\n");
            }
            w.Write("</");
            w.Write(*table.text);
            w.Write(">\n");
        }
        w.Printf("</%s>\n", rootText);
    }
    w.Write("</PSISI解析信息>\n");
    w.Write("</PSISI>\n");
    return w.Error() ? -1 : 0;
}
