/*
 * Pins down how broadcast text bytes become GBK or UTF-8, first with fixed byte strings and then
 * with names from recorded streams. DecodeSiText is tested for its raw GBK output,
 * SelectSiTextTable for the table it picks, and SiTextToUtf8 for the final string. The Chinese
 * option changes the result for the same bytes, so the tests that depend on it set it before they
 * decode. The stream tests read sections, parse their descriptor loops and decode the raw names
 * found there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "DescriptorTestEngine.h"
#include "DescriptorTestSections.h"
#include "TestData.h"
#include "TestNames.h"
#include "core/GbkText.h"
#include "psisi/DescriptorList.h"
#include "psisi/SiText.h"
#include "psisi/descriptors/EventDescriptors.h"
#include "psisi/descriptors/ServiceDescriptors.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One call of DecodeSiText: the option, the text with its selector, and the exact GBK bytes
// expected. The name becomes part of the test's name.
struct DecodeCase {
    const char* name;
    bool chinese;
    Bytes input;
    Bytes output;
};

Bytes Decode(const Bytes& input) {
    // The extra byte is a marker behind the room the text may use; it must still be 0x7F after the
    // call.
    std::string out(input.size() + 1, '\x7F');
    const int count = DecodeSiText(out.data(), input.data(), static_cast<int>(input.size()));
    EXPECT_GE(count, 0);
    EXPECT_LE(static_cast<std::size_t>(count), input.size());
    // Nothing is written past the text's own length (no NUL either).
    EXPECT_EQ(out[input.size()], '\x7F');
    // A failed EXPECT does not stop the function, so a negative count can get this far; max keeps
    // the range from running backwards.
    return Bytes(out.begin(), out.begin() + std::max(count, 0));
}

class SiTextDecodeTest : public DescriptorEngineTest, public ::testing::WithParamInterface<DecodeCase> {};

// In the two-byte cases (selector 0x11) each unit gives two output bytes: 00 41 becomes 41 20, the
// letter padded with a space, and 4E 2D becomes D6 D0. A unit without a GBK form becomes '?' and a
// space, and an odd last byte is ignored.
TEST_P(SiTextDecodeTest, GivesTheBytesOfTheTable) {
    SetChineseSiText(GetParam().chinese);
    EXPECT_EQ(Decode(GetParam().input), GetParam().output);
}

// U+4E2D in GBK is D6 D0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SiTextDecodeTest,
    ::testing::Values(
        DecodeCase{"OnGb2312Selector", true, {0x13, 0xD6, 0xD0, 0xB9, 0xFA}, {0xD6, 0xD0, 0xB9, 0xFA}},
        DecodeCase{"OnPrintableFirstKeepsControls", true, {0x41, 0x86, 0x42}, {0x41, 0x86, 0x42}},
        DecodeCase{"OnIso8859SelectorCopiesUnfiltered", true, {0x05, 0x8A, 0x41}, {0x8A, 0x41}},
        DecodeCase{"OnControlFirstFilters", true, {0x00, 0x41, 0x8A, 0x42}, {0x00, 0x41, 0x42}},
        DecodeCase{"OnE0WithoutControlIsCopiedWhole", true, {0xE0, 0x41, 0x86}, {0xE0, 0x41, 0x86}},
        DecodeCase{"OnE0ControlPairIsDropped", true, {0x00, 0xE0, 0x86, 0x41}, {0x00, 0x41}},
        DecodeCase{"OnBmpPath", true, {0x11, 0x00, 0x41, 0x4E, 0x2D}, {0x41, 0x20, 0xD6, 0xD0}},
        DecodeCase{"OnBmpOddByteIgnored", true, {0x11, 0x00, 0x41, 0x4E, 0x2D, 0x33}, {0x41, 0x20, 0xD6, 0xD0}},
        DecodeCase{"OnBmpZeroIsSpace", true, {0x11, 0x00, 0x00}, {0x20, 0x20}},
        DecodeCase{"OnBmpWithoutGbkForm", true, {0x11, 0x0E, 0x01}, {'?', 0x20}},
        DecodeCase{"OnBmpSelectorAlone", true, {0x11}, {}},
        DecodeCase{"OnBmpTooShortIsOrdinary", true, {0x11, 0x41}, {0x11, 0x41}},
        DecodeCase{"On14SkipsTwo", true, {0x14, 0x00, 0xD6, 0xD0}, {0xD6, 0xD0}},
        DecodeCase{"OnLeadingC1Dropped", true, {0x86, 0x41, 0x87}, {0x41}},
        DecodeCase{"OffCopiesAndDropsAFinalHighByte", false, {0xD6, 0xD0, 0xB9, 0xFA}, {0xD6, 0xD0, 0xB9}},
        DecodeCase{"OffAscii", false, {0x41, 0x42}, {0x41, 0x42}},
        DecodeCase{"OffEmpty", false, {}, {}},
        DecodeCase{"OnEmpty", true, {}, {}}),
    NameFromLabel{});

// A negative length counts as no text: the result is 0 and the output buffer stays as it was.
TEST(SiTextDecode, NegativeLengthWritesNothing) {
    char out[4] = {'x', 'x', 'x', 'x'};
    const std::uint8_t in[1] = {0x41};
    EXPECT_EQ(DecodeSiText(out, in, -5), 0);
    EXPECT_EQ(out[0], 'x');
}

struct Utf8Case {
    const char* name;
    bool chinese;
    Bytes input;
    // The expected UTF-8 bytes. A hexadecimal escape takes in all hex digits that follow, which is
    // why the expected U+FFFD and the letter "a" after it are two adjacent literals.
    std::string utf8;
};

class SiTextUtf8Test : public DescriptorEngineTest, public ::testing::WithParamInterface<Utf8Case> {};

TEST_P(SiTextUtf8Test, DecodesToUtf8) {
    SetChineseSiText(GetParam().chinese);
    EXPECT_EQ(SiTextToUtf8(GetParam().input), GetParam().utf8);
}

// Some inputs depend on a single byte. CF 63 53 E9 is not valid GBK because E9 has no trail byte,
// so it is read as ISO 6937 even with the option on: CF 63 gives č, 53 gives S and E9 gives Ø. In
// 86 61 87 8A CF 63 the bytes 86 and 87 disappear and 8A becomes the line break.
INSTANTIATE_TEST_SUITE_P(
    Cases, SiTextUtf8Test,
    ::testing::Values(
        Utf8Case{"Gb2312Selector", true, {0x13, 0xD6, 0xD0, 0xB9, 0xFA}, "中国"},
        Utf8Case{"RawGb2312", true, {0xD6, 0xD0, 0xB9, 0xFA, 0x31}, "中国1"},
        Utf8Case{"RawGb2312OptionOff", false, {0xD6, 0xD0, 0xB9, 0xFA, 0x31}, "中国1"},
        Utf8Case{"BmpThroughGbk", true, {0x11, 0x00, 0x41, 0x4E, 0x2D}, "A 中"},
        Utf8Case{"Iso6937Default", false, {'Z', 'p', 'r', 0xC2, 'a', 'v', 'y'}, "Zprávy"},
        Utf8Case{"Iso6937NotValidGbkOptionOn", true, {0xCF, 'c', 'S', 0xE9}, "čSØ"},
        Utf8Case{"Iso6937LineBreakAndEmphasis", false, {0x86, 'a', 0x87, 0x8A, 0xCF, 'c'}, "a\nč"},
        Utf8Case{"Iso8859_5", false, {0x01, 0xBF, 0xE0, 0xD8, 0xD2, 0xD5, 0xE2}, "Привет"},
        Utf8Case{"Iso8859_5OptionOn", true, {0x01, 0xBF, 0xE0, 0xD8, 0xD2, 0xD5, 0xE2}, "Привет"},
        Utf8Case{"Iso8859_9", false, {0x05, 0xDD, 0x73, 0x74}, "İst"},
        Utf8Case{"Iso8859ByNumber", false, {0x10, 0x00, 0x02, 0xB9, 'a'}, "ša"},
        Utf8Case{"Utf8Selector", false, {0x15, 0xC3, 0xA9}, "é"},
        Utf8Case{"Utf8SelectorInvalidByte", false, {0x15, 0xFF, 'a'}, "\xEF\xBF\xBD" "a"},
        Utf8Case{"Ascii", false, {'P', '1', '.', '1'}, "P1.1"},
        Utf8Case{"Empty", true, {}, ""}),
    NameFromLabel{});

// With the Chinese option on, text in the default table that is valid GBK
// stays GBK, as the option has always shown it.
TEST_F(DescriptorEngineTest, ValidGbkStaysGbkWithTheOptionOn) {
    SetChineseSiText(true);
    // C2 61 is á in ISO 6937 but also a well-formed GBK pair, so the bytes alone do not settle the
    // table; the option does. Its trail byte 61 is below A1, so the pair is not GB2312, and with
    // the option off the text goes to ISO 6937.
    const Bytes czech = {'Z', 'p', 'r', 0xC2, 'a', 'v', 'y'};
    EXPECT_EQ(SelectSiTextTable(czech).table, SiCharTable::Gbk);
    EXPECT_EQ(SiTextToUtf8(czech), GbkToUtf8(std::string(czech.begin(), czech.end())));
    const Bytes gbkOnly = {0x81, 0x40, 0x41};   // a GBK character outside GB2312
    EXPECT_EQ(SelectSiTextTable(gbkOnly).table, SiCharTable::Gbk);
    SetChineseSiText(false);
    EXPECT_EQ(SelectSiTextTable(czech).table, SiCharTable::Iso6937);
}

// This test does not set the Chinese option. The ISO 6937 result for C2 61 needs it to be off, as
// the same pair counts as GBK when it is on.
TEST(SiTextTable, SelectorsAndDefault) {
    EXPECT_EQ(SelectSiTextTable(Bytes{0x13, 0xB0, 0xA1}).table, SiCharTable::Gbk);
    EXPECT_EQ(SelectSiTextTable(Bytes{0xB0, 0xA1}).table, SiCharTable::Gbk);
    // A diacritic followed by an ASCII letter is not GB2312.
    EXPECT_EQ(SelectSiTextTable(Bytes{0xC2, 'a'}).table, SiCharTable::Iso6937);
    // Selector 0x03 stands for part 7, just as 0x01 gives part 5 and 0x05 part 9 in the UTF-8
    // cases. A skip of 1 leaves the selector out of the text.
    const SiTextTable greek = SelectSiTextTable(Bytes{0x03, 'P'});
    EXPECT_EQ(greek.table, SiCharTable::Iso8859);
    EXPECT_EQ(greek.part, 7);
    EXPECT_EQ(greek.skip, 1u);
}

// The SDT of test-025.ts names its service with the selector 0x04
// (ISO/IEC 8859-8) and its provider with 0x03 (ISO/IEC 8859-7).
TEST_F(DescriptorEngineTest, SdtNamesWithSelectorsOfTest025) {
    TSA_REQUIRE_DATA("test-025.ts");
    // 0x11 is the PID that carries the SDT.
    const auto sections = descriptor_test::ReadSections(TestDataFile("test-025.ts").string(), 0x11);
    ASSERT_FALSE(sections.empty());
    CDescriptorList list;
    const auto loops = descriptor_test::DescriptorLoops(sections.front());
    ASSERT_EQ(loops.size(), 1u);
    ASSERT_EQ(list.Parse(loops[0]), 0);
    const auto* service = list.Find<CServiceDescriptor>();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->service_type, 1);
    ASSERT_FALSE(service->service_name.empty());
    // The descriptor keeps the names as raw bytes with the selector in front; SiTextToUtf8 needs
    // it there to pick the table.
    EXPECT_EQ(service->service_name[0], 0x04);
    EXPECT_EQ(service->service_provider_name[0], 0x03);
    // An explicit ISO 8859 selector decides the table, so both settings of the option must give
    // the same names.
    for (bool chinese : {false, true}) {
        SetChineseSiText(chinese);
        EXPECT_EQ(SiTextToUtf8(service->service_name), "P1.1");
        EXPECT_EQ(SiTextToUtf8(service->service_provider_name), "DVB");
    }
}

// Every event name of test-038.ts (Czech, default table) decodes as the
// reference analysis of the same file shows it.
TEST_F(DescriptorEngineTest, CzechEventNamesOfTest038MatchTheReference) {
    TSA_REQUIRE_DATA("test-038.ts");
    TSA_REQUIRE_DATA("ref/test-038.tstables.txt");
    std::set<std::string> expected;
    std::ifstream ref(TestDataFile("ref/test-038.tstables.txt"));
    // The name lies between this key and the quote that ends the line. For a line that is just the
    // key, Zprávy and a quote, 13 + 7 + 1 = 21 bytes, the length is 21 - 0 - 13 - 1 = 7, as á
    // takes two bytes.
    const std::string key = "Event name: \"";
    for (std::string line; std::getline(ref, line);)
        if (const auto at = line.find(key); at != std::string::npos && line.back() == '"')
            expected.insert(line.substr(at + key.size(), line.size() - at - key.size() - 1));
    // With an empty reference set nothing could be missing and the test would pass without
    // comparing a name, so a fair number of names is required first.
    ASSERT_GT(expected.size(), 20u);

    std::set<std::string> decoded;
    // 0x12 is the PID of the EIT, whose short event descriptors carry the event names; other
    // descriptors are passed over by the cast.
    for (const auto& section : descriptor_test::ReadSections(TestDataFile("test-038.ts").string(), 0x12))
        for (const auto loop : descriptor_test::DescriptorLoops(section)) {
            CDescriptorList list;
            list.Parse(loop);
            for (const CDescriptor& d : list)
                if (const auto* event = dynamic_cast<const CShortEventDescriptor*>(&d))
                    decoded.insert(SiTextToUtf8(event->event_name));
        }
    EXPECT_TRUE(decoded.count("Zprávy"));
    EXPECT_TRUE(decoded.count("Sportovní zprávy"));
    std::vector<std::string> missing;
    // Both inputs must be sorted, which std::set ensures. The check goes one way: each reference
    // name has to be decoded, while further decoded names are no failure.
    std::set_difference(expected.begin(), expected.end(), decoded.begin(), decoded.end(),
                        std::back_inserter(missing));
    // gtest evaluates the streamed message only when the check fails, so front() is not called on
    // an empty vector.
    EXPECT_TRUE(missing.empty()) << missing.size() << " names differ, first: " << missing.front();
}

}  // namespace
