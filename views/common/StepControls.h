#pragma once
// The stepping controls the syntax view and the carousel views share: the
// |<< << >> >>| buttons, the number edit that jumps, and the "n/m" counter.

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace step_ui {

// A navigation button, disabled at first; Enter presses it too.
QPushButton* NavButton(QWidget* parent, const char* text, int id);
// White on the views' label colour, at least `minWidth` pixels wide.
QLabel* Counter(QWidget* parent, int id, int minWidth);
QLineEdit* NumberEdit(QWidget* parent, int id, int width);
// The number typed into an edit; -1 when it is none.
int NumberIn(const QLineEdit* edit);

}  // namespace step_ui
