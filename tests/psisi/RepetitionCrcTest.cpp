// A failed CRC_32 counts at every occurrence of a section, repetitions
// included, while a repetition is still not kept.

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "SectionFixtures.h"
#include "psisi/SectionAssembler.h"
#include "psisi/SectionList.h"
#include "psisi/SiSection.h"

using namespace section_test;

namespace {

enum class Copy { Good, BadCrc, BadBody };

struct RepetitionCase {
    const char* name;
    std::vector<Copy> copies;
    int crcErrors;
    int kept;   // sections in the PAT list
};

// The section with a broken CRC_32 field, or with a flipped bit in its
// program loop (header and CRC field unchanged).
Bytes Variant(const Bytes& good, Copy copy) {
    if (copy == Copy::BadCrc)
        return BreakCrc(good);
    Bytes s = good;
    if (copy == Copy::BadBody)
        s[9] = static_cast<std::uint8_t>(s[9] ^ 0x04);
    return s;
}

}  // namespace

TEST_F(EngineTest, EveryOccurrenceOfAFailedCrcCounts) {
    using C = Copy;
    const RepetitionCase cases[] = {
        {"thirteen failing copies", std::vector<Copy>(13, C::BadCrc), 13, 1},
        {"good, then failing repetitions", {C::Good, C::BadCrc, C::BadCrc, C::BadBody, C::Good}, 3, 1},
        {"failing, good, failing", {C::BadCrc, C::Good, C::BadCrc, C::BadBody, C::BadCrc}, 4, 2},
        {"good copies only", std::vector<Copy>(6, C::Good), 0, 1},
    };
    const Bytes pat = Pat(1, {{1, 0x100}});
    for (const RepetitionCase& c : cases) {
        SCOPED_TRACE(c.name);
        engine.Reset();
        engine.dwSiTriggerMask = 0;
        std::vector<Bytes> sections;
        for (Copy copy : c.copies)
            sections.push_back(Variant(pat, copy));
        // One section per packet: each its own packetisation.
        Bytes content;
        int cc = 0;
        for (const Bytes& s : sections)
            Append(content, Packetize(0, {s}, cc++)[0]);
        TempTsFile file(content);
        CTsAnalyzer& a = Analyze(file.path());
        EXPECT_EQ(engine.Alarm(ALARM_CRC).pCause[0]->nCount, c.crcErrors);
        EXPECT_EQ(AlarmTotal(ALARM_CRC), c.crcErrors);
        ASSERT_TRUE(a.pPid[0] && a.pPid[0]->pAssembler);
        const CSectionList* list = a.pPid[0]->pAssembler->ListOfType(TABLE_TYPE_PAT);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->nCount, c.kept);
    }
}

TEST_F(EngineTest, AFailedRepetitionRequestsTheCrcTriggerCapture) {
    const Bytes pat = Pat(1, {{1, 0x100}});
    Bytes content;
    Append(content, Packetize(0, {pat}, 0)[0]);
    Append(content, Packetize(0, {BreakCrc(pat)}, 1)[0]);
    engine.dwSiTriggerMask = SI_TRIGGER_CRC;
    TempTsFile file(content);
    Analyze(file.path());
    EXPECT_EQ(AlarmTotal(ALARM_CRC), 1);
    EXPECT_TRUE(engine.dwSiTriggerFlags & SI_TRIGGER_CRC);
}
