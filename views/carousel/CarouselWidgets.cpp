/*
 * Builds the read-only, headerless trees of the carousel views, each with its numeric id as object
 * name, and selects items in them by the start of their text.
 */
#include "views/carousel/CarouselWidgets.h"

#include <QAbstractItemModel>
#include <QPalette>
#include <QTreeView>

namespace carousel_ui {

namespace {

// 0xE5DEDA as a COLORREF.
const QColor kTreeBack(0xDA, 0xDE, 0xE5);

}  // namespace

QTreeView* Tree(QWidget* parent, int id, const char* accessibleName) {
    auto* tree = new QTreeView(parent);
    tree->setObjectName(QString::number(id));
    tree->setHeaderHidden(true);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setAccessibleName(U8(accessibleName));
    QPalette palette = tree->palette();
    palette.setColor(QPalette::Base, kTreeBack);
    tree->setPalette(palette);
    tree->setUniformRowHeights(true);
    return tree;
}

bool SelectItem(QTreeView& tree, const QString& prefix) {
    QAbstractItemModel* model = tree.model();
    if (!model)
        return false;
    // One hit is enough, so the search ends there. It starts at the first root item and ignores
    // case, since Qt::MatchCaseSensitive is not among the flags.
    const QModelIndexList hits =
        model->match(model->index(0, 0), Qt::DisplayRole, prefix, 1, Qt::MatchStartsWith | Qt::MatchRecursive);
    if (hits.isEmpty())
        return false;
    tree.setCurrentIndex(hits.front());
    return true;
}

}  // namespace carousel_ui
