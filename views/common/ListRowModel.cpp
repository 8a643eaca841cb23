/*
 * Shows a row store as a Qt table while m_count, the number of rows announced to the view, may lag
 * behind the store. SyncAdded leads to Flush, at once or through the timer, and Flush announces
 * the difference. Changes, drops and rebuilds have their own notices, which the store's user must
 * send after altering it.
 */
#include "views/common/ListRowModel.h"

#include <algorithm>

#include "controls/StripeListCtrl.h"

// Rows already in the store count as shown from the start. The source is held by reference and
// must outlive the model.
CListRowModel::CListRowModel(std::vector<ListColumn> columns, const IListRowSource& source, std::vector<QIcon> icons,
                             Order order, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns)), m_source(source), m_icons(std::move(icons)),
      m_order(order), m_count(source.count()) {
    m_batch.setSingleShot(true);
    connect(&m_batch, &QTimer::timeout, this, [this] { Flush(); });
}

// Waiting rows are shown first, since Flush also stops the timer that would have brought them.
void CListRowModel::SetBatchInterval(int ms) {
    Flush();
    m_batch.setInterval(ms);
}

int CListRowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_count; }

int CListRowModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

// Uses m_count, not the store's size, so waiting rows do not shift the shown ones. The mapping is
// its own inverse: with 5 rows newest first, store row 1 is list row 3, and 3 gives 1.
int CListRowModel::DisplayRow(int storeRow) const {
    return m_order == Order::NewestFirst ? m_count - 1 - storeRow : storeRow;
}

QVariant CListRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_count || index.column() >= columnCount())
        return {};
    const int storeRow = StoreRow(index.row());
    // The store may already be shorter than m_count when its notice has yet to come.
    if (storeRow < 0 || storeRow >= m_source.count())
        return {};
    const ListRow& row = m_source.row(storeRow);
    const auto column = static_cast<std::size_t>(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return column < row.cells.size() ? QString::fromStdString(row.cells[column]) : QString();
    case Qt::DecorationRole:
        if (column == 0 && row.icon >= 0 && static_cast<std::size_t>(row.icon) < m_icons.size())
            return m_icons[static_cast<std::size_t>(row.icon)];
        return {};
    case Qt::TextAlignmentRole:
        switch (m_columns[column].align) {
        case ListAlign::Left: return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        case ListAlign::Centre: return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        case ListAlign::Right: return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        }
        return {};
    default: return {};
    }
}

QVariant CListRowModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(m_columns[static_cast<std::size_t>(section)].title);
    return {};
}

void CListRowModel::SyncAdded() {
    if (m_batch.interval() > 0) {
        // A running timer is not restarted, so a steady stream of rows cannot keep postponing the
        // insertion.
        if (!m_batch.isActive())
            m_batch.start();
        return;
    }
    Flush();
}

void CListRowModel::Flush() {
    m_batch.stop();
    const int target = m_source.count();
    // With fewer rows than shown, it is unknown which ones left, so the whole list is reset.
    if (target < m_count) {
        Reload();
        return;
    }
    if (target == m_count)
        return;
    const int added = target - m_count;
    // Going from 5 to 8 rows inserts list rows 5 to 7 oldest first, or 0 to 2 newest first.
    const int first = m_order == Order::NewestFirst ? 0 : m_count;
    beginInsertRows(QModelIndex(), first, first + added - 1);
    m_count = target;
    endInsertRows();
}

void CListRowModel::StoreRowsChanged(int first, int last) {
    if (m_count == 0 || first > last)
        return;
    first = std::clamp(first, 0, m_count - 1);
    last = std::clamp(last, 0, m_count - 1);
    int top = DisplayRow(first), bottom = DisplayRow(last);
    // Newest first reverses the range: of 10 rows, store rows 2 to 4 map to 7 and 5, swapped to 5
    // and 7.
    if (top > bottom)
        std::swap(top, bottom);
    emit dataChanged(index(top, 0), index(bottom, columnCount() - 1));
}

void CListRowModel::StoreRowsDropped(int n) {
    // Rows the model has not shown yet (waiting for their batch) left
    // without a notice; the shown ones leave from the oldest end.
    const int shown = std::min(n, m_count);
    if (shown <= 0)
        return;
    // Newest first has the oldest rows at the bottom: dropping 3 of 10 removes list rows 7 to 9.
    const int first = m_order == Order::NewestFirst ? m_count - shown : 0;
    beginRemoveRows(QModelIndex(), first, first + shown - 1);
    m_count -= shown;
    endRemoveRows();
}

// The new count takes in waiting rows too, so their batch is cancelled.
void CListRowModel::Reload() {
    m_batch.stop();
    beginResetModel();
    m_count = m_source.count();
    endResetModel();
}

void CListRowModel::Attach(CStripeListCtrl& list) {
    list.setModel(this);
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        list.setColumnWidth(static_cast<int>(i), m_columns[i].width);
}
