/*
 * Measures the columns from one single-shot timer, which the tree's and the model's change signals
 * start.
 */
#include "controls/FitColumns.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QTimer>
#include <QTreeView>

void FitColumnsToContents(QTreeView* tree, int delayMs) {
    QHeaderView* header = tree->header();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    // The tree owns the timer, so the tree pointer held by the time-out handler cannot outlive the
    // tree.
    auto* timer = new QTimer(tree);
    timer->setSingleShot(true);
    timer->setInterval(delayMs);
    QObject::connect(timer, &QTimer::timeout, tree, [tree] {
        if (!tree->model())
            return;
        for (int column = 0; column < tree->model()->columnCount(); ++column)
            tree->resizeColumnToContents(column);
    });
    const auto changed = [timer] {
        // A running timer is not restarted, so steady changes cannot put the measuring off: with
        // 100 ms, changes at 0, 40 and 90 lead to one pass at 100.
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
    // Starts a first pass for rows the model already holds.
    changed();
}
