// The report writer, XML escaping and the report pages: small fixtures for
// each rule and golden pages of real captures.
//
// The golden pages live in tests/core/golden/ as UTF-8 (so that a review
// reads them in the diff); the test converts the GB2312 page back before it
// compares. TSA_UPDATE_GOLDEN=1 rewrites them from the current output.

#include <gtest/gtest.h>
#include <iconv.h>

#include <cctype>
#include <clocale>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "StrictDecode.h"
#include "TestData.h"
#include "TestNames.h"
#include "core/AnalyzerEngine.h"
#include "core/GbkText.h"
#include "core/RecordingSink.h"
#include "core/ReportPages.h"
#include "core/ReportWriter.h"
#include "core/TsAnalyzer.h"
#include "core/ViewValues.h"
#include "psisi/Crc32.h"
#include "psisi/EitStore.h"
#include "psisi/ServiceDirectory.h"
#include "EngineFixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// 2026-12-19 03:00:00 UTC; the tests run with TZ=UTC.
constexpr std::time_t kNow = 1797649200;

// The page headers print kNow as local time, so the hour in the expected pages depends on the
// zone. tzset makes the C library take up the changed TZ at once.
void UseUtc() {
    setenv("TZ", "UTC", 1);
    tzset();
}

// Strict reading, as `iconv -f CHARSET` does it: true when every byte
// converts.
bool IsValidIn(const char* charset, const std::string& bytes, std::string* utf8 = nullptr) {
    std::string text;
    const bool ok = DecodeStrictly(charset, bytes, text);
    // The text is handed over whatever ok says, so a caller must look at the result before it
    // relies on the text.
    if (utf8)
        *utf8 = text;
    return ok;
}
bool IsValidGb2312(const std::string& bytes, std::string* utf8 = nullptr) { return IsValidIn("GB2312", bytes, utf8); }

// Enough of XML for the pages: the declaration, nested elements without
// attributes, text with the five entities and character references; one
// root element.
bool IsWellFormedXml(const std::string& xml, std::string& why) {
    // Names of the elements entered and not yet closed, innermost last. An empty stack means the
    // position is outside the root, which decides below whether a tag starts a new root and
    // whether text is allowed.
    std::vector<std::string> open;
    int roots = 0;
    std::size_t i = 0;
    // With position 0, rfind can match only at the very start, so this is a prefix test. The
    // declaration is stepped over here because its "?" and spaces would fail the tag name check
    // below.
    if (xml.rfind("<?xml", 0) == 0)
        i = xml.find("?>") + 2;
    while (i < xml.size()) {
        const char c = xml[i];
        if (c == '<') {
            const std::size_t end = xml.find('>', i);
            if (end == std::string::npos)
                return why = "unclosed tag", false;
            // The text between the brackets, so a closing tag arrives as "/name" and is compared
            // with the top of the stack without its slash.
            std::string name = xml.substr(i + 1, end - i - 1);
            if (!name.empty() && name[0] == '/') {
                if (open.empty() || open.back() != name.substr(1))
                    return why = "mismatched </" + name.substr(1) + ">", false;
                open.pop_back();
            } else {
                // The refused characters rule out attributes, self-closing tags such as "<a/>" and
                // comments with spaces: a page that began to use them would fail here until the
                // checker learns them.
                if (name.empty() || name.find_first_of(" <&\"'/") != std::string::npos)
                    return why = "bad tag <" + name + ">", false;
                // The counter moves only when the stack is empty, so nested elements never count
                // as roots. "<a></a><b></b>" reaches 2 at <b> and fails.
                if (open.empty() && ++roots > 1)
                    return why = "second root", false;
                open.push_back(name);
            }
            // Continues after the ">" and skips the common step at the loop's end, which would
            // lose the first character after the tag.
            i = end + 1;
            continue;
        }
        // A bare "&" is the sign of stream text that was written without escaping. After a known
        // entity only the "&" is stepped over; its remaining letters and ";" then pass as ordinary
        // text.
        if (c == '&') {
            static const char* kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
            bool known = false;
            for (const char* entity : kEntities)
                known = known || xml.compare(i, std::strlen(entity), entity) == 0;
            // A character reference: "&#x" hex digits ";" or "&#" decimal digits ";".
            if (!known && xml.compare(i, 2, "&#") == 0) {
                const bool hex = i + 2 < xml.size() && xml[i + 2] == 'x';
                std::size_t k = i + (hex ? 3 : 2);
                const std::size_t first = k;
                while (k < xml.size() && (hex ? std::isxdigit(static_cast<unsigned char>(xml[k])) != 0
                                              : std::isdigit(static_cast<unsigned char>(xml[k])) != 0))
                    ++k;
                // At least one digit and the closing ";" are needed. For "&#xD4;" at i, first is
                // i+3 and k stops at i+5 on the ";". For "&#x;" k never leaves first, so it is
                // refused.
                known = k > first && k < xml.size() && xml[k] == ';';
            }
            if (!known)
                return why = "bad entity at " + std::to_string(i), false;
        } else if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r' && c != '\t') {
            return why = "control character", false;
        } else if (open.empty() && c != '\n' && c != ' ') {
            return why = "text outside the root", false;
        }
        ++i;
    }
    if (!open.empty())
        return why = "unclosed <" + open.back() + ">", false;
    // An empty page, or one with nothing but the declaration, gets through the loop without an
    // error and is caught here. The comma expression sets the reason and yields false.
    return roots == 1 || (why = "no root", false);
}

TEST(EscapeXmlTextTest, ReplacesTheFiveEntitiesAndReportsWhichOnes) {
    struct Case {
        const char* in;
        const char* out;
        int bits;
    };
    // The bits of the characters found are combined: "&" gives 0x01, the two angle brackets
    // together 0x06, the double quote 0x08 and the apostrophe 0x10. The row with all but the
    // ampersand therefore expects 0x1E.
    const Case cases[] = {
        {"plain", "plain", 0},
        {"a&b", "a&amp;b", 0x01},
        {"<&>", "&lt;&amp;&gt;", 0x07},
        {"\"q\"", "&quot;q&quot;", 0x08},
        {"it's", "it&apos;s", 0x10},
        {"&lt;", "&amp;lt;", 0x01},   // an entity in the text is text
        {"<'\">", "&lt;&apos;&quot;&gt;", 0x1E},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        // EscapeXmlText changes its argument in place and returns the bits, so each case works on
        // its own copy.
        std::string text = c.in;
        EXPECT_EQ(EscapeXmlText(text), c.bits) << c.in;
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(ReportWriterTest, WritesGb2312AndReplacesWhatGb2312Lacks) {
    struct Case {
        const char* utf8;
        std::string gb2312;
    };
    const Case cases[] = {
        {"PID", "PID"},
        {"中文", "\xD6\xD0\xCE\xC4"},
        {"á", "\xA8\xA2"},    // pinyin row
        {"ň", "?"},           // GBK has it, GB2312 does not
        {"€", "?"},
        {"é-ň", "\xA8\xA6-?"},
    };
    for (const Case& c : cases) {
        // A character outside GB2312 becomes one "?" however many bytes its UTF-8 form has: the
        // euro sign takes three bytes and still gives a single "?".
        const std::string out = Utf8ToGb2312(c.utf8);
        EXPECT_EQ(out, c.gb2312) << c.utf8;
        EXPECT_TRUE(IsValidGb2312(out)) << c.utf8;
    }
}

TEST(ReportWriterTest, XmlPagesReferToWhatGb2312LacksAndTextPagesAreGb18030) {
    struct Case {
        const char* utf8;
        std::string xml;       // GB2312 bytes with character references
        std::string text;      // GB18030 bytes
    };
    // The bytes as Python's gb2312 (with xmlcharrefreplace) and gb18030
    // codecs write them.
    const Case cases[] = {
        {"France \xC3\x94", "France &#xD4;", "France \x81\x30\x88\x38"},   // Ô
        {"中文 é", "\xD6\xD0\xCE\xC4 \xA8\xA6", "\xD6\xD0\xCE\xC4 \xA8\xA6"},
        {"přírody", "p&#x159;\xA8\xAArody", "p\x81\x30\x94\x30\xA8\xAArody"},
        {"ň", "&#x148;", "\xA8\xBE"},   // GBK has it, GB2312 does not
        {"€", "&#x20AC;", "\xA2\xE3"},
        {"😀", "&#x1F600;", "\x94\x39\xFC\x36"},
        {"a\xC3", "a?", "a?"},          // a broken sequence is no character
    };
    for (const Case& c : cases) {
        std::string xml, text;
        // The same input goes through both modes into separate buffers. Xml mode falls back to a
        // character reference where GB2312 has no code, while Text mode can use the wider GB18030
        // code.
        CReportWriter(xml, CReportWriter::Mode::Xml).Write(c.utf8);
        CReportWriter(text, CReportWriter::Mode::Text).Write(c.utf8);
        EXPECT_EQ(xml, c.xml) << c.utf8;
        EXPECT_TRUE(IsValidGb2312(xml)) << c.utf8;
        EXPECT_EQ(text, c.text) << c.utf8;
        // iconv reads the text page back to the very characters.
        std::string back;
        // The broken sequence is left out because its "?" cannot turn back into the lone byte
        // 0xC3, and the input itself is not valid UTF-8 to compare with.
        if (std::string(c.utf8) != "a\xC3") {
            EXPECT_TRUE(IsValidIn("GB18030", text, &back)) << c.utf8;
            EXPECT_EQ(back, c.utf8);
        }
    }
}

TEST(ReportWriterTest, XmlModeEscapesStreamTextAndDropsControlCharacters) {
    std::string buffer;
    CReportWriter xml(buffer, CReportWriter::Mode::Xml);
    // The byte 0x01 is illegal in XML 1.0 even as a reference, so it comes out as "?", while the
    // newline is kept.
    xml.Text("a<b>&\x01\"'\n");
    EXPECT_EQ(buffer, "a&lt;b&gt;&amp;?&quot;&apos;\n");
    std::string plain;
    CReportWriter text(plain, CReportWriter::Mode::Text);
    // The same kind of text in Text mode stays as it is, since escaping there would show entities
    // to the reader of a plain page.
    text.Text("a<b>&");
    EXPECT_EQ(plain, "a<b>&");
}

TEST(ReportWriterTest, NumbersUseTheCLocale) {
    // Copied into a string because the next setlocale call may overwrite the storage that the
    // returned pointer refers to.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    std::string buffer;
    CReportWriter writer(buffer, CReportWriter::Mode::Text);
    // German writes a decimal comma, so a writer that followed the process locale would give
    // "1,500" here.
    writer.Printf("%.3f", 1.5);
    // Restored before the check, so the German locale cannot leak into tests that run later in the
    // same process, whatever the outcome.
    std::setlocale(LC_NUMERIC, old.c_str());
    EXPECT_EQ(buffer, "1.500");
    if (!german)
        GTEST_LOG_(INFO) << "no de_DE locale here: the C locale was in force anyway";
}

// Fixture that renders the pages of one analyzer in memory with a fixed clock and zone, so a page
// depends only on the model that the test has filled. Tests either set the model's fields by hand
// or analyse a capture first.
class ReportPagesTest : public EngineTest {
protected:
    void SetUp() override {
        UseUtc();
        EngineTest::SetUp();
    }

    // Source 1 is the one that file analysis fills here; source 0 is the device, which the shares
    // test below uses for contrast.
    CTsAnalyzer& Analyzer() { return engine.Analyzer(1); }

    std::string Render(int page) {
        std::string buffer;
        // Page 6 is the only page rendered in Xml mode; RenderUtf8 repeats this choice for its
        // decoding, so the two conditions must change together.
        CReportWriter writer(buffer, page == 6 ? CReportWriter::Mode::Xml : CReportWriter::Mode::Text);
        WriteReportPage(Analyzer(), writer, page, kNow);
        return buffer;
    }
    // The page read back by iconv: an XML page as the GB2312 it declares, a
    // text page as GB18030, which is GB2312 byte for byte wherever GB2312
    // has the page's characters.
    std::string RenderUtf8(int page) {
        std::string utf8;
        const std::string bytes = Render(page);
        if (page == 6) {
            EXPECT_TRUE(IsValidGb2312(bytes, &utf8)) << "page " << page << " is not GB2312";
            return utf8;
        }
        EXPECT_TRUE(IsValidIn("GB18030", bytes, &utf8)) << "page " << page << " is not GB18030";
        std::string gb2312;
        // Encodes the decoded text again as GB2312 to prove that a text page has the same bytes in
        // both charsets. If iconv lacks this conversion, the comparison is left out.
        iconv_t cd = iconv_open("GB2312", "UTF-8");
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            std::string out(utf8.size() * 2 + 16, '\0');
            char* in = utf8.data();
            std::size_t inLeft = utf8.size();
            char* dst = out.data();
            std::size_t dstLeft = out.size();
            // iconv returns -1 when a character has no GB2312 code. Such a page is legitimately
            // GB18030 only, so it skips the byte comparison and does not fail.
            if (iconv(cd, &in, &inLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1) && inLeft == 0) {
                // dstLeft is the unused end of the buffer, so only the bytes that iconv wrote are
                // compared.
                EXPECT_EQ(bytes, out.substr(0, out.size() - dstLeft)) << "page " << page << " differs from GB2312";
            }
            iconv_close(cd);
        }
        return utf8;
    }

};

// A p/f or schedule section of one event with the given descriptors.
Bytes EitSection(std::uint8_t tableId, std::uint16_t serviceId, std::uint8_t number, std::uint16_t eventId, int hour,
                 const Bytes& descriptors) {
    // The EIT header with its length still open. The transport stream id is 0x0111 (273) and the
    // original network id 0x20CB (8395), the numbers that the expected pages show; the last byte
    // repeats the table id as the last table id.
    Bytes s = {tableId, 0xF0, 0, static_cast<std::uint8_t>(serviceId >> 8), static_cast<std::uint8_t>(serviceId),
               0xC1, number, 1, 0x01, 0x11, 0x20, 0xCB, 1, tableId};
    // Start day 0xE486 is MJD 58502, which is 2019-01-19. Time and duration are BCD: hour 20
    // becomes 0x20, followed by 30 minutes, and the event lasts 01:15:00. The 0x80 sets the
    // running status to 4, above the 12-bit descriptor length.
    const Bytes event = {static_cast<std::uint8_t>(eventId >> 8), static_cast<std::uint8_t>(eventId), 0xE4, 0x86,
                         static_cast<std::uint8_t>((hour / 10) << 4 | hour % 10), 0x30, 0x00, 0x01, 0x15, 0x00,
                         static_cast<std::uint8_t>(0x80 | descriptors.size() >> 8),
                         static_cast<std::uint8_t>(descriptors.size())};
    s.insert(s.end(), event.begin(), event.end());
    s.insert(s.end(), descriptors.begin(), descriptors.end());
    // section_length counts what follows its own field: the three bytes up to there are left out
    // and the four CRC bytes still to come are added. An event without descriptors has 26 bytes
    // here, so the length is 27.
    const std::size_t length = s.size() - 3 + 4;
    // The length must be in place before the CRC is computed, because the CRC covers these bytes
    // too.
    s[1] = static_cast<std::uint8_t>(0xF0 | length >> 8);
    s[2] = static_cast<std::uint8_t>(length);
    const std::uint32_t crc = Crc32Mpeg2(s.data(), s.size());
    // The CRC goes out with its highest byte first, as MPEG sections carry it.
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(static_cast<std::uint8_t>(crc >> shift));
    return s;
}

Bytes ShortEvent(const std::string& name, const std::string& text) {
    // The length covers three language letters, the two length bytes and both strings: "A<B&C"
    // with "x>y" gives 5 + 5 + 3 = 13. Every length is a single byte, so the strings must stay
    // short.
    Bytes d = {0x4D, static_cast<std::uint8_t>(5 + name.size() + text.size()), 'c', 'h', 'i',
               static_cast<std::uint8_t>(name.size())};
    d.insert(d.end(), name.begin(), name.end());
    d.push_back(static_cast<std::uint8_t>(text.size()));
    d.insert(d.end(), text.begin(), text.end());
    return d;
}

TEST_F(ReportPagesTest, PagesWithoutAWriterHereWriteNothing) {
    for (int page : {2, 4, 7, -1, 100})
        EXPECT_EQ(Render(page), "") << page;
    Analyzer().WriteReport(nullptr, 0);   // a null file is ignored
}

TEST_F(ReportPagesTest, PcrPageOfAStreamWithoutPcrHasOnlyItsHeader) {
    const std::string rule(69, '=');
    // The whole page is compared, so an extra row would fail as well as a changed header. The date
    // line is kNow in UTC.
    EXPECT_EQ(RenderUtf8(3), rule + "\nPCR信息列表\n2026年12月19日, 03:00:00\n" + rule +
                                 "\n\nPCR_PID|   平均抖动    当前抖动 抖动越界|平均间隔 当前间隔 间隔越界|PCR总点数\n");
}

TEST_F(ReportPagesTest, EpgDetailsEscapeEveryStreamTextAndFollowTheEventRules) {
    CEitStore& store = *Analyzer().pEitStore;
    Bytes descriptors = ShortEvent("A<B&C", "x>y");
    // A content descriptor (0x54) with the nibbles 5 and 7 and a user byte, then a parental rating
    // (0x55) whose country code consists of markup characters. Rating 9 means age 9 + 3 = 12, the
    // figure expected on the page.
    const Bytes more = {0x54, 2, 0x57, 0x00, 0x55, 4, '<', '&', '\'', 9};
    descriptors.insert(descriptors.end(), more.begin(), more.end());
    // Service 0x101: a following event only; service 0x102: a schedule.
    ASSERT_EQ(store.AddSection(EitSection(0x4E, 0x101, 1, 77, 20, descriptors), 1), 0);
    // Sections 0 and 8 lie in different schedule segments, as a segment has eight section numbers.
    // That is why the page is expected to show two schedule blocks with one event each.
    ASSERT_EQ(store.AddSection(EitSection(0x50, 0x102, 0, 5, 8, ShortEvent("S1", "")), 2), 0);
    ASSERT_EQ(store.AddSection(EitSection(0x50, 0x102, 8, 6, 9, ShortEvent("S2", "")), 3), 0);
    // These ids must equal the ones EitSection writes, so that the service name and the events
    // meet under the same transport stream.
    CTsServiceList* list = Analyzer().pServiceDir->FindOrAdd(0x20CB, 0x0111, true);
    ASSERT_NE(list, nullptr);
    // Only service 0x101 gets a name; 0x102 stays nameless to show that the overview prints an
    // empty name and still lists the service.
    list->FindOrAdd(0x101)->szServiceName = "Tom & \"Jerry\"";

    const std::string xml = RenderUtf8(6);
    std::string why;
    EXPECT_TRUE(IsWellFormedXml(xml, why)) << why << "\n" << xml;
    EXPECT_NE(xml.find("节目257,Tom &amp; &quot;Jerry&quot;\n"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<标题>(chi)A&lt;B&amp;C</标题>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<简介>(chi)x&gt;y</简介>"), std::string::npos);
    EXPECT_NE(xml.find("<类型>儿童/青少节目类类,用户定义</类型>"), std::string::npos);
    EXPECT_NE(xml.find("<分级>12岁(&lt;&amp;&apos;)</分级>"), std::string::npos);
    EXPECT_NE(xml.find("<时间>开始时间(本地)=2019/1/19,20:30:00,持续时间=01:15:00</时间>"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<当前段落>"), std::string::npos);   // no present event: only the following block
    EXPECT_NE(xml.find("<下一段落>\n<基本信息>\n<事件ID>77</事件ID>"), std::string::npos);
    EXPECT_NE(xml.find("<安排表段落1>\n<基本信息>\n<事件ID>5</事件ID>"), std::string::npos);
    EXPECT_NE(xml.find("<安排表段落2>\n<基本信息>\n<事件ID>6</事件ID>"), std::string::npos);
    EXPECT_NE(xml.find("  <传输流273>\n[本](NetId)TsId=(8395)0273\n"), std::string::npos);

    const std::string overview = RenderUtf8(5);
    // The overview is a text page, so the quotes and the ampersand of the service name appear
    // unescaped, unlike on the XML page above.
    EXPECT_NE(overview.find("[本](NetId)TsId = (8395)0273: \n"), std::string::npos) << overview;
    // A following event alone sets F=Y but adds neither schedule segments nor times: the count is
    // 0 and both time fields stay empty.
    EXPECT_NE(overview.find("索引号=00-00: 节目号=0257, 节目名=Tom & \"Jerry\", 段落数=0, 无当前段落, \n     "
                            "P=n, F=Y, 起始时间(本地):, 结束时间(本地):\n\n"),
              std::string::npos)
        << overview;
    // The time span runs from the start of the first scheduled event, 08:30, to the end of the
    // last one: 09:30 plus 01:15 gives 10:45.
    EXPECT_NE(overview.find("索引号=00-01: 节目号=0258, 节目名=, 段落数=2, 无当前段落, \n     P=n, F=n, "
                            "起始时间(本地):2019/1/19,08:30:00,结束时间(本地):2019/1/19,10:45:00 \n\n"),
              std::string::npos)
        << overview;
}

TEST_F(ReportPagesTest, CategorySharesFollowTheBasicInformationRules) {
    CTsAnalyzer& a = Analyzer();
    // Sets by hand what an analysis would leave in an entry. The slot makes the PID count as
    // listed; its exact value does not matter to the shares checked here.
    auto entry = [&](int pid, std::uint32_t kind, float share) {
        CPidEntry& e = a.EntryFor(pid, kind);
        e.nSlot = static_cast<std::int16_t>(pid);
        e.dwKind = kind;
        e.fShare = e.fShareNow = share;
    };
    // PAT and EIT fall into the same category, so 0.01 + 0.04 must come out as the 0.05 of PSI/SI.
    entry(0x0000, PID_KIND_PAT, 0.01f);
    entry(0x0012, PID_KIND_EIT, 0.04f);
    entry(0x0100, PID_KIND_ES_BASE + 2, 0.5f);
    entry(0x0200, PID_KIND_ECM_PROGRAM, 0.05f);
    entry(NULL_PID, PID_KIND_NULL, 0.4f);
    // If this entry were counted, the audio/video share would be 1.0 and not the 0.5 expected
    // below.
    a.EntryFor(0x0300, PID_KIND_ES_BASE + 3).fShareNow = 0.5f;   // no slot: not listed
    // The page derives a category's rate from the stream's rate: 0.4 of 1,000,000 bit/s is the
    // 400.0 Kbps expected for null packets.
    a.nBitrate = 1000000;
    CategoryShares shares = ComputeCategoryShares(a);
    EXPECT_NEAR(shares.now[PACKET_CATEGORY_NULL], 0.4f, 1e-6);
    EXPECT_NEAR(shares.now[PACKET_CATEGORY_PSI_SI], 0.05f, 1e-6);
    EXPECT_NEAR(shares.now[PACKET_CATEGORY_ECM_EMM], 0.05f, 1e-6);
    EXPECT_NEAR(shares.now[PACKET_CATEGORY_AV_DATA], 0.5f, 1e-6);
    const std::string page = RenderUtf8(0);
    EXPECT_NE(page.find("空包      --    400.0 Kbps   40.000%\n"), std::string::npos) << page;
    EXPECT_EQ(page.find("0x0300,"), std::string::npos) << "a PID without a slot is not listed";
    // No bit rate and no packet counted: nothing is known, not "null packets 100%".
    a.nBitrate = 0;
    shares = ComputeCategoryShares(a);
    EXPECT_FALSE(shares.sharesKnown);
    EXPECT_EQ(shares.now, (std::array<float, 4>{0, 0, 0, 0}));
}

TEST_F(ReportPagesTest, SharesAndRatesThatCannotBeKnownAreNotShownAsNumbers) {
    CTsAnalyzer& a = Analyzer();
    CPidEntry& video = a.EntryFor(0x0100, PID_KIND_ES_BASE + 2);
    video.nSlot = 0;
    video.fShare = video.fShareNow = 0.75f;
    CPidEntry& null = a.EntryFor(NULL_PID, PID_KIND_NULL);
    null.nSlot = 1;
    null.fShare = null.fShareNow = 0.25f;
    struct Case {
        const char* name;
        std::int32_t bitrate;
        std::int32_t packets;
        const char* nullLine;
        const char* avLine;
    };
    const Case cases[] = {
        {"rate known", 2000000, 400, "空包      --    500.0 Kbps   25.000%\n", "视/音/数据--   1500.0 Kbps   75.000%\n"},
        // A file's packet counts give the shares, but no rate.
        {"no bit rate", 0, 400, "空包      --     未知 Kbps   25.000%\n", "视/音/数据--     未知 Kbps   75.000%\n"},
        // Nothing counted yet: no 100% of anything.
        {"nothing counted", 0, 0, "空包      --     未知 Kbps     未知\n", "视/音/数据--     未知 Kbps     未知\n"},
    };
    // The entries keep their shares of 0.75 and 0.25 in every case; only bit rate and packet total
    // change. The last case thus proves that stored shares are not printed when nothing was
    // counted. With 2,000,000 bit/s the rates are 500 and 1500 Kbps.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.nBitrate = c.bitrate;
        a.nPacketTotal = c.packets;
        const std::string page = RenderUtf8(0);
        EXPECT_NE(page.find(c.nullLine), std::string::npos) << page;
        EXPECT_NE(page.find(c.avLine), std::string::npos) << page;
    }
    // The device source has no packet counts of its own: without a rate its
    // shares are unknown.
    CTsAnalyzer& device = engine.Analyzer(0);
    device.nBitrate = 0;
    // The same state, a packet total without a bit rate, gave known shares for the file source
    // above. Here it must not, so the source itself decides.
    device.nPacketTotal = 500;
    const CategoryShares shares = ComputeCategoryShares(device);
    EXPECT_FALSE(shares.sharesKnown);
    EXPECT_FALSE(shares.ratesKnown);
    EXPECT_EQ(shares.now, (std::array<float, 4>{0, 0, 0, 0}));
}

// Golden pages of real captures.
std::string ReadFile(const std::filesystem::path& path) {
    // Binary mode keeps line ends as they are, which the comparison with the rendered page needs.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Each parameter is a capture and a page number, so every golden page is a test of its own and can
// fail or be rewritten alone.
class GoldenPagesTest : public ReportPagesTest, public ::testing::WithParamInterface<std::pair<const char*, int>> {};

TEST_P(GoldenPagesTest, MatchesTheCommittedPage) {
    const auto [capture, page] = GetParam();
    TSA_REQUIRE_DATA(capture);
    CTsAnalyzer& a = Analyzer();
    engine.Reset();
    // This test calls AnalyzeFile itself, not through the fixture's Analyze, so it has to set the
    // file name and the two state flags first.
    a.strFile = TestDataFile(capture).string();
    a.bBusy = 1;
    a.bActive = 1;
    ASSERT_EQ(a.AnalyzeFile(0), 0);

    const std::string utf8 = RenderUtf8(page);
    if (page == 6) {
        // Checked before the update branch, so a run that rewrites the golden page still reports
        // an XML page that is not well formed.
        std::string why;
        EXPECT_TRUE(IsWellFormedXml(utf8, why)) << why;
    }
    // The path starts from this source file, so the source tree must be there when the test runs.
    // Page 6 of test-108.ts is found as golden/test-108.ts.page6.xml.
    const std::filesystem::path golden = std::filesystem::path(__FILE__).parent_path() / "golden" /
                                         (std::string(capture) + ".page" + std::to_string(page) +
                                          (page == 6 ? ".xml" : ".txt"));
    if (const char* update = std::getenv("TSA_UPDATE_GOLDEN"); update && *update == '1') {
        // The stream is a temporary that closes at the end of the statement, so the page is
        // written out before the test leaves.
        std::ofstream(golden, std::ios::binary) << utf8;
        // Skipped and not passed, because nothing was compared in this run.
        GTEST_SKIP() << "rewrote " << golden;
    }
    // Stops here with a hint, since comparing with a missing file would only show the whole page
    // as different from an empty text.
    ASSERT_TRUE(std::filesystem::exists(golden)) << golden << " is missing; run with TSA_UPDATE_GOLDEN=1";
    EXPECT_EQ(utf8, ReadFile(golden)) << "differs from " << golden << " (TSA_UPDATE_GOLDEN=1 rewrites it)";
}

INSTANTIATE_TEST_SUITE_P(Captures, GoldenPagesTest,
                         ::testing::Values(std::pair{"test-108.ts", 0}, std::pair{"test-108.ts", 1},
                                           std::pair{"test-108.ts", 3}, std::pair{"test-108.ts", 5},
                                           std::pair{"test-108.ts", 6}, std::pair{"test-038.ts", 5},
                                           std::pair{"test-038.ts", 6}),
                         [](const auto& info) {
                             // The page number is part of the name because a capture occurs with
                             // several pages and googletest needs unique names within a suite.
                             return TestNameOf(info.param.first) + "_page" + std::to_string(info.param.second);
                         });

}  // namespace

TEST_F(ReportPagesTest, ACaptureWithoutPcrShowsItsPacketSharesButNoRates) {
    TSA_REQUIRE_DATA("test-151.ac3.dvb.ts");
    Analyze(TestDataFile("test-151.ac3.dvb.ts").string());
    // The premise of the test: if this capture ever gave a rate, the checks below would say
    // nothing about the unknown case.
    ASSERT_EQ(Analyzer().nBitrate, 0);
    const std::string page = RenderUtf8(0);
    EXPECT_EQ(page.find("100.000%"), std::string::npos) << page;
    // The leading space limits the match to a rate of exactly zero; without it "10.0 Kbps" would
    // match too.
    EXPECT_EQ(page.find(" 0.0 Kbps"), std::string::npos) << page;
    // Share and rate are judged separately: no null packets were counted, so 0.000% is a known
    // figure, while the rate beside it stays unknown.
    EXPECT_NE(page.find("空包      --     未知 Kbps    0.000%\n"), std::string::npos) << page;
}
