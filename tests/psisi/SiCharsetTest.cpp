/*
 * Checks the tables of CSiCharset and the output of SiTextToUtf8 byte for byte against iconv.
 * SiCharsetTest gives the same bytes to a table and to an iconv descriptor of the same character
 * set and compares the UTF-8. SiTextSameAsBefore does this for the whole text path, selector bytes
 * and Chinese option included, with COldSiText giving the expected string. Both rely on
 * ReferenceUtf8, which resets the descriptor before it converts, so one descriptor can serve
 * thousands of texts in a row.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "DescriptorTestEngine.h"
#include "TestNames.h"
#include "core/GbkText.h"
#include "psisi/SiCharset.h"
#include "psisi/SiText.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// What the program did per text before the tables: one iconv pass from the
// initial state, each byte that does not convert replaced by U+FFFD and
// skipped, then the final flush.
std::string ReferenceUtf8(iconv_t cd, const Bytes& in, bool flush = true) {
    std::string out;
    // Null buffers put the descriptor back into its initial state, so nothing left from the
    // previous text reaches this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::vector<char> copy(in.begin(), in.end());
    char* src = copy.data();
    std::size_t srcLeft = copy.size();
    char buffer[512];
    while (srcLeft > 0) {
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        // E2BIG only means that the buffer is full: src and srcLeft have moved on, and the next
        // turn continues with an empty buffer. 200 characters of three UTF-8 bytes make 600 bytes
        // and so take two turns.
        const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, sizeof buffer - dstLeft);
        // Covers invalid bytes and also a character cut off by the end of the text. iconv leaves
        // src at the start of the failing sequence, so giving up one byte lets the second byte of
        // a bad pair be tried as a new character. What converted before it is already in out,
        // which keeps the order.
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out += "\xEF\xBF\xBD";
            ++src;
            --srcLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // COldSiText passes false: its output ends with what the loop has written, without anything
    // the descriptor still holds back.
    if (!flush)
        return out;
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, sizeof buffer - dstLeft);
    return out;
}

// Starts from a string that is not empty, because AppendUtf8 must add to the end and leave the six
// bytes already there alone.
std::string TableUtf8(const CSiCharset& table, const Bytes& in) {
    std::string out = "prefix";
    table.AppendUtf8(out, in);
    EXPECT_EQ(out.substr(0, 6), "prefix");
    return out.substr(6);
}

std::string Hex(const Bytes& bytes) {
    std::string text;
    // Two digits, the space and the terminating NUL fill the four bytes exactly.
    char hex[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X ", b);
        text += hex;
    }
    return text;
}

std::vector<std::string> CharsetNames() {
    std::vector<std::string> names = {"ISO6937", "GBK"};
    for (int part = 1; part < 16; ++part) {
        // ISO-8859-12 was never published; iconv does not know it.
        const std::string name = "ISO-8859-" + std::to_string(part);
        // Opened only to learn whether iconv knows the part; a set it lacks gets no test
        // instances, since there would be nothing to compare with.
        const iconv_t cd = iconv_open("UTF-8", name.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1))
            continue;
        iconv_close(cd);
        names.push_back(name);
    }
    return names;
}

class SiCharsetTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        m_cd = iconv_open("UTF-8", GetParam().c_str());
        m_table = CSiCharset::Build(GetParam().c_str());
        ASSERT_NE(m_cd, reinterpret_cast<iconv_t>(-1)) << GetParam();
        ASSERT_NE(m_table, nullptr) << GetParam();
    }
    void TearDown() override {
        // gtest calls TearDown even when an assertion in SetUp has failed, so the descriptor may
        // still be the error value, which must not be passed to iconv_close.
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    void ExpectSame(const Bytes& in) {
        // The assertion returns from this helper only, so the loops of the calling test go on to
        // their next input after a mismatch.
        ASSERT_EQ(TableUtf8(*m_table, in), ReferenceUtf8(m_cd, in)) << GetParam() << ": " << Hex(in);
    }

    iconv_t m_cd = reinterpret_cast<iconv_t>(-1);
    std::unique_ptr<CSiCharset> m_table;
};

TEST_P(SiCharsetTest, EveryByteAndPairAsIconv) {
    // With the empty text this makes 1 + 256 + 65536 inputs per character set. A lone lead byte is
    // the cut-off character, and the pairs cover each two-byte combination, valid or not.
    ExpectSame({});
    for (int a = 0; a < 256; ++a) {
        ExpectSame({static_cast<std::uint8_t>(a)});
        for (int b = 0; b < 256; ++b)
            ExpectSame({static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)});
    }
}

TEST_P(SiCharsetTest, LeadBytesInRunsAsIconv) {
    // Three bytes around every lead: a pair that fails must lose only its
    // first byte, and the rest must start a character of its own.
    const Bytes picks = {0x00, 0x0A, 0x1F, 0x20, 0x41, 0x61, 0x7E, 0x7F, 0x80, 0xA0, 0xA1,
                         0xB0, 0xC1, 0xC8, 0xCA, 0xCF, 0xD0, 0xD6, 0xE0, 0xFE, 0xFF};
    for (int a = 0x80; a < 256; ++a)
        for (std::uint8_t b : picks)
            for (std::uint8_t c : picks)
                ExpectSame({static_cast<std::uint8_t>(a), b, c});
}

TEST_P(SiCharsetTest, RandomTextsAsIconv) {
    // The fixed seed repeats the same texts on each run with the same library. One text in three
    // is pure printable ASCII, the others mix all byte values, so long unbroken runs and frequent
    // errors both occur.
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> length(1, 300);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> ascii(0x20, 0x7E);
    for (int n = 0; n < 3000; ++n) {
        Bytes text(static_cast<std::size_t>(length(random)));
        for (std::uint8_t& b : text)
            b = static_cast<std::uint8_t>(n % 3 == 0 ? ascii(random) : byte(random));
        ExpectSame(text);
    }
}

// gtest allows only letters, digits and underscores in a parameter name, and names such as
// ISO-8859-1 contain hyphens; hence the custom name function.
INSTANTIATE_TEST_SUITE_P(Charsets, SiCharsetTest, ::testing::ValuesIn(CharsetNames()),
                         [](const auto& info) { return TestNameOf(info.param); });

TEST(SiCharsetBuild, UnknownSetHasNoTable) {
    EXPECT_EQ(CSiCharset::Build("NO-SUCH-CHARSET-XYZ"), nullptr);
    EXPECT_EQ(CSiCharset::Build("ISO-8859-12"), nullptr);
}

// SiTextToUtf8 as it was with one iconv descriptor per character set:
// the tables and the shortcuts must not change a single byte of it.
class COldSiText {
public:
    ~COldSiText() {
        // Descriptor() also stores failed opens, so the map can hold error values that must be
        // left out here.
        for (auto& [name, cd] : m_cd)
            if (cd != reinterpret_cast<iconv_t>(-1))
                iconv_close(cd);
    }

    // Drops the selector, filters control bytes and converts through iconv. Text of the GBK table,
    // and text whose set has no descriptor, goes through DecodeSiText and GbkToUtf8 instead.
    // SelectSiTextTable and DecodeSiText are the library's current functions, so the comparison is
    // about the conversion and not about the choice of table.
    std::string ToUtf8(const Bytes& text) {
        if (text.empty())
            return {};
        const SiTextTable table = SelectSiTextTable(text);
        if (table.table != SiCharTable::Gbk) {
            Bytes bytes;
            for (std::size_t i = table.skip; i < text.size(); ++i) {
                const std::uint8_t b = text[i];
                // In the single-byte tables and ISO 6937 the range 0x80 to 0x9F holds control
                // codes: 0x8A becomes a line break, the rest vanish. UTF-8 is exempt because its
                // continuation bytes lie there; C3 89 would lose its second byte.
                if (table.table != SiCharTable::Utf8 && b >= 0x80 && b <= 0x9F) {
                    if (b == 0x8A)
                        bytes.push_back('\n');
                    continue;
                }
                bytes.push_back(b);
            }
            std::string name;
            if (table.table == SiCharTable::Utf8)
                name = "UTF-8";
            else if (table.table == SiCharTable::Iso6937)
                name = "ISO6937";
            else if (table.part > 0 && table.part < 16)
                name = "ISO-8859-" + std::to_string(table.part);
            // The name stays empty for a part outside 1 to 15. Such a text then falls through to
            // the GBK decoding below, which gets the original text with its selector, not the
            // filtered bytes.
            const iconv_t cd = name.empty() ? reinterpret_cast<iconv_t>(-1) : Descriptor(name);
            if (cd != reinterpret_cast<iconv_t>(-1))
                return ReferenceUtf8(cd, bytes, false);
            if (table.table == SiCharTable::Utf8)
                return std::string(bytes.begin(), bytes.end());
        }
        std::string gbk(text.size(), '\0');
        const int count = DecodeSiText(gbk.data(), text.data(), static_cast<int>(text.size()));
        gbk.resize(static_cast<std::size_t>(count));
        return GbkToUtf8(gbk);
    }

private:
    iconv_t Descriptor(const std::string& name) {
        // Each name is opened once, and a failure is remembered as well, so an unknown set is not
        // tried again for each text.
        auto found = m_cd.find(name);
        if (found == m_cd.end())
            found = m_cd.emplace(name, iconv_open("UTF-8", name.c_str())).first;
        return found->second;
    }
    std::map<std::string, iconv_t> m_cd;
};

class SiTextSameAsBefore : public DescriptorEngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SiTextSameAsBefore, RandomTextsOfEveryTable) {
    SetChineseSiText(GetParam());
    COldSiText old;
    std::mt19937 random(GetParam() ? 77 : 78);
    // First bytes: every selector, the GBK ones, controls and text.
    const Bytes firsts = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x10,
                          0x11, 0x12, 0x13, 0x14, 0x15, 0x1F, 0x20, 0x41, 0x7E, 0x80, 0x8A, 0xA1, 0xC2, 0xD6,
                          0xE0, 0xFF};
    std::uniform_int_distribution<std::size_t> pickFirst(0, firsts.size() - 1);
    std::uniform_int_distribution<int> length(0, 260);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> any(0, 255);
    std::uniform_int_distribution<int> ascii(0x20, 0x7E);
    std::uniform_int_distribution<int> c1(0x80, 0x9F);
    std::uniform_int_distribution<int> diacritic(0xC1, 0xCF);
    std::uniform_int_distribution<int> gb2312(0xA1, 0xFE);
    for (int n = 0; n < 20000; ++n) {
        Bytes text;
        const int size = length(random);
        if (size > 0)
            text.push_back(firsts[pickFirst(random)]);
        // Completes the three-byte selector. The last byte runs from 0 to 16, so it also gives the
        // parts 0 and 16, which lie just outside the range that has a name.
        if (size > 2 && text[0] == 0x10) {
            text.push_back(0x00);
            text.push_back(static_cast<std::uint8_t>(any(random) % 17));
        }
        // Mostly one flavour per text, so that pure and nearly pure texts occur.
        const int flavour = kind(random);
        while (static_cast<int>(text.size()) < size) {
            // Seven draws in ten keep the flavour of the text, the others pick a kind afresh. The
            // two-byte kinds may make the text one byte longer than size.
            const int k = kind(random) < 7 ? flavour : kind(random);
            switch (k) {
            case 0:
            case 1:
            case 2:
                text.push_back(static_cast<std::uint8_t>(ascii(random)));
                break;
            case 3:
                text.push_back(static_cast<std::uint8_t>(c1(random)));
                break;
            case 4:
                text.push_back(static_cast<std::uint8_t>(diacritic(random)));
                text.push_back(static_cast<std::uint8_t>(ascii(random)));
                break;
            case 5:
            case 6:
                text.push_back(static_cast<std::uint8_t>(gb2312(random)));
                text.push_back(static_cast<std::uint8_t>(gb2312(random)));
                break;
            default:
                text.push_back(static_cast<std::uint8_t>(any(random)));
                break;
            }
        }
        ASSERT_EQ(SiTextToUtf8(text), old.ToUtf8(text)) << Hex(text);
        // The appending function must give the same bytes and keep what the string already holds.
        std::string appended = "x";
        AppendSiTextToUtf8(appended, text);
        ASSERT_EQ(appended, "x" + old.ToUtf8(text)) << Hex(text);
    }
}

INSTANTIATE_TEST_SUITE_P(ChineseOption, SiTextSameAsBefore, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

}  // namespace
