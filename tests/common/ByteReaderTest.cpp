/*
 * Pins down how CByteReader moves through a buffer and how it reports running out of data. A read
 * that does not fit sets a lasting error, while a length field larger than the data is only marked
 * as truncated. The Limit tests use an inner block, because the reader's state after the scope
 * ends is part of what they check.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/ByteReader.h"

TEST(ByteReader, ReadsBigEndianFieldsAndBits) {
    const std::uint8_t data[] = {0x47, 0x41, 0x00, 0x10, 0x12, 0x34, 0x56, 0x78, 0x9A};
    CByteReader r(data, sizeof data);
    EXPECT_EQ(r.u8(), 0x47);
    EXPECT_EQ(r.bits(3), 0x2u);       // 010
    // 0x41 0x00 is 010 00001 00000000, so 3 and 13 bits end on a byte boundary again.
    EXPECT_EQ(r.bits(13), 0x0100u);   // PID 0x100
    EXPECT_EQ(r.u8(), 0x10);
    EXPECT_EQ(r.u32(), 0x12345678u);
    EXPECT_EQ(r.bits(4), 0x9u);
    EXPECT_EQ(r.bits(4), 0xAu);
    EXPECT_FALSE(r.error());
    EXPECT_TRUE(r.atEnd());
}

TEST(ByteReader, ShortReadSetsTheStickyErrorAndReadsZero) {
    const std::uint8_t data[] = {1, 2, 3};
    CByteReader r(data, sizeof data);
    EXPECT_EQ(r.u16(), 0x0102);
    // One byte is left, and the short read gives 0, not a partial value.
    EXPECT_EQ(r.u16(), 0);
    EXPECT_TRUE(r.error());
    EXPECT_EQ(r.u8(), 0);  // stays failed
    EXPECT_TRUE(r.error());
    EXPECT_TRUE(r.bytes(1).empty());
}

TEST(ByteReader, LimitNarrowsTheRangeAndSkipsWhatTheInnerLoopLeft) {
    // length 3, then three bytes of a loop, then a trailer byte.
    const std::uint8_t data[] = {3, 0xA, 0xB, 0xC, 0xEE};
    CByteReader r(data, sizeof data);
    const std::size_t length = r.u8();
    {
        CByteReader::Limit limit(r, length);
        EXPECT_EQ(r.remaining(), 3u);
        EXPECT_EQ(r.u8(), 0xA);
        EXPECT_EQ(r.u32(), 0u);  // would cross the limit
        EXPECT_TRUE(r.error());
    }
    // Only one of the three loop bytes was read, yet leaving the scope puts the reader at 1 + 3 =
    // 4, even after the failed read.
    EXPECT_EQ(r.remaining(), 1u);
    EXPECT_EQ(r.position(), 4u);
}

TEST(ByteReader, LimitLongerThanTheDataIsClampedAndMarked) {
    const std::uint8_t data[] = {200, 1, 2};
    CByteReader r(data, sizeof data);
    const std::size_t length = r.u8();
    {
        CByteReader::Limit limit(r, length);
        EXPECT_EQ(r.remaining(), 2u);
    }
    EXPECT_TRUE(r.truncated());
    EXPECT_FALSE(r.error());
    EXPECT_TRUE(r.atEnd());
}

TEST(ByteReader, ClampedBytesTakeWhatIsLeftWithoutError) {
    const std::uint8_t data[] = {1, 2, 3, 4};
    CByteReader r(data, sizeof data);
    r.skip(1);
    auto view = r.bytesClamped(10);
    EXPECT_EQ(view.size(), 3u);
    EXPECT_EQ(view[0], 2);
    EXPECT_FALSE(r.error());
}
