// The log view of a file analysis, read as the user reads it: each alarm
// row points at the file position where its fault is.

#include <QAbstractItemModel>

#include <map>
#include <string>

#include "FrameFixture.h"
#include "PatGapStream.h"
#include "TsFixtures.h"
#include "views/common/ListRowModel.h"
#include "views/log/LogView.h"

namespace {

class AlarmLogPositionTest : public FrameTest {
protected:
    // The position column of the first row of each item name in the alarm list.
    std::map<std::string, std::string> PositionsByItem() {
        CListRowModel* model = frame->LogView()->Model(0);
        model->Flush();
        std::map<std::string, std::string> positions;
        for (int row = model->rowCount() - 1; row >= 0; --row)   // the newest row is on top
            positions.emplace(model->index(row, 3).data().toString().toStdString(),
                              model->index(row, 2).data().toString().toStdString());
        return positions;
    }
};

}  // namespace

TEST_F(AlarmLogPositionTest, ADamagedSyncBytePointsAtItsPacket) {
    Bytes content = MakeRun(0x1FFF, 200);
    content[40 * 188] = 0x07;
    TempTsFile file(content);
    ASSERT_TRUE(AnalyseFile(file.path()));
    const auto positions = PositionsByItem();
    ASSERT_TRUE(positions.count("同步丢失错误"));
    ASSERT_TRUE(positions.count("同步字节错误"));
    EXPECT_EQ(positions.at("同步丢失错误"), "位置:第7520字节");
    EXPECT_EQ(positions.at("同步字节错误"), "位置:第7520字节");
}

TEST_F(AlarmLogPositionTest, APatTimeOutPointsWhereItsTimeRanOut) {
    // The last PAT before the gap at packet 1000; 550 ms later (0.5 s and the
    // tolerance), at 1000 packets per second, packet 1551 is the first too late.
    TempTsFile file(section_test::PatGapStream(5000, 1000, 3000));
    ASSERT_TRUE(AnalyseFile(file.path()));
    const auto positions = PositionsByItem();
    ASSERT_TRUE(positions.count("PAT错误"));
    EXPECT_EQ(positions.at("PAT错误"), "位置:第" + std::to_string(1551 * 188) + "字节");
}
