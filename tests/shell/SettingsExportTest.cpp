// Settings in a temporary configuration folder, and the page exports.

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>

#include "FrameFixture.h"
#include "shell/PageExport.h"
#include "shell/Settings.h"
#include "views/log/LogView.h"
#include "views/psisi/PsisiView.h"

// Checks that saved settings reach the window and engine and are written back on close, and that
// page exports create files with dated names. SettingsTest delays building the window so a test
// can first store values with Write; MakeFrame then reads them, and Read looks at the stored
// result. ExportTest uses the window made by the base setup and points the save dialog at a
// temporary folder, so counting that folder's files shows what an export did. The name rules are
// tested separately, without a window.
class SettingsTest : public FrameTest {
protected:
    void SetUp() override {
        // Has to be set before the base SetUp, which would otherwise build the window before a
        // test has stored its values.
        delayFrame = true;
        FrameTest::SetUp();
    }
    void Write(const char* name, const QVariant& value) {
        // The object is local on purpose: its destructor flushes to disk, so the value is in the
        // file before MakeFrame reads it.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Ostrel", "KTA");
        settings.setValue(name, value);
    }
    QVariant Read(const char* name) {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Ostrel", "KTA");
        return settings.value(name);
    }
};

TEST_F(SettingsTest, MissingValuesGiveTheDefaults) {
    MakeFrame();
    // The first octet sits in the highest byte: C0 A8 00 14 is 192.168.0.20.
    EXPECT_EQ(engine->dwDeviceIp, 0xC0A80014u);
    EXPECT_EQ(U8(PaneText(2)), "设备IP:192.168.0.20");
    EXPECT_EQ(frame->CurrentOptionBits(), 0u);
    EXPECT_TRUE(g_szTargetDir.isEmpty());
}

TEST_F(SettingsTest, ValuesReachTheEngineAndComeBackOnClose) {
    Write("IP_Addr", 0x0A000105u);
    Write("Options", 0x113u);   // a bit beyond the five options is kept
    Write("Target_Dir", "/srv/kta");
    MakeFrame();
    EXPECT_EQ(engine->dwDeviceIp, 0x0A000105u);
    EXPECT_EQ(U8(PaneText(2)), "设备IP:10.0.1.5");
    EXPECT_TRUE(frame->LogView()->SplitOption());
    EXPECT_EQ(engine->bAlarmSound.load(), 1);
    EXPECT_EQ(engine->bChinaSiText.load(), 0);
    EXPECT_EQ(engine->bDecimal.load(), 1);
    EXPECT_EQ(U8(g_szTargetDir), "/srv/kta");
    frame->OnCommand(32822);   // Chinese SI text on
    frame->OnCommand(32791);   // log split off
    frame->close();
    // Starting from 0x113, the Chinese text command sets 0x4 and the log split command clears 0x1,
    // which gives 0x116; the unknown 0x100 survives the round trip.
    EXPECT_EQ(Read("Options").toUInt(), 0x116u);
    EXPECT_EQ(Read("Target_Dir").toString(), QStringLiteral("/srv/kta")) << "never written";
}

TEST_F(SettingsTest, InvalidValuesFallBack) {
    struct Row {
        QVariant ip;
        std::uint32_t expected;
    } rows[] = {{0x00FFFFFFu, 0xC0A80014u}, {QStringLiteral("not a number"), 0xC0A80014u}, {0x01000000u, 0x01000000u}};
    for (const Row& row : rows) {
        Write("IP_Addr", row.ip);
        Write("Options", QStringLiteral("x"));
        // The window works on the engine, so it is destroyed first; MakeFrame then builds both
        // anew from the stored values.
        frame.reset();
        engine.reset();
        MakeFrame();
        EXPECT_EQ(engine->dwDeviceIp, row.expected);
        EXPECT_EQ(frame->CurrentOptionBits(), 0u);
    }
}

// A trailing _Date_Time gives way to the stamp, and other underscores stay. The file name is cut
// at its first dot, so x.y.txt becomes x_261219_030405.txt. A bare name or a file directly under
// the root gives an empty path.
TEST(PageExportNames, DatedNamesFromTheChosenPath) {
    const QDateTime when(QDate(2026, 12, 19), QTime(3, 4, 5));
    struct Row {
        const char* chosen;
        bool xml;
        const char* expected;
    } rows[] = {
        {"/tmp/d/BaseInfo_Date_Time.txt", false, "/tmp/d/BaseInfo_261219_030405.txt"},
        {"/tmp/d/Psisi_Date_Time.xml", true, "/tmp/d/Psisi_261219_030405.xml"},
        {"/tmp/d/report.txt", false, "/tmp/d/report_261219_030405.txt"},
        {"/tmp/d/report", false, "/tmp/d/report_261219_030405.txt"},
        {"/tmp/d/a_b.txt", false, "/tmp/d/a_b_261219_030405.txt"},
        {"/tmp/my_dir_x/r.txt", false, "/tmp/my_dir_x/r_261219_030405.txt"},
        {"/tmp/d/x.y.txt", false, "/tmp/d/x_261219_030405.txt"},
        {"/a.txt", false, ""},
        {"a.txt", false, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(U8(DatedExportPath(QString::fromUtf8(row.chosen), row.xml, when)), row.expected) << row.chosen;
}

class ExportTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        ASSERT_TRUE(m_out.isValid());
        // The folder in which the fixture's save dialog places its answer; clearing it stands for
        // cancelling.
        saveFolder = m_out.path();
        engine->nMode = MODE_FILE_ANALYSIS;
    }
    QStringList Written() const { return QDir(m_out.path()).entryList(QDir::Files); }
    QTemporaryDir m_out;
};

TEST_F(ExportTest, ThisPageWritesADatedFile) {
    frame->OnCommand(32773);   // PSI/SI view
    frame->OnCommand(32794);
    ASSERT_EQ(proposals.size(), 1u);
    EXPECT_EQ(U8(proposals[0]), "Psisi_Date_Time.xml");
    const QStringList files = Written();
    ASSERT_EQ(files.size(), 1);
    // The proposal carries the placeholder words, while the file on disk must carry digits in
    // their place.
    EXPECT_TRUE(QRegularExpression("^Psisi_\\d{6}_\\d{6}\\.xml$").match(files[0]).hasMatch()) << U8(files[0]);
    EXPECT_EQ(frame->PsisiView()->CallCount("CPsisiView::ExportXml"), 1);
}

TEST_F(ExportTest, AllPagesAskInTabOrderAndTheLogExportsItself) {
    frame->OnCommand(32795);
    std::vector<std::string> asked;
    for (const QString& p : proposals)
        asked.push_back(U8(p));
    EXPECT_EQ(asked, (std::vector<std::string>{"Warn_Date_Time.txt", "log_Date_Time.txt", "PCR_Date_Time.txt", "Psisi_Date_Time.xml",
                                               "EpgAll_Date_Time.txt", "EpgCon_Date_Time.xml"}));
    // The log's name is among the proposals, yet its export runs through the view's own method.
    EXPECT_EQ(frame->LogView()->CallCount("CLogView::OnSelectExportFile"), 1);
}

TEST_F(ExportTest, CancelledDialogWritesNothing) {
    saveFolder.clear();
    frame->ExportPage(4);
    EXPECT_TRUE(Written().isEmpty());
}

TEST_F(ExportTest, ExportRestoresTheRunStateItFound) {
    g_nCurSource = 0;
    // Both states are tried, so an export that ended by always pausing or always resuming would
    // fail one of them.
    for (int state : {RUN_STATE_PAUSED, RUN_STATE_RUNNING}) {
        engine->nRunState = state;
        frame->ExportPage(4);
        EXPECT_EQ(engine->nRunState.load(), state);
    }
}

TEST_F(ExportTest, UnopenableFileIsReported) {
    // Opening a file for writing does not create its parent folder, so the open fails.
    saveFolder = m_out.path() + "/missing-folder";
    frame->ExportPage(4);
    EXPECT_TRUE(BoxShown("无法打开文件!"));
}
