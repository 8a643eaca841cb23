/*
 * Draws the small list icons from a fill colour and a shape. Each public function returns a vector
 * whose positions are the icon numbers that rows carry, so inserting or reordering entries changes
 * the icon of existing rows.
 */
#include "views/common/ListIcons.h"

#include <QPainter>
#include <QPixmap>

#include "controls/Look.h"

namespace {

enum class Mark { Dot, Cross, Bar, Bang };

QIcon MarkIcon(const QColor& fill, Mark mark) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (mark) {
    case Mark::Dot:
        p.setPen(QPen(fill.darker(150), 1));
        p.setBrush(fill);
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 120));
        p.drawEllipse(QRectF(5, 4.5, 4, 3));
        break;
    case Mark::Cross:
        p.setPen(QPen(fill.darker(130), 1));
        p.setBrush(fill.lighter(130));
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        // The grey strokes go over the lightened disc, so the cross stays visible whatever the
        // fill.
        p.setPen(QPen(QColor(90, 90, 90), 2));
        p.drawLine(QPointF(5, 5), QPointF(11, 11));
        p.drawLine(QPointF(11, 5), QPointF(5, 11));
        break;
    case Mark::Bar:
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(1.5, 5.5, 13, 5), 2, 2);
        break;
    // The exclamation mark is a white line with a separate point below it, both drawn with the
    // two-pixel pen.
    case Mark::Bang:
        p.setPen(QPen(fill.darker(150), 1));
        p.setBrush(fill);
        p.drawPolygon(QPolygonF({QPointF(8, 1.5), QPointF(14.5, 14), QPointF(1.5, 14)}));
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(8, 6), QPointF(8, 10));
        p.drawPoint(QPointF(8, 12.3));
        break;
    }
    return QIcon(pixmap);
}

}  // namespace

std::vector<QIcon> AlarmListIcons() {
    return {MarkIcon(look::kAlarmGreen, Mark::Dot), MarkIcon(look::kAlarmRed, Mark::Bang),
            MarkIcon(look::kAlarmOrange, Mark::Bang), MarkIcon(look::kAlarmGrey, Mark::Cross),
            MarkIcon(look::kAlarmGroup, Mark::Bar)};
}

// The empty icons hold places 0 and 2; without them red would move from 3 to 1.
std::vector<QIcon> LogListIcons() {
    return {QIcon(), MarkIcon(look::kAlarmOrange, Mark::Dot), QIcon(), MarkIcon(look::kAlarmRed, Mark::Dot),
            MarkIcon(look::kAlarmMagenta, Mark::Dot), MarkIcon(look::kAlarmYellow, Mark::Dot)};
}

// Eleven empty icons are made first so that indexes 9 and 10 exist.
std::vector<QIcon> PcrListIcons() {
    std::vector<QIcon> icons(11);
    icons[9] = MarkIcon(look::kAlarmGreen, Mark::Dot);
    icons[10] = MarkIcon(look::kAlarmRed, Mark::Bang);
    return icons;
}
