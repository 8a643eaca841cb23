#pragma once
// The common look of the shell's dialogs: a painted background and the
// colours of their static texts and edits.

#include <QColor>
#include <QDialog>

class CShellDialog : public QDialog {
public:
    CShellDialog(QWidget* parent, const QColor& background, const QColor& text = Qt::black);

protected:
    void paintEvent(QPaintEvent* event) override;
    QColor m_background;
};

// The buttons, edits and rows the dialogs are built from: DialogWidgets.h.
