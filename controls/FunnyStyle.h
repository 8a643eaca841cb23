#pragma once
// The program's look for its bars and main menus: the gradient fills of the
// menu bar, toolbar, status bar, pop-up menus and the bar of the view tabs,
// the gripper, separators, docking captions and the highlighted menu item.
// Everything else is left to the base style, which is always Fusion so that
// the window looks the same on every desktop.
//
// A gradient with the horizontal flag off runs from its start colour at the
// left to its finish colour at the right; with the flag on it runs from the
// start colour at the bottom to the finish colour at the top.

#include <QProxyStyle>
#include <QWidget>

class QPainter;

class CFunnyStyle : public QProxyStyle {
public:
    CFunnyStyle();

    enum class Bar { MenuBar, ToolBar, StatusBar, PopupMenu, DialogBar };

    static void FillGradient(QPainter& p, const QRect& rect, const QColor& start, const QColor& finish,
                             bool horizontal);
    // Darkens a band of `depth` pixels along the right and bottom of `rect`.
    static void DrawShadow(QPainter& p, const QRect& rect, int depth);

    // The rectangle a bar's gradient spans, in the bar's coordinates: a
    // docked bar spans its window, so that all bars line up with the frame.
    static QRect GradientRect(const QWidget* bar, Bar kind);
    static void FillBarBackground(QPainter& p, const QWidget* bar, Bar kind, const QRect& area);
    static void DrawGripper(QPainter& p, QRect rect, bool horizontal);
    // A separator band; false when the separator is vertical (left to the base style).
    static bool DrawSeparator(QPainter& p, QRect rect, bool horizontal);
    static void DrawHighlightedItem(QPainter& p, QRect rect);
    // Docking and floating captions return the colour of their text.
    static QColor DrawDockCaption(QPainter& p, QRect caption, const QRect& buttons);
    static QColor FillFloatingCaption(QPainter& p, const QRect& caption);
    static void EraseTabArea(QPainter& p, const QRect& rect);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;

private:
    void DrawPopupItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void DrawMenuBarItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
};

// Makes CFunnyStyle the application's style (once) with its fixed palette.
void InstallFunnyStyle();

// The bar that carries the view tabs: the dialog bar's gradient with its
// gripper at the left; children start right of the gripper.
class CDialogBar : public QWidget {
public:
    explicit CDialogBar(QWidget* parent = nullptr);
    static constexpr int kGripperWidth = 10;

protected:
    void paintEvent(QPaintEvent* event) override;
};
