/*
 * Shows the event store's services as a tree, the selected service's events as a list with the
 * text of one event, and a list of reports. An update packs source, stream and service into one
 * integer; its handler adds missing tree nodes, refreshes the rows of a selected service and, when
 * source 0 is current, logs a report. With auto-follow on, logging also selects the service, which
 * loads its events from the store. Row 0 is the present event, row 1 the following one, and the
 * schedule starts at row 2.
 */
#include "views/epg/EpgView.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFontMetrics>
#include <algorithm>
#include <QHBoxLayout>
#include <QSplitter>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <mutex>

#include "controls/FitColumns.h"
#include "controls/Look.h"
#include "controls/StripeListCtrl.h"
#include "controls/Panes.h"
#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"
#include "core/ViewValues.h"
#include "psisi/EitStore.h"
#include "views/common/ViewIcons.h"

namespace {

// Role of a tree node's packed indexes: stream in the high half, service in the low half, with
// 0xFFFF there for a stream node. Stream 2 with service 5 gives 131077, stream 2 alone 196607.
constexpr int kTsRole = Qt::UserRole + 1;

// Indexed by AddReportRow's kind: 0 for a new service node, 1 for a present/following update, 2
// for a schedule update.
const char* const kReportTexts[3] = {"EPG增加一个节目描述", "EPG节目的P/F段落更新", "EPG节目的段落安排表刷新"};

int CurrentSource() { return g_nCurSource.load() ? 1 : 0; }

// Null without an engine, for a source other than 0 or 1, or while the analyzer holds no store.
// The analyzer keeps ownership.
CEitStore* StoreOf(int source) {
    if (!g_pEngine || source < 0 || source > 1)
        return nullptr;
    return g_pEngine->Analyzer(source).pEitStore.get();
}

// A service of a store by indexes, bounds-checked; null when absent.
CEitService* ServiceAt(CEitStore* store, int ts, int service) {
    if (!store || ts < 0 || service < 0 || ts >= store->TransportStreamCount() || service >= store->ServiceCount(ts))
        return nullptr;
    return store->Service(ts, service);
}

QStandardItem* Cell(const QString& text, Qt::Alignment alignment = Qt::AlignLeft) {
    auto* item = new QStandardItem(text);
    item->setTextAlignment(alignment | Qt::AlignVCenter);
    item->setEditable(false);
    return item;
}

// Inserts a child under `parent` before the first sibling whose text sorts after it.
void InsertSorted(QStandardItem* parent, QStandardItem* child) {
    // Text order equals number order because the ids are padded to five digits: 00042 comes before
    // 00100, whereas 42 would sort after 100. An equal text goes behind those already there.
    int row = 0;
    while (row < parent->rowCount() && parent->child(row)->text() <= child->text())
        ++row;
    parent->insertRow(row, child);
}

}  // namespace

CEpgView::CEpgView(QWidget* parent) : CAnalysisView(parent, 6, look::kEpgViewBack) {
    m_treeModel = new QStandardItemModel(this);
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("1013"));
    m_tree->setAccessibleName(QString::fromUtf8("EPG"));
    m_tree->setModel(m_treeModel);
    m_tree->setHeaderHidden(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setStyleSheet(QStringLiteral("QTreeView { background: rgb(224, 228, 235); }"));
    // The signal comes for mouse, keyboard and setCurrentIndex alike, so every way of moving the
    // current node ends in OnServiceSelected.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { OnServiceSelected(); });
    FitColumnsToContents(m_tree);

    m_events = new CStripeListCtrl(this);
    m_events->setObjectName(QStringLiteral("1014"));
    m_events->setAccessibleName(QString::fromUtf8("节目段"));
    m_events->SetColumns({QString(), QString::fromUtf8("事件ID"), QString::fromUtf8("开始时间(本地)"), QString::fromUtf8("持续时间"),
                          QString::fromUtf8("节目段标题"), QString::fromUtf8("类型"), QString::fromUtf8("分级"), QString::fromUtf8("简介")},
                         {22, 62, 120, 75, 180, 140, 70, 160});
    // Widens the start time column if the font needs more than the set width. The sample has two
    // digits in every part after the year, and 12 pixels are added as margin.
    m_events->setColumnWidth(2, std::max(m_events->columnWidth(2), QFontMetrics(m_events->font()).horizontalAdvance(QStringLiteral("2026/12/31,23:59:59")) + 12));
    // Identifiers, times and titles are never cut; the summary is the last
    // column and shows in full as its tooltip.
    FitListColumns(m_events, {1, 2, 3, 4, 5, 6});
    connect(m_events, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { SelectEventRow(index.row()); });

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("1015"));
    m_text->setReadOnly(true);

    m_reports = new CStripeListCtrl(this);
    m_reports->setObjectName(QStringLiteral("1016"));
    m_reports->setAccessibleName(QString::fromUtf8("报告"));
    m_reports->SetColumns({QString(), QString::fromUtf8("描述"), QString::fromUtf8("(NetId)TsId"), QString::fromUtf8("节目号"),
                           QString::fromUtf8("报告时间"), QString::fromUtf8("编号")},
                          {18, 160, 80, 56, 120, 50});
    FitListColumns(m_reports, {1, 2, 3, 4, 5});

    m_autoFollow = new QCheckBox(QString::fromUtf8("自动跟踪"), this);
    m_autoFollow->setObjectName(QStringLiteral("1159"));
    m_autoFollow->setChecked(true);
    // Connected after the box was checked, so that first change does not arrive here;
    // m_bAutoFollow starts as true in the class, which keeps the two in step.
    connect(m_autoFollow, &QCheckBox::toggled, this, [this](bool on) { m_bAutoFollow = on; });
    m_clearButton = new QPushButton(QString::fromUtf8("清空"), this);
    m_clearButton->setObjectName(QStringLiteral("1206"));
    connect(m_clearButton, &QPushButton::clicked, this, [this] { OnClearReports(); });

    m_tsLabel = new QLabel(this);
    m_tsLabel->setObjectName(QStringLiteral("1160"));
    m_serviceLabel = new QLabel(this);
    m_serviceLabel->setObjectName(QStringLiteral("1161"));
    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setObjectName(QStringLiteral("1267"));
    m_nameEdit->setReadOnly(true);

    QSplitter* panes = MakePanes(this, QStringLiteral("panes"));
    QVBoxLayout* left = AddPane(panes);
    left->addWidget(m_tree, 3);
    left->addWidget(m_reports, 2);
    auto* reportButtons = new QHBoxLayout;
    reportButtons->addWidget(m_autoFollow);
    reportButtons->addStretch(1);
    reportButtons->addWidget(m_clearButton);
    left->addLayout(reportButtons);

    auto* selected = new QHBoxLayout;
    selected->addWidget(new QLabel(QString::fromUtf8("Ts_id(NetId):"), this));
    selected->addWidget(m_tsLabel);
    selected->addSpacing(16);
    selected->addWidget(new QLabel(QString::fromUtf8("节目号:"), this));
    selected->addWidget(m_serviceLabel);
    selected->addSpacing(16);
    selected->addWidget(m_nameEdit, 1);
    QVBoxLayout* right = AddPane(panes);
    right->addLayout(selected);
    right->addWidget(m_events, 3);
    right->addWidget(m_text, 1);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    // Stretch factors go by pane index, so both panes must have been added before. Spare width is
    // shared 2 to 5.
    panes->setStretchFactor(0, 2);
    panes->setStretchFactor(1, 5);
    layout->addWidget(panes);
}

CEitService* CEpgView::CurrentService(int ts, int service) const { return ServiceAt(StoreOf(CurrentSource()), ts, service); }

void CEpgView::EnsureTreeItems(int ts, int service) {
    CEitStore* store = StoreOf(CurrentSource());
    CEitService* s = ServiceAt(store, ts, service);
    if (!s)
        return;
    const CEitTransportStream& stream = *store->TransportStream(ts);
    // operator[] adds a null entry for a new key, and the reference points into the map, so
    // assigning the node below also records it. Map entries do not move when others are added.
    QStandardItem*& tsNode = m_tsNodes[ts];
    if (!tsNode) {
        const bool actual = stream.bActual.load() != 0;
        QString text = QString::asprintf("TsId:%05d(NetId:%d)", stream.transport_stream_id, stream.original_network_id);
        if (actual)
            text += QString::fromUtf8("[本]");
        tsNode = new QStandardItem(EpgTreeIcon(actual ? 6 : 0), text);
        tsNode->setEditable(false);
        tsNode->setData(ts << 16 | 0xFFFF, kTsRole);
        InsertSorted(m_treeModel->invisibleRootItem(), tsNode);
    }
    QStandardItem*& serviceNode = m_serviceNodes[{ts, service}];
    if (!serviceNode) {
        serviceNode = new QStandardItem(EpgTreeIcon(1), QString::asprintf("节目号%05d", s->service_id));
        serviceNode->setEditable(false);
        serviceNode->setData(ts << 16 | service, kTsRole);
        InsertSorted(tsNode, serviceNode);
        // Must follow the insertion into both map and model: with auto-follow, AddReportRow calls
        // SelectService, which looks the node up in the map and needs its index in the model.
        if (CurrentSource() == 0)
            AddReportRow(0, ts, service);
    }
    m_tree->expand(tsNode->index());
}

// Creates one cell for each of the eight columns set in the constructor. FormatEventRow writes to
// cells 1 to 7 without testing that they exist, so a row has to be made here first.
void CEpgView::InsertEventRow(int row, int icon) {
    QList<QStandardItem*> cells;
    for (int c = 0; c < 8; ++c)
        cells << Cell(QString(), c == 1 || c == 6 ? Qt::AlignRight : (c == 0 ? Qt::AlignHCenter : Qt::AlignLeft));
    cells[0]->setIcon(EpgTreeIcon(icon));
    m_events->Items()->insertRow(row, cells);
}

void CEpgView::FormatEventRow(int row, const CEpgEvent* e) {
    QStandardItemModel* items = m_events->Items();
    // The list has no rows until a service has been selected.
    if (row >= items->rowCount())
        return;
    QString id = e ? QString::number(e->event_id) : QString();
    // Event 1234 reads 1234(P) in row 0 and 1234(F) in row 1. Without an event the mark stands
    // alone, and the row stays so that the rows below keep their numbers.
    if (row == 0)
        id += QStringLiteral("(P)");
    else if (row == 1)
        id += QStringLiteral("(F)");
    items->item(row, 1)->setText(id);
    if (!e) {
        for (int c = 2; c < 8; ++c)
            items->item(row, c)->setText(QString());
        return;
    }
    items->item(row, 2)->setText(QString::fromStdString(EpgStartText(*e, UtcFallback::Unclamped)));
    items->item(row, 3)->setText(QString::fromStdString(EpgDurationText(*e)));
    items->item(row, 4)->setText(QString::fromStdString(e->strTitle));
    items->item(row, 5)->setText(QString::fromStdString(EpgGenreText(e->byContent)));
    items->item(row, 6)->setText(QString::fromStdString(EpgRatingText(*e)));
    items->item(row, 7)->setText(QString::fromStdString(e->strShortText));
    items->item(row, 7)->setToolTip(items->item(row, 7)->text());
}

void CEpgView::OnEpgPfUpdate(std::intptr_t param) {
    Note("CEpgView::OnEpgPfUpdate", param);
    // Each index takes one byte: 0x01020300 means source 1, stream 2, service 3, and its low byte
    // 0 means the present event. Any other low byte means the following event.
    const int source = static_cast<int>((param >> 24) & 0xFF);
    const int ts = static_cast<int>((param >> 16) & 0xFF);
    const int service = static_cast<int>((param >> 8) & 0xFF);
    EnsureTreeItems(ts, service);
    if (CurrentSource() != 0 && m_selTs < 0 && m_bAutoFollow) {
        // The file source has no reports to follow: show the first service
        // that has a present event.
        CEitService* s = CurrentService(ts, service);
        bool present = false;
        // The flag is read in a scope of its own: SelectService leads to OnServiceSelected, which
        // locks the same mutex.
        if (s) {
            std::lock_guard lock(*s->pMutex);
            present = s->pPresent != nullptr;
        }
        if (present)
            SelectService(ts, service);
    }
    // Services that are not selected need no work here, since OnServiceSelected reads both events
    // from the store when their turn comes.
    if (ts == m_selTs && service == m_selService) {
        if (CEitService* s = ServiceAt(StoreOf(source), ts, service)) {
            std::lock_guard lock(*s->pMutex);
            if ((param & 0xFF) == 0)
                FormatEventRow(0, s->pPresent.get());
            else
                FormatEventRow(1, s->pFollowing.get());
        }
    }
    // Comes after the lock above is released, because with auto-follow it can select this service
    // and lock its mutex again.
    if (CurrentSource() == 0)
        AddReportRow(1, ts, service);
}

void CEpgView::OnEpgScheduleUpdate(std::intptr_t param) {
    Note("CEpgView::OnEpgScheduleUpdate", param);
    const int source = static_cast<int>((param >> 24) & 0xFF);
    const int ts = static_cast<int>((param >> 16) & 0xFF);
    const int service = static_cast<int>((param >> 8) & 0xFF);
    EnsureTreeItems(ts, service);
    if (CEitService* s = ServiceAt(StoreOf(source), ts, service)) {
        const bool selected = ts == m_selTs && service == m_selService;
        QStandardItemModel* items = m_events->Items();
        // Rows 0 and 1 belong to the present and following events and stay; the schedule rows are
        // all dropped and built anew.
        if (selected && items->rowCount() > 2)
            items->removeRows(2, items->rowCount() - 2);
        {
            std::lock_guard lock(*s->pMutex);
            // The walk runs for an unselected service too, because it also leaves pScheduleTail on
            // the last event, or null when the schedule is empty.
            s->pScheduleTail = nullptr;
            int row = 2;
            for (CEpgEvent* e = s->pSchedule.get(); e; e = e->pNext.get()) {
                s->pScheduleTail = e;
                if (selected) {
                    InsertEventRow(row, 5);
                    FormatEventRow(row++, e);
                }
            }
        }
        if (selected) {
            // The remembered row may now hold another event. With 0 stored, the next click shows
            // its text even if it hits the same row as before.
            m_selEventRow = 0;
            m_text->clear();
        }
    }
    if (CurrentSource() == 0)
        AddReportRow(2, ts, service);
}

void CEpgView::AddReportRow(int kind, int ts, int service) {
    // Counted before the lookup, so a report whose service is absent still uses up a number.
    // Neither OnClearReports nor ResetContents starts the count again.
    ++m_nReportCounter;
    if (m_nReportCounter < 0)
        m_nReportCounter = 0;
    CEitStore* store = StoreOf(CurrentSource());
    CEitService* s = ServiceAt(store, ts, service);
    if (!s)
        return;
    if (m_bAutoFollow)
        SelectService(ts, service);
    const CEitTransportStream& stream = *store->TransportStream(ts);
    const QDateTime now = QDateTime::currentDateTime();
    QStandardItem* icon = Cell(QString(), Qt::AlignHCenter);
    icon->setIcon(EpgTreeIcon(2));
    QStandardItemModel* rows = m_reports->Items();
    rows->insertRow(0, QList<QStandardItem*>{
                           icon, Cell(QString::fromUtf8(kReportTexts[kind])),
                           Cell(QString::asprintf("(%d)%05d", stream.original_network_id, stream.transport_stream_id), Qt::AlignRight),
                           Cell(QString::asprintf("%05d", s->service_id), Qt::AlignRight),
                           Cell(QString::asprintf("%02d:%02d:%02d,%d/%d/%d", now.time().hour(), now.time().minute(), now.time().second(),
                                                  now.date().year(), now.date().month(), now.date().day())),
                           Cell(QString::number(m_nReportCounter), Qt::AlignRight)});
    // The newest report is at the top, so the cut takes the oldest: on reaching 1000 rows it
    // removes row 999 and leaves 999.
    if (rows->rowCount() >= 1000)
        rows->removeRows(999, rows->rowCount() - 999);
}

bool CEpgView::SelectService(int ts, int service) {
    const auto it = m_serviceNodes.find({ts, service});
    if (it == m_serviceNodes.end())
        return false;
    m_tree->setCurrentIndex(it->second->index());
    // setCurrentIndex signals only when the current node changes. The direct call covers the case
    // where it was current already, and returns at once if the signal has done the work.
    OnServiceSelected();
    return true;
}

void CEpgView::OnServiceSelected() {
    const QModelIndex current = m_tree->currentIndex();
    if (!current.isValid())
        return;
    const int data = current.data(kTsRole).toInt();
    const int ts = data >> 16;
    const int service = data & 0xFFFF;
    // A stream node has no events, so the service shown before stays. Selecting the same service
    // again keeps its rows, the chosen event and its text.
    if (service == 0xFFFF || (ts == m_selTs && service == m_selService))
        return;
    m_selTs = ts;
    m_selService = service;
    CEitStore* store = StoreOf(CurrentSource());
    CEitService* s = ServiceAt(store, ts, service);
    if (!s)
        return;
    const CEitTransportStream& stream = *store->TransportStream(ts);
    m_tsLabel->setText(QString::asprintf("%05d(%d)", stream.transport_stream_id, stream.original_network_id));
    m_serviceLabel->setText(QString::asprintf("%05d", s->service_id));
    m_nameEdit->setText(s->szName.empty() ? QString() : QString::fromUtf8("节目名:") + QString::fromStdString(s->szName));
    QStandardItemModel* items = m_events->Items();
    items->removeRows(0, items->rowCount());
    {
        std::lock_guard lock(*s->pMutex);
        // Both rows are made even for a null event, so that schedule rows start at 2 and a later
        // OnEpgPfUpdate finds the row it has to fill.
        InsertEventRow(0, 3);
        FormatEventRow(0, s->pPresent.get());
        InsertEventRow(1, 4);
        FormatEventRow(1, s->pFollowing.get());
        int row = 2;
        for (const CEpgEvent* e = s->pSchedule.get(); e; e = e->pNext.get()) {
            InsertEventRow(row, 5);
            FormatEventRow(row++, e);
        }
    }
    m_selEventRow = 0;
    m_text->clear();
}

void CEpgView::SelectEventRow(int row) {
    if (row < 0 || row >= m_events->Items()->rowCount())
        return;
    m_events->selectRow(row);
    // m_selEventRow holds row + 1, so row 0 is stored as 1 and 0 means none. A second click on the
    // same row does not build the text again.
    if (m_selEventRow == row + 1)
        return;
    m_selEventRow = row + 1;
    ShowEventText();
}

void CEpgView::ShowEventText() {
    const int row = m_selEventRow - 1;
    CEitService* s = CurrentService(m_selTs, m_selService);
    if (row < 0 || !s) {
        m_text->clear();
        return;
    }
    QString text;
    {
        std::lock_guard lock(*s->pMutex);
        const CEpgEvent* e = nullptr;
        if (row == 0) {
            e = s->pPresent.get();
        } else if (row == 1) {
            e = s->pFollowing.get();
        } else {
            e = s->pSchedule.get();
            // Row 2 is the head of the schedule, so row 4 takes two steps and ends on the third
            // event. If the chain is shorter, e becomes null and the text stays empty.
            for (int i = 2; e && i < row; ++i)
                e = e->pNext.get();
        }
        if (e)
            text = QString::asprintf("EventId:%d", e->event_id) + QString::fromUtf8("   \r\n标题:") + QString::fromStdString(e->strTitle) +
                   QString::fromUtf8("   \r\n简介:") + QString::fromStdString(e->strShortText) + QString::fromUtf8("   \r\n详介:") +
                   QString::fromStdString(e->strExtendedText);
    }
    // The text was copied together under the lock; the widget is filled after its release, so the
    // mutex is not held while the box lays out the text.
    m_text->setPlainText(text);
}

// Goes through the check box, whose toggled signal sets m_bAutoFollow, so the box and the flag
// cannot differ.
void CEpgView::SetAutoFollow(bool on) { m_autoFollow->setChecked(on); }

void CEpgView::OnClearReports() { m_reports->Items()->removeRows(0, m_reports->Items()->rowCount()); }

void CEpgView::ResetContents() {
    Note("CEpgView::ResetContents");
    // The maps hold plain pointers to nodes that m_treeModel->clear() deletes. They must be
    // emptied with it, or EnsureTreeItems would take a deleted node for an existing one.
    m_tsNodes.clear();
    m_serviceNodes.clear();
    // -1 matches no service, so selecting stream 0, service 0 after a reset fills the list instead
    // of passing for an unchanged selection.
    m_selTs = m_selService = -1;
    m_selEventRow = 0;
    m_treeModel->clear();
    m_events->Items()->removeRows(0, m_events->Items()->rowCount());
    m_reports->Items()->removeRows(0, m_reports->Items()->rowCount());
    // A stream change resets every view; clearing what is empty already
    // costs the text box a whole new document.
    if (!m_text->document()->isEmpty())
        m_text->clear();
    m_tsLabel->clear();
    m_serviceLabel->clear();
    m_nameEdit->clear();
}
