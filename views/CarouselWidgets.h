#pragma once
// What the two carousel views share: their trees and the tree models
// filled from the plain row trees (the stepping controls: StepControls.h).

#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;
class QWidget;

namespace carousel_ui {

inline QString U8(const char* text) { return QString::fromUtf8(text); }

QTreeView* Tree(QWidget* parent, int id, const char* accessibleName);

}  // namespace carousel_ui
