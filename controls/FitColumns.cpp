/*
 * Keeps the columns of trees and tables as wide as their contents while the models change. Model
 * signals start a single-shot timer, so a burst of changes costs one measurement. A tree has all
 * its columns resized each time, while a table measures just the span of rows that changed and its
 * columns are only ever widened.
 */
#include "controls/FitColumns.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <climits>
#include <vector>

// Set the model before calling this: the model's signals are connected to the one present now, and
// without one only expanding and collapsing trigger a fit.
void FitColumnsToContents(QTreeView* tree, int delayMs) {
    QHeaderView* header = tree->header();
    header->setSectionResizeMode(QHeaderView::Interactive);
    // A stretched last section would take the leftover width instead of its fitted one.
    header->setStretchLastSection(false);
    // Every row shown is measured, not only those near the viewport.
    header->setResizeContentsPrecision(-1);
    auto* timer = new QTimer(tree);
    timer->setSingleShot(true);
    timer->setInterval(delayMs);
    QObject::connect(timer, &QTimer::timeout, tree, [tree] {
        if (!tree->model())
            return;
        for (int column = 0; column < tree->model()->columnCount(); ++column)
            tree->resizeColumnToContents(column);
    });
    // A running timer is not restarted, so a steady stream of changes cannot put the fit off for
    // ever.
    const auto changed = [timer] {
        if (!timer->isActive())
            timer->start();
    };
    QObject::connect(tree, &QTreeView::expanded, timer, changed);
    QObject::connect(tree, &QTreeView::collapsed, timer, changed);
    QAbstractItemModel* model = tree->model();
    if (!model)
        return;
    QObject::connect(model, &QAbstractItemModel::modelReset, timer, changed);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, timer, changed);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, timer, changed);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, timer, changed);
    QObject::connect(model, &QAbstractItemModel::dataChanged, timer, changed);
    changed();
}

namespace {

// Watches one list: the rows changed since the last measure, and the widths
// its columns may not fall below.
class CListColumnFitter : public QObject {
public:
    // The list must already have its model. The widths the columns have now become their floors,
    // so set any default widths first. Removed rows need no signal here, because columns are not
    // narrowed.
    CListColumnFitter(QTableView* list, const QList<int>& columns, int delayMs)
        : QObject(list), m_list(list), m_columns(columns) {
        for (int column : columns)
            m_floor.push_back(list->columnWidth(column));
        m_timer.setSingleShot(true);
        m_timer.setInterval(delayMs);
        connect(&m_timer, &QTimer::timeout, this, [this] { Measure(); });
        QAbstractItemModel* model = list->model();
        connect(model, &QAbstractItemModel::modelReset, this, [this] { Changed(0, INT_MAX); });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { Changed(0, INT_MAX); });
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) { Changed(first, last); });
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& top, const QModelIndex& bottom) { Changed(top.row(), bottom.row()); });
        Changed(0, INT_MAX);
    }

private:
    // Merges all changes since the last measurement into one span: rows 3..5 and then row 40 give
    // 3..40, so the rows between are measured too. INT_MAX as the last row stands for the whole
    // model and is cut to the row count in Measure().
    void Changed(int first, int last) {
        m_first = std::min(m_first, first);
        m_last = std::max(m_last, last);
        if (!m_timer.isActive())
            m_timer.start();
    }

    // A cell needs the font's advance of its text, the style's margins at
    // both sides (the style cuts by these), its image, and the grid line
    // drawn inside the column. Advances, not laid-out texts: a list of
    // thousands of rows is measured in a few milliseconds.
    void Measure() {
        QAbstractItemModel* model = m_list->model();
        const int rows = model->rowCount();
        const int first = std::max(m_first, 0), last = std::min(m_last, rows - 1);
        // Back to the empty span, so that the next change starts a new one instead of extending
        // this one.
        m_first = INT_MAX;
        m_last = -1;
        const QFontMetrics metrics(m_list->font());
        QStyle* style = m_list->style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_list) + 1;
        const int iconSide = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, m_list);
        const int icon = m_list->iconSize().isValid() ? m_list->iconSize().width() : iconSide;
        const int grid = m_list->showGrid() ? 1 : 0;
        for (int i = 0; i < m_columns.size(); ++i) {
            const int column = m_columns[i];
            if (column >= model->columnCount())
                continue;
            // The header's own text counts as well, so a list without rows still shows its column
            // titles whole.
            int widest = std::max(m_floor[static_cast<std::size_t>(i)], m_list->horizontalHeader()->sectionSizeHint(column));
            for (int row = first; row <= last; ++row) {
                const QModelIndex index = model->index(row, column);
                const QString text = index.data(Qt::DisplayRole).toString();
                if (text.isEmpty())
                    continue;
                const int decoration = index.data(Qt::DecorationRole).isNull() ? 0 : icon + 2 * margin;
                // With a margin of 3, a grid and a text 100 wide, the cell needs 100 + 6 + 0 + 1 +
                // 1 = 108; a 16 pixel image adds 16 + 6 = 22 and makes it 130.
                widest = std::max(widest, metrics.horizontalAdvance(text) + 2 * margin + decoration + grid + 1);
            }
            // Only widening is right here, since the rows outside the span were not looked at and
            // may need the present width. It also leaves a column alone that the user has dragged
            // wider.
            if (widest > m_list->columnWidth(column))
                m_list->setColumnWidth(column, widest);
        }
    }

    QTableView* m_list;
    QList<int> m_columns;
    // Runs parallel to m_columns: entry i is the least width of column m_columns[i].
    std::vector<int> m_floor;
    QTimer m_timer;
    // INT_MAX and -1 mark an empty span, which std::min and std::max replace with the first
    // change.
    int m_first = INT_MAX;
    int m_last = -1;
};

}  // namespace

// The fitter is a child of the list and is deleted with it, so nothing is returned. Without a list
// or a model the call does nothing.
void FitListColumns(QTableView* list, const QList<int>& columns, int delayMs) {
    if (list && list->model())
        new CListColumnFitter(list, columns, delayMs);
}
