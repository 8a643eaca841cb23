/*
 * Draws and measures pop-up menu items in one of two looks through a single style object that all
 * these menus share. The style keeps no state of its own: for each paint, size or metric request
 * it asks the menu for its look, which is the pinned one if set and otherwise comes from
 * DecideLook. MeasureItem and DrawItem then work from that same look, so the widths added in
 * measuring must match the offsets used in drawing. Command numbers travel on the QActions
 * themselves, and the search and text methods read them back from there, going down into nested
 * pop-ups.
 */
#include "controls/GlyphMenu.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QScreen>
#include <QSettings>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <algorithm>

#include "controls/Look.h"

namespace {

// DecideLook reads these two switches each time a look is worked out, so a change reaches unpinned
// menus without their being told.
bool g_bXpWhileThemed = true;
bool g_bXpOtherwise = false;
// Empty until IsClassicTheme has been asked; ForgetThemeAnswer empties it again.
std::optional<bool> g_classicTheme;

QColor Sys(std::uint32_t ref) { return look::FromColorRef(ref); }

// The space added to the glyph's size: the row is at least 15 + 7 = 22 pixels high in the XP look
// and 15 + 4 = 19 in the classic one. The XP band at the left is 16 + 7 = 23 pixels wide.
int Gap(const GlyphMenu::Look& look) { return look.xp ? 7 : 4; }
int Band(const GlyphMenu::Look& look) { return GlyphMenu::kGlyphWidth + Gap(look); }

// The label ends at the first tab and the accelerator starts after the last one, so "Copy\tCtrl+C"
// gives "Copy" and "Ctrl+C", while anything between two tabs is dropped. Without a tab the
// accelerator is empty.
std::pair<QString, QString> SplitMenuText(const QString& text) {
    const qsizetype tab = text.indexOf(u'\t');
    if (tab < 0)
        return {text, QString()};
    return {text.left(tab), text.mid(text.lastIndexOf(u'\t') + 1)};
}

// The glyph's shape (every pixel that is not transparent) recoloured.
template <typename Recolour>
QPixmap Recoloured(const QPixmap& source, Recolour recolour) {
    // A format with separate, unmultiplied alpha lets each pixel's colour be replaced without
    // disturbing its transparency, and it also accepts arbitrary colours where the source had a
    // palette.
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 0)
                continue;
            QColor out = recolour(c);
            // The recolour function's own alpha is discarded; keeping the source's preserves soft
            // glyph edges.
            out.setAlpha(c.alpha());
            image.setPixelColor(x, y, out);
        }
    return QPixmap::fromImage(image);
}

// An etched line: shadow above, highlight below.
void EtchedLine(QPainter& p, int left, int right, int y) {
    p.fillRect(QRect(QPoint(left, y), QPoint(right, y)), Sys(look::kBtnShadow));
    p.fillRect(QRect(QPoint(left, y + 1), QPoint(right, y + 1)), Sys(look::kBtnHighlight));
}

// One-pixel border inside the rectangle. The bottom and right lines are painted last, so the
// top-right and bottom-left corners take the second colour. Dark first and light second looks
// sunken, the reverse looks raised.
void Edge(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
}

void Frame(QPainter& p, const QRect& r, const QColor& colour) { Edge(p, r, colour, colour); }

// Draws the label at the left of the area and the accelerator at the right, ending 16 pixels
// before the edge. MeasureItem reserves that margin whenever the menu has shortcuts.
void DrawTexts(QPainter& p, const QStyleOptionMenuItem& item, QRect area, const QColor& colour) {
    const auto [label, accelerator] = SplitMenuText(item.text);
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    p.setPen(colour);
    p.drawText(area, flags | Qt::AlignLeft, label);
    if (!accelerator.isEmpty())
        p.drawText(area.adjusted(0, 0, -16, 0), flags | Qt::AlignRight, accelerator);
}

// The text offset here (band + 8 = 31 pixels) is the same amount MeasureItem adds to an item's
// width in this look; change both together or labels get clipped.
void DrawXpItem(QPainter& p, const QStyleOptionMenuItem& item, const GlyphMenu::Look& look) {
    const QRect r = item.rect;
    const int band = Band(look);
    const QColor face = look.xpThemeActive ? Sys(look::kBtnFace) : look::Lighten(Sys(look::kBtnFace), 0.25);
    const QColor back = look::Darken(Sys(look::kWindow), 0.02);
    const QColor highlight = Sys(look::kHighlight);
    const QColor selection = look::Lighten(highlight, look.xpThemeActive ? 0.7 : 0.85);
    const bool enabled = item.state & QStyle::State_Enabled;
    // A disabled item is drawn as unselected here, in step with the style hint that keeps the XP
    // look from activating disabled items.
    const bool selected = enabled && (item.state & QStyle::State_Selected);
    const QRect bandRect(r.left(), r.top(), band, r.height());

    if (item.menuItemType == QStyleOptionMenuItem::Separator) {
        p.fillRect(r, back);
        p.fillRect(bandRect, face);
        // A separator is 3 pixels high, so the line starts at row 1 and its two colours fill rows
        // 1 and 2. It begins 23 + 7 = 30 pixels from the left, clear of the band.
        EtchedLine(p, r.left() + band + Gap(look), r.right(), r.top() + r.height() / 2);
        return;
    }
    if (selected) {
        // The selection covers the band as well, which is why the band is painted only in the
        // other branch.
        p.fillRect(r, selection);
        Frame(p, r, highlight);
    } else {
        p.fillRect(r, back);
        p.fillRect(bandRect, face);
    }

    // The corners are inclusive: with a 23-pixel band the box runs from column 1 to column 20,
    // leaving a margin before the text.
    const QRect box(QPoint(r.left() + 1, r.top() + 1), QPoint(r.left() + band - 3, r.bottom() - 1));
    // Centres the glyph in the band, rounding up. For a 22-pixel row both offsets are (23 - 16 +
    // 1) / 2 = 4 and (22 - 15 + 1) / 2 = 4. The lower bound of 0 keeps the glyph inside a row that
    // is lower than the glyph.
    const QPoint glyphAt = r.topLeft() + QPoint(std::max(0, (band - GlyphMenu::kGlyphWidth + 1) / 2),
                                                std::max(0, (r.height() - GlyphMenu::kGlyphHeight + 1) / 2));
    const bool checked = item.checkType != QStyleOptionMenuItem::NotCheckable && item.checked;
    if (!item.icon.isNull()) {
        const QPixmap glyph = item.icon.pixmap(QSize(GlyphMenu::kGlyphWidth, GlyphMenu::kGlyphHeight));
        // One pixel up and left, which makes a selected or checked glyph seem to lift off the
        // band.
        const QPoint raised = glyphAt - QPoint(1, 1);
        if (!enabled) {
            // The pixel's grey level sets how far the shadow colour is lightened: black gives 0
            // and white gives 1, so a disabled glyph keeps its shading but loses its hues.
            p.drawPixmap(glyphAt, Recoloured(glyph, [](const QColor& c) {
                             return look::Lighten(Sys(look::kBtnShadow), qGray(c.rgb()) / 255.0);
                         }));
        } else if (selected) {
            if (checked) {
                p.fillRect(box, look::Lighten(highlight, 0.55));
                Frame(p, box, highlight);
                p.drawPixmap(raised, glyph);
            } else {
                p.fillRect(box, selection);
                const QColor shadow = Sys(look::kBtnShadow);
                // The shadow lies one pixel below and right of the resting place and the glyph one
                // pixel above and left of it. The shadow has to be painted first, or it would
                // cover the glyph.
                p.drawPixmap(glyphAt + QPoint(1, 1), Recoloured(glyph, [&](const QColor&) {
                                 return look.xpThemeActive ? shadow : look::Lighten(shadow, 0.49);
                             }));
                p.drawPixmap(raised, glyph);
            }
        } else if (checked) {
            p.fillRect(box, look::Lighten(highlight, 0.85));
            Frame(p, box, highlight);
            p.drawPixmap(raised, glyph);
        } else {
            p.fillRect(box, face);
            // Resting glyphs are paled so that the selected one, drawn in its full colours, stands
            // out.
            p.drawPixmap(glyphAt, Recoloured(glyph, [](const QColor& c) { return look::Lighten(c, 0.3); }));
        }
    } else if (checked) {
        p.fillRect(box, look::Lighten(highlight, selected ? 0.55 : 0.85));
        Frame(p, box, highlight);
        // Centres a mark about 7 pixels wide: a box 20 pixels wide gives an offset of 20 / 2 - 3 =
        // 7. Below a width of 6 the offset would turn negative, so the mark goes to the box's
        // corner instead.
        const QPoint markAt = box.width() < 6 ? box.topLeft()
                                              : box.topLeft() + QPoint(box.width() / 2 - 3, box.height() / 2 - 3);
        if (item.checkType == QStyleOptionMenuItem::Exclusive)
            GlyphMenu::DrawRadioDot(p, markAt, Sys(look::kMenuText));
        else
            GlyphMenu::DrawCheckMark(p, markAt, 2, Sys(look::kMenuText));
    }

    const QColor text = enabled ? Sys(look::kMenuText)
                        : look.xpThemeActive ? Sys(look::kGrayText)
                                             : look::Lighten(Sys(look::kGrayText), 0.4);
    DrawTexts(p, item, QRect(QPoint(r.left() + band + 8, r.top() - 1), QPoint(r.right(), r.bottom() - 1)), text);
}

// The text starts 16 + 9 = 25 pixels from the left here, while MeasureItem adds 33, which leaves 8
// pixels free at the right.
void DrawClassicItem(QPainter& p, const QStyleOptionMenuItem& item, const GlyphMenu::Look& look) {
    const QRect r = item.rect;
    const QColor menu = look.xpThemeActive ? Sys(look::kBtnFace) : Sys(look::kMenu);
    const bool enabled = item.state & QStyle::State_Enabled;
    const bool selected = item.state & QStyle::State_Selected;   // disabled items may show the selection
    if (item.menuItemType == QStyleOptionMenuItem::Separator) {
        p.fillRect(r, menu);
        EtchedLine(p, r.left(), r.right(), r.top() + r.height() / 2);
        return;
    }
    const bool checked = item.checkType != QStyleOptionMenuItem::NotCheckable && item.checked;
    const bool hasMark = checked || !item.icon.isNull();
    p.fillRect(r, menu);
    // With a glyph or check mark the highlight starts at pixel 21, three pixels after the 18-pixel
    // mark box, so the box keeps its own background. Without one it covers the whole row.
    if (selected)
        p.fillRect(r.adjusted(hasMark ? GlyphMenu::kGlyphWidth + 5 : 0, 0, 0, 0), Sys(look::kHighlight));

    // The box is one pixel larger than the glyph on each side, which leaves room for the edge. In
    // a 22-pixel row it starts (22 - 15 - 4) / 2 = 1 pixel down.
    const QRect box(r.left(), r.top() + std::max(0, (r.height() - GlyphMenu::kGlyphHeight - 4) / 2),
                    GlyphMenu::kGlyphWidth + 2, GlyphMenu::kGlyphHeight + 2);
    const QColor light = Sys(look::kBtnHighlight);
    const QColor shadow = Sys(look::kBtnShadow);
    if (!item.icon.isNull()) {
        const QPixmap glyph = item.icon.pixmap(QSize(GlyphMenu::kGlyphWidth, GlyphMenu::kGlyphHeight));
        if (checked) {
            p.fillRect(box, look::Lighten(menu, 0.6));
            // Sunken for a checked item; the branch below draws the raised edge of a glyph under
            // the selection, and a disabled item gets neither unless it is checked.
            Edge(p, box, shadow, light);
        } else if (selected && enabled) {
            Edge(p, box, light, shadow);
        }
        const QPoint at = box.topLeft() + QPoint(1, 1);
        if (enabled) {
            p.drawPixmap(at, glyph);
        } else {
            // The disabled glyph is embossed: a light silhouette shifted by one pixel, then the
            // shadow-coloured one over it. The reverse order would hide the dark shape.
            p.drawPixmap(at + QPoint(1, 1), Recoloured(glyph, [&](const QColor&) { return light; }));
            p.drawPixmap(at, Recoloured(glyph, [&](const QColor&) { return shadow; }));
        }
    } else if (checked) {
        // The lighter fill marks a checked item at rest; under the selection the box goes back to
        // the plain menu colour.
        p.fillRect(box, selected ? menu : look::Lighten(menu, 0.6));
        Edge(p, box, shadow, light);
        if (item.checkType == QStyleOptionMenuItem::Exclusive)
            GlyphMenu::DrawRadioDot(p, box.topLeft() + QPoint(5, 4), Sys(look::kMenuText));
        else
            GlyphMenu::DrawCheckMark(p, box.topLeft() + QPoint(4, 4), 3, Sys(look::kMenuText));
    }

    const QRect area(QPoint(r.left() + GlyphMenu::kGlyphWidth + 9, r.top() - 1), QPoint(r.right(), r.bottom() - 1));
    if (enabled) {
        DrawTexts(p, item, area, selected ? Sys(look::kHighlightText) : Sys(look::kMenuText));
    } else if (selected) {
        // Embossing would be hard to read on the highlight, so disabled text under the selection
        // is drawn once, in the menu's background colour.
        DrawTexts(p, item, area, menu);
    } else {
        DrawTexts(p, item, area.translated(1, 1), light);
        DrawTexts(p, item, area, Sys(look::kGrayText));
    }
}

// The painting of every GlyphMenu: items, background, border and metrics
// follow the menu's look; the rest is Fusion's.
class GlyphMenuStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the base style created here.
    GlyphMenuStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    // A null widget, or one that is not a GlyphMenu, fails the cast and gets the look the desktop
    // asks for.
    static GlyphMenu::Look LookOf(const QWidget* widget) {
        const auto* menu = dynamic_cast<const GlyphMenu*>(widget);
        return menu ? menu->EffectiveLook() : GlyphMenu::CurrentLook();
    }

    // These must stay the colours DrawXpItem and DrawClassicItem use behind their items, otherwise
    // the margins around the items would show as stripes.
    static QColor BackOf(const GlyphMenu::Look& look) {
        if (look.xp)
            return look::Darken(Sys(look::kWindow), 0.02);
        return look.xpThemeActive ? Sys(look::kBtnFace) : Sys(look::kMenu);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_MenuItem) {
            // An option of another type falls through to the base style at the end.
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
                painter->save();
                painter->setFont(item->font);
                GlyphMenu::DrawItem(*painter, *item, LookOf(widget));
                painter->restore();
                return;
            }
        }
        if (element == CE_MenuEmptyArea) {
            painter->fillRect(option->rect, BackOf(LookOf(widget)));
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_PanelMenu) {
            painter->fillRect(option->rect, BackOf(LookOf(widget)));
            return;
        }
        if (element == PE_FrameMenu) {
            const QRect r = option->rect;
            if (LookOf(widget).xp) {
                Frame(*painter, r, Sys(look::kBtnShadow));
            } else {
                // Two nested one-pixel rings make the classic 3-D border, against a single one in
                // the XP look. PM_MenuPanelWidth reports the same 2 and 1 pixels, so items do not
                // overlap the border.
                Edge(*painter, r, Sys(look::kBtnFace), Sys(look::k3dDkShadow));
                Edge(*painter, r.adjusted(1, 1, -1, -1), Sys(look::kBtnHighlight), Sys(look::kBtnShadow));
            }
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        if (type == CT_MenuItem)
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option))
                return GlyphMenu::MeasureItem(*item, LookOf(widget), size);
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        const bool xp = LookOf(widget).xp;
        switch (metric) {
        case PM_MenuPanelWidth: return xp ? 1 : 2;
        case PM_MenuHMargin: return xp ? 0 : 1;
        case PM_MenuVMargin: return xp ? 2 : 1;
        default: return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        switch (hint) {
        // In the classic look the selection may rest on a disabled item, which DrawClassicItem has
        // a drawing for.
        case SH_Menu_AllowActiveAndDisabled: return LookOf(widget).xp ? 0 : 1;
        case SH_Menu_FlashTriggeredItem: return 0;
        case SH_Menu_MouseTracking: return 1;
        default: return QProxyStyle::styleHint(hint, option, widget, data);
        }
    }
};

// One object can serve all menus because it looks up the menu through the widget argument.
// QWidget::setStyle does not take ownership, so no menu deletes it.
QStyle* SharedMenuStyle() {
    // Lives as long as the process, as the menus that use it may.
    static QStyle* style = new GlyphMenuStyle;
    return style;
}

}  // namespace

// A widget's style is not passed on to its children, so a pop-up has to be a GlyphMenu itself, as
// AppendPopup makes it, to be drawn this way.
GlyphMenu::GlyphMenu(QWidget* parent) : QMenu(parent) {
    setStyle(SharedMenuStyle());
    setFont(look::UiFont(look::kMenuFontPixels));
}

GlyphMenu::GlyphMenu(const QString& title, QWidget* parent) : GlyphMenu(parent) { setTitle(title); }

GlyphMenu::~GlyphMenu() = default;

void GlyphMenu::SetXpStyle(bool whileThemed, bool otherwise) {
    g_bXpWhileThemed = whileThemed;
    g_bXpOtherwise = otherwise;
}

std::pair<bool, bool> GlyphMenu::XpStyle() { return {g_bXpWhileThemed, g_bXpOtherwise}; }

// The answer is cached because an unpinned menu comes here for each metric, item measurement and
// item painting, and each fresh answer would read the settings again.
bool GlyphMenu::IsClassicTheme() {
    if (!g_classicTheme) {
        const QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ostrel"),
                                 QStringLiteral("KTA"));
        const QString theme = settings.value(QStringLiteral("Themes/Current")).toString();
        // Any non-empty setting decides alone: a path ending in "Windows Classic.theme" or the
        // bare word "classic" means classic, and any other theme name means themed. The widget
        // style is consulted only when the setting is empty.
        if (!theme.isEmpty())
            g_classicTheme = theme.endsWith(QStringLiteral("Windows Classic.theme"), Qt::CaseInsensitive) ||
                             theme.compare(QStringLiteral("classic"), Qt::CaseInsensitive) == 0;
        else
            g_classicTheme = QApplication::style() &&
                             QApplication::style()->name().compare(QStringLiteral("windows"), Qt::CaseInsensitive) == 0;
    }
    return *g_classicTheme;
}

void GlyphMenu::ForgetThemeAnswer() { g_classicTheme.reset(); }

// The two results are independent: on a palette display with a theme active, xp is false but
// xpThemeActive stays true, so the classic shapes are drawn in the themed colours.
GlyphMenu::Look GlyphMenu::DecideLook(bool classicTheme, bool paletteDisplay) {
    Look look;
    look.xpThemeActive = !classicTheme;
    const bool xpSwitch = look.xpThemeActive ? g_bXpWhileThemed : g_bXpOtherwise;
    look.xp = xpSwitch && !paletteDisplay;
    return look;
}

GlyphMenu::Look GlyphMenu::CurrentLook() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the display counts as full colour.
    return DecideLook(IsClassicTheme(), screen && screen->depth() <= 8);
}

void GlyphMenu::PinLook(std::optional<Look> look) {
    m_pinnedLook = look;
    // Item sizes depend on the look: let the menu measure them again.
    QEvent change(QEvent::StyleChange);
    // sendEvent delivers before it returns, so an event on the stack is enough.
    QApplication::sendEvent(this, &change);
    update();
}

GlyphMenu::Look GlyphMenu::EffectiveLook() const { return m_pinnedLook ? *m_pinnedLook : CurrentLook(); }

// The number is stored both as data and as the object name, the two places CommandOf looks. For id
// 0 the text is dropped and the separator's action is returned.
QAction* GlyphMenu::AppendItem(const QString& text, int id) {
    if (id == 0)
        return addSeparator();
    QAction* action = addAction(text);
    action->setObjectName(QString::number(id));
    action->setData(id);
    return action;
}

// The pop-up is a child of this menu and is destroyed with it. It starts without a pinned look,
// even if this menu has one.
GlyphMenu* GlyphMenu::AppendPopup(const QString& text) {
    auto* popup = new GlyphMenu(text, this);
    addMenu(popup);
    return popup;
}

// 0 stands for "no command", for a null action too. Data that is missing, not a number or zero
// falls back to the object name, so an action without data named "42" gives 42 and one named
// "copy" gives 0.
int GlyphMenu::CommandOf(const QAction* action) {
    if (!action)
        return 0;
    bool ok = false;
    const int fromData = action->data().toInt(&ok);
    if (ok && fromData != 0)
        return fromData;
    const int fromName = action->objectName().toInt(&ok);
    return ok ? fromName : 0;
}

// Positions count separators and pop-ups too, as in actions(). An item that opens a GlyphMenu is
// searched through but is not itself a match. If nothing is found the result is a null menu and
// -1.
std::pair<GlyphMenu*, int> GlyphMenu::FindCommand(int id) {
    const QList<QAction*> items = actions();
    for (int position = 0; position < items.size(); ++position) {
        QAction* action = items[position];
        if (auto* popup = dynamic_cast<GlyphMenu*>(action->menu())) {
            const auto found = popup->FindCommand(id);
            if (found.first)
                return found;
            continue;
        }
        if (!action->isSeparator() && CommandOf(action) == id)
            return {this, position};
    }
    return {nullptr, -1};
}

// A position refers to this menu alone, whereas a command number is also looked for in its
// pop-ups. The new text replaces the whole string, so an accelerator must be included again after
// a tab.
int GlyphMenu::SetItemTextByCommand(int idOrPosition, const QString& text, bool byPosition) {
    if (byPosition) {
        const QList<QAction*> items = actions();
        if (idOrPosition < 0 || idOrPosition >= items.size())
            return 0;
        items[idOrPosition]->setText(text);
        return 1;
    }
    const auto [menu, position] = FindCommand(idOrPosition);
    if (!menu)
        return 0;
    // The position belongs to the menu that was found, which may be a nested one.
    menu->actions()[position]->setText(text);
    return 1;
}

// In the XP look, contents 100 pixels wide come to 100 + 16 + 7 + 8 = 131, then 155 in a menu with
// shortcuts, plus the check-mark width. The classic look adds 33 in place of 31.
QSize GlyphMenu::MeasureItem(const QStyleOptionMenuItem& item, const Look& look, const QSize& contents) {
    const int gap = Gap(look);
    // A separator has no width of its own; one pixel keeps the menu from hiding it.
    if (item.menuItemType == QStyleOptionMenuItem::Separator)
        return {1, look.xp ? 3 : std::max((kGlyphHeight + gap) / 2, look::kMenuHeight / 2)};
    // The menu adds a check mark's width to every item it does not draw itself.
    int width = contents.width() + (look.xp ? kGlyphWidth + gap + 8 : 2 * kGlyphWidth + 1) + look::kMenuCheckWidth;
    // Room between the label and an accelerator, and the accelerator's margin.
    if (item.reservedShortcutWidth > 0)
        width += 16 + 8;
    return {width, std::max(look::kMenuHeight, kGlyphHeight + gap)};
}

void GlyphMenu::DrawItem(QPainter& p, const QStyleOptionMenuItem& item, const Look& look) {
    if (look.xp)
        DrawXpItem(p, item, look);
    else
        DrawClassicItem(p, item, look);
}

// Seven vertical bars side by side, each starting at the row the table gives: down to row 4 in the
// third column, then up to row 0. A stroke length of 2 makes the mark 6 pixels high, and 3 makes
// it 7.
void GlyphMenu::DrawCheckMark(QPainter& p, QPoint topLeft, int strokeLength, const QColor& colour) {
    static constexpr int kStrokeTop[7] = {2, 3, 4, 3, 2, 1, 0};
    for (int x = 0; x < 7; ++x)
        p.fillRect(QRect(topLeft.x() + x, topLeft.y() + kStrokeTop[x], 1, strokeLength), colour);
}

void GlyphMenu::DrawRadioDot(QPainter& p, QPoint topLeft, const QColor& colour) {
    p.save();
    // At six pixels across, smoothing would blur the dot; save and restore keep this setting from
    // leaking to the caller's painter.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRect(topLeft, QSize(6, 6)));
    p.restore();
}
