/*
 * Checks the two halves of a DVB time stamp, the 16-bit day number and the three BCD bytes,
 * against tables that include values outside the accepted range. A last test takes both from the
 * TDT sections of a capture and compares them with one known moment.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "DescriptorTestSections.h"
#include "TestData.h"
#include "psisi/SiTime.h"

namespace {

struct MjdCase {
    std::uint16_t mjd;
    int year, month, day;
};

class MjdToDateTest : public ::testing::TestWithParam<MjdCase> {};

// The accepted years run from 1971 to 2037. Day 65535 is really 22 April 2038, so only its year
// changes, to 2037.
TEST_P(MjdToDateTest, DecodesWithClamps) {
    SiDate date;
    MjdToDate(GetParam().mjd, date);
    EXPECT_EQ(date.year, GetParam().year);
    EXPECT_EQ(date.month, GetParam().month);
    EXPECT_EQ(date.day, GetParam().day);
}

INSTANTIATE_TEST_SUITE_P(Cases, MjdToDateTest,
                         ::testing::Values(MjdCase{45218, 1982, 9, 6},     // EN 300 468 Annex C example
                                           MjdCase{49273, 1993, 10, 13},
                                           MjdCase{51544, 2000, 1, 1},     // leap year start
                                           MjdCase{51603, 2000, 2, 29},
                                           MjdCase{58008, 2017, 9, 12},    // the TDT of test-005.pack.ts
                                           MjdCase{40952, 1971, 1, 1},
                                           MjdCase{0, 1971, 12, 19},       // year raised, month 255 lowered
                                           MjdCase{65535, 2037, 4, 22}),   // year lowered
                         [](const auto& info) { return "Mjd" + std::to_string(info.param.mjd); });

struct BcdCase {
    std::uint8_t h, m, s;
    int hour, minute, second;
};

class BcdToTimeTest : public ::testing::TestWithParam<BcdCase> {};

// Each nibble is a decimal digit, so 0x45 is 4 * 10 + 5 = 45. The limits 24, 60 and 60 are
// themselves accepted, and the values beyond them in the table come out as 4, not as the nearest
// limit.
TEST_P(BcdToTimeTest, DecodesWithClamps) {
    SiTime time;
    BcdToTime(GetParam().h, GetParam().m, GetParam().s, time);
    EXPECT_EQ(time.hour, GetParam().hour);
    EXPECT_EQ(time.minute, GetParam().minute);
    EXPECT_EQ(time.second, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Cases, BcdToTimeTest,
                         ::testing::Values(BcdCase{0x12, 0x45, 0x00, 12, 45, 0},   // Annex C: 12:45:00
                                           BcdCase{0x23, 0x59, 0x59, 23, 59, 59},
                                           BcdCase{0x24, 0x60, 0x60, 24, 60, 60},  // the limits pass
                                           BcdCase{0x25, 0x61, 0x99, 4, 4, 4},
                                           BcdCase{0xFF, 0xFF, 0xFF, 4, 4, 4}),
                         [](const auto& info) {
                             // The longest name is "Bcd" with six hexadecimal digits and the
                             // terminator, 10 bytes in all.
                             char name[16];
                             std::snprintf(name, sizeof name, "Bcd%02x%02x%02x", info.param.h, info.param.m,
                                           info.param.s);
                             return std::string(name);
                         });

// The TDT of test-005.pack.ts reads 2017/09/12 14:27:12 in the reference.
TEST(SiTimeCapture, TdtOfTest005) {
    TSA_REQUIRE_DATA("test-005.pack.ts");
    bool found = false;
    for (const auto& s : descriptor_test::ReadSections(TestDataFile("test-005.pack.ts").string(), 0xC8)) {
        // Other tables can share the stream, so only table_id 0x70 is taken, and the 8 bytes are
        // the 3 of the header, 2 of date and 3 of time.
        if (s[0] != 0x70 || s.size() < 8)
            continue;
        SiDate date;
        SiTime time;
        // The day number is stored high byte first: E2 98 gives 0xE298 = 58008, the same day as in
        // the table above.
        MjdToDate(static_cast<std::uint16_t>(s[3] << 8 | s[4]), date);
        BcdToTime(s[5], s[6], s[7], time);
        EXPECT_EQ(date.year, 2017);
        EXPECT_EQ(date.month, 9);
        EXPECT_EQ(date.day, 12);
        EXPECT_EQ(time.hour, 14);
        EXPECT_EQ(time.minute, 27);
        EXPECT_EQ(time.second, 12);
        found = true;
    }
    // The checks in the loop run only for a matching section, so a capture without one would
    // otherwise pass.
    EXPECT_TRUE(found);
}

}  // namespace
