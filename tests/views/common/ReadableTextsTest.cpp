// After a real capture, at the sizes of small and large screens, no number
// of a list is cut, no tree line is cut, every PSI/SI line carries its text
// as tooltip, and the dividers between side-by-side panes move.

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QScrollBar>
#include <QSplitter>
#include <QTabBar>
#include <QTest>

#include "ElidedTexts.h"
#include "TestData.h"
#include "controls/StripeListCtrl.h"
#include "shell/FrameFixture.h"
#include "views/epg/EpgView.h"
#include "views/pcr/PcrView.h"
#include "views/pids/PidsView.h"
#include "views/psisi/PsisiView.h"
#include "views/epg/ServiceView.h"

namespace {

struct ScreenSize {
    int width, height;
};

class ReadableTexts : public FrameTest, public ::testing::WithParamInterface<ScreenSize> {
protected:
    // Analyses `name` in a frame of the screen's size and shows tab `tab`.
    void AnalyseAndShow(const std::string& name, int tab) {
        frame->resize(GetParam().width, GetParam().height);
        frame->show();
        ASSERT_TRUE(AnalyseFile(TestDataFile(name).string()));
        Show(tab);
    }
    void Show(int tab) {
        frame->SwitchView(tab);
        // The columns are measured a moment after the rows change.
        QTest::qWait(300);
    }
    static CStripeListCtrl& List(QWidget* view, const char* id) {
        auto* list = view->findChild<CStripeListCtrl*>(QString::fromLatin1(id));
        EXPECT_NE(list, nullptr) << id;
        return *list;
    }
    static std::string Joined(const std::vector<std::string>& texts) {
        std::string all;
        for (const std::string& t : texts)
            all += t + "\n";
        return all;
    }
};

TEST_P(ReadableTexts, BasicInformationShowsEveryFigureWhole) {
    TSA_REQUIRE_DATA("test-108.ts");
    AnalyseAndShow("test-108.ts", 0);
    CPidsView& view = *frame->PidsView();
    CStripeListCtrl& pids = List(&view, "1009");
    ASSERT_GT(pids.model()->rowCount(), 3);
    EXPECT_EQ(Joined(ElidedCells(pids, {1, 2, 3, 4, 5, 6, 7, 9, 10, 11})), "");
    CStripeListCtrl& categories = List(&view, "1008");
    EXPECT_FALSE(categories.model()->index(1, 3).data().toString().isEmpty());
    EXPECT_EQ(Joined(ElidedCells(categories, {1, 2, 3})), "");
    // The category list shows all its columns.
    EXPECT_GE(categories.viewport()->width(), categories.horizontalHeader()->length());
    CStripeListCtrl& services = List(&view, "1010");
    ASSERT_GT(services.model()->rowCount(), 0);
    EXPECT_EQ(Joined(ElidedCells(services, {0, 1, 2, 3, 4, 5})), "");
    // The figures of the top row (rate, packet length, network, TS ID).
    EXPECT_EQ(Joined(CutFields(view)), "");
}

TEST_P(ReadableTexts, PcrFiguresAreNeverCut) {
    TSA_REQUIRE_DATA("test-108.ts");
    TSA_REQUIRE_DATA("test-206.1.ts");
    // A capture whose PCRs drift by millions of ns, and one played twice over
    // (the PCRs jump back at the seam).
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string twice = folder.filePath(QStringLiteral("test-108-twice.ts")).toStdString();
    {
        QFile in(QString::fromStdString(TestDataFile("test-108.ts").string()));
        QFile out(QString::fromStdString(twice));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
        const QByteArray bytes = in.readAll();
        out.write(bytes);
        out.write(bytes);
    }
    for (const std::string& capture : {TestDataFile("test-206.1.ts").string(), twice}) {
        SCOPED_TRACE(capture);
        AnalyseAndShow(capture, 3);
        CStripeListCtrl& list = *frame->PcrView()->List();
        ASSERT_GT(list.model()->rowCount(), 0);
        EXPECT_EQ(Joined(ElidedCells(list, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})), "");
        if (capture != twice) {
            // Among them accuracies of seven digits and a sign.
            int widest = 0;
            for (int row = 0; row < list.model()->rowCount(); ++row)
                for (int column = 1; column <= 12; ++column)
                    widest = std::max<int>(widest, list.model()->index(row, column).data().toString().size());
            EXPECT_GE(widest, 11);
        }
    }
}

TEST_P(ReadableTexts, EpgTitlesTimesAndCountsAreNeverCut) {
    TSA_REQUIRE_DATA("test-038.ts");
    AnalyseAndShow("test-038.ts", 5);
    CStripeListCtrl& overview = *frame->ServiceView()->List();
    ASSERT_GT(overview.model()->rowCount(), 1);
    EXPECT_EQ(Joined(ElidedCells(overview, {1, 2, 3, 4, 5, 6, 10, 11})), "");
    Show(6);
    CEpgView& details = *frame->EpgView();
    CStripeListCtrl& events = *details.EventList();
    ASSERT_GT(events.model()->rowCount(), 2);
    EXPECT_EQ(Joined(ElidedCells(events, {1, 2, 3, 4, 5, 6})), "");
    // The summary, last and long, shows whole as its tooltip.
    for (int row = 0; row < events.model()->rowCount(); ++row) {
        const QModelIndex summary = events.model()->index(row, 7);
        EXPECT_EQ(summary.data(Qt::ToolTipRole).toString(), summary.data().toString()) << row;
    }
    auto* tree = details.findChild<QTreeView*>(QStringLiteral("1013"));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(Joined(ElidedItems(*tree)), "");
}

TEST_P(ReadableTexts, PsiSiLinesScrollAndCarryTheirText) {
    TSA_REQUIRE_DATA("test-038.ts");
    AnalyseAndShow("test-038.ts", 4);
    auto* tree = frame->PsisiView()->findChild<QTreeView*>(QStringLiteral("1022"));
    ASSERT_NE(tree, nullptr);
    tree->expandAll();
    QTest::qWait(300);
    QApplication::processEvents();
    EXPECT_EQ(Joined(ElidedItems(*tree)), "");
    // Event texts and raw bytes are wider than the pane: the tree scrolls.
    EXPECT_GT(tree->horizontalScrollBar()->maximum(), 0);
    int items = 0;
    std::vector<QModelIndex> open{QModelIndex()};
    while (!open.empty() && items < 5000) {
        const QModelIndex parent = open.back();
        open.pop_back();
        for (int row = 0; row < tree->model()->rowCount(parent); ++row, ++items) {
            const QModelIndex index = tree->model()->index(row, 0, parent);
            ASSERT_EQ(index.data(Qt::ToolTipRole).toString(), index.data().toString());
            open.push_back(index);
        }
    }
    EXPECT_GT(items, 100);
    CStripeListCtrl& timing = List(frame->PsisiView(), "1023");
    EXPECT_EQ(Joined(ElidedCells(timing, {1, 2, 3, 4, 5, 6, 7})), "");
}

TEST_P(ReadableTexts, DividersBetweenSideBySidePanesMove) {
    frame->resize(GetParam().width, GetParam().height);
    frame->show();
    struct Pane {
        int tab;
        const char* first;   // object name of the widget at the left of the divider
    } panes[] = {{0, "1011"}, {4, "1022"}, {6, "1013"}, {7, "1304"}};
    for (const Pane& pane : panes) {
        SCOPED_TRACE(pane.first);
        Show(pane.tab);
        auto* widget = frame->ActiveView()->findChild<QWidget*>(QString::fromLatin1(pane.first));
        ASSERT_NE(widget, nullptr);
        QSplitter* splitter = nullptr;
        for (QWidget* w = widget; w && !splitter; w = w->parentWidget())
            splitter = qobject_cast<QSplitter*>(w->parentWidget());
        ASSERT_NE(splitter, nullptr) << "no divider";
        QList<int> sizes = splitter->sizes();
        ASSERT_GE(sizes.size(), 2);
        // What the panes hold keeps its room (tab bars fill only later).
        for (const QTabBar* tabs : frame->ActiveView()->findChildren<QTabBar*>()) {
            if (tabs->isVisible()) {
                EXPECT_GE(tabs->height(), tabs->sizeHint().height()) << tabs->objectName().toStdString();
            }
        }
        const int before = widget->width();
        sizes[0] += 80;
        sizes.back() -= 80;
        splitter->setSizes(sizes);
        QApplication::processEvents();
        EXPECT_GE(widget->width(), before + 60);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, ReadableTexts, ::testing::Values(ScreenSize{1024, 768}, ScreenSize{1600, 1000}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
