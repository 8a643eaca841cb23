#pragma once
// What the two carousel views share: their trees and the tree models
// filled from the plain row trees (the stepping controls: StepControls.h).

#include <QString>

class QTreeView;
class QWidget;

namespace carousel_ui {

inline QString U8(const char* text) { return QString::fromUtf8(text); }

QTreeView* Tree(QWidget* parent, int id, const char* accessibleName);
// Makes the first item whose text starts with `prefix` (at any depth) the
// tree's current one; false when there is none.
bool SelectItem(QTreeView& tree, const QString& prefix);

}  // namespace carousel_ui
