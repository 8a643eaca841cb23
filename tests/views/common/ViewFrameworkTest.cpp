// What the views share: identifiers follow the decimal-display option at the
// moment of formatting, the background is painted behind the controls, and
// the operation tally the frame's tests rely on.

#include <QImage>
#include <gtest/gtest.h>

#include "core/AnalyzerEngine.h"
#include "views/pids/PidsView.h"
#include "views/alarms/WarnView.h"

TEST(ViewFramework, IdentifiersFollowTheDecimalOption) {
    CAnalyzerEngine engine;
    // FormatId is handed only a value and a format, so the decimal option has to reach it through
    // this global.
    g_pEngine = &engine;
    struct Row {
        bool decimal;
        unsigned value;
        const char* format;
        // With the option on, prefix and zero padding both go: 0x11 gives "0x0011" under "0x%04x",
        // but plain "17" in decimal.
        const char* text;
    } rows[] = {{false, 0x1FFF, "0x%x", "0x1fff"}, {false, 0x11, "0x%04x", "0x0011"},
                {true, 0x1FFF, "0x%x", "8191"},   {true, 0x11, "0x%02x", "17"}};
    for (const Row& row : rows) {
        engine.bDecimal = row.decimal ? 1 : 0;
        EXPECT_EQ(CAnalysisView::FormatId(row.value, row.format).toStdString(), row.text);
    }
    // The engine is a local, so the global must let go of it before the test returns.
    g_pEngine = nullptr;
}

TEST(ViewFramework, BackgroundIsPaintedAfterTheInitialUpdate) {
    CPidsView view(nullptr);
    view.resize(400, 300);
    view.OnInitialUpdate(nullptr);
    const QImage image = view.grab().toImage();
    const QColor corner = image.pixelColor(200, 150);
    // The sampled point is the middle of the 400 by 300 view; red may lie anywhere from 184 to
    // 224.
    EXPECT_NEAR(corner.red(), 204, 20);
    EXPECT_NEAR(corner.blue(), 216, 20);
    EXPECT_EQ(view.Tab(), 0);
    EXPECT_EQ(view.objectName(), QStringLiteral("view0"));
}

TEST(ViewFramework, OperationsAreTalliedInOrder) {
    CWarnView view(nullptr);
    std::vector<std::string> journal;
    CAnalysisView::SetObserver([&journal](const char* call) { journal.emplace_back(call); });
    view.OnAlarm(0x1390BB8);
    view.ResetContents();
    view.OnAlarm(0x1390001);
    // The observer is shared by all views and holds a reference to the local journal, so it must
    // be removed before the journal is destroyed.
    CAnalysisView::SetObserver(nullptr);
    // ResetContents ran between the two alarms, yet both still count: only ClearCalls empties the
    // tally.
    EXPECT_EQ(view.CallCount("CWarnView::OnAlarm"), 2);
    EXPECT_EQ(view.LastValue("CWarnView::OnAlarm"), 0x1390001);
    EXPECT_EQ(journal, (std::vector<std::string>{"CWarnView::OnAlarm", "CWarnView::ResetContents", "CWarnView::OnAlarm"}));
    view.ClearCalls();
    EXPECT_EQ(view.CallCount("CWarnView::OnAlarm"), 0);
}
