/*
 * Draws small icons in code and hands them out by index. Each public function keeps a static array
 * for its own image list and passes it, with the matching drawing function, to Drawn, which fills
 * an empty entry and returns the stored icon from then on. The drawing functions only choose a
 * shape and a colour; the shapes all start from the same transparent pixmap. Pixmaps belong to the
 * GUI, so call these functions from its thread, once the application object exists.
 */
#include "views/common/ViewIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>
#include <cstddef>

namespace {

// A new pixmap holds undefined pixels, so it must be filled before a shape covers only part of it.
QPixmap Blank() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QIcon Folder(const QColor& face) {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(face.darker(160));
    p.setBrush(face);
    // Sides at 1.5, 13.5 and 14.5 run through pixel centres, so the antialiased outline fills one
    // pixel there instead of blurring over two.
    QPainterPath path;
    path.moveTo(1.5, 4.5);
    path.lineTo(6.5, 4.5);
    path.lineTo(8, 3);
    path.lineTo(14.5, 3);
    path.lineTo(14.5, 13.5);
    path.lineTo(1.5, 13.5);
    path.closeSubpath();
    p.drawPath(path);
    p.setPen(face.lighter(140));
    p.drawLine(QPointF(2.5, 6.5), QPointF(13.5, 6.5));
    return QIcon(pixmap);
}

QIcon Sheet(const QColor& lines) {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setPen(QColor(90, 100, 120));
    p.setBrush(Qt::white);
    p.drawRect(3, 1, 10, 14);
    p.setPen(lines);
    // Draws lines at 4, 7 and 10; the next step, 13, is past the limit.
    for (int y = 4; y <= 12; y += 3)
        p.drawLine(5, y, 11, y);
    return QIcon(pixmap);
}

QIcon Dot(const QColor& colour, bool square = false) {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(colour.darker(150));
    // The shape is centred on (8, 8) but the gradient on (6, 6), which puts the light spot to the
    // upper left.
    QRadialGradient g(QPointF(6, 6), 7);
    g.setColorAt(0, colour.lighter(170));
    g.setColorAt(1, colour);
    p.setBrush(g);
    if (square)
        p.drawRoundedRect(QRectF(3.5, 3.5, 9, 9), 2, 2);
    else
        p.drawEllipse(QRectF(3.5, 3.5, 9, 9));
    return QIcon(pixmap);
}

QIcon Arrow(const QColor& colour) {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(colour.darker(150));
    p.setBrush(colour);
    QPolygonF tri;
    tri << QPointF(4, 3) << QPointF(13, 8) << QPointF(4, 13);
    p.drawPolygon(tri);
    return QIcon(pixmap);
}

QIcon Screen(const QColor& colour) {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setPen(QColor(60, 70, 90));
    p.setBrush(colour);
    p.drawRect(1, 2, 13, 9);
    p.drawLine(5, 13, 10, 13);
    p.drawLine(7, 11, 7, 13);
    return QIcon(pixmap);
}

// The cases go together with the array size in PsisiTreeIcon: Drawn turns away an index past the
// array before it gets here, so a case 8 would need an array of 9.
QIcon DrawPsisiTreeIcon(int index) {
    switch (index) {
    case 0: return Folder(QColor(230, 180, 60));
    case 1: return Folder(QColor(120, 170, 230));
    case 2: return Sheet(QColor(70, 120, 200));
    case 3: return Dot(QColor(110, 160, 110), true);
    case 4: return Arrow(QColor(70, 130, 210));
    case 5: return Dot(QColor(150, 160, 175));
    case 6: return Dot(QColor(60, 180, 75));
    case 7: return Dot(QColor(220, 50, 40));
    default: return {};
    }
}

QIcon DrawEpgTreeIcon(int index) {
    switch (index) {
    case 0: return Folder(QColor(120, 170, 230));
    case 1: return Screen(QColor(120, 200, 230));
    case 2: return Arrow(QColor(70, 130, 210));
    case 3: return Dot(QColor(60, 180, 75));
    case 4: return Dot(QColor(240, 170, 40));
    case 5: return Dot(QColor(110, 140, 200), true);
    case 6: return Folder(QColor(230, 180, 60));
    default: return {};
    }
}

// Indexes 1 and 2 have no image. Their array entries stay null, so each request for them comes
// back here and gets an empty icon again.
QIcon DrawServiceRowIcon(int index) {
    switch (index) {
    case 0: return Screen(QColor(200, 210, 225));
    case 3: return Screen(QColor(60, 180, 75));
    case 4: return Screen(QColor(110, 140, 230));
    case 5: return Screen(QColor(230, 70, 50));
    default: return {};
    }
}

QIcon DrawDcOcTreeIcon(int index) {
    switch (index) {
    case 0: return Screen(QColor(120, 200, 230));
    case 1: return Arrow(QColor(70, 130, 210));
    case 2: return Sheet(QColor(70, 120, 200));
    case 3: return Dot(QColor(110, 160, 110), true);
    default: return {};
    }
}

QIcon DrawDcOcDataIcon(int index) {
    switch (index) {
    case 0: return Screen(QColor(120, 200, 230));
    case 1: return Folder(QColor(120, 170, 230));
    case 2: return Folder(QColor(150, 200, 150));
    case 3: return Dot(QColor(110, 160, 110), true);
    case 4: return Folder(QColor(230, 180, 60));
    case 5: return Sheet(QColor(70, 120, 200));
    case 6: return Dot(QColor(110, 140, 200), true);
    case 7: return Arrow(QColor(220, 110, 40));
    default: return {};
    }
}

// Each image is drawn the first time it is asked for: the views ask for the
// same few again and again (every reset, every row).
template <std::size_t N>
QIcon Drawn(std::array<QIcon, N>& icons, int index, QIcon (*draw)(int)) {
    // N is taken from the array passed in; -1 or an index equal to N gives an empty icon.
    if (index < 0 || index >= static_cast<int>(N))
        return {};
    QIcon& icon = icons[static_cast<std::size_t>(index)];
    if (icon.isNull())
        icon = draw(index);
    return icon;
}

}  // namespace

QIcon PsisiTreeIcon(int index) {
    static std::array<QIcon, 8> icons;
    return Drawn(icons, index, DrawPsisiTreeIcon);
}

QIcon EpgTreeIcon(int index) {
    static std::array<QIcon, 7> icons;
    return Drawn(icons, index, DrawEpgTreeIcon);
}

QIcon ServiceRowIcon(int index) {
    static std::array<QIcon, 6> icons;
    return Drawn(icons, index, DrawServiceRowIcon);
}

// Each list needs its own array, since the same index can mean different pictures: 2 is a sheet
// here and a folder in DcOcDataIcon.
QIcon DcOcTreeIcon(int index) {
    static std::array<QIcon, 4> icons;
    return Drawn(icons, index, DrawDcOcTreeIcon);
}

QIcon DcOcDataIcon(int index) {
    static std::array<QIcon, 8> icons;
    return Drawn(icons, index, DrawDcOcDataIcon);
}
