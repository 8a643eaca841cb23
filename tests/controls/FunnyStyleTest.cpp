// The bars' look: gradient directions, bars lining up with their window,
// separators, the highlighted item, and the main menu's pop-up in pictures.

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyleOption>
#include <QToolBar>
#include <gtest/gtest.h>

#include "GoldenImage.h"
#include "controls/FunnyStyle.h"
#include "controls/Look.h"

namespace {

QColor Ref(std::uint32_t ref) { return look::FromColorRef(ref); }

// Colours of a gradient are compared with a little slack for its steps.
bool Near(const QColor& a, const QColor& b, int slack = 6) {
    // The slack is per channel and inclusive: with 6, a red of 100 matches 94 to 106, and one
    // channel outside that fails the whole comparison.
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack &&
           std::abs(a.blue() - b.blue()) <= slack;
}

QImage Blank(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    // White stands for untouched: later checks take a pixel that is still white as a sign that the
    // drawing left it out.
    image.fill(Qt::white);
    return image;
}

}  // namespace

TEST(FunnyStyle, GradientsRunLeftToRightOrBottomToTop) {
    const QColor start = Ref(look::kMenuBarStart), finish = Ref(look::kMenuBarFinish);
    struct Row {
        bool horizontal;
        // With horizontal false the start colour is expected at x 0 and the finish at x 199. With
        // true the start is at the bottom, y 199, and the finish at the top, so the flag does not
        // ask for a left-to-right gradient.
        QPoint startAt, finishAt;
    } rows[] = {{false, {0, 5}, {199, 5}}, {true, {5, 199}, {5, 0}}};
    for (const Row& row : rows) {
        QImage image = Blank(200, 200);
        QPainter p(&image);
        CFunnyStyle::FillGradient(p, image.rect(), start, finish, row.horizontal);
        p.end();
        EXPECT_TRUE(Near(image.pixelColor(row.startAt), start)) << row.horizontal;
        EXPECT_TRUE(Near(image.pixelColor(row.finishAt), finish)) << row.horizontal;
    }
}

TEST(FunnyStyle, DockedBarsSpanTheirWindowAndPopupsThemselves) {
    QWidget window;
    window.resize(400, 120);
    // The children are declared after the window and so destroyed before it; the other way round,
    // the window would delete widgets that live on the stack.
    QWidget left(&window), right(&window);
    left.setGeometry(0, 30, 150, 20);
    right.setGeometry(150, 30, 250, 20);
    // A docked bar's gradient covers the whole window but is given in the bar's own coordinates.
    // The right bar sits at (150, 30), so from there the window's corner is at (-150, -30).
    EXPECT_EQ(CFunnyStyle::GradientRect(&right, CFunnyStyle::Bar::MenuBar), QRect(-150, -30, 400, 120));
    EXPECT_EQ(CFunnyStyle::GradientRect(&right, CFunnyStyle::Bar::PopupMenu), QRect(0, 0, 250, 20));
    // Side by side, the two bars' fills meet without a step.
    QImage a = Blank(150, 20), b = Blank(250, 20);
    {
        QPainter p(&a);
        CFunnyStyle::FillBarBackground(p, &left, CFunnyStyle::Bar::StatusBar, a.rect());
    }
    {
        QPainter p(&b);
        CFunnyStyle::FillBarBackground(p, &right, CFunnyStyle::Bar::StatusBar, b.rect());
    }
    // Column 149 of the left bar and column 0 of the right are neighbours, 149 and 150, in one
    // gradient 400 wide, so a slack of 2 is enough. A gradient restarted for each bar would put
    // the finish colour next to the start.
    EXPECT_TRUE(Near(a.pixelColor(149, 10), b.pixelColor(0, 10), 2));
    EXPECT_TRUE(Near(a.pixelColor(0, 10), Ref(look::kStatusBarStart)));
    EXPECT_TRUE(Near(b.pixelColor(249, 10), Ref(look::kStatusBarFinish)));
}

TEST(FunnyStyle, BarsGetTheirOwnFills) {
    QWidget window;
    window.resize(300, 60);
    QWidget bar(&window);
    // The bar is as wide as its window, so columns 0 and 299 are the ends of the fill whether it
    // is measured on the window or on the bar itself.
    bar.setGeometry(0, 0, 300, 30);
    const struct {
        CFunnyStyle::Bar kind;
        std::uint32_t left, right;
    } rows[] = {
        {CFunnyStyle::Bar::MenuBar, look::kMenuBarStart, look::kMenuBarFinish},
        {CFunnyStyle::Bar::ToolBar, look::kToolBarFill, look::kToolBarFill},
        {CFunnyStyle::Bar::StatusBar, look::kStatusBarStart, look::kStatusBarFinish},
        {CFunnyStyle::Bar::PopupMenu, look::kPopupMenuStart, look::kPopupMenuFinish},
        {CFunnyStyle::Bar::DialogBar, look::kDialogBarStart, look::kDialogBarFinish},
    };
    for (const auto& row : rows) {
        QImage image = Blank(300, 30);
        QPainter p(&image);
        CFunnyStyle::FillBarBackground(p, &bar, row.kind, image.rect());
        p.end();
        EXPECT_TRUE(Near(image.pixelColor(0, 15), Ref(row.left))) << static_cast<int>(row.kind);
        EXPECT_TRUE(Near(image.pixelColor(299, 15), Ref(row.right))) << static_cast<int>(row.kind);
    }
}

TEST(FunnyStyle, HorizontalSeparatorsAreBandsAndVerticalOnesTheBaseStyles) {
    CFunnyStyle style;
    QImage band = Blank(100, 8);
    {
        QPainter p(&band);
        QStyleOption option;
        option.rect = band.rect();
        option.state = QStyle::State_None;   // a vertical toolbar: the separator lies across it
        style.drawPrimitive(QStyle::PE_IndicatorToolBarSeparator, &option, &p);
    }
    // In the 100 by 8 image the band runs from column 3 to column 96, so these two pixels carry
    // the gradient's end colours.
    EXPECT_TRUE(Near(band.pixelColor(3, 4), Ref(look::kSeparatorStart)));
    EXPECT_TRUE(Near(band.pixelColor(96, 4), Ref(look::kSeparatorFinish)));
    EXPECT_EQ(band.pixelColor(50, 1), QColor(Qt::white)) << "two pixels are left at top and bottom";
    EXPECT_EQ(band.pixelColor(1, 4), QColor(Qt::white)) << "and three at the sides";

    QImage line = Blank(8, 40);
    {
        QPainter p(&line);
        QStyleOption option;
        option.rect = line.rect();
        option.state = QStyle::State_Horizontal;
        style.drawPrimitive(QStyle::PE_IndicatorToolBarSeparator, &option, &p);
    }
    // Both flags are needed: a blank image would also lack the band's colour, so something must be
    // drawn and none of it may come within 10 of that colour.
    bool bandColour = false, drawn = false;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 8; ++x) {
            bandColour |= Near(line.pixelColor(x, y), Ref(look::kSeparatorStart), 10);
            drawn |= line.pixelColor(x, y) != QColor(Qt::white);
        }
    EXPECT_TRUE(drawn);
    EXPECT_FALSE(bandColour);
}

TEST(FunnyStyle, HighlightedItemIsLavenderWithAShadow) {
    QImage image = Blank(100, 23);
    QPainter p(&image);
    CFunnyStyle::DrawHighlightedItem(p, image.rect());
    p.end();
    EXPECT_EQ(image.pixelColor(50, 11), Ref(look::kMenuItemHighlight));
    EXPECT_EQ(image.pixelColor(0, 11), QColor(Qt::white)) << "one pixel left at the sides";
    EXPECT_EQ(image.pixelColor(50, 1), QColor(Qt::white)) << "two at the top";
    EXPECT_LT(image.pixelColor(99, 12).lightness(), 250) << "the shadow falls right";
    EXPECT_LT(image.pixelColor(50, 22).lightness(), 250) << "and below";
}

TEST(FunnyStyle, GripperIsAShadedBand) {
    QImage image = Blank(10, 40);
    QPainter p(&image);
    CFunnyStyle::DrawGripper(p, image.rect(), true);
    p.end();
    // The probes lie five pixels inside the image's 40 rows, where the shading has already moved
    // off its end colours; hence the slack of 12.
    EXPECT_TRUE(Near(image.pixelColor(5, 5), Ref(look::kGripperFinish), 12)) << "green at the top";
    EXPECT_TRUE(Near(image.pixelColor(5, 34), Ref(look::kGripperStart), 12)) << "white at the bottom";
    EXPECT_EQ(image.pixelColor(1, 20), QColor(Qt::white));
}

TEST(FunnyStyle, MainMenuPopupInPictures) {
    SKIP_WITHOUT_REFERENCE_FONT();
    CFunnyStyle style;
    QMenu menu;
    // setStyle() does not take ownership, so the style is declared before the menu and outlives
    // it.
    menu.setStyle(&style);
    QAction* first = menu.addAction(QString::fromUtf8("连接设备"));
    menu.addAction(QString::fromUtf8("修改设备IP"));
    menu.addSeparator();
    menu.addAction(QString::fromUtf8("暂停分析"))->setEnabled(false);
    QAction* check = menu.addAction(QString::fromUtf8("日志分排两类"));
    check->setCheckable(true);
    check->setChecked(true);
    menu.addAction(look::GlyphIcon(look::Glyph::FileAnalysis), QString::fromUtf8("文件分析"));
    menu.addAction(QString::fromUtf8("导出本页面\tCtrl+E"));
    menu.popup(QPoint(10, 10));
    // popup() returns at once, unlike exec(), so events are run here to get the menu shown before
    // an item is made active, and again afterwards so that the highlight is in the picture.
    QApplication::processEvents();
    menu.setActiveAction(first);
    QApplication::processEvents();
    const QImage image = menu.grab().toImage();
    menu.hide();
    EXPECT_GOLDEN(image, "funny-popup-menu");
}
