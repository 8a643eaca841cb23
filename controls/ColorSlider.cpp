/*
 * Draws a horizontal slider from COLORREF values, taking just the groove and handle rectangles
 * from the widget style. The colour setters store a base colour and call Recompute, which derives
 * the bevel and outline shades from it and from the system colours. paintEvent reads the channel
 * outlines from those fields but works out the thumb's shades again, because they change while the
 * thumb is held down.
 */
#include "controls/ColorSlider.h"

#include <QPainter>
#include <QStyleOptionSlider>

#include "controls/Look.h"

namespace {
using look::FromColorRef;
}

CColorSlider::CColorSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent),
      m_selection(look::kHighlight),
      m_channel(look::kWindow),
      m_thumb(look::kBtnFace) {
    Recompute();
}

std::uint32_t CColorSlider::Lighten(std::uint32_t c, int n) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int byte = static_cast<int>((c >> shift) & 0xFF);
        // A byte that would pass 255 keeps its value instead of being clamped: with n = 51, 200
        // becomes 251 but 210 stays 210. The top byte of the result is zero.
        out |= static_cast<std::uint32_t>(byte + n <= 255 ? byte + n : byte) << shift;
    }
    return out;
}

std::uint32_t CColorSlider::Darken(std::uint32_t c, int n) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int byte = static_cast<int>((c >> shift) & 0xFF);
        // The mirror of Lighten: with n = 51, a byte of 51 becomes 0 but 50 stays 50.
        out |= static_cast<std::uint32_t>(byte >= n ? byte - n : byte) << shift;
    }
    return out;
}

std::uint32_t CColorSlider::Mid(std::uint32_t a, std::uint32_t b) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int x = static_cast<int>((a >> shift) & 0xFF);
        const int y = static_cast<int>((b >> shift) & 0xFF);
        // Halves the signed difference, so the result is rounded down whichever colour comes
        // first: 5 and 10 give 7, and so do 10 and 5.
        out |= static_cast<std::uint32_t>((x + ((y - x) >> 1)) & 0xFF) << shift;
    }
    return out;
}

// Order matters here: the second light and the second shadow are built from the first ones. A
// thumb byte of 160 gives 211 and again 211 on the light side, as 262 would not fit, and 109 then
// 58 on the dark side.
void CColorSlider::Recompute() {
    m_light = Lighten(m_thumb, 51);
    m_lighter = Lighten(m_light, 51);
    m_shadow = Darken(m_thumb, 51);
    m_darkShadow = Darken(m_shadow, 51);
    m_channelOutline = Mid(look::kBtnShadow, look::k3dDkShadow);
    m_channelTopLeft = Mid(look::kBtnFace, look::kBtnShadow);
    m_channelBottomRight = look::kBtnHighlight;
}

void CColorSlider::SetChannelColor(std::uint32_t colorRef) {
    m_channel = colorRef;
    Recompute();
}

void CColorSlider::SetThumbColor(std::uint32_t colorRef) {
    m_thumb = colorRef;
    Recompute();
    repaint();
}

void CColorSlider::SetSelectionColor(std::uint32_t colorRef) {
    m_selection = colorRef;
    Recompute();
    repaint();
}

void CColorSlider::SetSelection(int start, int end) {
    m_selStart = start;
    m_selEnd = end;
    update();
}

void CColorSlider::paintEvent(QPaintEvent*) {
    // A new QPixmap has size 0 by 0, so the first paint fills it; later paints reuse it until the
    // widget is resized.
    if (m_background.size() != size()) {
        m_background = QPixmap(size());
        m_background.fill(FromColorRef(look::kSliderBack));
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_background);

    QStyleOptionSlider option;
    initStyleOption(&option);
    // QSlider's mouse handling works from the style's rectangles too, so drawing from them keeps
    // the thumb where it can be grabbed.
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);

    // Channel.
    QRect r(groove.left(), groove.center().y() - 3, groove.width(), 6);
    const std::uint32_t channel = isEnabled() ? m_channel : look::kBtnFace;
    if (r.width() > 3) {
        p.setPen(FromColorRef(m_channelOutline));
        p.setBrush(FromColorRef(channel));
        p.drawRoundedRect(r, 2, 2);
    }
    p.setPen(FromColorRef(m_channelTopLeft));
    p.drawLine(r.left() - 1, r.bottom() - 2, r.left() - 1, r.top() + 1);
    p.drawLine(r.left() + 1, r.top() - 1, r.right() - 1, r.top() - 1);
    p.setPen(FromColorRef(m_channelBottomRight));
    p.drawLine(r.left() + 1, r.bottom() + 1, r.right() - 1, r.bottom() + 1);
    p.drawLine(r.right() + 1, r.bottom() - 1, r.right() + 1, r.top() + 2);
    // An empty or reversed selection draws nothing, and the range test keeps the divisions below
    // from dividing by zero.
    if (m_selStart < m_selEnd && maximum() > minimum()) {
        const int length = groove.width();
        // Maps slider values to pixels. With a groove of 200 pixels, a range of 0 to 100 and a
        // selection of 25 to 75, from is 50 and to is 150; the bar then starts 52 pixels into the
        // groove and is 96 wide.
        const int from = static_cast<int>(static_cast<double>(length) * (m_selStart - minimum()) / (maximum() - minimum()));
        const int to = static_cast<int>(static_cast<double>(length) * (m_selEnd - minimum()) / (maximum() - minimum()));
        p.fillRect(QRect(groove.left() + from + 2, r.top() + 2, to - from - 4, r.height() - 3), FromColorRef(m_selection));
    }

    // Thumb.
    const std::uint32_t thumb = isSliderDown() ? Darken(m_thumb, 51) : m_thumb;
    const std::uint32_t light = Lighten(thumb, 51);
    const std::uint32_t shadow = Darken(thumb, 51);
    p.setPen(FromColorRef(look::kWindowFrame));
    p.setBrush(FromColorRef(thumb));
    const QRect t = handle.adjusted(0, 0, -1, -1);
    p.drawRoundedRect(t, 2, 2);
    p.setPen(FromColorRef(light));
    p.drawLine(t.left() + 1, t.top() + 1, t.right() - 1, t.top() + 1);
    p.drawLine(t.left() + 1, t.top() + 1, t.left() + 1, t.bottom() - 1);
    p.setPen(FromColorRef(shadow));
    p.drawLine(t.left() + 1, t.bottom() - 1, t.right() - 1, t.bottom() - 1);
    p.drawLine(t.right() - 1, t.top() + 1, t.right() - 1, t.bottom() - 1);
    if (isEnabled() && t.width() > 5) {
        const bool vertical = t.width() < t.height();
        // Grip lines alternate, light for odd k and dark for even k. A thumb over 9 pixels wide
        // gets seven, one of 6 to 9 pixels gets four. They run along the thumb's longer side.
        for (int k = 1; k <= (t.width() > 9 ? 7 : 4); ++k) {
            p.setPen(FromColorRef(k % 2 ? light : Darken(shadow, 51)));
            if (vertical)
                p.drawLine(t.left() + k, t.top() + 5, t.left() + k, t.bottom() - 5);
            else
                p.drawLine(t.left() + 5, t.top() + k, t.right() - 5, t.top() + k);
        }
    }
}
