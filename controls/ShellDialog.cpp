/*
 * Sets a dialog's font and palette once, at construction, then covers its whole surface with a
 * pixmap on each paint.
 */
#include "controls/ShellDialog.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

#include "controls/Look.h"

CShellDialog::CShellDialog(QWidget* parent, const QColor& background, const QColor& text)
    : QDialog(parent), m_background(background) {
    setFont(look::UiFont(12));
    // Child widgets inherit this palette, so they need no colours of their own.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Base, look::kPromptEdit);
    setPalette(pal);
}

void CShellDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, look::BackgroundPixmap(width(), height(), m_background));
}
