#pragma once
// Small pieces that the dialogs build from: a numbered button, an edit on a
// given colour, a labelled row, the right-hand row of buttons, and where a
// typed number starts.

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <initializer_list>
#include <string>

// A button that carries its control number; it never takes Enter for itself.
QPushButton* MakeDialogButton(QWidget* parent, const char* text, const QString& id);
// An edit with its control number, black text on `base`.
QLineEdit* MakeDialogEdit(QWidget* parent, const QString& text, const char* id, const QColor& base);
// A label that names an edit or a list for the screen reader (its buddy).
QLabel* MakeBuddyLabel(QWidget* parent, const char* text, QWidget* buddy);
// The buttons at the right of a row.
QHBoxLayout* DialogButtonRow(std::initializer_list<QWidget*> buttons);
// The edits of a dialog widen with their texts, so that a path, a rate or a
// size shows whole, never only its end (at most as wide as most of the
// screen); the dialog's layout grows with them.
void FitEditsToText(QWidget* dialog);

// Where a C conversion starts reading a number: after white space and a '+'.
std::size_t NumberStart(const std::string& text);
