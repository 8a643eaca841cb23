/*
 * Turns the sample buffer into an image and shows that image scaled in the control. Redraw does
 * the whole work: it collects the points, renders grid and squares and renews the accessible
 * texts, while paintEvent just scales the finished image. A change of the buffer or the modulation
 * code therefore shows nothing until Redraw is called.
 */
#include "views/rf/ConstellationStatic.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr int L = 0, T = 0, R = kConstellationWidth, B = kConstellationHeight;
const QColor kGridGrey(109, 109, 109);

QColor FromRgb(std::uint32_t rgb) {
    return QColor(static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF));
}

void DrawGrid(QPainter& p) {
    p.fillRect(QRect(QPoint(L, T + 5), QPoint(R - 1, B - 1)), Qt::black);
    p.setPen(QPen(kGridGrey, 1));
    // Nine positions 48 pixels apart, from 40 to 424 across and 25 to 409 down. The middle one is
    // left out because the white axes, at x 232 and y 218, take its place.
    for (int o = 0; o <= 384; o += 48) {
        if (o == 192)
            continue;
        p.drawLine(L + 40, T + 25 + o, R - 41, T + 25 + o);
        p.drawLine(L + 40 + o, T + 25, L + 40 + o, B - 26);
    }
    p.setPen(QPen(Qt::white, 1));
    p.drawLine(L + 40, B - (B - T) / 2, R - 41, B - (B - T) / 2);
    p.drawLine(L + (R - L) / 2, T + 25, L + (R - L) / 2, B - 26);
}

// Squares are set pixel by pixel: code 0 reads back what it has just drawn.
void FillSquare(QImage& image, int left, int top, int right, int bottom, QRgb colour) {
    for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y) {
        // Writing QRgb values straight into the line needs a 32-bit image format, which
        // RenderConstellation provides. The right and bottom edges are exclusive.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = std::max(left, 0); x < std::min(right, image.width()); ++x)
            line[x] = colour;
    }
}

void DrawPoints(QImage& image, const std::vector<ConstellationPoint>& points, int modulation) {
    // The centre comes to (232, 217). Sample 0x20F0 has I 32 and Q -16, so it lies at x 232 + 48 =
    // 280 and y 217 + 24 = 241; positive Q goes up. Size 2 gives squares of 4 pixels, size 1 of 2
    // pixels.
    const int cx = L + 40 + (R - L - 81) / 2;
    const int cy = B - 26 - (B - T - 51) / 2;
    const int size = modulation <= 0 ? 2 : (modulation <= 2 ? 2 : 1);
    for (const ConstellationPoint& point : points) {
        if (point.sample == 0)
            continue;
        const auto h = static_cast<std::int8_t>(point.sample >> 8);
        const auto l = static_cast<std::int8_t>(point.sample & 0xFF);
        const double x = cx + 1.5 * h;
        const double y = cy - 1.5 * l;
        const int left = static_cast<int>(x - size), top = static_cast<int>(y - size);
        const int right = static_cast<int>(x + size), bottom = static_cast<int>(y + size);
        QColor colour = FromRgb(point.rgb);
        if (modulation <= 0) {
            // Repeated points grow brighter: the plot's own pixel tells how often it was hit.
            const QPoint probe(left + 2, top + 2);
            const QColor seen = image.rect().contains(probe) ? image.pixelColor(probe) : QColor(Qt::black);
            // Black, grey or white is background, so nothing has been drawn at this pixel yet. A
            // second hit finds (88, 134, 4) and paints (108, 154, 24).
            if (seen == QColor(Qt::black) || seen == kGridGrey || seen == QColor(Qt::white))
                colour = FromRgb(kConstellationPointRgb);
            else
                colour = QColor(std::min(seen.red() + 20, 255), std::min(seen.green() + 20, 255),
                                std::min(seen.blue() + 20, 255));
        }
        FillSquare(image, left, top, right, bottom, colour.rgb());
    }
}

}  // namespace

const char* ModulationName(int code) {
    static const char* const names[] = {"16QAM", "32QAM", "64QAM", "128QAM", "256QAM"};
    return code >= 1 && code <= 5 ? names[code - 1] : "";
}

QImage RenderConstellation(const std::vector<ConstellationPoint>& points, int modulation, const QColor& backdrop) {
    QImage image(kConstellationWidth, kConstellationHeight, QImage::Format_RGB32);
    image.fill(backdrop);
    {
        // The painter ends with this block, before DrawPoints writes to the image memory directly.
        QPainter p(&image);
        DrawGrid(p);
    }
    DrawPoints(image, points, modulation);
    return image;
}

CConstellationStatic::CConstellationStatic(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("1294"));
    setMinimumSize(kConstellationWidth * 2 / 3, kConstellationHeight * 2 / 3);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Gives paintEvent an image from the start; with the buffer still empty it shows the bare
    // grid.
    Redraw();
}

void CConstellationStatic::Redraw() {
    const auto points = CollectConstellationPoints(m_buffer, m_nModulation);
    // Counts zero samples too, though DrawPoints skips them: with code 0 a buffer that is not
    // empty gives 1500.
    m_nPoints = static_cast<int>(points.size());
    m_image = RenderConstellation(points, m_nModulation, palette().color(QPalette::Window));
    const char* name = ModulationName(m_nModulation);
    const QString figures = QString::fromUtf8("%1 样本 %2 点数 %3")
                                 .arg(QString::fromLatin1(*name ? name : "-"))
                                 .arg(m_buffer.Count() == 0 ? 0 : std::min(m_buffer.Count(), kConstellationBufferSamples))
                                 .arg(m_nPoints);
    // The figures are part of the name: screen readers read names first.
    setAccessibleName(QString::fromUtf8("星座图 ") + figures);
    setAccessibleDescription(figures);
    update();
}

void CConstellationStatic::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The whole plot, as large as the control allows at its proportions.
    const QSize scaled = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(target, m_image);
}
