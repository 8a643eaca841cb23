#pragma once
// The controls the two carousel views share: their trees, the navigation
// buttons, number edits and counters, and the tree models filled from the
// plain row trees.

#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;
class QWidget;

namespace carousel_ui {

inline QString U8(const char* text) { return QString::fromUtf8(text); }

QTreeView* Tree(QWidget* parent, int id, const char* accessibleName);
QPushButton* NavButton(QWidget* parent, const char* text, int id);
// White on the view's label colour.
QLabel* Counter(QWidget* parent, int id);
QLineEdit* NumberEdit(QWidget* parent, int id);
// The number typed into an edit; -1 when it is none.
int NumberIn(const QLineEdit* edit);

}  // namespace carousel_ui
