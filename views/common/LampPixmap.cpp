/*
 * Draws a lamp lit from the upper left on a transparent square: at size 18 the radius is 9 and the
 * glow is centred on (7, 6).
 */
#include "views/common/LampPixmap.h"

#include <QPainter>
#include <QRadialGradient>

QPixmap LampPixmap(const QColor& colour, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double r = size / 2.0;
    QRadialGradient glow(QPointF(r - 2, r - 3), r);
    glow.setColorAt(0, colour.lighter(170));
    glow.setColorAt(1, colour.darker(135));
    p.setBrush(glow);
    p.setPen(QPen(QColor(30, 30, 30), 1));
    p.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
    return pixmap;
}
