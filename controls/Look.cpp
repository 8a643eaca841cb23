/*
 * Draws the program's icons and view backgrounds in code and supplies its text font and colour
 * shades. An icon request goes from GlyphIcon to GlyphPixmap, which looks in Qt's pixmap cache and
 * on a miss has DrawGlyphPixmap paint a tinted plate and DrawMark put the symbol on it. StyleOf
 * supplies the colours for both steps. The chosen font family and the pixmap cache are the state
 * kept between calls, and both need the GUI application object to exist first.
 */
#include "controls/Look.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <cmath>

namespace look {

// The lambda runs on the first call and its result is kept for the life of the process, so a font
// installed or registered later is not noticed.
QString UiFontFamily() {
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        // Order is preference: the first of these families that is present wins, even if the
        // others are installed too.
        for (const char* name : {"WenQuanYi Zen Hei", "Noto Sans CJK SC", "Noto Sans SC"})
            if (families.contains(QString::fromUtf8(name)))
                return QString::fromUtf8(name);
        // With none of the three present, the application's default family is used.
        return QFont().family();
    }();
    return family;
}

QFont UiFont(int pixelSize) {
    QFont font(UiFontFamily());
    // Sizing in pixels rather than points keeps text the same height whatever the screen's DPI. Qt
    // ignores a size of zero or less.
    font.setPixelSize(pixelSize);
    return font;
}

namespace {

// Both helpers expect b in 0 to 255 and x in (0, 1], which the callers check, so the result stays
// in range. The cast drops the fraction: b = 100 with x = 0.5 gives 177 towards white and 50
// towards black.
int TowardsWhite(int b, double x) { return static_cast<int>(b + x * (255 - b)); }
int TowardsBlack(int b, double x) { return static_cast<int>(b - x * b); }

}  // namespace

QColor Lighten(const QColor& c, double x) {
    // Written as a negated range test so that a NaN fraction also returns the colour as it is. The
    // computed result below is opaque, since alpha is not carried over.
    if (!(x > 0 && x <= 1))
        return c;
    return QColor(TowardsWhite(c.red(), x), TowardsWhite(c.green(), x), TowardsWhite(c.blue(), x));
}

QColor Darken(const QColor& c, double x) {
    if (!(x > 0 && x <= 1))
        return c;
    return QColor(TowardsBlack(c.red(), x), TowardsBlack(c.green(), x), TowardsBlack(c.blue(), x));
}

namespace {

// The plate's gradient and rim are all derived from base; mark is the colour of the symbol drawn
// on it.
struct GlyphStyle {
    QColor base;
    QColor mark;
};

// The tint of each icon's plate: blue for device work, green for running,
// red for stopping and errors, grey-violet for the rest.
GlyphStyle StyleOf(Glyph glyph) {
    switch (glyph) {
    case Glyph::Stop: case Glyph::StopAv: case Glyph::ClearErrors: case Glyph::Exit:
    case Glyph::StateNotConnected: case Glyph::StateRecording:
        return {QColor(196, 52, 48), Qt::white};
    case Glyph::Resume: case Glyph::Realtime: case Glyph::StateConnected: case Glyph::StateInput:
    case Glyph::StateTuned: case Glyph::StateAnalysing0: case Glyph::StateAnalysing1:
    case Glyph::StateAnalysing2: case Glyph::StateAnalysing3:
        return {QColor(46, 150, 72), Qt::white};
    case Glyph::Pause: case Glyph::StatePaused: case Glyph::StateNoInput:
        return {QColor(222, 160, 32), Qt::white};
    case Glyph::StateStopped: case Glyph::About: case Glyph::Help: case Glyph::Options: case Glyph::View:
        return {QColor(96, 102, 128), Qt::white};
    // A glyph added to the enum without a case of its own gets the blue plate.
    default:
        return {QColor(44, 98, 178), Qt::white};
    }
}

// Paints only the symbol, in coordinates given as fractions of the side s, so one set of numbers
// serves every icon size.
void DrawMark(QPainter& p, Glyph glyph, double s) {
    const QColor mark = StyleOf(glyph).mark;
    // The stroke grows with the icon, 1.44 pixels at size 16 and 2.88 at 32, but never falls below
    // one pixel.
    QPen pen(mark, std::max(1.0, s * 0.09), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    auto pt = [s](double x, double y) { return QPointF(x * s, y * s); };
    // Restores the empty brush afterwards, so that outlines drawn later in the same case are not
    // filled.
    auto fillPoly = [&](std::initializer_list<QPointF> pts) {
        QPolygonF poly(pts);
        p.setBrush(mark);
        p.drawPolygon(poly);
        p.setBrush(Qt::NoBrush);
    };
    // There is no default: a glyph without a case leaves a bare plate.
    switch (glyph) {
    case Glyph::Connect:
        p.drawLine(pt(0.22, 0.78), pt(0.42, 0.58));
        p.drawLine(pt(0.58, 0.42), pt(0.78, 0.22));
        p.drawRoundedRect(QRectF(pt(0.36, 0.30), pt(0.70, 0.64)), s * 0.06, s * 0.06);
        break;
    case Glyph::Realtime: {
        QPainterPath wave;
        wave.moveTo(pt(0.18, 0.5));
        for (int i = 1; i <= 32; ++i) {
            const double x = 0.18 + 0.64 * i / 32.0;
            // The sine is subtracted because y grows downwards, so the wave rises first. Over the
            // width of 0.64 the angle reaches about 2.05 pi, just over one full period.
            wave.lineTo(pt(x, 0.5 - 0.2 * std::sin((x - 0.18) * 3.1416 * 3.2)));
        }
        p.drawPath(wave);
        break;
    }
    case Glyph::FileAnalysis: case Glyph::StateFile:
        p.drawPolyline(QPolygonF({pt(0.30, 0.20), pt(0.58, 0.20), pt(0.72, 0.34), pt(0.72, 0.80), pt(0.30, 0.80),
                                  pt(0.30, 0.20)}));
        p.drawLine(pt(0.38, 0.46), pt(0.64, 0.46));
        p.drawLine(pt(0.38, 0.58), pt(0.64, 0.58));
        p.drawLine(pt(0.38, 0.70), pt(0.56, 0.70));
        break;
    case Glyph::Tune: case Glyph::StateTuning:
        p.drawLine(pt(0.5, 0.42), pt(0.5, 0.80));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This
        // arc runs from 30 to 150 degrees, centred on the top.
        p.drawArc(QRectF(pt(0.30, 0.22), pt(0.70, 0.62)), 30 * 16, 120 * 16);
        p.drawArc(QRectF(pt(0.18, 0.10), pt(0.82, 0.74)), 35 * 16, 110 * 16);
        break;
    // Both glyphs share this square; the plate tells them apart, red for Stop and grey-violet for
    // StateStopped.
    case Glyph::Stop: case Glyph::StateStopped:
        p.setBrush(mark);
        p.drawRect(QRectF(pt(0.32, 0.32), pt(0.68, 0.68)));
        break;
    case Glyph::Pause: case Glyph::StatePaused:
        p.setBrush(mark);
        p.drawRect(QRectF(pt(0.32, 0.28), pt(0.44, 0.72)));
        p.drawRect(QRectF(pt(0.56, 0.28), pt(0.68, 0.72)));
        break;
    case Glyph::Resume:
        fillPoly({pt(0.36, 0.26), pt(0.74, 0.5), pt(0.36, 0.74)});
        break;
    case Glyph::Record: case Glyph::StateRecording:
        p.setBrush(mark);
        p.drawEllipse(QRectF(pt(0.32, 0.32), pt(0.68, 0.68)));
        break;
    case Glyph::Playout: case Glyph::StatePlayout:
        p.drawLine(pt(0.22, 0.5), pt(0.70, 0.5));
        fillPoly({pt(0.60, 0.34), pt(0.80, 0.5), pt(0.60, 0.66)});
        break;
    case Glyph::StopAv: case Glyph::StateDecoding:
        p.drawRoundedRect(QRectF(pt(0.20, 0.26), pt(0.80, 0.68)), s * 0.05, s * 0.05);
        p.drawLine(pt(0.40, 0.80), pt(0.60, 0.80));
        if (glyph == Glyph::StopAv) {
            p.setBrush(mark);
            p.drawRect(QRectF(pt(0.42, 0.38), pt(0.58, 0.54)));
        } else {
            fillPoly({pt(0.44, 0.36), pt(0.60, 0.47), pt(0.44, 0.58)});
        }
        break;
    case Glyph::ClearErrors: case Glyph::Exit: case Glyph::StateNotConnected:
        p.drawLine(pt(0.32, 0.32), pt(0.68, 0.68));
        p.drawLine(pt(0.68, 0.32), pt(0.32, 0.68));
        break;
    case Glyph::Export:
        p.drawPolyline(QPolygonF({pt(0.26, 0.56), pt(0.26, 0.78), pt(0.74, 0.78), pt(0.74, 0.56)}));
        p.drawLine(pt(0.5, 0.20), pt(0.5, 0.62));
        p.drawPolyline(QPolygonF({pt(0.36, 0.48), pt(0.5, 0.62), pt(0.64, 0.48)}));
        break;
    case Glyph::About: case Glyph::Help: {
        QFont f = UiFont(static_cast<int>(s * 0.62));
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, glyph == Glyph::About ? "i" : "?");
        break;
    }
    case Glyph::Options: case Glyph::View:
        for (double y : {0.34, 0.5, 0.66})
            p.drawLine(pt(0.28, y), pt(0.72, y));
        break;
    case Glyph::StateConnected: case Glyph::StateInput: case Glyph::StateTuned:
        p.drawPolyline(QPolygonF({pt(0.28, 0.52), pt(0.44, 0.68), pt(0.74, 0.34)}));
        break;
    case Glyph::StateNoInput:
        p.drawLine(pt(0.5, 0.24), pt(0.5, 0.58));
        p.setBrush(mark);
        p.drawEllipse(pt(0.5, 0.74), s * 0.05, s * 0.05);
        break;
    case Glyph::StateAnalysing0: case Glyph::StateAnalysing1: case Glyph::StateAnalysing2:
    case Glyph::StateAnalysing3: {
        // Relies on the four StateAnalysing values being consecutive in the enum. Each step starts
        // the 270 degree arc a quarter turn further clockwise (90, 0, -90, -180), so showing them
        // in turn makes the gap rotate.
        const int step = static_cast<int>(glyph) - static_cast<int>(Glyph::StateAnalysing0);
        p.drawArc(QRectF(pt(0.26, 0.26), pt(0.74, 0.74)), (90 - step * 90) * 16, 270 * 16);
        break;
    }
    }
}

QPixmap DrawGlyphPixmap(Glyph glyph, int size, bool disabled) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    GlyphStyle style = StyleOf(glyph);
    // Only the plate turns grey; DrawMark asks StyleOf again and keeps the mark's usual colour.
    if (disabled)
        style.base = QColor(150, 150, 150);
    QLinearGradient plate(0, 0, 0, size);
    plate.setColorAt(0, style.base.lighter(135));
    plate.setColorAt(1, style.base.darker(115));
    p.setPen(QPen(style.base.darker(150), 1));
    p.setBrush(plate);
    const double inset = size * 0.06;
    p.drawRoundedRect(QRectF(inset, inset, size - 2 * inset, size - 2 * inset), size * 0.2, size * 0.2);
    // Must follow the plate, which would otherwise cover the symbol. DrawMark sets its own pen and
    // brush, so the plate's do not leak into it.
    DrawMark(p, glyph, size);
    return pixmap;
}

}  // namespace

// The status panes and views show the same few glyphs again and again while
// a file is analysed: each is drawn once per size and kept in Qt's pixmap
// cache (GUI thread only, as every pixmap).
QPixmap GlyphPixmap(Glyph glyph, int size, bool disabled) {
    // The key holds every input that affects the drawing, for example "glyph-3-16-0" for Tune at
    // 16 pixels, enabled. A new drawing parameter must be added here, or callers would get each
    // other's pixmaps.
    const QString key = QStringLiteral("glyph-%1-%2-%3").arg(static_cast<int>(glyph)).arg(size).arg(disabled ? 1 : 0);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = DrawGlyphPixmap(glyph, size, disabled);
    // The cache may evict entries when it is full; the glyph is then simply drawn again on the
    // next request.
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon GlyphIcon(Glyph glyph) {
    QIcon icon;
    for (int size : {16, 24, 32}) {
        icon.addPixmap(GlyphPixmap(glyph, size), QIcon::Normal);
        // Supplying the disabled pixmap explicitly keeps Qt from generating its own greyed
        // version.
        icon.addPixmap(GlyphPixmap(glyph, size, true), QIcon::Disabled);
    }
    return icon;
}

// Not cached: each call paints a new pixmap, so a caller that repaints often should keep the
// result.
QPixmap BackgroundPixmap(int width, int height, const QColor& base) {
    QPixmap pixmap(width, height);
    QPainter p(&pixmap);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, base.lighter(108));
    g.setColorAt(1, base.darker(104));
    p.fillRect(pixmap.rect(), g);
    // Painted after the gradient, which covers the whole pixmap, to leave a flat, darker strip in
    // the top three rows.
    p.fillRect(QRect(0, 0, width, 3), base.darker(115));
    return pixmap;
}

}  // namespace look
