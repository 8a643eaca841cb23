// The owner-drawn context menu: its two looks and their colours, measuring,
// which look the desktop gets, command lookup, and that the items' texts
// reach the accessibility tree.

#include <QAccessible>
#include <QActionGroup>
#include <QApplication>
#include <QPainter>
#include <QSettings>
#include <QStyleOptionMenuItem>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "GoldenImage.h"
#include "controls/GlyphMenu.h"
#include "controls/Look.h"

namespace {

using Look = GlyphMenu::Look;
// The first flag picks the flat XP look; the second is false when the desktop runs the classic
// theme. The DecideLook() rows further down fill them in the same way.
constexpr Look kXpThemed{true, true};
constexpr Look kXpClassicTheme{true, false};
constexpr Look kClassic{false, true};

QColor Sys(std::uint32_t ref) { return look::FromColorRef(ref); }

// The tables fill this by position, so the order of the members matters: {true, false, true} is
// enabled, not selected and checked, and {} is a plain enabled item.
struct ItemState {
    bool enabled = true;
    bool selected = false;
    bool checked = false;
    bool separator = false;
};

QImage DrawOne(const Look& look, const ItemState& s, int height = 22, const QString& text = QString::fromUtf8("王")) {
    QImage image(120, height, QImage::Format_RGB32);
    // On a magenta ground a pixel that DrawItem() leaves unpainted shows up as a wrong colour
    // rather than passing for background.
    image.fill(QColor(255, 0, 255));
    QStyleOptionMenuItem item;
    item.rect = image.rect();
    item.font = look::UiFont(12);
    item.text = text;
    item.menuItemType = s.separator ? QStyleOptionMenuItem::Separator : QStyleOptionMenuItem::Normal;
    item.checkType = QStyleOptionMenuItem::NonExclusive;
    item.checked = s.checked;
    item.state = QStyle::State_None;
    if (s.enabled)
        item.state |= QStyle::State_Enabled;
    if (s.selected)
        item.state |= QStyle::State_Selected;
    QPainter p(&image);
    p.setFont(item.font);
    GlyphMenu::DrawItem(p, item, look);
    return image;
}

// The label's own colour: antialiasing only blends it towards the
// background, so it is the darkest (or, for light text, the lightest) pixel.
QColor TextTone(const QImage& image, const QRect& area, bool lightText) {
    QColor best = image.pixelColor(area.topLeft());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (lightText ? c.lightness() > best.lightness() : c.lightness() < best.lightness())
                best = c;
        }
    return best;
}

// Thin antialiased strokes may not have a single pixel in the full label colour, so text gets a
// slack of 40 per channel, while filled areas are probed exactly.
bool Near(const QColor& a, const QColor& b, int slack = 40) {
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack &&
           std::abs(a.blue() - b.blue()) <= slack;
}

struct Probe {
    QPoint at;
    QColor colour;
};

// Each row draws one item. lightText tells TextTone() to look for the lightest pixel, for labels
// that are lighter than their ground; with the wrong value it would return the background.
struct DrawRow {
    const char* name;
    Look look;
    ItemState state;
    std::vector<Probe> probes;
    QColor text;   // the colour of the label's strokes (invalid: not checked)
    bool lightText = false;
};

}  // namespace

TEST(GlyphMenu, ItemsAreDrawnInTheColoursOfTheirLook) {
    const QColor face = Sys(look::kBtnFace);
    const QColor back = look::Darken(Sys(look::kWindow), 0.02);
    const QColor h = Sys(look::kHighlight);
    const QColor menu = Sys(look::kMenu);
    // The probe points pick out parts of the item: (2, 11) lies in the left band, (115, 2) in the
    // background right of the label, (0, 0) and (119, 21) on the frame's corners and (5, 5) inside
    // it. In the classic look (20, 10) and (22, 10) lie on either side of the edge where the
    // highlight starts beside a checked item's box.
    const DrawRow rows[] = {
        {"xp plain", kXpThemed, {}, {{{2, 11}, face}, {{115, 2}, back}}, Sys(look::kMenuText)},
        {"xp plain, classic theme", kXpClassicTheme, {}, {{{2, 11}, look::Lighten(face, 0.25)}, {{115, 2}, back}},
         Sys(look::kMenuText)},
        {"xp selected", kXpThemed, {true, true}, {{{0, 0}, h}, {{119, 21}, h}, {{5, 5}, look::Lighten(h, 0.7)}},
         Sys(look::kMenuText)},
        {"xp selected, classic theme", kXpClassicTheme, {true, true}, {{{0, 0}, h}, {{5, 5}, look::Lighten(h, 0.85)}},
         Sys(look::kMenuText)},
        {"xp disabled under the pointer", kXpThemed, {false, true}, {{{2, 11}, face}, {{115, 2}, back}},
         Sys(look::kGrayText)},
        {"xp disabled, classic theme", kXpClassicTheme, {false, false}, {{{115, 2}, back}},
         look::Lighten(Sys(look::kGrayText), 0.4)},
        {"xp checked", kXpThemed, {true, false, true}, {{{1, 1}, h}, {{3, 3}, look::Lighten(h, 0.85)}},
         Sys(look::kMenuText)},
        {"xp checked and selected", kXpThemed, {true, true, true}, {{{3, 3}, look::Lighten(h, 0.55)}}, QColor()},
        {"classic plain", kClassic, {}, {{{2, 11}, menu}, {{115, 2}, menu}}, Sys(look::kMenuText)},
        {"classic selected", kClassic, {true, true}, {{{0, 5}, h}, {{115, 2}, h}}, Sys(look::kHighlightText), true},
        {"classic selected and checked", kClassic, {true, true, true}, {{{20, 10}, menu}, {{22, 10}, h}}, QColor()},
        {"classic checked", kClassic, {true, false, true}, {{{2, 10}, look::Lighten(menu, 0.6)}}, QColor()},
        {"classic disabled under the pointer", kClassic, {false, true}, {{{22, 10}, h}}, menu, true},
        {"classic disabled", kClassic, {false, false}, {{{115, 2}, menu}}, Sys(look::kGrayText)},
    };
    for (const DrawRow& row : rows) {
        SCOPED_TRACE(row.name);
        const QImage image = DrawOne(row.look, row.state);
        // name() turns a colour into its #rrggbb text, so the comparison does not depend on how
        // the QColor was made, and a failure prints readable values.
        for (const Probe& probe : row.probes)
            EXPECT_EQ(image.pixelColor(probe.at).name(), probe.colour.name()) << probe.at.x() << "," << probe.at.y();
        if (row.text.isValid()) {
            // The area is x 26 to 55 and y 2 to 18, which keeps the frame on the item's edges from
            // being taken for the darkest or lightest stroke.
            const QColor tone = TextTone(image, QRect(26, 2, 30, 17), row.lightText);
            EXPECT_TRUE(Near(tone, row.text)) << tone.name().toStdString() << " for " << row.text.name().toStdString();
        }
    }
}

TEST(GlyphMenu, GlyphsAreFadedRaisedOrEmbossed) {
    const QColor blue(40, 80, 200);
    // In a glyph of a single colour each pixel is a valid probe, and a change of tint can only
    // come from the drawing.
    QPixmap solid(GlyphMenu::kGlyphWidth, GlyphMenu::kGlyphHeight);
    solid.fill(blue);
    const QColor shadow = Sys(look::kBtnShadow);
    struct Row {
        const char* name;
        Look look;
        bool enabled, selected;
        // The heights are the ones MeasureItem() gives for the two looks, 22 and 19. They matter
        // because the probes assume where the glyph sits in an item of that height.
        int height;
        // Where a row has two probes, one hits the glyph and the other a pixel past its edge that
        // only the offset copy covers, (19, 18) or (17, 16). For the disabled XP glyph, qGray() of
        // (40, 80, 200) is (440 + 1280 + 1000) / 32 = 85, so the shadow colour is lightened by 85
        // / 255, a third.
        std::vector<Probe> probes;
    } rows[] = {
        {"xp resting: faded", kXpThemed, true, false, 22, {{{11, 11}, look::Lighten(blue, 0.3)}}},
        {"xp selected: raised over its shadow", kXpThemed, true, true, 22, {{{11, 11}, blue}, {{19, 18}, shadow}}},
        {"xp selected, classic theme: paler shadow", kXpClassicTheme, true, true, 22,
         {{{19, 18}, look::Lighten(shadow, 0.49)}}},
        {"xp disabled", kXpThemed, false, false, 22, {{{11, 11}, look::Lighten(shadow, qGray(blue.rgb()) / 255.0)}}},
        {"classic resting", kClassic, true, false, 19, {{{8, 8}, blue}}},
        {"classic disabled: embossed", kClassic, false, false, 19,
         {{{8, 8}, shadow}, {{17, 16}, Sys(look::kBtnHighlight)}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QImage image(120, row.height, QImage::Format_RGB32);
        image.fill(QColor(255, 0, 255));
        QStyleOptionMenuItem item;
        item.rect = image.rect();
        item.font = look::UiFont(12);
        item.text = QString::fromUtf8("导出");
        item.icon = QIcon(solid);
        item.menuItemType = QStyleOptionMenuItem::Normal;
        item.state = QStyle::State_None;
        if (row.enabled)
            item.state |= QStyle::State_Enabled;
        if (row.selected)
            item.state |= QStyle::State_Selected;
        QPainter p(&image);
        GlyphMenu::DrawItem(p, item, row.look);
        p.end();
        for (const Probe& probe : row.probes)
            EXPECT_EQ(image.pixelColor(probe.at).name(), probe.colour.name()) << probe.at.x() << "," << probe.at.y();
    }
}

TEST(GlyphMenu, DisabledClassicItemsAreEngraved) {
    const QImage image = DrawOne(kClassic, {false, false});
    const QRect label(26, 2, 30, 17);
    // One drawing is searched twice over the same area, for its lightest and then its darkest
    // pixel, so that both copies of the label are found.
    EXPECT_TRUE(Near(TextTone(image, label, true), Sys(look::kBtnHighlight))) << "the light copy below right";
    EXPECT_TRUE(Near(TextTone(image, label, false), Sys(look::kGrayText))) << "the grey text over it";
}

TEST(GlyphMenu, SeparatorsAreEtchedLines) {
    const QColor shadow = Sys(look::kBtnShadow);
    // The fourth flag makes a separator, and 3 is its measured height in this look; rows 1 and 2
    // hold the dark and the light line.
    const QImage xp = DrawOne(kXpThemed, {true, false, false, true}, 3);
    EXPECT_EQ(xp.pixelColor(2, 1), Sys(look::kBtnFace)) << "the band runs through separators";
    EXPECT_EQ(xp.pixelColor(29, 1), look::Darken(Sys(look::kWindow), 0.02)) << "the line starts after band and gap";
    EXPECT_EQ(xp.pixelColor(30, 1), shadow);
    EXPECT_EQ(xp.pixelColor(30, 2), Sys(look::kBtnHighlight));
    // At the classic height of 9 the dark line is the middle row, 4, with the light one just
    // below. There is no band here, so the line already starts at x 0.
    const QImage classic = DrawOne(kClassic, {true, false, false, true}, 9);
    EXPECT_EQ(classic.pixelColor(0, 4), shadow) << "the line runs across the whole item";
    EXPECT_EQ(classic.pixelColor(119, 5), Sys(look::kBtnHighlight));
}

TEST(GlyphMenu, CheckMarkStrokesFollowTheirRows) {
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    GlyphMenu::DrawCheckMark(p, QPoint(1, 1), 3, Qt::black);
    p.end();
    // First inked row of each column, counted from the mark's origin at (1, 1). Column 2 starts at
    // 4 and is 3 high, so it covers rows 4 to 6, which are the image pixels (3, 5) to (3, 7).
    const int top[7] = {2, 3, 4, 3, 2, 1, 0};
    // The loop runs two rows past the lowest ink, row 6, and compares both ways, so a stray pixel
    // fails just as a missing one does.
    for (int x = 0; x < 7; ++x)
        for (int y = 0; y < 9; ++y)
            EXPECT_EQ(image.pixelColor(1 + x, 1 + y) == Qt::black, y >= top[x] && y < top[x] + 3) << x << "," << y;
}

TEST(GlyphMenu, ItemsAreMeasuredByLook) {
    struct Row {
        Look look;
        bool separator;
        // A reserved shortcut width of 30 adds only 24: 50 + 16 + 7 + 8 = 81 plus the check width
        // becomes 105 plus the check width. Separators ignore the 50 by 14 contents and keep a
        // size of their own.
        int shortcut;
        QSize expected;
    } rows[] = {
        {kXpThemed, false, 0, {50 + 16 + 7 + 8 + look::kMenuCheckWidth, 22}},
        {kXpThemed, false, 30, {50 + 16 + 7 + 8 + look::kMenuCheckWidth + 24, 22}},
        {kXpThemed, true, 0, {1, 3}},
        {kClassic, false, 0, {50 + 2 * 16 + 1 + look::kMenuCheckWidth, 19}},
        {kClassic, true, 0, {1, 9}},
    };
    for (const Row& row : rows) {
        QStyleOptionMenuItem item;
        item.menuItemType = row.separator ? QStyleOptionMenuItem::Separator : QStyleOptionMenuItem::Normal;
        item.reservedShortcutWidth = row.shortcut;
        EXPECT_EQ(GlyphMenu::MeasureItem(item, row.look, QSize(50, 14)), row.expected)
            << row.look.xp << row.separator << row.shortcut;
    }
}

TEST(GlyphMenu, LookFollowsSwitchesThemeAndDisplay) {
    // The switches are shared by the whole process, so they are saved here and put back at the
    // end. The EXPECT macros do not leave the test on a failure, so the restore is still reached.
    const auto saved = GlyphMenu::XpStyle();
    struct Row {
        // A palette display forces the first flag of the result to false. Without one, whileThemed
        // decides it under a normal theme and otherwise decides it under the classic theme: the
        // switches {true, false} give false with the classic theme and true without it. The second
        // flag is the opposite of classicTheme in each row.
        bool whileThemed, otherwise, classicTheme, palette;
        Look expected;
    } rows[] = {
        {true, true, false, false, {true, true}},
        {true, true, true, false, {true, false}},    // the classic theme keeps the flat look, in its colours
        {true, true, false, true, {false, true}},    // palette displays get the classic look
        {true, false, true, false, {false, false}},  // the switches as they start
        {true, false, false, false, {true, true}},
        {false, true, false, false, {false, true}},
    };
    for (const Row& row : rows) {
        GlyphMenu::SetXpStyle(row.whileThemed, row.otherwise);
        EXPECT_EQ(GlyphMenu::DecideLook(row.classicTheme, row.palette), row.expected)
            << row.whileThemed << row.otherwise << row.classicTheme << row.palette;
    }
    GlyphMenu::SetXpStyle(saved.first, saved.second);
}

TEST(GlyphMenu, ClassicThemeIsTakenFromTheUserSetting) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // The path must be set before the QSettings objects below are made, since a change does not
    // reach existing ones. It also keeps the test's values out of the user's real settings.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    // A theme counts as classic by that word, in upper or lower case and with or without a path
    // around it; the Luna theme lacks the word and does not.
    const std::pair<const char*, bool> rows[] = {
        {"C:\\WINDOWS\\Resources\\Themes\\Windows Classic.theme", true},
        {"c:\\windows\\resources\\themes\\windows classic.THEME", true},
        {"C:\\WINDOWS\\Resources\\Themes\\Luna.theme", false},
        {"classic", true},
        {"", false},   // no setting: the desktop's style (Fusion here) is not the classic one
    };
    for (const auto& [theme, classic] : rows) {
        {
            // The block ends the life of the settings object, whose destructor writes pending
            // changes, so the value is stored before IsClassicTheme() looks for it.
            QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Ostrel", "KTA");
            if (*theme)
                settings.setValue("Themes/Current", QString::fromUtf8(theme));
            else
                settings.remove("Themes/Current");
        }
        // The answer is kept after the first call, so without this a row would get the result of
        // an earlier one.
        GlyphMenu::ForgetThemeAnswer();
        EXPECT_EQ(GlyphMenu::IsClassicTheme(), classic) << theme;
    }
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Ostrel", "KTA");
        // The last row left a stored false. The setting now says classic, but as the answer is not
        // forgotten in between, the stored one must win.
        settings.setValue("Themes/Current", "classic");
    }
    EXPECT_FALSE(GlyphMenu::IsClassicTheme()) << "the first answer holds for the process";
    GlyphMenu::ForgetThemeAnswer();
}

TEST(GlyphMenu, CommandsAreFoundInPopupsAndRenamed) {
    GlyphMenu menu;
    menu.AppendItem(QString::fromUtf8("全部展开(&E)"), 101);
    menu.AppendItem(QString(), 0);
    GlyphMenu* popup = menu.AppendPopup(QString::fromUtf8("播放"));
    popup->AppendItem(QString::fromUtf8("视频播放(&V)"), 201);
    popup->AppendItem(QString::fromUtf8("音频播放(&A)"), 202);
    menu.AppendItem(QString::fromUtf8("视音频停止(&S)"), 102);
    QAction* named = menu.addAction(QString::fromUtf8("按名"));
    // An action added without AppendItem() is found by its object name, here the id written in
    // decimal.
    named->setObjectName("103");

    // Positions count the entries of the menu that holds the command: the entry with id 0 takes 1
    // and the pop-up 2, so 102 is at 3. The search for 202 starts at the outer menu but reports
    // the pop-up and the position inside it; an unknown id gives a null menu and -1.
    const struct {
        int id;
        GlyphMenu* menu;
        int position;
    } finds[] = {{101, &menu, 0}, {202, popup, 1}, {102, &menu, 3}, {103, &menu, 4}, {999, nullptr, -1}};
    for (const auto& f : finds) {
        const auto [found, position] = menu.FindCommand(f.id);
        EXPECT_EQ(found, f.menu) << f.id;
        EXPECT_EQ(position, f.position) << f.id;
    }
    EXPECT_EQ(menu.SetItemTextByCommand(202, QString::fromUtf8("音频播放(&A)...")), 1);
    EXPECT_EQ(popup->actions()[1]->text(), QString::fromUtf8("音频播放(&A)..."));
    EXPECT_EQ(menu.SetItemTextByCommand(999, "x"), 0);
    // With true the number is a position and not an id, so 3 is the entry after the pop-up. The
    // five entries have positions 0 to 4, which makes 5 the first one past the end.
    EXPECT_EQ(menu.SetItemTextByCommand(3, QString::fromUtf8("停止"), true), 1);
    EXPECT_EQ(menu.actions()[3]->text(), QString::fromUtf8("停止"));
    EXPECT_EQ(menu.SetItemTextByCommand(5, "x", true), 0) << "a position past the end";
}

namespace {

// A pop-up with every kind of item, the first one under the pointer.
struct SampleMenu {
    GlyphMenu menu;
    QAction* first;
    QAction* disabled;
    explicit SampleMenu(const Look& look) {
        // Pinning the look makes the pictures independent of the theme and display of the machine
        // that runs the test.
        menu.PinLook(look);
        first = menu.addAction(QString::fromUtf8("全部展开(&E)"));
        disabled = menu.addAction(QString::fromUtf8("全部缩进(&C)"));
        disabled->setEnabled(false);
        menu.addSeparator();
        QAction* pause = menu.addAction(QString::fromUtf8("暂停刷新(&P)"));
        pause->setCheckable(true);
        pause->setChecked(true);
        menu.addAction(QString::fromUtf8("导出本页面\tCtrl+E"));
        // The group is a child of the menu and goes with it. A QActionGroup is exclusive by
        // default, so checking its first action leaves the second unchecked.
        auto* group = new QActionGroup(&menu);
        for (const char* text : {"视频播放(&V)", "音频播放(&A)"}) {
            QAction* action = menu.addAction(QString::fromUtf8(text));
            action->setCheckable(true);
            group->addAction(action);
        }
        group->actions().front()->setChecked(true);
        menu.addAction(QString::fromUtf8("视音频停止(&S)"));
    }
    // Null means that no item is active. The menu is hidden again at the end, so one sample can be
    // rendered several times to compare two states.
    QImage Render(QAction* active) {
        menu.popup(QPoint(10, 10));
        QApplication::processEvents();
        menu.setActiveAction(active);
        QApplication::processEvents();
        QImage image = menu.grab().toImage();
        menu.hide();
        return image;
    }
};

}  // namespace

TEST(GlyphMenu, ScreenshotsOfBothLooks) {
    SKIP_WITHOUT_REFERENCE_FONT();
    const std::pair<Look, const char*> looks[] = {
        {kXpThemed, "glyph-menu-xp"}, {kXpClassicTheme, "glyph-menu-xp-classic-theme"}, {kClassic, "glyph-menu-classic"}};
    for (const auto& [look, name] : looks) {
        SCOPED_TRACE(name);
        SampleMenu sample(look);
        EXPECT_GOLDEN(sample.Render(sample.first), name);
    }
}

TEST(GlyphMenu, DisabledItemShowsNoHighlightInTheFlatLook) {
    SampleMenu xp(kXpThemed);
    // Whole pictures are compared, so making the disabled item active must not change a single
    // pixel. The classic pair then proves that Render() does pass the active item on; otherwise
    // both pairs would come out equal.
    EXPECT_EQ(xp.Render(xp.disabled), xp.Render(nullptr));
    SampleMenu classic(kClassic);
    EXPECT_NE(classic.Render(classic.disabled), classic.Render(nullptr)) << "the classic look shows the selection";
}

TEST(GlyphMenu, ItemTextsReachTheAccessibilityTree) {
    SampleMenu sample(kXpThemed);
    sample.menu.popup(QPoint(10, 10));
    QApplication::processEvents();
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(&sample.menu);
    ASSERT_NE(menu, nullptr);
    QStringList read;
    // Children are read in menu order without the separators. The expected names have lost the &
    // of their mnemonics but keep the tab and the shortcut behind it.
    for (int i = 0; i < menu->childCount(); ++i)
        if (QAccessibleInterface* child = menu->child(i); child && child->role() != QAccessible::Separator)
            read << child->text(QAccessible::Name);
    EXPECT_EQ(read, (QStringList{"全部展开(E)", "全部缩进(C)", "暂停刷新(P)", "导出本页面\tCtrl+E", "视频播放(V)",
                                 "音频播放(A)", "视音频停止(S)"}));
    sample.menu.hide();
}
