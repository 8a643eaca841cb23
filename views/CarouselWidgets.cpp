/*
 * Builds the trees of the carousel views with one common look and behaviour; the parent widget
 * owns the result.
 */
#include "views/CarouselWidgets.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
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
    // A right click emits customContextMenuRequested, so the menu has to come from whoever
    // connects to that signal.
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setAccessibleName(U8(accessibleName));
    QPalette palette = tree->palette();
    palette.setColor(QPalette::Base, kTreeBack);
    tree->setPalette(palette);
    // Lets Qt measure one row for all; rows of differing height would be drawn wrongly.
    tree->setUniformRowHeights(true);
    return tree;
}

}  // namespace carousel_ui
