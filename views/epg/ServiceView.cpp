/*
 * Fills the service table from the EIT stores as the core reports changes. Each report packs
 * indexes into one integer: Resolve turns them into pointers, FindOrInsertRow gives the row, and
 * the update method then writes its cells under the service's mutex and moves the highlight. The
 * item model, m_rows and m_highlight all speak of the same row numbers, so an insertion or a reset
 * has to change them together. MarkRow takes a shorter path and restyles only a row that already
 * exists.
 */
#include "views/epg/ServiceView.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <ctime>
#include <mutex>

#include "controls/FitColumns.h"
#include "controls/Look.h"
#include "controls/StripeListCtrl.h"
#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"
#include "psisi/EitStore.h"
#include "psisi/ServiceDirectory.h"
#include "core/ViewValues.h"
#include "views/epg/EpgText.h"
#include "views/common/ViewIcons.h"

namespace {

constexpr int kColumns = 12;

// Only sources 0 and 1 exist here; any other index, or no engine, gives null, which makes Resolve
// return a target without a service. The pointer is borrowed from the analyzer.
CEitStore* StoreOf(int source) {
    if (!g_pEngine || source < 0 || source > 1)
        return nullptr;
    return g_pEngine->Analyzer(source).pEitStore.get();
}

// The item has no owner until insertRow hands it to the model.
QStandardItem* Cell(Qt::Alignment alignment) {
    auto* item = new QStandardItem;
    item->setTextAlignment(alignment | Qt::AlignVCenter);
    item->setEditable(false);
    return item;
}

// The service of the value's indexes in the source's store, bounds-checked.
struct Target {
    int source = -1;
    int ts = -1;
    int service = -1;
    CEitTransportStream* stream = nullptr;
    CEitService* s = nullptr;
};

// Bits 24-31 hold the source, 16-23 the transport stream and 8-15 the service; the low byte is not
// read. 0x01020300 is source 1, stream 2, service 3. Callers test only s: it stays null for every
// index that does not resolve.
Target Resolve(std::intptr_t value) {
    Target t;
    t.source = static_cast<int>((value >> 24) & 0xFF);
    t.ts = static_cast<int>((value >> 16) & 0xFF);
    t.service = static_cast<int>((value >> 8) & 0xFF);
    CEitStore* store = StoreOf(t.source);
    // The order matters: the services are counted only once the stream index is known to be in
    // range. The masks above leave 0..255, so no test for negative indexes is needed.
    if (!store || t.ts >= store->TransportStreamCount() || t.service >= store->ServiceCount(t.ts))
        return t;
    t.stream = store->TransportStream(t.ts);
    t.s = t.stream ? t.stream->Service(t.service) : nullptr;
    return t;
}

}  // namespace

CServiceView::CServiceView(QWidget* parent) : CAnalysisView(parent, 5, look::kNeutralViewBack) {
    m_list = new CStripeListCtrl(this);
    m_list->setObjectName(QStringLiteral("1010"));
    m_list->setAccessibleName(QString::fromUtf8("EPG全览"));
    // The other methods address cells by these positions, so a column moved here must also move
    // there, in the widths, in the samples below and in the list given to FitListColumns.
    m_list->SetColumns({QString(), QString::fromUtf8("(NetId)TsId"), QString::fromUtf8("节目号"), QString::fromUtf8("节目名"),
                        QString::fromUtf8("段落数"), QString::fromUtf8("安排表起始(本地)"), QString::fromUtf8("安排表结束(本地)"),
                        QStringLiteral("P"), QStringLiteral("F"),
                        QString::fromUtf8("  一    二    三     四    五     六    七     八"), QString::fromUtf8("当前段落"),
                        QString::fromUtf8("索引号")},
                       {20, 85, 55, 120, 48, 123, 123, 22, 22, 320, 120, 48});
    // The same size as the bar from CoveragePixmap and the width of its column; change them
    // together.
    m_list->setIconSize(QSize(320, 16));
    // The widths of the design, or what the program's font needs for the
    // widest text of the column.
    const QFontMetrics metrics(m_list->font());
    const std::pair<int, const char*> widest[] = {{1, "[本](65535)65535"}, {5, "2026/12/31,23:59:59"}, {6, "2026/12/31,23:59:59"}};
    // Widens only: a design width that already holds the sample plus 12 pixels stays.
    for (auto [column, sample] : widest)
        m_list->setColumnWidth(column, std::max(m_list->columnWidth(column), metrics.horizontalAdvance(QString::fromUtf8(sample)) + 12));
    FitListColumns(m_list, {1, 2, 3, 4, 5, 6, 10, 11});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_list);
}

QPixmap CServiceView::CoveragePixmap(int image) {
    QPixmap pixmap(320, 16);
    pixmap.fill(QColor(236, 240, 246));
    QPainter p(&pixmap);
    const int filled = image >= 8 ? image - 7 : (image == 7 ? 64 : 0);
    const QColor fill = image == 7 ? QColor(40, 150, 70) : QColor(60, 120, 210);
    if (filled > 0)
        p.fillRect(QRect(0, 3, filled * 5, 10), fill);
    // Drawn after the fill, so that the day lines stay visible on a filled bar.
    p.setPen(QColor(150, 160, 180));
    for (int day = 1; day < 8; ++day)
        p.drawLine(day * 40, 0, day * 40, 15);
    p.drawRect(0, 0, 319, 15);
    return pixmap;
}

int CServiceView::RowOf(int ts, int service) const {
    const auto it = m_rows.find({ts, service});
    return it == m_rows.end() ? -1 : it->second;
}

void CServiceView::SetIcon(int row, int icon) {
    if (QStandardItem* item = m_list->Items()->item(row, 0))
        item->setIcon(ServiceRowIcon(icon));
}

// Keeps table order equal to map order. With (0,0), (0,1) and (1,0) in rows 0, 1 and 2, a report
// for (0,2) gets row 2 and moves (1,0) to row 3. The icon is used for a new row only; a known row
// is returned untouched.
int CServiceView::FindOrInsertRow(int ts, int service, const CEitTransportStream& stream, const CEitService& s, int icon) {
    if (const int known = RowOf(ts, service); known >= 0)
        return known;
    // A transport stream appears with its first service; the store reports
    // them in index order.
    const bool tsKnown = m_rows.lower_bound({ts, 0}) != m_rows.end() && m_rows.lower_bound({ts, 0})->first.first == ts;
    if (!tsKnown && service != 0)
        return -1;
    // The 0 is a placeholder: the row follows from the entry before it, which is known only after
    // the insertion.
    auto it = m_rows.emplace(std::make_pair(ts, service), 0).first;
    const int row = it == m_rows.begin() ? 0 : std::prev(it)->second + 1;
    it->second = row;
    for (auto later = std::next(it); later != m_rows.end(); ++later)
        ++later->second;
    // The highlight moves down with its row, else the saved icon would later go to the wrong one.
    // The -1 of no highlight is below every row and stays.
    if (m_highlight >= row)
        ++m_highlight;

    QList<QStandardItem*> cells;
    cells << Cell(Qt::AlignHCenter) << Cell(Qt::AlignHCenter) << Cell(Qt::AlignRight) << Cell(Qt::AlignLeft) << Cell(Qt::AlignRight)
          << Cell(Qt::AlignHCenter) << Cell(Qt::AlignHCenter) << Cell(Qt::AlignHCenter) << Cell(Qt::AlignHCenter) << Cell(Qt::AlignLeft)
          << Cell(Qt::AlignLeft) << Cell(Qt::AlignHCenter);
    cells[0]->setIcon(ServiceRowIcon(icon));
    // The identity cells are written here once; the update methods fill only the others.
    const bool actual = stream.bActual.load() != 0;
    cells[1]->setText((actual ? QString::fromUtf8("[本]") : QString()) +
                      QString::asprintf("(%d)%04d", stream.original_network_id, stream.transport_stream_id));
    cells[2]->setText(QString::asprintf("%04d", s.service_id));
    // Shown from 1, while the store counts from 0: stream 0, service 2 reads "1-3".
    cells[11]->setText(QString::asprintf("%d-%d", ts + 1, service + 1));
    m_list->Items()->insertRow(row, cells);
    return row;
}

// Asks the directory only while the service has no name. The leading :: below selects the free
// function; without it the call would name this member.
void CServiceView::CopyServiceName(int, const CEitTransportStream& stream, CEitService& s, int row) {
    if (!s.szName.empty() || !g_pEngine)
        return;
    // A service the directory does not list yet is looked up again at its next update.
    if (!::CopyServiceName(g_pEngine->Analyzer(g_nCurSource.load() ? 1 : 0), stream, s))
        return;
    if (QStandardItem* item = m_list->Items()->item(row, 3))
        item->setText(QString::fromStdString(s.szName));
}

void CServiceView::Highlight(int row, int icon) {
    if (m_highlight >= 0 && m_highlight != row)
        SetIcon(m_highlight, m_savedIcon);
    SetIcon(row, icon);
    // The icon the row falls back to when the highlight moves on: mark 5 stays, while the update
    // icons 3 and 4 give way to 0.
    m_savedIcon = icon == 5 ? 5 : 0;
    m_highlight = row;
}

void CServiceView::OnEpgPfUpdate(std::intptr_t param) {
    Note("CServiceView::OnEpgPfUpdate", param);
    const Target t = Resolve(param);
    if (!t.s)
        return;
    const int row = FindOrInsertRow(t.ts, t.service, *t.stream, *t.s, 3);
    if (row < 0)
        return;
    CopyServiceName(t.ts, *t.stream, *t.s, row);
    QStandardItemModel* items = m_list->Items();
    {
        // The core releases this mutex before it reports.
        std::lock_guard lock(*t.s->pMutex);
        // The texts are copied into the cells while the lock is held, and an absent event clears
        // its cell so that an old one does not linger.
        items->item(row, 7)->setText(t.s->pPresent ? QStringLiteral("P") : QString());
        items->item(row, 8)->setText(t.s->pFollowing ? QStringLiteral("F") : QString());
        items->item(row, 10)->setText(t.s->pPresent ? QString::fromStdString(t.s->pPresent->strTitle) : QString());
    }
    Highlight(row, 3);
}

void CServiceView::OnEpgScheduleUpdate(std::intptr_t param) {
    Note("CServiceView::OnEpgScheduleUpdate", param);
    const Target t = Resolve(param);
    if (!t.s)
        return;
    const int row = FindOrInsertRow(t.ts, t.service, *t.stream, *t.s, 0);
    if (row < 0)
        return;
    CopyServiceName(t.ts, *t.stream, *t.s, row);
    QStandardItemModel* items = m_list->Items();
    QStandardItem* coverage = items->item(row, 9);
    {
        // Held for the whole block, since first and last point into the service's event list. The
        // clock mutex is taken inside it; code needing both must lock in this order.
        std::lock_guard lock(*t.s->pMutex);
        // The schedule's events, as the EPG overview page counts them.
        items->item(row, 4)->setText(QString::number(t.s->nScheduleCount));
        const CEpgEvent* first = t.s->pSchedule.get();
        const CEpgEvent* last = t.s->pScheduleTail;
        items->item(row, 5)->setText(first ? QString::fromStdString(EpgStartText(*first, UtcFallback::Unclamped)) : QString());
        items->item(row, 6)->setText(last ? QString::fromStdString(EpgEndText(*last)) : QString());
        int image = 6;
        if (first && last) {
            // The lambda keeps the clock's lock to this one read. The engine pointer needs no
            // test, as Resolve found the service through it.
            const std::uint32_t clock = [&] {
                CTsAnalyzer& a = g_pEngine->Analyzer(t.source);
                std::lock_guard clockLock(*a.pClockMutex);
                return a.nStreamClock;
            }();
            image = CoverageImage(*first, *last, clock, static_cast<std::int64_t>(std::time(nullptr)));
        }
        coverage->setData(CoveragePixmap(image), Qt::DecorationRole);
        // The same arithmetic as the bar: image 31 is 24 segments of three hours, so three days.
        const QString text = image == 6 ? QString::fromUtf8("无安排") : image == 7 ? QString::fromUtf8("超过八天")
                                                                             : QString::fromUtf8("%1个3小时段").arg(image - 7);
        coverage->setData(text, Qt::AccessibleTextRole);
        coverage->setToolTip(text);
    }
    Highlight(row, 4);
}

// The layout differs from that of the update reports: stream in bits 24-31, service in 16-23, flag
// in the low byte. 0x02030001 is stream 2, service 3, flag 1. Flags 0 and 1 act alike, larger ones
// are ignored, and no row is ever inserted.
void CServiceView::MarkRow(std::intptr_t param) {
    Note("CServiceView::MarkRow", param);
    const int flag = static_cast<int>(param & 0xFF);
    const int ts = static_cast<int>((param >> 24) & 0xFF);
    const int service = static_cast<int>((param >> 16) & 0xFF);
    if (flag > 1)
        return;
    const int row = RowOf(ts, service);
    if (row < 0)
        return;
    if (m_highlight >= 0 && m_highlight != row)
        SetIcon(m_highlight, m_savedIcon);
    SetIcon(row, 5);
    // Saved as 5, the mark outlives the highlight's move to another row; a later update of this
    // same row replaces it.
    m_savedIcon = 5;
    m_highlight = row;
}

void CServiceView::ResetContents() {
    Note("CServiceView::ResetContents");
    // Removing the rows keeps the columns and their headers, which clearing the model would drop.
    m_list->Items()->removeRows(0, m_list->Items()->rowCount());
    m_rows.clear();
    m_highlight = -1;
    m_savedIcon = 0;
}
