// The window as the user first sees it: title, menus, toolbar, status bar
// panes and the view tab strip.

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QToolBar>
#include <QToolButton>

#include "FrameFixture.h"
#include "views/common/AnalysisView.h"
#include "views/syntax/SyntaxView.h"

namespace {

// Compares the built window with literal tables: command numbers, texts, tab names and pane widths
// are spelled out here and not read from the program. The rows of kMenuRows serve both to look up
// each menu item and to count them, so missing and extra items both show. Widgets are found by
// object name, which is the command number in decimal. The later tests switch views through the
// tab strip and through OnCommand, and expect strip, active view and menu checks to agree
// afterwards.
struct MenuRow {
    const char* menu;
    int id;
    const char* text;
};

// Every item of the main menu with its command number.
const MenuRow kMenuRows[] = {
    {"文件(&F)", 32794, "导出本页面(&E)..."},  {"文件(&F)", 32795, "导出所有页面(&A)..."},
    {"文件(&F)", 57665, "退出(&X)"},
    {"操作(&D)", 32775, "连接设备"},           {"操作(&D)", 32829, "修改设备IP"},
    {"操作(&D)", 32777, "暂停分析"},           {"操作(&D)", 32778, "恢复分析"},
    {"操作(&D)", 32786, "清除全部错误"},       {"操作(&D)", 32827, "截取TS文件"},
    {"操作(&D)", 32770, "ASI实时分析"},        {"操作(&D)", 32769, "RF实时分析"},
    {"操作(&D)", 32765, "文件分析"},           {"操作(&D)", 32762, "停止"},
    {"录播(&R)", 32813, "停止视音频播放"},     {"录播(&R)", 32767, "ASI录入"},
    {"录播(&R)", 32766, "RF录入"},             {"录播(&R)", 32764, "文件播发"},
    {"选项(&O)", 32791, "日志分排两类"},       {"选项(&O)", 32796, "PSI/SI超时配置"},
    {"选项(&O)", 32826, "实时仅分析EIT_Actual"}, {"选项(&O)", 32828, "报警发声"},
    {"选项(&O)", 32870, "报警发声配置"},       {"选项(&O)", 32822, "中国SI标准字符编码"},
    {"选项(&O)", 32830, "仅按MPEG-2标准"},     {"选项(&O)", 32859, "使用十进制显示"},
    {"选项(&O)", 32763, "调谐状态"},           {"选项(&O)", 32825, "改写硬件IP地址..."},
    {"查看(&V)", 32771, "基本信息"},           {"查看(&V)", 32774, "报警"},
    {"查看(&V)", 32779, "日志"},               {"查看(&V)", 32800, "PCR信息"},
    {"查看(&V)", 32773, "PSI/SI信息"},         {"查看(&V)", 32792, "EPG全览"},
    {"查看(&V)", 32772, "EPG详情"},            {"查看(&V)", 32861, "语法分析"},
    {"查看(&V)", 32860, "RF分析"},             {"查看(&V)", 32865, "DC/OC语法分析"},
    {"查看(&V)", 32866, "DC/OC数据组成"},
    {"帮助(&H)", 57664, "关于本产品(&A)..."},  {"帮助(&H)", 32857, "帮助"},
};

// Compares the whole title with its "&" mnemonic, so "文件(F)" would not find "文件(&F)". The result
// is null when no title matches.
QMenu* MenuTitled(QMenuBar* bar, const QString& title) {
    for (QAction* action : bar->actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}

}  // namespace

TEST_F(FrameTest, TitleIsTheProductName) { EXPECT_EQ(U8(frame->windowTitle()), "Ostrel码流分析仪"); }

TEST_F(FrameTest, EveryMenuItemHasItsTextAndCommandNumber) {
    QMenuBar* bar = frame->menuBar();
    QStringList titles;
    for (QAction* action : bar->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"文件(&F)", "操作(&D)", "录播(&R)", "选项(&O)", "查看(&V)", "帮助(&H)"}));
    int itemCount = 0;
    for (const MenuRow& row : kMenuRows) {
        SCOPED_TRACE(row.id);
        QMenu* menu = MenuTitled(bar, QString::fromUtf8(row.menu));
        ASSERT_NE(menu, nullptr);
        QAction* found = nullptr;
        // The search stays inside the menu the row names, so an item that has moved to another
        // menu counts as missing. There is no early exit, so a number used twice in one menu
        // yields the later action; the count below exposes the duplicate.
        for (QAction* action : menu->actions())
            if (action->objectName() == QString::number(row.id))
                found = action;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(U8(found->text()), row.text);
        ++itemCount;
    }
    // The rows alone would not notice an item the table lacks. Counting the actions that are not
    // separators closes that gap: one extra item makes `actual` one larger than `itemCount`.
    int actual = 0;
    for (QAction* top : bar->actions())
        for (QAction* action : top->menu()->actions())
            actual += action->isSeparator() ? 0 : 1;
    EXPECT_EQ(actual, itemCount);
}

TEST_F(FrameTest, ToolbarHasThreeMenuButtons) {
    auto* toolbar = frame->findChild<QToolBar*>("413");
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->iconSize(), QSize(32, 32));
    struct Row {
        const char* button;
        const char* text;
        QToolButton::ToolButtonPopupMode mode;
        // Object names of the drop-down's actions, in the order shown.
        QStringList items;
    } rows[] = {
        {"32853", "实时分析", QToolButton::InstantPopup, {"32770", "32769"}},
        {"32855", "录入", QToolButton::InstantPopup, {"32767", "32766"}},
        {"32775", "CONNECT", QToolButton::MenuButtonPopup, {"32829"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        auto* button = toolbar->findChild<QToolButton*>(row.button);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(U8(button->text()), row.text);
        // With InstantPopup a press anywhere opens the menu. MenuButtonPopup keeps a separate
        // arrow, so 32775 can still run its own command while the arrow offers 32829.
        EXPECT_EQ(button->popupMode(), row.mode);
        ASSERT_NE(button->menu(), nullptr);
        QStringList items;
        for (QAction* action : button->menu()->actions())
            items << action->objectName();
        EXPECT_EQ(items, row.items);
    }
    // These buttons are checked for presence only.
    for (const char* id : {"32765", "32763", "32762", "32777", "32778", "32764", "32813", "32786", "32794"})
        EXPECT_NE(toolbar->findChild<QToolButton*>(id), nullptr) << id;
}

TEST_F(FrameTest, StatusBarHasSevenPanes) {
    EXPECT_EQ(U8(PaneText(0)), "就绪");
    // Pane 0 has no width listed, so the table is shifted by one: pane 4 is compared with
    // widths[3], which is 70.
    const int widths[] = {150, 180, 160, 70, 150, 24};
    for (int pane = 1; pane <= 6; ++pane)
        EXPECT_EQ(frame->Pane(pane)->width(), widths[pane - 1]) << pane;
    EXPECT_EQ(U8(PaneText(2)), "设备IP:192.168.0.20");
    // isVisible() is false for every child of a window that is not shown, so it would prove
    // nothing here. isVisibleTo() tells whether the bar would appear together with the frame.
    EXPECT_FALSE(frame->ProgressBar()->isVisibleTo(frame.get()));
}

TEST_F(FrameTest, TabStripHasElevenTabsAndSwitchesViews) {
    CViewTabCtrl* tabs = frame->TabStrip();
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    EXPECT_EQ(texts, (QStringList{"基本信息", "报警", "日志", "PCR", "PSI/SI信息", "EPG全览", "EPG详情", "语法分析",
                                  "RF分析", "DCOC分析", "数据广播"}));
    // The isVisible() checks below need a shown window.
    frame->show();
    EXPECT_EQ(frame->ActiveView(), frame->View(0));
    // Tab 0 is current at the start, and selecting the current index again signals no change. It
    // therefore comes last, as a real switch back from 9.
    for (int tab : {3, 9, 0}) {
        tabs->setCurrentIndex(tab);
        EXPECT_EQ(frame->ActiveView(), frame->View(tab));
        for (int other = 0; other < kViewCount; ++other)
            EXPECT_EQ(frame->View(other)->isVisible(), other == tab) << tab << " " << other;
    }
}

TEST_F(FrameTest, OfflineViewsAreRefusedDuringDeviceModes) {
    frame->show();
    engine->nMode = MODE_ASI_ANALYSIS;
    frame->TabStrip()->setCurrentIndex(9);
    EXPECT_TRUE(BoxShown("此功能仅在离线分析时有效!"));
    // The strip has already moved to 9 when the refusal comes, so it has to be set back as well as
    // the view.
    EXPECT_EQ(frame->CurrentTab(), 0);
    EXPECT_EQ(frame->ActiveView(), frame->View(0));
    // Without this the first refusal's box would satisfy the next check too.
    boxes.clear();
    frame->OnCommand(32866);   // View menu, carousel contents
    EXPECT_TRUE(BoxShown("此功能仅在离线分析时有效!"));
    EXPECT_EQ(frame->ActiveView(), frame->View(0));
    frame->OnCommand(32800);   // PCR is not offline-only
    EXPECT_EQ(frame->ActiveView(), frame->View(3));
    engine->nMode = MODE_FILE_ANALYSIS;
    boxes.clear();
    // The same kind of command now passes, which shows that the mode decides and not the view.
    frame->OnCommand(32865);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(frame->CurrentTab(), 9);
    EXPECT_EQ(frame->ActiveView(), frame->View(9));
}

TEST_F(FrameTest, SyntaxViewCommandRebuildsItsIndexEvenWhenCurrent) {
    frame->OnCommand(32861);
    frame->OnCommand(32861);
    // The second command finds its view already current. A rebuild tied only to a change of tab
    // would give 1 here.
    EXPECT_EQ(frame->SyntaxView()->CallCount("CSyntaxView::RebuildIndexTree"), 2);
    EXPECT_TRUE(frame->Action(32861)->isChecked());
    EXPECT_FALSE(frame->Action(32771)->isChecked());
}
