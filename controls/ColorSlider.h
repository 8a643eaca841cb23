#pragma once
// The custom-drawn slider of the playout dialog: a rounded channel with an
// optional selection stretch and a bevelled thumb with grip lines, on a
// background painted once and kept.

#include <QPixmap>
#include <QSlider>
#include <cstdint>

class CColorSlider : public QSlider {
public:
    explicit CColorSlider(QWidget* parent = nullptr);

    void SetChannelColor(std::uint32_t colorRef);
    void SetThumbColor(std::uint32_t colorRef);
    void SetSelectionColor(std::uint32_t colorRef);
    void SetSelection(int start, int end);

    // Colour arithmetic on COLORREF values, byte by byte.
    static std::uint32_t Lighten(std::uint32_t c, int n);
    static std::uint32_t Darken(std::uint32_t c, int n);
    static std::uint32_t Mid(std::uint32_t a, std::uint32_t b);

    std::uint32_t LightColor() const { return m_light; }
    std::uint32_t ShadowColor() const { return m_shadow; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Recompute();

    std::uint32_t m_selection;
    std::uint32_t m_channel;
    std::uint32_t m_thumb;
    std::uint32_t m_light = 0, m_lighter = 0, m_shadow = 0, m_darkShadow = 0;
    std::uint32_t m_channelOutline = 0, m_channelTopLeft = 0, m_channelBottomRight = 0;
    int m_selStart = 0;
    int m_selEnd = 0;
    QPixmap m_background;   // painted on the first paint, kept
};
