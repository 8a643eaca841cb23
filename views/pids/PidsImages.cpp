/*
 * Paints the 16 x 16 icons with QPainter strokes instead of loading picture files. A request goes
 * through PidsImageIcon, which bounds the index, draws the icon through DrawImage the first time
 * it is asked for and keeps it in a static array for later calls. The pixmaps belong to Qt's GUI
 * thread, and so do the calls.
 */
#include "views/pids/PidsImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>

#include "controls/Look.h"
#include "views/pids/PidRows.h"

namespace {

// Coordinates ending in .5 centre a pen of width 1 on a pixel: an edge at 3.5 covers 3 to 4
// exactly and stays sharp under antialiasing. The second, half transparent ellipse is a highlight,
// so it needs the pen switched off.
void DrawDot(QPainter& p, const QColor& fill) {
    p.setPen(QPen(fill.darker(150), 1));
    p.setBrush(fill);
    p.drawEllipse(QRectF(3.5, 3.5, 9, 9));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 150));
    p.drawEllipse(QRectF(5.5, 5, 3, 3));
}

void DrawImage(QPainter& p, int index) {
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case PIDS_IMAGE_PROGRAM:   // a television set
        p.setPen(QPen(QColor(38, 46, 62), 1));
        p.setBrush(QColor(95, 114, 177));
        p.drawRoundedRect(QRectF(1.5, 3.5, 13, 9), 1.5, 1.5);
        p.setBrush(QColor(200, 220, 250));
        p.drawRect(QRectF(3.5, 5.5, 9, 5));
        p.drawLine(QPointF(6, 14.5), QPointF(10, 14.5));
        break;
    case PIDS_IMAGE_VIDEO: {   // a film strip
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 40, 48));
        p.drawRect(QRectF(2, 2, 12, 12));
        p.setBrush(QColor(250, 250, 250));
        // y takes 3, 6, 9 and 12, so the last pair of holes ends at 13.5, just inside the strip's
        // edge at 14.
        for (int y = 3; y < 14; y += 3) {
            p.drawRect(QRectF(3, y, 1.5, 1.5));
            p.drawRect(QRectF(11.5, y, 1.5, 1.5));
        }
        p.setBrush(QColor(120, 170, 230));
        p.drawRect(QRectF(5.5, 4, 5, 8));
        break;
    }
    case PIDS_IMAGE_AUDIO: {   // a note
        p.setPen(QPen(QColor(30, 110, 60), 1.6));
        p.drawLine(QPointF(10.5, 2.5), QPointF(10.5, 11.5));
        p.drawLine(QPointF(10.5, 2.5), QPointF(13.5, 4.5));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 140, 70));
        p.drawEllipse(QRectF(5, 9.5, 6, 4.5));
        break;
    }
    case PIDS_IMAGE_OTHER: {   // a page of data
        p.setPen(QPen(QColor(90, 90, 100), 1));
        p.setBrush(QColor(250, 250, 245));
        QPainterPath page;
        page.moveTo(3.5, 1.5);
        page.lineTo(10, 1.5);
        page.lineTo(12.5, 4);
        page.lineTo(12.5, 14.5);
        page.lineTo(3.5, 14.5);
        page.closeSubpath();
        p.drawPath(page);
        p.setPen(QPen(QColor(120, 130, 160), 1));
        for (int y = 6; y <= 12; y += 2)
            p.drawLine(QPointF(5.5, y + 0.5), QPointF(10.5, y + 0.5));
        break;
    }
    case PIDS_IMAGE_ROW_NORMAL: DrawDot(p, QColor(40, 170, 70)); break;
    case PIDS_IMAGE_ROW_ERRORS: DrawDot(p, QColor(220, 40, 40)); break;
    case PIDS_IMAGE_ROW_IDLE: DrawDot(p, QColor(160, 160, 160)); break;
    case PIDS_IMAGE_PCR: {   // a clock
        p.setPen(QPen(QColor(38, 46, 62), 1.2));
        p.setBrush(QColor(255, 244, 200));
        p.drawEllipse(QRectF(2, 2, 12, 12));
        p.drawLine(QPointF(8, 8), QPointF(8, 4));
        p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
        break;
    }
    default:
        // Indexes 5 to 8 pick series 0 to 3 of the chart's colours. Index 4 names no image and
        // leaves the pixmap transparent.
        if (index >= PIDS_IMAGE_CATEGORY_NULL && index < PIDS_IMAGE_CATEGORY_NULL + 4) {
            // The category's colour in the history chart, as its legend.
            const QColor colour = look::kHistorySeries[index - PIDS_IMAGE_CATEGORY_NULL];
            p.setPen(QPen(QColor(38, 46, 62), 1));
            p.setBrush(colour);
            p.drawRect(QRectF(2.5, 2.5, 11, 11));
        }
        break;
    }
}

}  // namespace

QIcon PidsImageIcon(int index) {
    // One slot for each index from 0 to PIDS_IMAGE_PCR (12). A new image with a higher index needs
    // a larger array, or the range test below returns an empty icon for it.
    static std::array<QIcon, 13> icons;
    if (index < 0 || index >= static_cast<int>(icons.size()))
        return {};
    QIcon& icon = icons[static_cast<std::size_t>(index)];
    if (icon.isNull()) {
        QPixmap pixmap(16, 16);
        // A new QPixmap has undefined contents, so it is filled before anything is drawn on it.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        DrawImage(p, index);
        // Painting must have ended before the pixmap is shared with the icon.
        p.end();
        icon = QIcon(pixmap);
    }
    return icon;
}
