#pragma once
// The main window's own caption: the window is frameless, and this strip
// across its top draws the caption background, the emblem, the caption text
// (the analysed file's name and size) and the close, maximise/restore and
// minimise buttons with their hot and pressed images. Pressing the caption
// moves the window and pressing its border resizes it, as a window
// manager's caption would; while the window is maximised neither happens.
// The maximise/restore button does nothing: the window stays as it was made.
//
// Window coordinates below: X = Y = the sizing border (none while
// maximised), W the window width, R = W - X, B = Y + caption button height + 1
// (the strip's bottom), K = Y + caption height + 4.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>

class CCaptionButton;

class CCaptionBar : public QWidget {
public:
    enum class Button { Close, MaxRestore, Minimise };
    enum class Image {
        CloseNormal, CloseHot, ClosePressed,
        RestoreNormal, RestoreHot,       // shown while the window is maximised
        MaximiseNormal, MaximiseHot,     // shown while it is not
        MinimiseNormal, MinimiseHot, MinimisePressed,
    };

    // Becomes the caption of `window` (made frameless); `captionText` gives
    // the text drawn after the emblem (nothing when empty).
    CCaptionBar(QWidget* window, std::function<QString()> captionText);

    int Border() const;
    int StripHeight() const;
    // The hit rectangle of a button, in window coordinates.
    QRect HitRect(Button button) const;
    QAbstractButton* ButtonWidget(Button button) const;
    // The image a button shows now (normal, hot under the pointer, pressed while held).
    Image ShownImage(Button button) const;

    static void PaintImage(QPainter& p, const QRect& rect, Image image);
    static QPixmap ImagePixmap(Image image, const QSize& size);
    static void PaintBackground(QPainter& p, const QRect& rect);
    static void PaintEmblem(QPainter& p, const QRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Relayout();
    Qt::Edges EdgesAt(const QPoint& windowPos) const;
    void BeginDrag(Qt::Edges edges, const QPoint& globalPos);
    void ContinueDrag(const QPoint& globalPos);
    void UpdateCursor(const QPoint& windowPos);
    bool Maximised() const;

    QPointer<QWidget> m_window;
    std::function<QString()> m_captionText;
    std::array<CCaptionButton*, 3> m_buttons{};
    // A move or resize that we carry out ourselves where the window system
    // cannot (no window manager): the edges, or none for a move.
    struct Drag {
        bool active = false;
        Qt::Edges edges;
        QPoint pressGlobal;
        QRect startGeometry;
    } m_drag;
};
