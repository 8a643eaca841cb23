/*
 * Draws a window's caption and turns mouse input into moving, resizing, minimising and closing
 * that window. An event filter on the window and the bar's own mouse handlers share EdgesAt,
 * BeginDrag and ContinueDrag: the filter serves events that reach the window itself, the handlers
 * those on the strip. The layout follows from the window's size and state, so a change of either
 * runs Relayout, which places the buttons through HitRect. ShownImage picks a button's look from
 * its live state and PaintImage draws it.
 */
#include "shell/Caption.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QLinearGradient>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include "controls/Look.h"
#include "controls/UiServices.h"

namespace {

constexpr int kButtonWidth = 23;
// Caption corners grab a little more than the border, as window managers do.
constexpr int kCornerGrab = 16;

}  // namespace

// A button that leaves the choice of its image to the bar. Hovering changes that image, so
// entering and leaving ask for a repaint.
class CCaptionButton : public QAbstractButton {
public:
    CCaptionButton(CCaptionBar* bar, CCaptionBar::Button which) : QAbstractButton(bar), m_bar(bar), m_which(which) {
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
    }
    // Where the image starts relative to the button (it may begin above the strip).
    int imageTop = 0;
    int imageHeight = look::kCaptionHeight + 2;

    CCaptionBar::Button Which() const { return m_which; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        CCaptionBar::PaintImage(p, QRect(0, imageTop, width(), imageHeight), m_bar->ShownImage(m_which));
    }
    // QWidget treats a double click as one more press, which would emit pressed again; accepting
    // it here prevents that and keeps it from the bar.
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void enterEvent(QEnterEvent* event) override {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    CCaptionBar* m_bar;
    CCaptionBar::Button m_which;
};

// The bar is a child of the window. Build it before the window is shown, since Qt hides a visible
// window when its flags change.
CCaptionBar::CCaptionBar(QWidget* window, std::function<QString()> captionText)
    : QWidget(window), m_window(window), m_captionText(std::move(captionText)) {
    setObjectName(QStringLiteral("caption"));
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    // Without tracking, moves with no button held would not arrive and the resize cursors could
    // not follow the pointer.
    window->setMouseTracking(true);
    window->installEventFilter(this);
    setMouseTracking(true);
    const std::pair<Button, const char*> buttons[] = {
        {Button::Close, "关闭"}, {Button::MaxRestore, "最大化"}, {Button::Minimise, "最小化"}};
    // The enum value is the index into m_buttons and, in HitRect, the place counted from the right
    // edge, so the enum's order fixes the layout.
    for (const auto& [which, name] : buttons) {
        auto* button = new CCaptionButton(this, which);
        button->setAccessibleName(QString::fromUtf8(name));
        button->setToolTip(QString::fromUtf8(name));
        m_buttons[static_cast<std::size_t>(which)] = button;
    }
    // Acts on the press, not the release. repaint draws the pressed image at once, and the queued
    // call lets the press handler return before the window closes.
    connect(ButtonWidget(Button::Close), &QAbstractButton::pressed, this, [this] {
        ButtonWidget(Button::Close)->repaint();
        QMetaObject::invokeMethod(m_window, [window = m_window] { if (window) window->close(); },
                                  Qt::QueuedConnection);
    });
    connect(ButtonWidget(Button::Minimise), &QAbstractButton::pressed, this, [this] {
        ButtonWidget(Button::Minimise)->repaint();
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The release may not reach the button once the window is minimised, so it is
                // raised by hand; otherwise it could still look pressed when the window comes
                // back.
                ButtonWidget(Button::Minimise)->setDown(false);
                if (m_window)
                    m_window->showMinimized();
            },
            Qt::QueuedConnection);
    });
    setAccessibleName(window->windowTitle());
    // Must follow the loop above, as Relayout dereferences every entry of m_buttons.
    Relayout();
}

bool CCaptionBar::Maximised() const {
    return m_window && (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
}

int CCaptionBar::Border() const { return Maximised() ? 0 : look::kSizingBorder; }

int CCaptionBar::StripHeight() const { return Border() + look::kCaptionButtonHeight + 1; }

// Places are counted from the right. With no border and a window 1000 wide, Close covers columns
// 977 to 999, MaxRestore 953 to 975 and Minimise 929 to 951. A QRect made from two points includes
// both, so each is 23 wide with one column between.
QRect CCaptionBar::HitRect(Button button) const {
    const int x = Border();
    const int r = (m_window ? m_window->width() : width()) - x;
    const int k = x + look::kCaptionHeight + 4;
    const int index = static_cast<int>(button);
    return QRect(QPoint(r - kButtonWidth * (index + 1) - index, x), QPoint(r - (kButtonWidth + 1) * index - 1, k - 1));
}

QAbstractButton* CCaptionBar::ButtonWidget(Button button) const { return m_buttons[static_cast<std::size_t>(button)]; }

CCaptionBar::Image CCaptionBar::ShownImage(Button button) const {
    const CCaptionButton* widget = m_buttons[static_cast<std::size_t>(button)];
    const bool pressed = widget->isDown();
    // A held button counts as hot, which is what MaxRestore shows while pressed, having no pressed
    // image of its own.
    const bool hot = widget->underMouse() || pressed;
    switch (button) {
    case Button::Close: return pressed ? Image::ClosePressed : hot ? Image::CloseHot : Image::CloseNormal;
    case Button::Minimise:
        return pressed ? Image::MinimisePressed : hot ? Image::MinimiseHot : Image::MinimiseNormal;
    case Button::MaxRestore:
        if (Maximised())
            return hot ? Image::RestoreHot : Image::RestoreNormal;
        return hot ? Image::MaximiseHot : Image::MaximiseNormal;
    }
    return Image::CloseNormal;
}

void CCaptionBar::Relayout() {
    if (!m_window)
        return;
    const int x = Border();
    const int b = StripHeight();
    setGeometry(0, 0, m_window->width(), b);
    m_window->setContentsMargins(x, b, x, x);
    for (CCaptionButton* button : m_buttons) {
        const QRect hit = HitRect(button->Which());
        // The image begins two pixels above the inner edge of the border. A border of 4 would give
        // top 2 and imageTop 0; a maximised window gives top 0 and imageTop -2, so the first two
        // rows of the image are clipped.
        const int top = std::max(0, x - 2);
        button->setGeometry(hit.left(), top, kButtonWidth, b - top);
        button->imageTop = (x - 2) - top;
        button->imageHeight = look::kCaptionHeight + 2;
    }
    m_buttons[static_cast<std::size_t>(Button::MaxRestore)]->setAccessibleName(
        QString::fromUtf8(Maximised() ? "还原" : "最大化"));
    raise();
    update();
}

void CCaptionBar::PaintBackground(QPainter& p, const QRect& rect) {
    // QRect::bottom is the last row inside, so one is added to end the gradient at the true lower
    // edge.
    QLinearGradient g(0, rect.top(), 0, rect.bottom() + 1);
    g.setColorAt(0, look::kCaptionTop);
    g.setColorAt(1, look::kCaptionBottom);
    p.fillRect(rect, g);
    p.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), look::kCaptionTop.lighter(140));
    // The product's name belongs to the background; the caption text starts further right.
    p.save();
    QFont font = look::UiFont(13);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(236, 240, 250));
    // Measured from the left of rect, the name starts 8 pixels after the 32-pixel emblem and must
    // end 8 pixels before kCaptionTextLeft.
    p.drawText(QRect(rect.left() + 40, rect.top(), look::kCaptionTextLeft - 48, rect.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, AppTitle());
    p.restore();
}

void CCaptionBar::PaintEmblem(QPainter& p, const QRect& rect) {
    // A signal trace on a blue plate, made for the caption's squat shape.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plate = QRectF(rect).adjusted(3, 1.5, -3, -1.5);
    QLinearGradient g(0, plate.top(), 0, plate.bottom());
    g.setColorAt(0, QColor(91, 143, 224));
    g.setColorAt(1, QColor(31, 76, 154));
    p.setPen(QPen(QColor(22, 58, 120), 1));
    p.setBrush(g);
    p.drawRoundedRect(plate, 3, 3);
    const double w = plate.width(), h = plate.height(), l = plate.left(), t = plate.top();
    QPainterPath trace;
    // The points are fractions of the plate, so the trace scales with it: on a plate 26 wide, the
    // first x of 0.10 lies 2.6 from its left. The loop expects seven values in both arrays.
    const double xs[] = {0.10, 0.28, 0.38, 0.50, 0.60, 0.70, 0.90};
    const double ys[] = {0.62, 0.62, 0.25, 0.80, 0.15, 0.62, 0.62};
    trace.moveTo(l + xs[0] * w, t + ys[0] * h);
    for (int i = 1; i < 7; ++i)
        trace.lineTo(l + xs[i] * w, t + ys[i] * h);
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(trace);
    p.restore();
}

void CCaptionBar::PaintImage(QPainter& p, const QRect& rect, Image image) {
    const bool close = image == Image::CloseNormal || image == Image::CloseHot || image == Image::ClosePressed;
    const bool hot = image == Image::CloseHot || image == Image::RestoreHot || image == Image::MaximiseHot ||
                     image == Image::MinimiseHot;
    const bool pressed = image == Image::ClosePressed || image == Image::MinimisePressed;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plate = QRectF(rect).adjusted(1.5, 2.5, -1.5, -1.5);
    QColor face = look::kCaptionButtonFace;
    if (hot)
        face = close ? look::kCaptionCloseHot : look::kCaptionButtonHot;
    if (pressed)
        face = close ? look::kCaptionCloseHot.darker(150) : look::kCaptionButtonPressed;
    QLinearGradient g(0, plate.top(), 0, plate.bottom());
    // The gradient runs from light to dark on a raised button and from dark to light on a pressed
    // one, which makes it look sunken.
    g.setColorAt(0, pressed ? face : face.lighter(125));
    g.setColorAt(1, pressed ? face.lighter(115) : face.darker(110));
    p.setPen(QPen(pressed ? QColor(12, 16, 34) : QColor(16, 24, 52), 1));
    p.setBrush(g);
    p.drawRoundedRect(plate, 3, 3);

    // The symbol, one pixel lower while pressed.
    const QPointF c = plate.center() + (pressed ? QPointF(0.5, 1) : QPointF(0, 0));
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    switch (image) {
    case Image::CloseNormal: case Image::CloseHot: case Image::ClosePressed:
        p.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
        p.drawLine(c + QPointF(4, -4), c + QPointF(-4, 4));
        break;
    case Image::MaximiseNormal: case Image::MaximiseHot:
        p.drawRect(QRectF(c + QPointF(-4.5, -4), c + QPointF(4.5, 4.5)));
        p.fillRect(QRectF(c + QPointF(-4.5, -4.5), QSizeF(9, 2.5)), Qt::white);
        break;
    case Image::RestoreNormal: case Image::RestoreHot:
        p.setPen(QPen(Qt::white, 1.3));
        p.drawRect(QRectF(c + QPointF(-1.5, -5), c + QPointF(5, 1.5)));
        // Covers the part of the rear outline that lies behind the front one; drawn in another
        // order, the rear lines would show through.
        p.fillRect(QRectF(c + QPointF(-5, -1.5), c + QPointF(2, 5)), face);
        p.drawRect(QRectF(c + QPointF(-5, -1.5), c + QPointF(2, 5)));
        p.fillRect(QRectF(c + QPointF(-5, -1.5), QSizeF(7, 1.8)), Qt::white);
        break;
    case Image::MinimiseNormal: case Image::MinimiseHot: case Image::MinimisePressed:
        p.fillRect(QRectF(c + QPointF(-4.5, 2.5), QSizeF(9, 2.2)), Qt::white);
        break;
    }
    p.restore();
}

QPixmap CCaptionBar::ImagePixmap(Image image, const QSize& size) {
    QPixmap pixmap(size);
    // A new pixmap has undefined contents and PaintImage leaves a margin and the corners
    // uncovered, so the ground is filled first.
    pixmap.fill(look::kCaptionBottom);
    QPainter p(&pixmap);
    PaintImage(p, pixmap.rect(), image);
    return pixmap;
}

void CCaptionBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int x = Border();
    const int r = width() - x;
    const int b = height();
    p.fillRect(rect(), look::kFrameBack);
    PaintBackground(p, QRect(QPoint(x, x), QPoint(r - 1, b - 1)));
    PaintEmblem(p, QRect(x, x, 32, b - x));
    const QString text = m_captionText ? m_captionText() : QString();
    if (text.isEmpty())
        return;
    p.setFont(look::UiFont(look::kCaptionFontPixels));
    p.setPen(Qt::white);
    // The 80 columns kept free hold the buttons' 71 (three of 23 and two gaps) and 9 of space.
    const QRect area(QPoint(look::kCaptionTextLeft, x), QPoint(r - 80 - 1, b - 1));
    p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(text, Qt::ElideRight, area.width()));
}

// Gives no edges while maximised. In a window of 800 by 600 with a border of 4, (2, 300) gives
// left alone and (2, 10) gives top and left, since 10 lies within the 16-pixel corner. (10, 10)
// gives none, because a corner still needs the pointer on the border in one direction.
Qt::Edges CCaptionBar::EdgesAt(const QPoint& pos) const {
    Qt::Edges edges;
    const int border = Border();
    if (!m_window || border == 0)
        return edges;
    const int w = m_window->width(), h = m_window->height();
    const bool nearTop = pos.y() < border, nearBottom = pos.y() >= h - border;
    const bool nearLeft = pos.x() < border, nearRight = pos.x() >= w - border;
    if (nearTop || (pos.y() < kCornerGrab && (nearLeft || nearRight)))
        edges |= Qt::TopEdge;
    if (nearBottom || (pos.y() >= h - kCornerGrab && (nearLeft || nearRight)))
        edges |= Qt::BottomEdge;
    if (nearLeft || (pos.x() < kCornerGrab && (nearTop || nearBottom)))
        edges |= Qt::LeftEdge;
    if (nearRight || (pos.x() >= w - kCornerGrab && (nearTop || nearBottom)))
        edges |= Qt::RightEdge;
    return edges;
}

void CCaptionBar::UpdateCursor(const QPoint& pos) {
    const Qt::Edges edges = EdgesAt(pos);
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
        shape = Qt::SizeFDiagCursor;
    else if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge))
        shape = Qt::SizeBDiagCursor;
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        shape = Qt::SizeHorCursor;
    else if (edges & (Qt::TopEdge | Qt::BottomEdge))
        shape = Qt::SizeVerCursor;
    if (shape == Qt::ArrowCursor)
        m_window->unsetCursor();
    else
        m_window->setCursor(shape);
}

// Asks the window system first. m_drag becomes active only when there is no native handle or the
// request is refused, and then later moves go through ContinueDrag.
void CCaptionBar::BeginDrag(Qt::Edges edges, const QPoint& globalPos) {
    QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
    const bool handedOver = handle && (edges ? handle->startSystemResize(edges) : handle->startSystemMove());
    if (handedOver)
        return;
    m_drag = {true, edges, globalPos, m_window->geometry()};
}

void CCaptionBar::ContinueDrag(const QPoint& globalPos) {
    // Measured from the press and applied to the starting geometry, not to the last move, so
    // clamping does not accumulate.
    const QPoint delta = globalPos - m_drag.pressGlobal;
    QRect g = m_drag.startGeometry;
    if (!m_drag.edges) {
        m_window->move(g.topLeft() + delta);
        return;
    }
    // An invalid hint of -1 by -1 becomes 200 by 100 here.
    const QSize minimum = m_window->minimumSizeHint().expandedTo(QSize(200, 100));
    // The opposite edge stays put at the limit: with left 100, right 599 and a minimum width of
    // 200, a drag of 400 to the right asks for 500 but stops at 399.
    if (m_drag.edges & Qt::LeftEdge)
        g.setLeft(std::min(g.left() + delta.x(), g.right() - minimum.width()));
    if (m_drag.edges & Qt::RightEdge)
        g.setRight(std::max(g.right() + delta.x(), g.left() + minimum.width()));
    if (m_drag.edges & Qt::TopEdge)
        g.setTop(std::min(g.top() + delta.y(), g.bottom() - minimum.height()));
    if (m_drag.edges & Qt::BottomEdge)
        g.setBottom(std::max(g.bottom() + delta.y(), g.top() + minimum.height()));
    m_window->setGeometry(g);
}

void CCaptionBar::mousePressEvent(QMouseEvent* event) {
    // An ignored press would go on to the window and meet the event filter, so it is accepted
    // whatever the button.
    event->accept();
    if (event->button() != Qt::LeftButton || Maximised() || !m_window)
        return;
    // The strip sits at the window's origin, so its own positions are the window positions that
    // EdgesAt expects.
    BeginDrag(EdgesAt(event->position().toPoint()), event->globalPosition().toPoint());
}

void CCaptionBar::mouseMoveEvent(QMouseEvent* event) {
    // The held button is checked too, so a lost release does not leave the window following the
    // pointer.
    if (m_drag.active && (event->buttons() & Qt::LeftButton))
        ContinueDrag(event->globalPosition().toPoint());
    else if (m_window)
        UpdateCursor(event->position().toPoint());
    event->accept();
}

void CCaptionBar::mouseReleaseEvent(QMouseEvent* event) {
    m_drag.active = false;
    event->accept();
}

void CCaptionBar::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

// The right button on the caption does nothing (the frame would offer its bars' menu).
void CCaptionBar::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

bool CCaptionBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::WindowStateChange:
        Relayout();
        break;
    case QEvent::WindowTitleChange:
        setAccessibleName(m_window->windowTitle());
        update();
        break;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const Qt::Edges edges = EdgesAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && edges && !Maximised()) {
            BeginDrag(edges, mouse->globalPosition().toPoint());
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_drag.active && (mouse->buttons() & Qt::LeftButton)) {
            ContinueDrag(mouse->globalPosition().toPoint());
            return true;
        }
        UpdateCursor(mouse->position().toPoint());
        break;
    }
    case QEvent::MouseButtonRelease:
        // Only the end of a drag carried out here is kept from the window; other releases pass
        // through.
        if (m_drag.active) {
            m_drag.active = false;
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
