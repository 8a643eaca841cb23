#pragma once
// The common look of the shell's dialogs: a painted background and the
// colours of their static texts and edits.

#include <QColor>
#include <QDialog>
#include <initializer_list>

class QHBoxLayout;
class QPushButton;

class CShellDialog : public QDialog {
public:
    CShellDialog(QWidget* parent, const QColor& background, const QColor& text = Qt::black);

protected:
    void paintEvent(QPaintEvent* event) override;
    QColor m_background;
};

// A button of a dialog: its text, and its control number as object name.
// It never becomes the default button, so Enter does only what a dialog says.
QPushButton* MakeDialogButton(QWidget* parent, const char* text, const char* id);
// The buttons in a row at the right.
QHBoxLayout* MakeButtonRow(std::initializer_list<QWidget*> buttons);
