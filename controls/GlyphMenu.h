#pragma once
// The program's owner-drawn pop-up menu for the views' right-click menus:
// every item painted in a flat "XP" look (a face-coloured band at the left,
// a pale selection framed in the highlight colour) or in the classic 3-D
// look. The items stay QActions, so their texts reach the accessibility
// tree unchanged; only their painting and measuring are ours.
//
// Which look applies: an XP theme counts as active unless the desktop asks
// for the classic theme (IsClassicTheme). Two class-wide switches say
// whether the XP look is drawn while an XP theme is active and otherwise;
// a palette display (8 bits per pixel or fewer) always gets the classic look.
//
// UI thread only; the class-wide switches and the cached theme answer are
// not locked.

#include <QMenu>
#include <optional>
#include <utility>

class QStyleOptionMenuItem;

class GlyphMenu : public QMenu {
public:
    explicit GlyphMenu(QWidget* parent = nullptr);
    explicit GlyphMenu(const QString& title, QWidget* parent = nullptr);
    ~GlyphMenu() override;

    struct Look {
        bool xp = true;             // the flat look; false: the classic look
        bool xpThemeActive = true;  // colours of an active XP theme
        bool operator==(const Look&) const = default;
    };

    static constexpr int kGlyphWidth = 16;
    static constexpr int kGlyphHeight = 15;

    // The XP look while an XP theme is active, and otherwise (initially 1, 0).
    static void SetXpStyle(bool whileThemed, bool otherwise);
    static std::pair<bool, bool> XpStyle();
    // True when the desktop asks for the classic theme: the user setting
    // "Themes/Current" (a theme file name ending in "Windows Classic.theme",
    // or "classic"), else the desktop's widget style being "Windows" (as
    // chosen with -style windows or QT_STYLE_OVERRIDE). Asked once; the
    // answer holds for the life of the process.
    static bool IsClassicTheme();
    static void ForgetThemeAnswer();
    static Look DecideLook(bool classicTheme, bool paletteDisplay);
    static Look CurrentLook();

    // Fixes this menu's look (previews, tests); nullopt follows the desktop.
    void PinLook(std::optional<Look> look);
    Look EffectiveLook() const;

    // An item carrying its command number (0: a separator), or a pop-up.
    QAction* AppendItem(const QString& text, int id);
    GlyphMenu* AppendPopup(const QString& text);
    // The command number of an item: its data, else its numeric object name.
    static int CommandOf(const QAction* action);
    // The menu holding the command (pop-ups searched depth first) and its position.
    std::pair<GlyphMenu*, int> FindCommand(int id);
    // 1 when the text was set; 0 for a command no item has or a position past the end.
    int SetItemTextByCommand(int idOrPosition, const QString& text, bool byPosition = false);

    // How an item is measured and drawn; the menu's style calls these.
    static QSize MeasureItem(const QStyleOptionMenuItem& item, const Look& look, const QSize& contents);
    static void DrawItem(QPainter& p, const QStyleOptionMenuItem& item, const Look& look);
    // Marks: a check mark with strokes `strokeLength` pixels long, a 6 x 6 radio dot.
    static void DrawCheckMark(QPainter& p, QPoint topLeft, int strokeLength, const QColor& colour);
    static void DrawRadioDot(QPainter& p, QPoint topLeft, const QColor& colour);

private:
    std::optional<Look> m_pinnedLook;
};
