// The syntax view inside the frame: the analysis thread's progress events
// fill its index, items open once the analysis has ended, and stopping the
// mode resets the view.

#include <QTreeView>

#include "TestData.h"
#include "controls/BitmapTabCtrl.h"
#include "controls/HexView.h"
#include "shell/FrameFixture.h"
#include "views/syntax/SyntaxIndex.h"
#include "views/syntax/SyntaxView.h"

// Runs the syntax view inside a whole frame, with a real analysis feeding it. Progress events fill
// the index tree, an item is selected and opened, and OnStop has to empty the view again. One test
// opens a unit after the analysis has ended; the other pauses a running analysis and expects
// opening to be refused until it has finished. Both tests call processEvents after OnStop.
class SyntaxFrameTest : public FrameTest {};

TEST_F(SyntaxFrameTest, ViewFollowsTheFileAnalysis) {
    TSA_REQUIRE_DATA("test-025.ts");
    CSyntaxView* view = frame->SyntaxView();
    ASSERT_TRUE(AnalyseFile(TestDataFile("test-025.ts").string()));
    EXPECT_GT(view->CallCount("CSyntaxView::OnAnalysisProgress"), 0);
    EXPECT_EQ(view->TreeModel()->rowCount(), 6) << "the index was built inside the analysis's own event";

    view->IndexTab()->setCurrentIndex(SYNTAX_INDEX_PES);
    ASSERT_TRUE(view->SelectPid(0x1001));
    view->OpenSelectedItem();
    ASSERT_EQ(view->Mode(), CSyntaxView::SYNTAX_MODE_PES);
    // Unit indexes count from 0, so one step from the first unit gives 1.
    view->OnNextUnit();
    EXPECT_EQ(view->UnitIndex(), 1);
    EXPECT_EQ(view->HexView()->Data().size(), 188u);
    EXPECT_TRUE(boxes.empty());

    frame->OnStop();
    QApplication::processEvents();
    EXPECT_EQ(view->Mode(), CSyntaxView::SYNTAX_MODE_NONE);
    EXPECT_EQ(view->CurrentPid(), -1);
    EXPECT_EQ(view->TreeModel()->rowCount(), 0);
}

TEST_F(SyntaxFrameTest, NothingOpensWhileTheAnalysisIsPaused) {
    TSA_REQUIRE_DATA("test-108.ts");
    CSyntaxView* view = frame->SyntaxView();
    openAnswer = QString::fromStdString(TestDataFile("test-108.ts").string());
    frame->OnCommand(32765);
    frame->OnPauseAnalysis();   // the analysis holds after a chunk, its model half built
    // Waiting for the first progress event ensures that the tree has rows to select; otherwise the
    // refusal below could come merely from an empty tree.
    ASSERT_TRUE(WaitFor([&] { return view->CallCount("CSyntaxView::OnAnalysisProgress") > 0; }));
    ASSERT_GT(view->TreeModel()->rowCount(), 0);
    view->Tree()->setCurrentIndex(view->TreeModel()->index(0, 0));
    view->OpenSelectedItem();
    EXPECT_EQ(view->Mode(), CSyntaxView::SYNTAX_MODE_NONE);
    frame->OnResumeAnalysis();
    ASSERT_TRUE(WaitFor([this] { return !frame->FileThreadRunning(); }));
    // Rebuilt and selected afresh, since the earlier selection belongs to the half-built tree.
    view->RebuildIndexTree();
    view->Tree()->setCurrentIndex(view->TreeModel()->index(0, 0));
    view->OpenSelectedItem();
    EXPECT_EQ(view->Mode(), CSyntaxView::SYNTAX_MODE_TS);
    frame->OnStop();
    QApplication::processEvents();
}
