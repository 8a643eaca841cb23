// The window's look as the user meets it: the caption strip (its images,
// its buttons and how it moves and resizes the window), the bars, the main
// menu and a view's context menu, each compared with a reference picture.

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>

#include "FrameFixture.h"
#include "GoldenImage.h"
#include "controls/GlyphMenu.h"
#include "shell/AnalyzerApp.h"
#include "shell/Caption.h"
#include "views/pids/PidsView.h"

namespace {

// Sends synthetic mouse events straight to the widgets and checks the outcome as geometry, window
// state or pixels against reference pictures. Click and Drag are built on SendMouse, and
// RenderPopup turns an open menu into an image. The CaptionImages tests use a bare window, so the
// strip is tested apart from the frame; the FrameTest cases run on the fixture's frame, and the
// last test starts the whole application. Pictures that contain text depend on the reference font,
// and those tests are skipped without it.
void SendMouse(QWidget* target, QEvent::Type type, const QPoint& pos,
               Qt::MouseButton button = Qt::LeftButton) {
    // Qt reports the buttons still held after the event, so a release carries none. A move carries
    // the left button here although its own `button` is NoButton, and that is what marks it as a
    // drag.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    // The global position is worked out at the moment of sending. Once a drag has carried the
    // window along, the same local point maps to a new place on the screen.
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, held, Qt::NoModifier);
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack.
    QApplication::sendEvent(target, &event);
}

// Press and release fall on the same point, as a button clicks only when the release is still
// inside it. The final processEvents lets queued reactions finish before the caller checks them.
void Click(QWidget* target, const QPoint& pos) {
    SendMouse(target, QEvent::MouseButtonPress, pos);
    SendMouse(target, QEvent::MouseButtonRelease, pos);
    QApplication::processEvents();
}

// One move covers the whole distance, so a handler sees `by` in a single step. Both `from` and
// `by` are in the target's own coordinates.
void Drag(QWidget* target, const QPoint& from, const QPoint& by) {
    SendMouse(target, QEvent::MouseButtonPress, from);
    SendMouse(target, QEvent::MouseMove, from + by, Qt::NoButton);
    SendMouse(target, QEvent::MouseButtonRelease, from + by);
    QApplication::processEvents();
}

// Gives null for a window without a caption child.
CCaptionBar* CaptionOf(QWidget* window) { return window->findChild<CCaptionBar*>(QStringLiteral("caption")); }

QImage RenderPopup(QMenu* menu, QAction* active) {
    // popup() returns at once, where exec() would block the test until the menu closed.
    menu->popup(QPoint(20, 20));
    QApplication::processEvents();
    // Set only after the menu is up, with a second round of events so that the highlight is in the
    // picture. A null `active` leaves no item highlighted.
    menu->setActiveAction(active);
    QApplication::processEvents();
    QImage image = menu->grab().toImage();
    menu->hide();
    return image;
}

// Null when every item is disabled, which RenderPopup takes as no highlight.
QAction* FirstEnabled(QMenu* menu) {
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && action->isEnabled())
            return action;
    return nullptr;
}

// A bare window with a caption, the size the references were made at.
struct CaptionWindow {
    // Members are initialised in the order they are declared, so `window` and `text` must stay
    // above `caption`, whose initialiser uses both.
    QWidget window;
    // The caption fetches this through the callback, so a test changes the strip's text by
    // assigning here.
    QString text;
    CCaptionBar* caption;
    CaptionWindow() : caption(new CCaptionBar(&window, [this] { return text; })) {
        window.setFont(look::UiFont(12));
        window.resize(900, 60);
    }
};

}  // namespace

TEST(CaptionImages, EveryButtonImageInPictures) {
    using Image = CCaptionBar::Image;
    const Image images[] = {Image::CloseNormal,   Image::CloseHot,       Image::ClosePressed, Image::RestoreNormal,
                            Image::RestoreHot,    Image::MaximiseNormal, Image::MaximiseHot,  Image::MinimiseNormal,
                            Image::MinimiseHot,   Image::MinimisePressed};
    // Ten cells of 25 pixels with images 23 wide leave a 2 pixel gap of background after each.
    // Image 3, for example, covers x from 75 to 97.
    QImage strip(10 * 25, 21, QImage::Format_RGB32);
    // A new QImage has undefined pixels, and the gaps would otherwise differ from run to run.
    strip.fill(look::kCaptionBottom);
    QPainter p(&strip);
    for (int i = 0; i < 10; ++i)
        CCaptionBar::PaintImage(p, QRect(i * 25, 0, 23, 21), images[i]);
    // The painter has to let go of the strip before the image is compared.
    p.end();
    EXPECT_GOLDEN(strip, "caption-buttons");
    // Every state has an image of its own.
    for (int i = 0; i < 10; ++i)
        for (int j = i + 1; j < 10; ++j)
            EXPECT_NE(CCaptionBar::ImagePixmap(images[i], {23, 21}).toImage(),
                      CCaptionBar::ImagePixmap(images[j], {23, 21}).toImage())
                << i << " " << j;
}

TEST(CaptionImages, CaptionStripInPictures) {
    SKIP_WITHOUT_REFERENCE_FONT();
    CaptionWindow w;
    EXPECT_GOLDEN(w.caption->grab().toImage(), "caption-restored-empty");
    QAbstractButton* close = w.caption->ButtonWidget(CCaptionBar::Button::Close);
    QAbstractButton* minimise = w.caption->ButtonWidget(CCaptionBar::Button::Minimise);
    // Hover and press are set by hand, so the picture does not depend on where the real pointer
    // is. The third button stays untouched and must keep its normal image.
    close->setAttribute(Qt::WA_UnderMouse, true);
    minimise->setDown(true);
    EXPECT_EQ(w.caption->ShownImage(CCaptionBar::Button::Close), CCaptionBar::Image::CloseHot);
    EXPECT_EQ(w.caption->ShownImage(CCaptionBar::Button::Minimise), CCaptionBar::Image::MinimisePressed);
    EXPECT_EQ(w.caption->ShownImage(CCaptionBar::Button::MaxRestore), CCaptionBar::Image::MaximiseNormal);
    EXPECT_GOLDEN(w.caption->grab().toImage(), "caption-restored-hot-pressed");
    // Both states are taken back so that the maximised picture below shows the buttons at rest.
    close->setAttribute(Qt::WA_UnderMouse, false);
    minimise->setDown(false);

    w.text = QString::fromUtf8("当前文件:/data/test-108.ts文件大小(MB):3.671875");
    w.window.setWindowState(Qt::WindowMaximized);
    // The references are 900 pixels wide, so the size is set again after the change of state.
    w.window.resize(900, 60);
    EXPECT_EQ(w.caption->ShownImage(CCaptionBar::Button::MaxRestore), CCaptionBar::Image::RestoreNormal);
    EXPECT_EQ(w.caption->Border(), 0);
    EXPECT_GOLDEN(w.caption->grab().toImage(), "caption-maximised-text");
}

TEST(CaptionImages, EmptyCaptionTextDrawsOnlyTheImages) {
    // Two renderings are compared with each other and no reference picture is used, so this test
    // runs with any font.
    CaptionWindow w;
    const QImage empty = w.caption->grab().toImage();
    w.text = QString::fromUtf8("当前文件:a.ts");
    const QImage withText = w.caption->grab().toImage();
    // Without a visible difference somewhere, the loop below would pass even if no text were drawn
    // at all.
    EXPECT_NE(empty, withText);
    // The text stays inside its room: left of 250 and right of R - 80 nothing changes.
    const int r = 900 - w.caption->Border();
    for (int y = 0; y < empty.height(); ++y)
        for (int x : {10, 120, 249, r - 79, r - 40})
            EXPECT_EQ(empty.pixel(x, y), withText.pixel(x, y)) << x << "," << y;
}

TEST_F(FrameTest, CaptionButtonsSitWhereTheFrameDrawsThem) {
    frame->resize(1280, 800);
    frame->show();
    QApplication::processEvents();
    CCaptionBar* caption = CaptionOf(frame.get());
    ASSERT_NE(caption, nullptr);
    EXPECT_TRUE(frame->windowFlags() & Qt::FramelessWindowHint);
    // The numbers below are built on a border of 4, so another value ends the test here.
    ASSERT_EQ(caption->Border(), 4);
    // This gives r = 1276 and k = 27. QRect takes both corner points as inside, so Close covers x
    // 1253 to 1275 and y 4 to 26, which is 23 by 23. MaxRestore starts at 1229 and Minimise at
    // 1205, a step of 24 with one free pixel between neighbours.
    const int r = 1280 - 4, y = 4, k = 4 + 19 + 4;
    const std::pair<CCaptionBar::Button, QRect> rows[] = {
        {CCaptionBar::Button::Close, QRect(QPoint(r - 23, y), QPoint(r - 1, k - 1))},
        {CCaptionBar::Button::MaxRestore, QRect(QPoint(r - 47, y), QPoint(r - 25, k - 1))},
        {CCaptionBar::Button::Minimise, QRect(QPoint(r - 71, y), QPoint(r - 49, k - 1))},
    };
    for (const auto& [button, hit] : rows) {
        EXPECT_EQ(caption->HitRect(button), hit) << static_cast<int>(button);
        // Only the left edges are compared. The hit rectangle reaches down to y 26, while the
        // strip checked below ends at y 22.
        EXPECT_EQ(caption->ButtonWidget(button)->geometry().left(), hit.left());
    }
    EXPECT_EQ(caption->geometry(), QRect(0, 0, 1280, 4 + 18 + 1));
    EXPECT_EQ(frame->menuBar()->geometry().top(), 4 + 18 + 1) << "the menu bar starts below the caption";
    const QStringList names = {caption->ButtonWidget(CCaptionBar::Button::Close)->accessibleName(),
                               caption->ButtonWidget(CCaptionBar::Button::MaxRestore)->accessibleName(),
                               caption->ButtonWidget(CCaptionBar::Button::Minimise)->accessibleName()};
    // The middle name belongs to a window that is not maximised; it changes with the state.
    EXPECT_EQ(names, (QStringList{"关闭", "最大化", "最小化"}));
}

TEST_F(FrameTest, CloseButtonClosesAndMaximiseButtonDoesNothing) {
    frame->resize(1280, 800);
    frame->show();
    QApplication::processEvents();
    CCaptionBar* caption = CaptionOf(frame.get());
    // Taken before the click, so that any move, resize or change of state it causes would show.
    const QRect geometry = frame->geometry();
    const Qt::WindowStates state = frame->windowState();
    Click(caption->ButtonWidget(CCaptionBar::Button::MaxRestore), QPoint(5, 5));
    EXPECT_EQ(frame->geometry(), geometry);
    EXPECT_EQ(frame->windowState(), state);
    EXPECT_TRUE(frame->isVisible());
    // Close comes last because it hides the frame the earlier checks need.
    Click(caption->ButtonWidget(CCaptionBar::Button::Close), QPoint(5, 5));
    EXPECT_FALSE(frame->isVisible()) << "the close request went through the frame's close handling";
}

TEST_F(FrameTest, MinimiseButtonMinimises) {
    frame->resize(1280, 800);
    frame->show();
    QApplication::processEvents();
    Click(CaptionOf(frame.get())->ButtonWidget(CCaptionBar::Button::Minimise), QPoint(5, 5));
    // The state is a set of flags, so the bit is tested and not the whole value.
    EXPECT_TRUE(frame->windowState() & Qt::WindowMinimized);
}

TEST_F(FrameTest, CaptionMovesAndBorderResizesOnlyWhileNotMaximised) {
    frame->setGeometry(100, 100, 1000, 700);
    frame->show();
    QApplication::processEvents();
    CCaptionBar* caption = CaptionOf(frame.get());
    // Read back after showing, since the platform may place the window elsewhere than asked.
    const QPoint start = frame->pos();
    // The point lies below the 4 pixel border and well left of the buttons, so the drag is a move
    // and neither a resize nor a click.
    Drag(caption, QPoint(400, 10), QPoint(30, 20));
    EXPECT_EQ(frame->pos(), start + QPoint(30, 20));
    SendMouse(caption, QEvent::MouseButtonDblClick, QPoint(400, 10));
    EXPECT_FALSE(frame->windowState() & Qt::WindowMaximized) << "double clicks are ignored";

    const int width = frame->width(), height = frame->height();
    // Two pixels from the right edge is inside the border. The event goes to the frame itself, not
    // to the caption, since the frame does the resizing.
    Drag(frame.get(), QPoint(width - 2, 300), QPoint(50, 0));
    EXPECT_EQ(frame->width(), width + 50);
    // Pulling the bottom edge up by 40 must shrink the window. The start point uses the current
    // height, so it falls on the last row of pixels.
    Drag(frame.get(), QPoint(500, frame->height() - 1), QPoint(0, -40));
    EXPECT_EQ(frame->height(), height - 40);

    frame->showMaximized();
    QApplication::processEvents();
    ASSERT_TRUE(frame->windowState() & Qt::WindowMaximized);
    // With a border of 0 no resize zone is left along the edges.
    EXPECT_EQ(caption->Border(), 0);
    EXPECT_EQ(caption->ButtonWidget(CCaptionBar::Button::MaxRestore)->accessibleName(), QString::fromUtf8("还原"));
    const QRect maximised = frame->geometry();
    // The same drag that moved the window above must now have no effect.
    Drag(caption, QPoint(400, 10), QPoint(30, 20));
    EXPECT_EQ(frame->geometry(), maximised);
}

TEST_F(FrameTest, CaptionTextFollowsTheAnalysedFile) {
    CCaptionBar* caption = CaptionOf(frame.get());
    EXPECT_EQ(caption->accessibleName(), frame->windowTitle());
    frame->ShowFileCaption();
    // No file is analysed in this test, and the text then starts with the size part, without the
    // "当前文件:" part in front.
    EXPECT_TRUE(frame->CaptionText().startsWith(QString::fromUtf8("文件大小(MB):")));
    EXPECT_EQ(caption->accessibleName(), frame->windowTitle());
    // The title that screen readers get must carry the caption text too, as the strip itself is
    // painted.
    EXPECT_TRUE(caption->accessibleName().contains(frame->CaptionText()));
}

TEST_F(FrameTest, BarsAndMenusInPictures) {
    SKIP_WITHOUT_REFERENCE_FONT();
    frame->resize(1280, 800);
    frame->show();
    QApplication::processEvents();
    const int toolbarBottom = frame->findChild<QToolBar*>("413")->geometry().bottom();
    // bottom() is the last row inside the toolbar, so the height needs one more.
    EXPECT_GOLDEN(frame->grab(QRect(0, 0, 1280, toolbarBottom + 1)).toImage(), "frame-caption-menu-toolbar");
    // The widget's own y is relative to its parent, so it is mapped to the frame before it is used
    // to cut out the picture.
    const int tabBarTop = frame->findChild<QWidget*>("103")->mapTo(frame.get(), QPoint(0, 0)).y();
    EXPECT_GOLDEN(frame->grab(QRect(0, tabBarTop, 1280, 800 - tabBarTop)).toImage(), "frame-tabs-status-bar");

    QMenu* operate = nullptr;
    for (QAction* top : frame->menuBar()->actions())
        if (top->text() == QString::fromUtf8("操作(&D)"))
            operate = top->menu();
    ASSERT_NE(operate, nullptr);
    EXPECT_GOLDEN(RenderPopup(operate, FirstEnabled(operate)), "frame-menu-operate");
    // This menu is rendered without a highlighted item, in contrast to the one above.
    QMenu* realtime = frame->findChild<QToolButton*>("32853")->menu();
    EXPECT_GOLDEN(RenderPopup(realtime, nullptr), "frame-toolbar-realtime-menu");
}

TEST_F(FrameTest, ContextMenuInBothLooks) {
    SKIP_WITHOUT_REFERENCE_FONT();
    engine->nDecodeSource = 0;   // a playback to stop: one item enabled
    auto* menu = dynamic_cast<GlyphMenu*>(frame->PidsView()->OnTreeRClick(QModelIndex(), QPoint(), false));
    // Put back before the assertion, because a failing ASSERT leaves the test at once and would
    // skip it. The menu has been built by then.
    engine->nDecodeSource = -1;
    ASSERT_NE(menu, nullptr) << "the views' right-click menus are owner-drawn";
    const std::pair<GlyphMenu::Look, const char*> looks[] = {{{true, true}, "pids-context-menu-xp"},
                                                            {{false, true}, "pids-context-menu-classic"}};
    // One menu object is drawn in both looks, so the two pictures differ in style only. The
    // highlighted last item is the one that stops playback.
    for (const auto& [look, name] : looks) {
        menu->PinLook(look);
        EXPECT_GOLDEN(RenderPopup(menu, menu->actions().last()), name);
    }
    // Drops the pinned look, so the menu is not left in the classic one of the last round.
    menu->PinLook(std::nullopt);
}

TEST_F(FrameTest, FrameAsksForTheFlatContextMenus) {
    EXPECT_EQ(GlyphMenu::XpStyle(), (std::pair<bool, bool>{true, true}));
    EXPECT_TRUE(GlyphMenu::DecideLook(true, false).xp) << "also under the classic theme";
}

TEST_F(FrameTest, MenuTextsStayReadableToScreenReaders) {
    QMenu* menu = frame->PidsView()->OnTreeRClick(QModelIndex(), QPoint(), false);
    menu->popup(QPoint(20, 20));
    QApplication::processEvents();
    // This interface is what a screen reader queries. A menu that paints its own items must still
    // give their texts here.
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(tree, nullptr);
    QStringList read;
    for (int i = 0; i < tree->childCount(); ++i)
        if (QAccessibleInterface* child = tree->child(i); child && child->role() != QAccessible::Separator)
            read << child->text(QAccessible::Name);
    menu->hide();
    // The names come without "&" marks, in menu order, with separators left out.
    EXPECT_EQ(read, (QStringList{"全部展开(E)", "全部缩进(C)", "视音频播放(D)", "视音频停止(S)"}));
}

TEST(AnalyzerAppLook, WindowStartsMaximisedOverTheFreeScreen) {
    // Declared before the application, so the directory is removed only after the application is
    // destroyed.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // setPath affects only QSettings objects created afterwards, so it has to come before the
    // application starts. The user's own settings then stay out of the test.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    CAnalyzerApp app;
    ASSERT_TRUE(app.InitInstance({}));
    QApplication::processEvents();
    CMainFrame* frame = app.Frame();
    EXPECT_TRUE(frame->windowState() & Qt::WindowMaximized);
    // The maximised flag alone does not prove the size, so the geometry is compared with the
    // screen area left free by panels and docks.
    EXPECT_EQ(frame->geometry(), QGuiApplication::primaryScreen()->availableGeometry())
        << "also where no window manager maximises it";
    EXPECT_EQ(frame->findChild<CCaptionBar*>(QStringLiteral("caption"))->Border(), 0);
    app.ExitInstance();
}
