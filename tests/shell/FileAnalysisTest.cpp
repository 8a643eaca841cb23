// The file road through the frame: the file dialog, the analysis thread,
// the events it sends, the caption, the progress, stop and shutdown.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProgressBar>

#include "FrameFixture.h"
#include "TestData.h"
#include "core/GbkText.h"
#include "shell/PromptDlg.h"
#include "views/pids/PidsView.h"

namespace {

// Runs file analyses through the frame as a user would: the answer of the file dialog is prepared,
// the open command starts the analysis thread, and the test waits for that thread to end before it
// reads the results. The outcome is taken from analyser 1, the frame's event counters, the calls
// recorded by the basic view and the status texts. Other tests stop, pause or close while the
// thread still runs, give a path that does not exist, or write the pages to a folder and check
// their names and encoding.
QString DataPath(const char* name) { return QString::fromStdString(TestDataFile(name).string()); }

}  // namespace

class FileRoadTest : public FrameTest {
protected:
    // Starts the analysis through the file dialog, as the command does.
    void Analyse(const char* name) {
        // The dialog takes its answer from here, so it has to be set before the command runs.
        openAnswer = DataPath(name);
        // Connected before the start so that no change is missed. The highest value is kept
        // because the bar's last value need not be the highest.
        QObject::connect(frame->ProgressBar(), &QProgressBar::valueChanged,
                         [this](int value) { maxProgress = std::max(maxProgress, value); });
        frame->OnCommand(32765);
    }
    bool WaitForEnd() {
        // Gives false if the thread is still running when the time limit of WaitFor is over, so
        // callers assert on it.
        return WaitFor([this] { return !frame->FileThreadRunning(); });
    }
    int maxProgress = 0;
};

TEST_F(FileRoadTest, AnalysesAWholeFileAndStopsBackToIdle) {
    TSA_REQUIRE_DATA("test-025.ts");
    frame->show();
    Analyse("test-025.ts");
    EXPECT_EQ(engine->nMode.load(), MODE_FILE_ANALYSIS);
    EXPECT_EQ(g_nCurSource.load(), 1);
    ASSERT_TRUE(WaitForEnd());
    CTsAnalyzer& file = engine->Analyzer(1);
    // Start and end are announced exactly once; how many status events come in between is left
    // open, so those checks only ask for more than 0.
    EXPECT_EQ(frame->DispatchedEvents(EVT_FILE_START), 1);
    EXPECT_EQ(frame->DispatchedEvents(EVT_FILE_DONE), 1);
    EXPECT_GT(frame->DispatchedEvents(EVT_STATUS), 0);
    EXPECT_GT(frame->PidsView()->CallCount("CPidsView::RebuildPidList"), 0);
    EXPECT_EQ(frame->LostEvents(), 0);
    EXPECT_EQ(file.bBusy.load(), 0);
    EXPECT_EQ(file.bActive.load(), 0);
    EXPECT_EQ(maxProgress, 100);
    EXPECT_EQ(U8(PaneText(3)), "正在分析文件.");
    // The expected size is worked out as the caption does it, with 1024000 bytes to the megabyte
    // and six decimals: 2048000 bytes read 2.000000.
    const QString caption = QString::fromUtf8("当前文件:") + DataPath("test-025.ts") + QString::fromUtf8("文件大小(MB):") +
                            QString::asprintf("%f", QFileInfo(DataPath("test-025.ts")).size() / 1024000.0);
    EXPECT_EQ(U8(frame->CaptionText()), U8(caption));
    EXPECT_TRUE(frame->windowTitle().contains(caption));
    // The analysis stays on show until the user stops it.
    frame->UpdateCommandStates();
    EXPECT_EQ(engine->nMode.load(), MODE_FILE_ANALYSIS);
    // Another file can be opened although the mode is still file analysis, because the thread has
    // ended.
    EXPECT_TRUE(frame->Action(32765)->isEnabled());

    frame->OnStop();
    // The stop sets the mode at once, but the pane is read only after the pending events have run.
    QApplication::processEvents();
    EXPECT_EQ(engine->nMode.load(), MODE_IDLE);
    EXPECT_EQ(U8(PaneText(3)), "操作停止,等待指示.");
    EXPECT_TRUE(frame->CaptionText().isEmpty());
    EXPECT_EQ(U8(frame->windowTitle()), "Ostrel码流分析仪");
    EXPECT_FALSE(frame->ProgressBar()->isVisible());
    EXPECT_GT(frame->PidsView()->CallCount("CPidsView::ResetContents"), 0);
}

TEST_F(FileRoadTest, StopWhileRunningEndsThroughTheFileDoneEvent) {
    TSA_REQUIRE_DATA("test-108.ts");
    Analyse("test-108.ts");
    frame->OnPauseAnalysis();   // holds the analysis after its first chunk
    // The stop meets a paused analysis, so it must also lift the pause; a thread left waiting in
    // it would never end.
    frame->OnStop();
    ASSERT_TRUE(WaitForEnd());
    QApplication::processEvents();
    EXPECT_EQ(engine->nMode.load(), MODE_IDLE);
    EXPECT_EQ(engine->Analyzer(1).bBusy.load(), 0);
    EXPECT_EQ(engine->Analyzer(1).bPaused.load(), 0);
    frame->UpdateCommandStates();
    EXPECT_TRUE(frame->Action(32765)->isEnabled());
}

TEST_F(FileRoadTest, CancelledDialogKeepsTheCaptionAndStartsNothing) {
    openAnswer.clear();
    frame->OnCommand(32765);
    EXPECT_EQ(engine->nMode.load(), MODE_IDLE);
    EXPECT_FALSE(frame->FileThreadRunning());
}

TEST_F(FileRoadTest, AFileThatCannotBeOpenedLeavesTheAnalyserFree) {
    openAnswer = QDir::temp().filePath("no-such-capture.ts");
    frame->OnCommand(32765);
    // The flags and the prompt are read only after the thread, if one was started, has ended and
    // its notices have been handled.
    ASSERT_TRUE(WaitForEnd());
    QApplication::processEvents();
    CTsAnalyzer& file = engine->Analyzer(1);
    EXPECT_EQ(file.bBusy.load(), 0);
    EXPECT_EQ(file.bActive.load(), 0);
    // An assertion rather than an expectation, because the next line uses the pointer.
    ASSERT_NE(frame->PromptBox(), nullptr);
    EXPECT_EQ(U8(frame->PromptBox()->Message()), "无法打开文件!");
    // Another file can be chosen at once.
    frame->UpdateCommandStates();
    EXPECT_TRUE(frame->Action(32765)->isEnabled());
    frame->OnStop();
    EXPECT_EQ(engine->nMode.load(), MODE_IDLE);
}

TEST_F(FileRoadTest, ClosingDuringAnAnalysisJoinsItsThread) {
    TSA_REQUIRE_DATA("test-108.ts");
    Analyse("test-108.ts");
    // The pause keeps the analysis from finishing before the window closes, which is the case
    // under test.
    frame->OnPauseAnalysis();
    frame->close();
    frame.reset();   // joins; a hang here fails the test by its time-out
    EXPECT_EQ(engine->Analyzer(1).bBusy.load(), 0);
    // The engine outlives the frame here, so it must not keep a pointer to the sink of a frame
    // that is gone.
    EXPECT_EQ(engine->pSink.load(), nullptr);
}

TEST_F(FileRoadTest, ScreenshotAfterAnalysingACapture) {
    TSA_REQUIRE_DATA("test-108.ts");
    frame->resize(1280, 800);
    frame->show();
    Analyse("test-108.ts");
    ASSERT_TRUE(WaitForEnd());
    QApplication::processEvents();
    frame->UpdateCommandStates();
    const QImage shot = frame->grab().toImage();
    ASSERT_FALSE(shot.isNull());
#ifdef TSA_BUILD_DIR
    // The picture goes to the build folder if the build names one, and to the temporary folder
    // otherwise.
    const QString path = QStringLiteral(TSA_BUILD_DIR) + "/zrm-test-108.png";
#else
    const QString path = QDir::temp().filePath("zrm-test-108.png");
#endif
    ASSERT_TRUE(shot.save(path));
    std::printf("screenshot: %s\n", qPrintable(path));
    EXPECT_GT(QFileInfo(path).size(), 1000);
}

TEST_F(FileRoadTest, PagesOfAnAnalysedFileAreWrittenInGb2312) {
    TSA_REQUIRE_DATA("test-025.ts");
    // The folder and the files written to it are removed when this object goes out of scope.
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    // Set before the export commands, which write to this folder.
    saveFolder = out.path();
    Analyse("test-025.ts");
    ASSERT_TRUE(WaitForEnd());
    QApplication::processEvents();
    frame->UpdateCommandStates();
    ASSERT_TRUE(frame->Action(32795)->isEnabled());
    frame->OnCommand(32795);
    // The command and this call together have to produce the seven files listed below, no more and
    // no fewer.
    frame->ExportPage(0);
    struct Row {
        const char* pattern;
        // Null where only the name and the line ends are checked; otherwise a text that the file
        // must contain.
        const char* utf8Text;
    } rows[] = {{"^Warn_\\d{6}_\\d{6}\\.txt$", nullptr},   {"^PCR_\\d{6}_\\d{6}\\.txt$", nullptr},
                {"^Psisi_\\d{6}_\\d{6}\\.xml$", nullptr},  {"^EpgAll_\\d{6}_\\d{6}\\.txt$", nullptr},
                {"^EpgCon_\\d{6}_\\d{6}\\.xml$", "EPG详情"}, {"^BaseInfo_\\d{6}_\\d{6}\\.txt$", nullptr},
                {"^log_\\d{6}_\\d{6}\\.txt$", "字节位置"}};
    const QStringList files = QDir(out.path()).entryList(QDir::Files);
    EXPECT_EQ(files.size(), 7) << U8(files.join(' '));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        // The names carry two groups of six digits that change from run to run, so they are
        // matched by pattern, and each pattern must fit exactly one file.
        const QStringList match = files.filter(QRegularExpression(row.pattern));
        ASSERT_EQ(match.size(), 1);
        QFile file(out.filePath(match[0]));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_FALSE(bytes.contains('\r'));
        if (row.utf8Text) {
            // The two checks belong together: a file lacking the text altogether would pass this
            // one, but then fail to show it after the conversion from GBK.
            EXPECT_FALSE(bytes.contains(row.utf8Text)) << "written as GB2312, not UTF-8";
            EXPECT_NE(GbkToUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))
                          .find(row.utf8Text),
                      std::string::npos);
        }
    }
    // The whole export has to run without asking or reporting anything.
    EXPECT_TRUE(boxes.empty());
}
