// What the two charts of the basic information view show: the ring of the
// last 100 category samples, the stacking of one column, and the bandwidth
// rows with their bar lengths (empty bars when every share is 0).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/ProgramBandwidth.h"
#include "views/pids/ChartFigures.h"

// 105 values go into the 100-place ring: 105 - 100 = 5 are overwritten, so the write index wraps
// to 5 and Column(0), the oldest one kept, holds 5 while Column(99) holds 104.
TEST(CategoryHistory, KeepsTheLast100SamplesOldestFirst) {
    CCategoryHistory history;
    EXPECT_FALSE(history.Drawable());
    // Drawable() needs both the data flag and at least one sample, so the flag alone leaves it
    // false.
    history.SetHasData(true);
    EXPECT_FALSE(history.Drawable()) << "no sample yet";
    for (int i = 0; i < 3; ++i)
        history.Push({static_cast<float>(i), 0, 0, 0});
    EXPECT_TRUE(history.Drawable());
    EXPECT_EQ(history.Count(), 3);
    EXPECT_EQ(history.Column(0)[0], 0.0f);
    EXPECT_EQ(history.Column(2)[0], 2.0f);
    for (int i = 3; i < 105; ++i)
        history.Push({static_cast<float>(i), 0, 0, 0});
    EXPECT_EQ(history.Count(), CCategoryHistory::kSamples);
    EXPECT_EQ(history.WriteIndex(), 5);
    EXPECT_EQ(history.Column(0)[0], 5.0f) << "the oldest five were dropped";
    EXPECT_EQ(history.Column(99)[0], 104.0f);
    history.Reset();
    EXPECT_EQ(history.Count(), 0);
    EXPECT_FALSE(history.HasData());
}

// Stack works upwards from series 3 at the bottom. With {0.2, 0.5, 0.1, 0.2} on 100 pixels, series
// 3 takes 80-100, series 2 70-80, series 1 20-70, and series 0 gets what is left, 0-20. A share of
// 0 yields no segment. In the thin case 0.015 x 100 gives 1 whole pixel plus 2, so 97-100 and
// 94-97, and series 0 shrinks to 69 pixels instead of 72.
TEST(CategoryHistory, StacksSeriesFromTheBottomWithSeriesZeroToTheTop) {
    using Seg = CCategoryHistory::Segment;
    struct Case {
        const char* name;
        CCategoryHistory::Sample sample;
        std::vector<std::tuple<int, int, int>> segments;   // series, top, bottom
    } cases[] = {
        {"shares", {0.2f, 0.5f, 0.1f, 0.2f}, {{3, 80, 100}, {2, 70, 80}, {1, 20, 70}, {0, 0, 20}}},
        {"null packets only", {1, 0, 0, 0}, {{0, 0, 100}}},
        {"thin ECM and PSI get two pixels more", {0.72f, 0.25f, 0.015f, 0.015f},
         {{3, 97, 100}, {2, 94, 97}, {1, 69, 94}, {0, 0, 69}}},
        {"a share of 1.0001 or more draws nothing", {0, 0, 0, 1.5f}, {{0, 0, 100}}},
        {"a series past the top stops the column", {0, 0.9f, 0.5f, 0.5f}, {{3, 50, 100}, {2, 0, 50}}},
    };
    // In the last case series 3 and 2 use up the column with 50 pixels each, so series 1 and 0
    // must be missing from the result, not present with a height of 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::tuple<int, int, int>> got;
        for (const Seg& s : CCategoryHistory::Stack(c.sample, 100))
            got.emplace_back(s.series, s.top, s.bottom);
        EXPECT_EQ(got, c.segments);
    }
}

// The cases agree with max(width / 100, min(8, width / count)) in whole pixels: 218 wide with 40
// samples gives 218 / 40 = 5, above 218 / 100 = 2 and below 8. With no sample the hundredth
// stands, so a count of 0 must not be divided by.
TEST(CategoryHistory, ColumnsOfAFewSamplesAreReadableAndAFullHistoryFillsTheChart) {
    struct Case {
        const char* name;
        int width, count, column;
    } cases[] = {
        {"two samples in the 218 pixels of a 1024 x 768 window", 218, 2, 8},
        {"three samples in a wide chart", 1000, 3, 10},
        {"a full history in a narrow chart: a hundredth", 218, 100, 2},
        {"a full history in a wide chart: a hundredth", 1000, 100, 10},
        {"half a history stops at what fits", 218, 50, 4},
        {"filling up never grows wider than the chart", 218, 40, 5},
        {"a chart narrower than the samples", 50, 100, 0},
        {"no sample", 218, 0, 2},
        {"no width", 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int column = CCategoryHistory::ColumnWidth(c.width, c.count);
        EXPECT_EQ(column, c.column);
        EXPECT_LE(column * c.count, std::max(c.width, c.width / CCategoryHistory::kSamples * c.count));
    }
}

// A bar is share / largest x width, so 0.25 of 0.5 on 200 pixels is 100. A share above the largest
// is cut to the full width; a largest share of 0, a NaN on either side or a width of 0 or less
// gives 0.
TEST(BandwidthChart, BarLengthsAreScaledToTheLargestShareAndEmptyWithoutOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float share, largest;
        int width, length;
    } cases[] = {
        {0.5f, 0.5f, 200, 200}, {0.25f, 0.5f, 200, 100}, {0, 0.5f, 200, 0}, {0, 0, 200, 0},
        {0.3f, 0, 200, 0},      {0.9f, 0.5f, 200, 200},  {nan, 0.5f, 200, 0}, {0.5f, nan, 200, 0},
        {0.5f, 0.5f, 0, 0},     {0.5f, 0.5f, -5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BarLength(c.share, c.largest, c.width), c.length) << c.share << " of " << c.largest;
}

// A program's share is the sum of its streams: 0.5 + 0.05 + 0 + 0.01 = 0.56, and 0.56 x 4,000,000
// / 1000 = 2240.00Kbps. The null pointer adds no row, which leaves 1 + 4 rows for the first
// program and 1 for the empty one.
TEST(BandwidthChart, RowsNameProgramsAndStreamsWithTheirRates) {
    CProgramListNode first(1024);
    first.AppendStream(0x100, STREAM_KIND_MPEG2_VIDEO, 0.5f, 4000000);
    first.AppendStream(0x101, STREAM_KIND_MPEG1_AUDIO, 0.05f, 4000000);
    first.AppendStream(0x102, STREAM_KIND_AC3_AUDIO, 0.0f, 4000000);
    first.AppendStream(0x1FF, 0x16, 0.01f, 4000000);
    CProgramListNode empty(7);
    const std::vector<BandwidthBarRow> rows = BandwidthRows({&first, nullptr, &empty});
    ASSERT_EQ(rows.size(), 6u);
    const std::pair<const char*, const char*> texts[] = {
        {"节目号:1024", "2240.00Kbps"}, {"0x0100 Video", "2000.00Kbps"}, {"0x0101 Audio", " 200.00Kbps"},
        {"0x0102 Audio", "   0.00Kbps"}, {"0x01ff Data ", "  40.00Kbps"}, {"节目号:7", "   0.00Kbps"}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, texts[i].first) << i;
        EXPECT_EQ(rows[i].value, texts[i].second) << i;
    }
    EXPECT_TRUE(rows[0].program);
    EXPECT_FALSE(rows[1].program);
    EXPECT_FLOAT_EQ(rows[0].share, 0.56f);
    EXPECT_EQ(BandwidthText({rows[0], rows[1]}), "节目号:1024 2240.00Kbps\n0x0100 Video 2000.00Kbps");

    // A file that tells no rate: the values say so, the bars keep the shares.
    const std::vector<BandwidthBarRow> unknown = BandwidthRows({&first}, false);
    ASSERT_EQ(unknown.size(), 5u);
    for (std::size_t i = 0; i < unknown.size(); ++i) {
        EXPECT_EQ(unknown[i].label, texts[i].first) << i;
        EXPECT_EQ(unknown[i].value, "未知") << i;
        EXPECT_FLOAT_EQ(unknown[i].share, rows[i].share) << i;
    }
}
