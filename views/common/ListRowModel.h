#pragma once
// A table model over a plain row store (views/common/ListRows.h). The model keeps
// its own row count, so that the rows a store has already taken in appear
// only between the begin and end notices the view asks for: a refresh then
// touches only the rows that changed.

#include <QAbstractTableModel>
#include <QIcon>
#include <QTimer>
#include <vector>

#include "views/common/ListRows.h"

class CStripeListCtrl;

class CListRowModel : public QAbstractTableModel {
public:
    enum class Order { OldestFirst, NewestFirst };

    CListRowModel(std::vector<ListColumn> columns, const IListRowSource& source, std::vector<QIcon> icons,
                  Order order = Order::OldestFirst, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The store grew: the new rows appear (at the end, or at the top for
    // NewestFirst), at once or, with a batch interval, together with the
    // others of that interval.
    void SyncAdded();
    // Lists that take one row per alarm show them in batches: one insertion
    // for many rows instead of one each (0: at once).
    void SetBatchInterval(int ms);
    // Shows the rows still waiting for their batch.
    void Flush();
    // Store rows [first, last] changed in place.
    void StoreRowsChanged(int first, int last);
    void StoreRowChanged(int i) { StoreRowsChanged(i, i); }
    // The store's n oldest rows left it.
    void StoreRowsDropped(int n);
    // The store was cleared or rebuilt.
    void Reload();

    // Puts the model on a list with the columns' widths.
    void Attach(CStripeListCtrl& list);
    // The list row that shows store row i, and back.
    int DisplayRow(int storeRow) const;
    int StoreRow(int displayRow) const { return DisplayRow(displayRow); }

private:
    std::vector<ListColumn> m_columns;
    const IListRowSource& m_source;
    std::vector<QIcon> m_icons;
    Order m_order;
    int m_count = 0;
    QTimer m_batch;
};
