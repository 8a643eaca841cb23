#pragma once
// The constellation plot of the RF view. The plot is drawn into an image of
// its own (grid, axes and points), never read back from the screen, and the
// control shows that image scaled to its size. The texts of the plot
// (modulation, samples and points) are its accessible description.

#include <QImage>
#include <QWidget>

#include "views/rf/ConstellationPoints.h"

// The plot's rectangle (L, T, R, B) = (0, 0, 465, 435): a grid of 384
// pixels, 1.5 pixels per unit of a signed sample byte.
inline constexpr int kConstellationWidth = 465;
inline constexpr int kConstellationHeight = 435;

// "16QAM" .. "256QAM" for the codes 1..5; empty for others.
const char* ModulationName(int code);

// Draws the plot of `points` for a modulation code into a new image.
QImage RenderConstellation(const std::vector<ConstellationPoint>& points, int modulation, const QColor& backdrop);

class CConstellationStatic : public QWidget {
public:
    explicit CConstellationStatic(QWidget* parent);

    CConstellationBuffer& Buffer() { return m_buffer; }
    const CConstellationBuffer& Buffer() const { return m_buffer; }
    void SetModulation(int code) { m_nModulation = code; }
    int Modulation() const { return m_nModulation; }
    // Makes the image anew from the buffer and shows it.
    void Redraw();
    const QImage& Image() const { return m_image; }
    int PointCount() const { return m_nPoints; }

    QSize sizeHint() const override { return {kConstellationWidth, kConstellationHeight}; }
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CConstellationBuffer m_buffer;
    int m_nModulation = 0;
    int m_nPoints = 0;
    QImage m_image;
};
