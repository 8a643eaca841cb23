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
const QColor kLabelBack(70, 75, 97);
const QColor kEditBack(214, 219, 226);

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
    // Long item texts scroll rather than being cut.
    tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree->header()->setStretchLastSection(false);
    return tree;
}

QPushButton* NavButton(QWidget* parent, const char* text, int id) {
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::number(id));
    button->setFixedSize(40, 24);
    button->setEnabled(false);
    return button;
}

QLabel* Counter(QWidget* parent, int id) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::number(id));
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, kLabelBack);
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    label->setMinimumWidth(150);
    label->setContentsMargins(6, 0, 6, 0);
    return label;
}

QLineEdit* NumberEdit(QWidget* parent, int id) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    edit->setReadOnly(true);
    edit->setFixedWidth(70);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, kEditBack);
    palette.setColor(QPalette::Text, Qt::black);
    edit->setPalette(palette);
    return edit;
}

int NumberIn(const QLineEdit* edit) {
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok);
    return ok ? value : -1;
}

}  // namespace carousel_ui
