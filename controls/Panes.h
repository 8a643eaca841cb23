#pragma once
// Panes side by side that share a view's width through dividers the user
// moves; no pane can be pushed out of sight.

#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>

inline QSplitter* MakePanes(QWidget* parent, const QString& name) {
    auto* panes = new QSplitter(Qt::Horizontal, parent);
    panes->setObjectName(name);
    panes->setChildrenCollapsible(false);
    return panes;
}

// A new pane at the right end, with a margin-free column layout to fill.
inline QVBoxLayout* AddPane(QSplitter* panes) {
    auto* pane = new QWidget(panes);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    panes->addWidget(pane);
    return column;
}
