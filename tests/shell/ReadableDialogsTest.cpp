// The record, playout, tuning and cut dialogs lay out to their texts: after
// a real capture has been chosen and measured, no field shows only a part of
// its path, rate or figure, on a small screen or a large one.

#include <QDir>
#include <QScreen>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>

#include "ElidedTexts.h"
#include "FrameFixture.h"
#include "TestData.h"
#include "shell/CutFileDlg.h"
#include "shell/PlayOptionDlg.h"
#include "shell/RecordOptionDlg.h"
#include "shell/TuneDlg.h"

namespace {

struct ScreenSize {
    int width, height;
};

class ReadableDialogs : public FrameTest, public ::testing::WithParamInterface<ScreenSize> {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        frame->resize(GetParam().width, GetParam().height);
        frame->show();
    }
    // Shows the dialog laid out as the user meets it and lists its cut fields.
    static std::string CutFieldsOf(QWidget& dialog) {
        dialog.show();
        QApplication::processEvents();
        std::string all;
        // A dialog that grew keeps all of itself on the screen.
        if (const QScreen* screen = dialog.screen(); screen && !screen->availableGeometry().contains(dialog.frameGeometry()))
            all += "off the screen\n";
        for (const std::string& field : CutFields(dialog))
            all += field + "\n";
        return all;
    }
    // A capture folder as deep as a user's: the path the dialogs show.
    QString CaptureFolder() const {
        const QString path = folder.path() + QStringLiteral("/captures/2027-01-04/multiplex-a");
        QDir().mkpath(path);
        return path;
    }
    QString Capture() const { return QString::fromStdString(TestDataFile("test-108.ts").string()); }
    QTemporaryDir folder;
};

TEST_P(ReadableDialogs, RecordOptionsShowTheWholePathAndRate) {
    TSA_REQUIRE_DATA("test-108.ts");
    ASSERT_TRUE(AnalyseFile(Capture()));
    CRecordOptionDlg dialog(*frame, *engine);
    EXPECT_EQ(CutFieldsOf(dialog), "");
    // Opened at the screen's right edge, the dialog grows into the screen.
    const QRect room = dialog.screen()->availableGeometry();
    dialog.move(room.right() - dialog.frameGeometry().width() - 10, room.top());
    const QString chosen = CaptureFolder() + QStringLiteral("/test-108_1.ts");
    Ui().saveFile = [&](QWidget*, const QString&, const QString&, const QString&) { return chosen; };
    dialog.OnBrowse();
    ASSERT_TRUE(dialog.PathEdit()->text().endsWith(QStringLiteral("_DATE_TIME.ts")));
    // The device's rate as the file analysis measured it.
    CTsAnalyzer& device = engine->Analyzer(0);
    device.nBitrate = engine->Analyzer(1).nBitrate;
    device.nPacketSize = engine->Analyzer(1).nPacketSize;
    ASSERT_GT(device.nBitrate, 0);
    dialog.ShowRawRate(0);
    ASSERT_TRUE(dialog.RateEdit()->text().startsWith(QString::fromUtf8("原始码率 = ")));
    EXPECT_EQ(CutFieldsOf(dialog), "");
    dialog.KindList()->setCurrentIndex(2);
    dialog.AddPid(0x1fff);
    EXPECT_EQ(CutFieldsOf(dialog), "");
}

TEST_P(ReadableDialogs, PlayoutOptionsShowTheWholePathSizeAndRate) {
    TSA_REQUIRE_DATA("test-108.ts");
    frame->OnFilePlayout();
    CPlayOptionDlg* dialog = frame->PlayDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(CutFieldsOf(*dialog), "");
    // The capture as kept in a user's folder of captures.
    const QString kept = CaptureFolder() + QStringLiteral("/test-108-multiplex-a.ts");
    ASSERT_TRUE(QFile::copy(Capture(), kept));
    openAnswer = kept;
    dialog->OnBrowse();
    ASSERT_EQ(dialog->PathEdit()->text(), kept);
    ASSERT_FALSE(dialog->SizeEdit()->text().isEmpty());
    dialog->RateEdit()->setText(QString::asprintf("%f", 22.412345));
    EXPECT_EQ(CutFieldsOf(*dialog), "");
}

TEST_P(ReadableDialogs, TuningShowsItsChannelAndSignalWhole) {
    frame->OnRfRealtime();
    CTuneDlg* dialog = frame->TuneDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(CutFieldsOf(*dialog), "");
    std::uint32_t lock = 1, ber = 123456789;
    engine->rfStatus.fill(0);
    std::memcpy(&engine->rfStatus[0], &lock, 4);
    std::memcpy(&engine->rfStatus[16], &ber, 4);
    dialog->UpdateSignalStatus(1);
    EXPECT_FALSE(dialog->BerEdit()->text().isEmpty());
    EXPECT_EQ(CutFieldsOf(*dialog), "");
}

TEST_P(ReadableDialogs, CutFileShowsItsPathsAndSizesWhole) {
    TSA_REQUIRE_DATA("test-108.ts");
    CCutTsFileDlg dialog(frame.get());
    EXPECT_EQ(CutFieldsOf(dialog), "");
    openAnswer = Capture();
    dialog.OnBrowseSource();
    ASSERT_EQ(dialog.SourceEdit()->text(), Capture());
    dialog.TargetEdit()->setText(CaptureFolder() + QStringLiteral("/test-108-part-1.ts"));
    dialog.OffsetEdit()->setText(QStringLiteral("1880000"));
    dialog.LengthEdit()->setText(QString::number(dialog.SourceBytes() - 1880000));
    EXPECT_EQ(CutFieldsOf(dialog), "");
}

INSTANTIATE_TEST_SUITE_P(Screens, ReadableDialogs, ::testing::Values(ScreenSize{1024, 768}, ScreenSize{1600, 1000}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
