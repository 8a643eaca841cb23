/*
 * Paints menus, bars, dock captions and toolbar buttons with gradients and soft shadows, and
 * leaves other elements to the Fusion style it wraps. Qt enters through drawPrimitive and
 * drawControl, which pick a painter by element; these build on FillGradient, DrawShadow and
 * FillBarBackground. sizeFromContents reserves the room that DrawPopupItem later paints into, so
 * their numbers must change together. polish sets fonts and palettes, and CDialogBar uses the same
 * painters to look like the other bars.
 */
#include "controls/FunnyStyle.h"

#include <QApplication>
#include <QDockWidget>
#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QStatusBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolBar>
#include <QToolButton>

#include "controls/GlyphMenu.h"
#include "controls/Look.h"

namespace {

QColor Ref(std::uint32_t ref) { return look::FromColorRef(ref); }

struct BarColours {
    std::uint32_t start;
    std::uint32_t finish;
};

// The toolbar has the same colour at both ends, which FillGradient turns into a plain fill. The
// return after the switch covers a value outside the enumerators.
BarColours ColoursOf(CFunnyStyle::Bar kind) {
    switch (kind) {
    case CFunnyStyle::Bar::MenuBar: return {look::kMenuBarStart, look::kMenuBarFinish};
    case CFunnyStyle::Bar::ToolBar: return {look::kToolBarFill, look::kToolBarFill};
    case CFunnyStyle::Bar::StatusBar: return {look::kStatusBarStart, look::kStatusBarFinish};
    case CFunnyStyle::Bar::PopupMenu: return {look::kPopupMenuStart, look::kPopupMenuFinish};
    case CFunnyStyle::Bar::DialogBar: return {look::kDialogBarStart, look::kDialogBarFinish};
    }
    return {look::kToolBarFill, look::kToolBarFill};
}

// Looks at the direct parent alone: a button inside a container that sits on a toolbar does not
// count.
bool InToolBar(const QWidget* widget) { return widget && qobject_cast<const QToolBar*>(widget->parentWidget()); }

// The label and the accelerator of a menu text ("label\taccelerator").
std::pair<QString, QString> SplitMenuText(const QString& text) {
    // The label ends at the first tab and the accelerator starts after the last one, so a text
    // with parts A, B and C gives A and C.
    const qsizetype tab = text.indexOf(u'\t');
    if (tab < 0)
        return {text, QString()};
    return {text.left(tab), text.mid(text.lastIndexOf(u'\t') + 1)};
}

}  // namespace

// QProxyStyle takes ownership of the Fusion style passed to it.
CFunnyStyle::CFunnyStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void CFunnyStyle::FillGradient(QPainter& p, const QRect& rect, const QColor& start, const QColor& finish,
                               bool horizontal) {
    if (start == finish) {
        p.fillRect(rect, start);
        return;
    }
    // The flag describes the bar, not the direction of the colours: when it is set they run from
    // the bottom up, otherwise from left to right. QRect's bottom() and right() are the last pixel
    // inside, hence the + 1: a rectangle 20 high at y = 0 runs from 20 to 0.
    QLinearGradient g = horizontal ? QLinearGradient(0, rect.bottom() + 1, 0, rect.top())
                                   : QLinearGradient(rect.left(), 0, rect.right() + 1, 0);
    g.setColorAt(0, start);
    g.setColorAt(1, finish);
    p.fillRect(rect, g);
}

void CFunnyStyle::DrawShadow(QPainter& p, const QRect& rect, int depth) {
    // Brightness falls from 100 % at the outer edge to 50 % next to the rectangle.
    for (int d = 0; d < depth; ++d) {
        // With a depth of 3 the brightness is 0.625, 0.75 and 0.875 going outwards, which gives
        // black an alpha of 95, 63 and 31.
        const double brightness = 0.5 + 0.5 * (d + 1) / (depth + 1);
        const QColor shade(0, 0, 0, static_cast<int>((1.0 - brightness) * 255));
        // Both strips start depth pixels in from the corner, so the shadow looks cast down and to
        // the right. Strip d on the right ends at bottom + d and strip d below ends at right + d;
        // they never overlap, which would show as darker pixels because the shades are
        // translucent.
        p.fillRect(QRect(rect.right() + 1 + d, rect.top() + depth, 1, rect.height() - depth + d), shade);
        p.fillRect(QRect(rect.left() + depth, rect.bottom() + 1 + d, rect.width() - depth + d, 1), shade);
    }
}

// Gives the rectangle a bar's gradient spans, in the bar's own coordinates. For a bar inside a
// window that is the whole window, so neighbouring bars continue one gradient: a bar 200 pixels
// from the left of a window 1000 wide gets a rectangle starting at -200, and its colours begin a
// fifth of the way along. Popups and top-level bars use their own rectangle.
QRect CFunnyStyle::GradientRect(const QWidget* bar, Bar kind) {
    if (!bar)
        return {};
    if (kind == Bar::PopupMenu || bar->isWindow())
        return bar->rect();
    const QWidget* frame = bar->window();
    return QRect(bar->mapFrom(frame, QPoint(0, 0)), frame->size());
}

void CFunnyStyle::FillBarBackground(QPainter& p, const QWidget* bar, Bar kind, const QRect& area) {
    const BarColours colours = ColoursOf(kind);
    p.save();
    // The gradient is laid over the full span but clipped to the area being painted, so a partial
    // repaint matches what is already on screen. The restore keeps this clip from affecting what
    // the caller draws next.
    p.setClipRect(area, Qt::IntersectClip);
    FillGradient(p, bar ? GradientRect(bar, kind) : area, Ref(colours.start), Ref(colours.finish), false);
    p.restore();
}

void CFunnyStyle::DrawGripper(QPainter& p, QRect rect, bool horizontal) {
    rect.adjust(horizontal ? 3 : 4, horizontal ? 4 : 3, horizontal ? -3 : -4, horizontal ? -4 : -3);
    FillGradient(p, rect, Ref(look::kGripperStart), Ref(look::kGripperFinish), horizontal);
    // Widens the rectangle by a pixel across the grip after filling it, so the shadow begins one
    // pixel away from the fill on that side.
    if (horizontal)
        rect.adjust(-1, 0, 1, 0);
    else
        rect.adjust(0, -1, 0, 1);
    DrawShadow(p, rect, 3);
}

// Returns false without drawing when the separator is not horizontal; drawPrimitive then passes it
// to the base style.
bool CFunnyStyle::DrawSeparator(QPainter& p, QRect rect, bool horizontal) {
    if (!horizontal)
        return false;
    rect.adjust(3, 2, -3, -2);
    FillGradient(p, rect, Ref(look::kSeparatorStart), Ref(look::kSeparatorFinish), false);
    return true;
}

void CFunnyStyle::DrawHighlightedItem(QPainter& p, QRect rect) {
    rect.adjust(1, 2, -1, -2);
    p.fillRect(rect, Ref(look::kMenuItemHighlight));
    // The fill stays 2 pixels inside the item at top and bottom; growing the rectangle by one
    // before the shadow leaves a gap of a pixel below the fill.
    rect.adjust(0, -1, 0, 1);
    DrawShadow(p, rect, 3);
}

// Paints the caption and returns the colour for its text, which the caller draws. A valid button
// rectangle shortens the fill: with buttons starting at x = 160 it ends at 156. An invalid one
// leaves the full width.
QColor CFunnyStyle::DrawDockCaption(QPainter& p, QRect caption, const QRect& buttons) {
    if (buttons.isValid() && buttons.left() > caption.left())
        caption.setRight(buttons.left() - 2);
    caption.adjust(2, 2, -2, -2);
    FillGradient(p, caption, Ref(look::kDockCaptionStart), Ref(look::kDockCaptionFinish), true);
    DrawShadow(p, caption, 1);
    return Qt::black;
}

QColor CFunnyStyle::FillFloatingCaption(QPainter& p, const QRect& caption) {
    FillGradient(p, caption, Ref(look::kGripperStart), Ref(look::kGripperFinish), false);
    return Qt::black;
}

void CFunnyStyle::EraseTabArea(QPainter& p, const QRect& rect) {
    FillGradient(p, rect, Ref(look::kSeparatorStart), Ref(look::kSeparatorFinish), false);
}

void CFunnyStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    switch (element) {
    case PE_PanelMenu:
        FillBarBackground(*painter, widget, Bar::PopupMenu, option->rect);
        return;
    case PE_FrameMenu:
        // The painter belongs to Qt's caller, so the pen and brush changed here are put back.
        painter->save();
        painter->setPen(Ref(look::kBtnShadow));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
        return;
    case PE_PanelStatusBar:
        FillBarBackground(*painter, widget, Bar::StatusBar, option->rect);
        return;
    // Returning here keeps the base style from drawing a frame around status bar items.
    case PE_FrameStatusBarItem:
        return;
    case PE_IndicatorToolBarSeparator:
        // A horizontal toolbar has vertical separators: those are the base style's.
        if (DrawSeparator(*painter, option->rect, !(option->state & State_Horizontal)))
            return;
        break;
    case PE_IndicatorToolBarHandle:
        DrawGripper(*painter, option->rect, option->state & State_Horizontal);
        return;
    case PE_PanelButtonTool:
        if (InToolBar(widget)) {
            // Light veils on the dark bar: hot, then pressed or checked.
            const bool down = option->state & (State_Sunken | State_On);
            // A disabled button does not light up under the mouse. A pressed or checked one takes
            // the down look even when hot, and a button at rest paints nothing, so the bar shows
            // through.
            const bool hot = (option->state & State_MouseOver) && (option->state & State_Enabled);
            if (!down && !hot)
                return;
            painter->save();
            painter->setPen(QColor(255, 255, 255, down ? 90 : 140));
            painter->setBrush(QColor(255, 255, 255, down ? 30 : 55));
            painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
            painter->restore();
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void CFunnyStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    switch (element) {
    case CE_MenuBarEmptyArea:
        FillBarBackground(*painter, widget, Bar::MenuBar, option->rect);
        return;
    case CE_MenuBarItem:
        DrawMenuBarItem(option, painter, widget);
        return;
    case CE_ToolBar:
        FillBarBackground(*painter, widget, Bar::ToolBar, option->rect);
        return;
    case CE_MenuItem:
        DrawPopupItem(option, painter, widget);
        return;
    case CE_MenuEmptyArea:
        FillBarBackground(*painter, widget, Bar::PopupMenu, option->rect);
        return;
    case CE_DockWidgetTitle:
        if (const auto* title = qstyleoption_cast<const QStyleOptionDockWidget*>(option)) {
            // Passes an empty button rectangle, so the caption is painted across the whole title.
            const QColor text = DrawDockCaption(*painter, title->rect, QRect());
            painter->save();
            painter->setPen(text);
            painter->drawText(title->rect.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, title->title);
            painter->restore();
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void CFunnyStyle::DrawMenuBarItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
    // Painted before the cast, so the bar's background is there even when the option is not a menu
    // item.
    FillBarBackground(*painter, widget, Bar::MenuBar, option->rect);
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (!item)
        return;
    const bool enabled = item->state & State_Enabled;
    // Selected covers the item under the mouse or keyboard, Sunken the one whose menu is open.
    if (enabled && (item->state & (State_Selected | State_Sunken)))
        DrawHighlightedItem(*painter, item->rect);
    painter->save();
    painter->setFont(item->font);
    painter->setPen(enabled ? Ref(look::kMenuText) : Ref(look::kGrayText));
    painter->drawText(item->rect, Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, item->text);
    painter->restore();
}

// Paints from back to front: background, highlight, check box, icon, text, submenu arrow. Each
// step draws over the earlier ones, so the order must stay.
void CFunnyStyle::DrawPopupItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (!item)
        return;
    QPainter& p = *painter;
    FillBarBackground(p, widget, Bar::PopupMenu, item->rect);
    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        DrawSeparator(p, item->rect, true);
        return;
    }
    const bool enabled = item->state & State_Enabled;
    const bool selected = enabled && (item->state & State_Selected);
    if (selected)
        DrawHighlightedItem(p, item->rect);

    const QRect column(item->rect.left(), item->rect.top(), look::kPopupImageColumn, item->rect.height());
    const QColor highlight = Ref(look::kHighlight);
    // An item that can be checked but is not leaves the image column empty, apart from its icon.
    if (item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked) {
        // The box is 18 pixels square and starts 8 before the column's centre; the icon below is
        // 16 square and starts 7 before it. The icon therefore sits inside the box's one-pixel
        // frame.
        const QRect box = QRect(0, 0, 18, 18).translated(column.center() - QPoint(8, 8));
        p.fillRect(box, look::Lighten(highlight, selected ? 0.55 : 0.85));
        p.setPen(highlight);
        p.drawRect(box.adjusted(0, 0, -1, -1));
        // An icon takes the place of the mark, and the box alone then shows the checked state.
        // Without one, exclusive items get a dot and others a tick.
        if (item->icon.isNull()) {
            const QColor mark = enabled ? Ref(look::kMenuText) : Ref(look::kGrayText);
            if (item->checkType == QStyleOptionMenuItem::Exclusive)
                GlyphMenu::DrawRadioDot(p, box.topLeft() + QPoint(6, 6), mark);
            else
                GlyphMenu::DrawCheckMark(p, box.topLeft() + QPoint(6, 5), 3, mark);
        }
    }
    if (!item->icon.isNull()) {
        const QPixmap image = item->icon.pixmap(QSize(16, 16), enabled ? QIcon::Normal : QIcon::Disabled);
        p.drawPixmap(QRect(0, 0, 16, 16).translated(column.center() - QPoint(7, 7)), image);
    }

    const auto [label, accelerator] = SplitMenuText(item->text);
    // The 16 pixels kept free on the right hold the submenu arrow, which covers right - 14 to
    // right - 5, so a long label or accelerator does not run under it.
    QRect text = item->rect.adjusted(look::kPopupImageColumn + 6, 0, -16, 0);
    p.save();
    p.setFont(item->font);
    p.setPen(enabled ? Ref(look::kMenuText) : Ref(look::kGrayText));
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    p.drawText(text, flags | Qt::AlignLeft, label);
    if (!accelerator.isEmpty())
        p.drawText(text, flags | Qt::AlignRight, accelerator);
    p.restore();
    if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
        // Works on a copy of the option, because the rectangle and palette handed in are const and
        // belong to the caller.
        QStyleOption arrow(*item);
        arrow.rect = QRect(item->rect.right() - 14, item->rect.top(), 10, item->rect.height());
        arrow.palette.setColor(QPalette::ButtonText, Ref(look::kMenuText));
        QProxyStyle::drawPrimitive(PE_IndicatorArrowRight, &arrow, painter, widget);
    }
}

QSize CFunnyStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                    const QWidget* widget) const {
    if (type == CT_MenuItem) {
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            if (item->menuItemType == QStyleOptionMenuItem::Separator)
                return {size.width(), 6};
            // The image column and the 6 match the text's left inset in DrawPopupItem; the 24
            // covers its 16 on the right with 8 to spare. A menu with accelerators gets 24 more,
            // which keeps them apart from the labels.
            int width = size.width() + look::kPopupImageColumn + 6 + 24;
            if (item->reservedShortcutWidth > 0)
                width += 16 + 8;
            return {width, look::kPopupItemHeight};
        }
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

int CFunnyStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_MenuPanelWidth: return 1;
    case PM_MenuHMargin: return 0;
    case PM_MenuVMargin: return 1;
    case PM_MenuBarPanelWidth: return 0;
    // Toolbar handles take the width of CDialogBar's own gripper, so the two kinds of bar line up.
    case PM_ToolBarHandleExtent: return CDialogBar::kGripperWidth;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void CFunnyStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if (qobject_cast<QMenu*>(widget) || qobject_cast<QMenuBar*>(widget))
        widget->setFont(look::UiFont(look::kMenuFontPixels));
    // Depends on the button already being a child of the toolbar when Qt polishes it.
    if (qobject_cast<QToolButton*>(widget) && InToolBar(widget)) {
        QPalette pal = widget->palette();
        // Both text roles are set for the three colour groups one by one, as the disabled colour
        // is derived from the toolbar fill and not from the text colour.
        for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText}) {
            pal.setColor(QPalette::Active, role, Ref(look::kToolBarText));
            pal.setColor(QPalette::Inactive, role, Ref(look::kToolBarText));
            pal.setColor(QPalette::Disabled, role, look::Lighten(Ref(look::kToolBarFill), 0.45));
        }
        widget->setPalette(pal);
    }
}

void InstallFunnyStyle() {
    // Makes a second call harmless: the style already in place is kept. QApplication takes
    // ownership of the new one.
    if (dynamic_cast<CFunnyStyle*>(QApplication::style()))
        return;
    auto* style = new CFunnyStyle;
    QApplication::setStyle(style);
    QApplication::setPalette(style->standardPalette());
}

// This attribute tells Qt not to clear the widget before painting, so paintEvent must cover all of
// the exposed area itself; FillBarBackground does that.
CDialogBar::CDialogBar(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void CDialogBar::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    CFunnyStyle::FillBarBackground(p, this, CFunnyStyle::Bar::DialogBar, event->rect());
    // Drawn after the background, at the bar's left edge over its full height, whatever part is
    // being repainted.
    CFunnyStyle::DrawGripper(p, QRect(0, 0, kGripperWidth, height()), true);
}
