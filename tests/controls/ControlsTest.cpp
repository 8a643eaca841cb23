// The generic controls' colour arithmetic, row tints, progress text and
// folder picker.

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <gtest/gtest.h>

#include "controls/BitmapTabCtrl.h"
#include "controls/ColorSlider.h"
#include "controls/FolderPicker.h"
#include "controls/Look.h"
#include "controls/StripeListCtrl.h"
#include "controls/TextProgressCtrl.h"
#include "controls/UiServices.h"

// Checks small controls through their public calls: colour arithmetic and label lookup as static
// functions, the list and progress bar as real widgets, and the folder picker with its dialog
// replaced by a lambda. The widget tests need a QApplication, and the header test also processes
// events before it reads pixels. The picker test changes the process-wide Ui() services and resets
// them at its end.
TEST(ColorSlider, LightenDarkenAndMidWorkByteByByte) {
    // With 51 = 0x33, the first row lightens C8 to FB, but D0 + 33 = 103 passes FF, so D0 stays.
    // Darkening it gives 95, 9D and A1. In the last row a byte of exactly 33 is still darkened, to
    // 00.
    struct Row {
        std::uint32_t in;
        std::uint32_t lighter;
        std::uint32_t darker;
    } rows[] = {
        {0x00C8D0D4, 0x00FBD0D4, 0x00959DA1},   // bytes that would pass 255 stay as they are
        {0x00102030, 0x00435363, 0x00102030},   // bytes below 51 are not darkened
        {0x00FF3380, 0x00FF66B3, 0x00CC004D},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CColorSlider::Lighten(row.in, 51), row.lighter) << std::hex << row.in;
        EXPECT_EQ(CColorSlider::Darken(row.in, 51), row.darker) << std::hex << row.in;
    }
    EXPECT_EQ(CColorSlider::Mid(0x00808080, 0x00404040), 0x00606060u);
    EXPECT_EQ(CColorSlider::Mid(0x00000010, 0x00000013), 0x00000011u);
    // From 0x13 to 0x10 the difference is -3, and -3 >> 1 is -2, which gives 0x11. A division
    // would round to -1 and give 0x12.
    EXPECT_EQ(CColorSlider::Mid(0x00000013, 0x00000010), 0x00000011u) << "the shift keeps the sign";
}

TEST(StripeList, RowsAlternateFromTheLightTint) {
    EXPECT_EQ(look::ToColorRef(CStripeListCtrl::RowColor(0)), 0x00FCF9F8u);
    EXPECT_EQ(look::ToColorRef(CStripeListCtrl::RowColor(1)), 0x00F8EDEAu);
    EXPECT_EQ(look::ToColorRef(CStripeListCtrl::RowColor(2)), 0x00FCF9F8u);
    CStripeListCtrl list;
    list.SetColumns({"PID", "类型"}, {60, 120});
    EXPECT_EQ(list.Items()->columnCount(), 2);
    EXPECT_EQ(list.columnWidth(1), 120);
}

// Past the last column the header keeps the column colour: 500 pixels in a
// narrow list and up to the right edge in a wide one (a 1600 pixels screen).
TEST(StripeList, HeaderPastTheLastColumnHasTheColumnColourToTheRightEdge) {
    for (int width : {400, 1400}) {
        SCOPED_TRACE(width);
        CStripeListCtrl list;
        list.SetColumns({"PID", "类型"}, {60, 120});
        list.resize(width, 120);
        list.show();
        QApplication::processEvents();
        QHeaderView* header = list.horizontalHeader();
        // A stretched last section would cover the area past column two, and the pixels below
        // would then say nothing about the empty part.
        ASSERT_FALSE(header->stretchLastSection());
        const QImage image = header->viewport()->grab().toImage();
        const QColor face = look::FromColorRef(look::kHeaderFace);
        // The columns end at 60 + 120 = 180, so 181 lies just past them. 679 is the far side of
        // the 500 pixels and exists only in the wide list; the last x is the right edge.
        for (int x : {181, 180 + 499, image.width() - 1}) {
            if (x < image.width()) {
                EXPECT_EQ(image.pixelColor(x, image.height() / 2), face) << "x " << x << " of " << image.width();
            }
        }
    }
}

TEST(TextProgress, PositionTextAndEmptyRange) {
    CTextProgressCtrl bar;
    bar.resize(200, 20);
    // SetPos returns the position it replaces: 0 at first, then 50.
    EXPECT_EQ(bar.SetPos(50), 0);
    EXPECT_EQ(bar.SetPos(75), 50);
    EXPECT_EQ(bar.DisplayText(), QStringLiteral("75.00%"));
    // 75 of the range 0 to 100 fills 200 * 75 / 100 = 150 pixels.
    EXPECT_EQ(bar.BarWidth(200), 150);
    bar.SetWindowText(QStringLiteral("录入5MB"));
    EXPECT_EQ(bar.DisplayText(), QStringLiteral("录入5MB"));
    // An empty text brings the percentage back.
    bar.SetWindowText(QString());
    EXPECT_EQ(bar.DisplayText(), QStringLiteral("75.00%"));
    bar.SetPos(100);
    EXPECT_EQ(bar.BarWidth(200), 200);
    // Equal limits leave a span of zero, which has no percentage: the width must be 0 and the text
    // empty.
    bar.SetRange(10, 10);
    EXPECT_EQ(bar.BarWidth(200), 0);
    EXPECT_TRUE(bar.DisplayText().isEmpty());
    bar.repaint();   // draws nothing, divides by nothing
}

TEST(BitmapTabs, LabelsByMode) {
    EXPECT_EQ(CBitmapTabCtrl::Label(0, 1), QString::fromUtf8("PES 索引"));
    EXPECT_EQ(CBitmapTabCtrl::Label(2, 0), QString::fromUtf8("SECTION解析"));
    // A pair of arguments without a label gives an empty string.
    EXPECT_TRUE(CBitmapTabCtrl::Label(3, 1).isEmpty());
    EXPECT_TRUE(CBitmapTabCtrl::Label(1, 5).isEmpty());
}

TEST(FolderPicker, ReturnsTheChosenFolderOrKeepsTheResultOnCancel) {
    QString asked;
    // Stands in for the system dialog, which would wait for a user, and records the start folder
    // it is handed.
    Ui().pickFolder = [&](QWidget*, const QString&, const QString& start) {
        asked = start;
        return QStringLiteral("/srv/out");
    };
    CFolderPicker picker(nullptr, QString(), QString::fromUtf8("请选择要存放的文件夹:"));
    picker.m_strStartFolder = QStringLiteral("/no/such/folder");
    ASSERT_TRUE(picker.DoModal());
    EXPECT_EQ(picker.GetPath(), QStringLiteral("/srv/out"));
    EXPECT_FALSE(picker.IsOpen());
    EXPECT_NE(asked, QStringLiteral("/no/such/folder")) << "a missing start folder opens at the default place";
    // An empty string is what a cancelled dialog returns. DoModal must then report false and leave
    // the earlier result in place.
    Ui().pickFolder = [](QWidget*, const QString&, const QString&) { return QString(); };
    EXPECT_FALSE(picker.DoModal());
    EXPECT_EQ(picker.m_strResult, QStringLiteral("/srv/out"));
    // The lambdas sit in shared state, so later tests would get their answers without this reset.
    ResetUiServices();
}

TEST(UiFilters, MfcFiltersBecomeQtFilters) {
    // MFC separates description and pattern with "|" and ends the list with "||"; Qt wants
    // "description (pattern)" joined by ";;". The description is kept whole, so a pattern it
    // already names appears twice.
    EXPECT_EQ(QtFilterFromMfc(QStringLiteral("TS Files (*.ts)|*.ts|All files(*.*)|*.*||")),
              QStringLiteral("TS Files (*.ts) (*.ts);;All files(*.*) (*.*)"));
}
