#include <gtest/gtest.h>

#include "core/GbkText.h"

TEST(GbkText, ConvertsBothWaysAndCountsGbkWidth) {
    const std::string utf8 = "中央电视台 CCTV-1";
    const std::string gbk = Utf8ToGbk(utf8);
    EXPECT_EQ(gbk.size(), 5u * 2 + 7);
    EXPECT_EQ(static_cast<unsigned char>(gbk[0]), 0xD6);  // 中 = D6 D0
    EXPECT_EQ(static_cast<unsigned char>(gbk[1]), 0xD0);
    EXPECT_EQ(GbkToUtf8(gbk), utf8);
    EXPECT_EQ(GbkWidth(utf8), gbk.size());
    EXPECT_EQ(PadGbkRight("空包", 6), "空包  ");
    EXPECT_EQ(PadGbkRight("abcdef", 3), "abcdef");
}

TEST(GbkText, InvalidInputNeverYieldsInvalidOutput) {
    // A lone lead byte, a bad trail byte and a truncated pair.
    EXPECT_EQ(GbkToUtf8("A\x81" "0B"), "A\xEF\xBF\xBD" "0B");
    EXPECT_EQ(GbkToUtf8("\xD6"), "\xEF\xBF\xBD");
    // A character GBK lacks becomes one '?', whatever its UTF-8 length.
    EXPECT_EQ(Utf8ToGbk("a\xF0\x9F\x98\x80z"), "a?z");
    EXPECT_EQ(Utf8ToGbk("plain"), "plain");
}
