// Repetition time-outs of a file: counted once per late repetition and
// logged at the file position where the time ran out, not where the next
// section told of it or where the chunk ended.

#include <gtest/gtest.h>

#include <vector>

#include "EngineFixture.h"
#include "PatGapStream.h"
#include "psisi/SiSection.h"

namespace {

struct Logged {
    AlarmWordParts word;
    std::int64_t position;
};

}  // namespace

TEST_F(EngineTest, PatTimeOutIsLoggedWhereItsTimeRanOut) {
    using section_test::PatGapStream;
    struct GapCase {
        const char* name;
        int packets, gapFrom, gapTo;
    };
    const GapCase cases[] = {
        {"a gap of 2 s inside one chunk", 5000, 1000, 3000},
        // 2,301,120-byte chunks hold 12,240 packets: the gap spans a chunk end.
        {"a gap across a chunk end", 16000, 12000, 13500},
    };
    for (const GapCase& c : cases) {
        SCOPED_TRACE(c.name);
        engine.Reset();
        sink.clear();
        std::vector<Logged> logged;
        sink.setEventHandler([&](std::uint32_t w, std::intptr_t) -> std::intptr_t {
            if (w >= EVT_ALARM_FLAG)
                logged.push_back({SplitAlarmWord(w), g_nAlarmFilePosition.load()});
            return 0;
        });
        TempTsFile file(PatGapStream(c.packets, c.gapFrom, c.gapTo));
        CTsAnalyzer& a = Analyze(file.path());
        sink.setEventHandler(nullptr);
        ASSERT_NEAR(a.nBitrate, 1504000, 1504000 / 100);
        EXPECT_EQ(a.aTimeoutCount[TABLE_TYPE_PAT - 1], 1);
        EXPECT_EQ(AlarmTotal(ALARM_PAT), 1);
        // 0.5 s and the 50 ms of tolerance after the last PAT before the gap,
        // at 1000 packets per second: the first packet past it.
        const std::int64_t ranOut = static_cast<std::int64_t>(c.gapFrom + 551) * 188;
        int patRows = 0;
        for (const Logged& l : logged) {
            if (l.word.row != 0 || l.word.item != 2)
                continue;
            ++patRows;
            EXPECT_EQ(l.word.cause, 0);
            EXPECT_NEAR(static_cast<double>(l.position), static_cast<double>(ranOut), 188.0);
        }
        EXPECT_EQ(patRows, 1);
    }
}
