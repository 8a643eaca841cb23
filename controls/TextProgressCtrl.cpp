/*
 * Paints a bar in proportion to where the position lies between the two bounds, with a text
 * centred over the whole width. Painting goes through an off-screen pixmap, and the text and bar
 * width are worked out anew for each paint from the stored range, position and caption.
 */
#include "controls/TextProgressCtrl.h"

#include <QPainter>
#include <QPixmap>

#include "controls/Look.h"

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent)
    : QWidget(parent),
      m_barColor(look::FromColorRef(look::kHighlight)),
      m_backColor(look::FromColorRef(look::kWindow)),
      m_textOnBack(look::FromColorRef(look::kHighlight)),
      m_textOnBar(look::FromColorRef(look::kWindow)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(look::UiFont(12));
}

int CTextProgressCtrl::SetPos(int position) {
    const int previous = m_nPos;
    m_nPos = position;
    // repaint() draws before returning, so the bar advances even while a long task keeps the event
    // loop from running; update() would wait for it.
    repaint();
    return previous;
}

void CTextProgressCtrl::SetWindowText(const QString& text) {
    if (text != m_strText) {
        m_strText = text;
        update();
    }
}

QString CTextProgressCtrl::DisplayText() const {
    if (!m_strText.isEmpty())
        return m_strText;
    // An empty or reversed range has no fraction, and equal bounds would divide by zero below.
    if (m_nLower >= m_nUpper)
        return QString();
    const double f = static_cast<double>(m_nPos - m_nLower) / (m_nUpper - m_nLower);
    return QString::asprintf("%.2f%%", f * 100);
}

int CTextProgressCtrl::BarWidth(int clientWidth) const {
    if (m_nLower >= m_nUpper)
        return 0;
    const double f = static_cast<double>(m_nPos - m_nLower) / (m_nUpper - m_nLower);
    // The fraction is cut to whole pixels: range 0 to 200, position 50 and width 300 give 0.25 and
    // 75.
    return static_cast<int>(clientWidth * f);
}

void CTextProgressCtrl::paintEvent(QPaintEvent*) {
    if (m_nLower >= m_nUpper)
        return;
    QPixmap buffer(size());
    {
        QPainter p(&buffer);
        const QRect client = rect();
        const QRect bar(client.left(), client.top(), BarWidth(client.width()), client.height());
        const QRect rest(bar.right() + 1, client.top(), client.width() - bar.width(), client.height());
        p.fillRect(bar, m_barColor);
        p.fillRect(rest, m_backColor);
        const QString text = DisplayText();
        p.setFont(font());
        // The same text is drawn twice at the same place, each time clipped to one side, so a
        // letter crossing the edge shows both colours.
        p.setClipRect(bar);
        p.setPen(m_textOnBar);
        p.drawText(client, Qt::AlignCenter | Qt::TextSingleLine, text);
        p.setClipRect(rest);
        p.setPen(m_textOnBack);
        p.drawText(client, Qt::AlignCenter | Qt::TextSingleLine, text);
    }
    QPainter(this).drawPixmap(0, 0, buffer);
}
