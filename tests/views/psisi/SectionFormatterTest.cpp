// The section nodes of the PSI/SI tree: real captures of every table that
// the shared data holds, and small sections for the tables and edge cases
// they lack.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "SectionCapture.h"
#include "psisi/SectionFixtures.h"
#include "psisi/SiTime.h"
#include "psisi/tables/TdtSection.h"

using namespace section_test;

namespace {

// Checks the node texts and field lines that the section formatter gives, by two routes. Captured
// streams run through the engine, and FormatFile formats each announced section in hexadecimal and
// decimal; the results are searched for the rows of kCaptureCases. Sections built byte by byte are
// parsed directly by SectionObjects::Make, then flattened by Lines. Both routes compare runs of
// adjacent lines with ContainsRun, so order and indentation count as much as wording. Sections
// made within one test share the engine's Analyzer(1), so a PAT has to be made before the PMTs
// that depend on it.
struct CaptureCase {
    const char* file;
    bool decimal;
    int nodeType;
    const char* header;
    std::vector<std::string> lines;   // found one after the other in the section's subtree
};

// Looks for the run as adjacent lines with exact text, leading spaces included, so a line inserted
// between two expected ones fails the match. An empty run matches anything: a table row without
// lines, like the one for test-143.ts, checks only the node type and the header.
bool ContainsRun(const std::vector<std::string>& lines, const std::vector<std::string>& run) {
    if (run.empty())
        return true;
    // The bound adds to i instead of subtracting from lines.size(), because the sizes are
    // unsigned: a run longer than the lines would wrap around and read past the end. Here it just
    // skips the loop.
    for (std::size_t i = 0; i + run.size() <= lines.size(); ++i)
        if (std::equal(run.begin(), run.end(), lines.begin() + static_cast<std::ptrdiff_t>(i)))
            return true;
    return false;
}

// Each row picks one display and one node type, and lists only as many lines as it wants to pin
// down. Some figures keep their base in both displays: program 2064 stays decimal and the CRC
// stays hexadecimal, while PMT_PID changes from 0x810 to 2064.
const CaptureCase kCaptureCases[] = {
    {"test-025.ts", false, 1, "Section:(transport_stream_id=0x1, version_number=0x1, section_number=0x0)",
     {"table_id = 0x0", "secton_syntax_indicator = 0x1", "section_length = 0xd", "transport_stream_id = 0x1", "version_number = 0x1",
      "current_next_indicator = 0x1", "section_number = 0x0", "last_section_number = 0x0", "PMT PID信息 (包含1路PMT)",
      "  节目1 (program_number=2064, PMT_PID=0x810)", "CRC_32 = 0x87af2b5c"}},
    {"test-025.ts", true, 1, "Section:(transport_stream_id=1, version_number=1, section_number=0)",
     {"PMT PID信息 (包含1路PMT)", "  节目1 (program_number=2064, PMT_PID=2064)", "CRC_32 = 0x87af2b5c"}},
    {"test-025.ts", false, 3, "Section:(节目号=2064, version_number=0x1, section_number=0x0)",
     {"program_number = 0x810", "version_number = 0x1", "current_next_indicator = 0x1", "section_number = 0x0", "last_section_number = 0x0",
      "PCR_PID = 0x100", "program_info_length = 0x0", "单元流1", "  ES PID = 0x1000 ,stream_type=0x02(MPEG2 视频) ,Es_Info_Len=0",
      "单元流2", "  ES PID = 0x1001 ,stream_type=0x03(MPEG1 音频) ,Es_Info_Len=0", "CRC_32 = 0xf91e7915"}},
    {"test-025.ts", true, 3, "Section:(节目号=2064, version_number=1, section_number=0)",
     {"PCR_PID = 256", "program_info_length = 0", "单元流1", "  ES PID = 4096 ,stream_type=0x02(MPEG2 视频) ,Es_Info_Len=0"}},
    {"test-025.ts", false, 7,
     "Section:(table_id=0x42, original_network_id=1, transport_stream_id=1,version_number=0x1, section_number=0x0)",
     {"original_network_id = 0x1", "业务描述1", "  service_id = 2064", "  EIT_schedule_flag = 0x0", "  EIT_present_following_flag = 0x0",
      "  running_status = 0x4 (running)", "  free_CA_mode = 0x0", "  descriptor_loop_length = 0xe", "  描述子",
      "    service_descriptor (descriptor_tag=0x48)", "      descriptor_tag = 0x48", "      descriptor_length = 0xc",
      "      service_type = 0x1 (数字电视业务)", "      service_provider_name_length = 0x4 ",
      "      service_provider_name = DVB [原始数据:0x03 44 56 42 ]", "      service_name_length = 0x5 ",
      "      service_name = P1.1 [原始数据:0x04 50 31 2e 31 ]", "CRC_32 = 0x1a33c032"}},
    {"test-108.ts", false, 5, "Section:(table_id=0x40,network_id=0x3001,version_number=0xa, section_number=0x0)",
     {"network_descriptors_length = 0x5", "描述子", "  network_name_descriptor (descriptor_tag=0x40)", "    descriptor_tag = 0x40",
      "    descriptor_length = 0x3", "    network name = Rai [原始数据:0x52 61 69 ]", "transport_stream_loop_length = 0x4f", "TS流描述1",
      "  transport_stream_id =0x4800", "  original_network_id = 0x13e", "  transport_descriptor_length = 0x49", "  描述子",
      "    terrestrial_delivery_system_descriptor (descriptor_tag=0x5a)", "      descriptor_tag = 0x5a", "      descriptor_length = 0xb",
      "      centre_frequency = 498000.000000 KHz", "      bandwidth = 8 MHz"}},
    {"test-108.ts", true, 5, "Section:(table_id=64,network_id=12289,version_number=10, section_number=0)",
     {"TS流描述1", "  transport_stream_id = 18432", "  original_network_id = 318"}},
    {"test-182.1.ts", false, 11, "Section:(table_id=0x70)",
     {"table_id = 0x70", "secton_syntax_indicator = 0x0", "section_length = 0x5", "UTC_time = 2030/4/30,23:59:00  [原始数据:0xf4 9d 23 59 00 ]"}},
    {"test-182.1.ts", false, 12, "Section:(table_id=0x73)",
     {"UTC_time = 2030/4/30,23:59:00  [原始数据:0xf4 9d 23 59 00 ]", "descriptor_loop_length = 0x1c", "描述子",
      "  local_time_offset_descriptor (descriptor_tag=0x58)", "    descriptor_tag = 0x58", "    descriptor_length = 0x1a",
      "    第1个时间描述", "      country_code = GBR", "      country_region_id = 0x0", "      local_time_offset_polarity = 0x0",
      "      local_time_offset = 0x100 (1小时0分)", "      time_of_change = 2030/10/27,01:00:00 [原始数据:0xf5 51 01 00 00 ]",
      "      next_time_offset = 0x0 (0小时0分)", "    第2个时间描述", "      country_code = IRL"}},
    {"test-186.2.ts", false, 14, "Section:(version_number=0x1b, section_number=0x0)",
     {"table_id = 0x7f", "secton_syntax_indicator = 0x1", "section_length = 0xce", "version_number = 0x1b", "current_next_indicator = 0x1",
      "section_number = 0x0", "last_section_number = 0x0", "transmission_info_loop_length = 0x33", "描述子",
      "  partial_transport_stream_descriptor (descriptor_tag=0x63)"}},
    {"test-186.2.ts", false, 14, "Section:(version_number=0x1b, section_number=0x0)",
     {"包含1个业务", "  service_id = 57344", "  running_status = 0x0 (undefined)", "  service_loop_length = 0x8c", "  描述子"}},
    {"test-038.ts", false, 15, "Section:(table_id=0x4e,ts_id=0x0111,serv_id=257,sect_numb=0x00,ver_num=0x0)",
     {"service_id = 257", "version_number = 0x0", "current_next_indicator = 0x1", "section_number = 0x0", "last_section_number = 0x1",
      "transport_stream_id = 0x111", "original_network_id = 0x20cb", "segment_last_section_number = 0x1", "last_table_id = 0x4e",
      "事件描述1", "  event_id = 0x4b2b", "  start_time = 2019/1/19,19:00:00 [原始数据:0xe4 86 19 00 00 ]", "  duration = 01:10:50",
      "  running_status = 0x4 (running)", "  free_CA_mode = 0x0", "  descriptor_loop_length = 0x3cc", "  描述子",
      "    short_event_descriptor (descriptor_tag=0x4d)", "      descriptor_tag = 0x4d", "      descriptor_length = 0xf6",
      "      ISO_639_language_code = \"cze\"", "      event_name_length = 0x12",
      "      event_name = Zázraky přírody [原始数据:0x5a c2 61 7a 72 61 6b 79 20 70 cf 72 c2 69 72 6f 64 79 ]"}},
    {"test-038.ts", true, 15, "Section:(table_id=78,ts_id=00273,serv_id=257,sect_numb=000,ver_num=0)",
     {"事件描述1", "  event_id = 19243"}},
    {"test-143.ts", false, 3, "Section:(节目号=060, version_number=0x1f, section_number=0x0)(!CRC错)", {}},
};

}  // namespace

// Adds nothing to the capture fixture; it gives these tests a suite name of their own.
class SectionFormatterCapture : public SectionCaptureFixture {};

TEST_F(SectionFormatterCapture, RealSectionsShowTheirFields) {
    // Keeps the formatted sections by file name, so a capture that serves several rows, such as
    // test-025.ts, is analysed once per test.
    std::map<std::string, std::vector<FormattedSection>> formatted;
    for (const CaptureCase& c : kCaptureCases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.header);
        // GTEST_SKIP returns from the test body, so the first absent capture also leaves the rows
        // after it unchecked.
        if (!std::filesystem::exists(TestDataFile(c.file)))
            GTEST_SKIP() << "reference capture " << c.file << " is absent";
        if (!formatted.count(c.file))
            formatted[c.file] = FormatFile(c.file);
        // Several sections of a capture can share a node type and a header, so the row passes if
        // at least one of them also holds the lines; stopping at the first equal header would be
        // too strict.
        bool found = false;
        // FormattedSection stores the hexadecimal texts at index 0 and the decimal ones at index
        // 1.
        const int d = c.decimal ? 1 : 0;
        for (const FormattedSection& s : formatted[c.file])
            if (s.nodeType == c.nodeType && s.header[d] == c.header && ContainsRun(s.lines[d], c.lines))
                found = true;
        EXPECT_TRUE(found);
    }
}

TEST_F(SectionFormatterCapture, EverySectionOfTheCapturesIsFormatted) {
    // Each announced section of a type with a formatter gets a node text and
    // at least its header fields; the EIT schedule is regrouped by table_id.
    for (const char* file : {"test-108.ts", "test-038.ts", "test-186.2.ts", "test-182.1.ts", "test-206.1.ts"}) {
        if (!std::filesystem::exists(TestDataFile(file)))
            GTEST_SKIP() << "reference capture " << file << " is absent";
        const std::vector<FormattedSection> sections = FormatFile(file);
        // Without this check a capture that announced nothing would pass, since the loop below
        // would have nothing to test.
        EXPECT_FALSE(sections.empty()) << file;
        for (const FormattedSection& s : sections) {
            // rfind with start position 0 can match only at the beginning, so a result of 0 means
            // that the text starts with this prefix.
            EXPECT_EQ(s.header[0].rfind("Section:(", 0), 0u) << file;
            EXPECT_GE(s.lines[0].size(), 3u) << file << " " << s.header[0];
            // The display may change how a number is written but not which lines exist, so both
            // subtrees must have the same size.
            EXPECT_EQ(s.lines[0].size(), s.lines[1].size()) << file << " " << s.header[0];
        }
    }
    // The loop above has already analysed this capture. FormatFile resets the analyzer before each
    // run, and the full count is expected again here.
    const std::vector<FormattedSection> eit = FormatFile("test-038.ts");
    int schedule = 0;
    for (const FormattedSection& s : eit)
        if (s.nodeType == 17)
            ++schedule;
    // 327 sections over 241 places (table_id, service, section_number): each
    // place keeps its first version.
    EXPECT_EQ(eit.size(), 241u);
    // Node type 17 holds 215 of the 241 places, which leaves 26 sections for the other node types
    // of this capture.
    EXPECT_EQ(schedule, 215);
}

namespace {

// A section object made and parsed as the engine makes them.
class SectionObjects : public EngineTest {
protected:
    // Parses in two steps, header first, and the short-circuit keeps Parse from running after a
    // failed header. An unknown type or a failure of either step gives nullptr, which is why the
    // callers assert the result before using it.
    std::unique_ptr<CSiSection> Make(int type, const Bytes& bytes) {
        // Types from 15 upwards are the EIT ones and have a factory of their own. Either way the
        // section is tied to Analyzer(1), so what one section leaves there is seen by the next one
        // in the same test.
        std::unique_ptr<CSiSection> s = type >= 15 ? CreateEitSection(type, &engine.Analyzer(1)) : CreateSection(type, &engine.Analyzer(1));
        if (!s || s->ParseHeader(bytes) != 0 || s->Parse(bytes) != 0)
            return nullptr;
        kept.push_back(bytes);
        return s;
    }
    // Takes the node type from the section itself and not from the type given to Make, so the
    // classification by SectionNodeType is tested along with the lines.
    std::vector<std::string> Lines(const CSiSection& s, bool decimal = false) {
        CFieldNode node;
        InsertSectionItems(node, s, SectionNodeType(s), decimal);
        return Flatten(node);
    }
    std::vector<Bytes> kept;
};

// Builds the five-byte UTC time: the day as a 16-bit MJD, high byte first, then hour, minute and
// second in BCD. Callers therefore write 12:30:45 as 0x12, 0x30, 0x45 and not as 12, 30, 45.
Bytes Tdt(std::uint16_t mjd, std::uint8_t h, std::uint8_t m, std::uint8_t s) {
    return ShortSection(0x70, {static_cast<std::uint8_t>(mjd >> 8), static_cast<std::uint8_t>(mjd), h, m, s});
}

// Sets TZ for the life of the object.
class ScopedTimeZone {
public:
    // The old value is copied into a string before setenv, because the pointer from getenv may no
    // longer be valid once the environment changes. tzset makes the C library take up the new
    // zone.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // TZ belongs to the whole process, so it has to be put back or the tests that follow would run
    // in this zone. The second tzset is needed for the same reason as the first.
    ~ScopedTimeZone() {
        if (m_old.empty())
            unsetenv("TZ");
        else
            setenv("TZ", m_old.c_str(), 1);
        tzset();
    }

private:
    std::string m_old;
};

}  // namespace

// The CAT's section_length of 0xf can be counted: 5 header bytes after the length field, 6 bytes
// of descriptor and 4 of CRC. The PID bytes e1 00 lose their three reserved top bits and give
// 0x100.
TEST_F(SectionObjects, CatAndBatShowTheirLoops) {
    // CA_descriptor in the CAT.
    auto cat = Make(TABLE_TYPE_CAT, LongSection(0x01, 0xFFFF, {0x09, 0x04, 0x0b, 0x00, 0xe1, 0x00}, 3));
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(SectionNodeText(*cat, 2, false, false), "Section:(version_number=0x3, section_number=0x0, current_next_indic=0x1)");
    const std::vector<std::string> catLines = Lines(*cat);
    EXPECT_TRUE(ContainsRun(catLines, {"table_id = 0x1", "secton_syntax_indicator = 0x1", "section_length = 0xf", "version_number = 0x3",
                                       "current_next_indicator = 0x1", "section_number = 0x0", "last_section_number = 0x0", "描述子",
                                       "  CA_descriptor (descriptor_tag=0x9)", "    descriptor_tag = 0x9", "    descriptor_length = 0x4",
                                       "    CA_system_ID = 0xb00", "    CA_PID = 0x100"}));
    // The section builder computes the CRC, so only the label is compared. This also fixes the CRC
    // as the last line of the node.
    EXPECT_EQ(catLines.back().rfind("CRC_32 = 0x", 0), 0u);

    // BAT: bouquet_name, one transport stream with a service list.
    Bytes body = {0xF0, 0x04, 0x47, 0x02, 'B', 'q', 0xF0, 0x0B, 0x00, 0x05, 0x00, 0x06, 0xF0, 0x05, 0x41, 0x03, 0x00, 0x07, 0x01};
    // In the body, f0 04 is a 12-bit length of 4 under reserved bits and covers the name
    // descriptor. f0 0b announces 11 bytes of stream loop: 2 for the stream id, 2 for the network
    // id, 2 for the descriptor length and 5 for the service list.
    auto bat = Make(TABLE_TYPE_BAT, LongSection(0x4A, 0x1234, body, 2));
    ASSERT_NE(bat, nullptr);
    EXPECT_EQ(SectionNodeText(*bat, 9, false, false), "Section:(bouquet_id=0x1234,version_number=0x2, section_number=0x0)");
    // The same header in decimal: 0x1234 becomes 4660, and the 0x prefixes go.
    EXPECT_EQ(SectionNodeText(*bat, 9, true, false), "Section:(bouquet_id=4660,version_number=2, section_number=0)");
    EXPECT_TRUE(ContainsRun(Lines(*bat), {"bouquet_id = 0x1234", "version_number = 0x2", "current_next_indicator = 0x1", "section_number = 0x0",
                                          "last_section_number = 0x0", "bouquet_descriptors_length = 0x4", "描述子",
                                          "  bouquet_name_descriptor (descriptor_tag=0x47)", "    descriptor_tag = 0x47",
                                          "    descriptor_length = 0x2", "    bouquet_name = Bq [原始数据:0x42 71 ]",
                                          "transport_stream_loop_length = 0xb", "TS描述1", "  transport_stream_id = 0x5",
                                          "  original_network_id = 0x6", "  transport_descriptor_length = 0x5", "  描述子",
                                          "    service_list_descriptor (descriptor_tag=0x41)"}));
}

TEST_F(SectionObjects, PatAndPmtEdgeCases) {
    // With the NIT entry and decimal display: program numbers keep three digits.
    auto pat = Make(TABLE_TYPE_PAT, Pat(7, {{0, 0x10}, {5, 0x100}, {1234, 0x200}}));
    ASSERT_NE(pat, nullptr);
    // Program number 0 is the NIT entry. It gets a line but is left out of the count and of the
    // numbering, so three entries read as 2 PMTs and program 5 is number 1.
    EXPECT_TRUE(ContainsRun(Lines(*pat, true), {"PMT PID信息 (包含2路PMT)", "  网络信息表 (program_number=0, NIT_PID=16)",
                                                "  节目1 (program_number=005, PMT_PID=256)", "  节目2 (program_number=1234, PMT_PID=512)"}));
    // Without it: program lines only.
    auto plain = Make(TABLE_TYPE_PAT, Pat(7, {{5, 0x100}}));
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(ContainsRun(Lines(*plain), {"PMT PID信息 (包含1路PMT)", "  节目1 (program_number=005, PMT_PID=0x100)"}));
    // The CRC line must also close the node when the PAT has no NIT entry.
    EXPECT_EQ(Lines(*plain).back().rfind("CRC_32", 0), 0u);
}

TEST_F(SectionObjects, PmtStreamTypeNames) {
    // A PMT is taken only for a program of the PAT.
    ASSERT_NE(Make(TABLE_TYPE_PAT, Pat(7, {{20, 0x100}, {21, 0x101}, {22, 0x102}, {23, 0x103}, {24, 0x104}, {25, 0x105},
                                           {26, 0x106}, {27, 0x107}})),
              nullptr);
    // Each stream type stands in a PMT of its own. A new row here also needs another program in
    // the PAT above, since the loop uses up one program number per row, 20 to 27 for these eight.
    struct {
        int type;
        const char* name;
    } streamTypes[] = {{0x1B, "H.264 视频"}, {0x81, "AC3音频"}, {0x86, "用户私用"}, {0x0E, "MPEG 辅助流"}, {0x06, "MPEG2私用PES"},
                       {0x0F, "AAC 音频"}, {0x24, "HEVC 视频"}, {0x40, "保留类型"}};
    std::uint16_t program = 20;
    for (auto [type, name] : streamTypes) {
        auto pmt = Make(TABLE_TYPE_PMT, Pmt(program++, 0x100, {{type, 0x101, {0x52, 0x01, 0x07}}}));
        ASSERT_NE(pmt, nullptr);
        // Es_Info_Len=3 is the size of the one descriptor, 52 01 07: tag, length and one byte of
        // content. The stream type is padded to two digits, so 6 must read 0x06.
        const std::string es = Sf("  ES PID = 0x101 ,stream_type=0x%02x(%s) ,Es_Info_Len=3", type, name);
        EXPECT_TRUE(ContainsRun(Lines(*pmt), {"单元流1", es, "  ES相关描述子", "    stream_identifier_descriptor (descriptor_tag=0x52)"}))
            << name;
    }
}

TEST_F(SectionObjects, CrcFailuresAreMarkedOnEveryTableAndTheRecordIdOnTheDevice) {
    auto pat = Make(TABLE_TYPE_PAT, BreakCrc(Pat(7, {{5, 0x100}})));
    // A wrong CRC must not make parsing fail: Make still returns the section, and only its node
    // text carries the mark.
    ASSERT_NE(pat, nullptr);
    EXPECT_EQ(SectionNodeText(*pat, 1, false, false), "Section:(transport_stream_id=0x7, version_number=0x0, section_number=0x0)(!CRC错)");
    // The record id appears only when the last argument of SectionNodeText is true. It is written
    // in hexadecimal without padding, so 0x01000005 reads 0x1000005, and it stands before the CRC
    // mark.
    pat->nRecordId = 0x01000005;
    EXPECT_EQ(SectionNodeText(*pat, 1, false, true),
              "Section:(transport_stream_id=0x7, version_number=0x0, section_number=0x0)[Id:0x1000005](!CRC错)");

    // TOT and SIT are marked like the others.
    Bytes totBody = {0xEF, 0x34, 0x12, 0x30, 0x45, 0xF0, 0x00};
    auto tot = Make(TABLE_TYPE_TOT, BreakCrc(ShortSection(0x73, totBody, true)));
    ASSERT_NE(tot, nullptr);
    EXPECT_EQ(SectionNodeText(*tot, 12, false, false), "Section:(table_id=0x73)(!CRC错)");
    // The same body with an intact CRC is the counterpart: it shows that the mark comes from the
    // CRC and not from the table type.
    auto goodTot = Make(TABLE_TYPE_TOT, ShortSection(0x73, totBody, true));
    ASSERT_NE(goodTot, nullptr);
    EXPECT_EQ(SectionNodeText(*goodTot, 12, false, false), "Section:(table_id=0x73)");

    // The body is an empty transmission info loop followed by service 1, whose own descriptor loop
    // is empty too.
    auto sit = Make(TABLE_TYPE_SIT, BreakCrc(LongSection(0x7F, 0xFFFF, {0xF0, 0x00, 0x00, 0x01, 0x80, 0x00}, 4)));
    ASSERT_NE(sit, nullptr);
    EXPECT_EQ(SectionNodeText(*sit, 14, false, false), "Section:(version_number=0x4, section_number=0x0)(!CRC错)");
}

TEST_F(SectionObjects, SitListsEveryServiceUnderOneNode) {
    // f0 00 is an empty transmission info loop, so the services begin right after it. Each takes 7
    // bytes: 2 for the id, 2 for status and length, 3 for the descriptor.
    Bytes body = {0xF0, 0x00};
    for (int id : {1, 2, 3}) {
        Put16(body, static_cast<unsigned>(id));
        body.push_back(0xC0);   // running_status 4, loop length 3
        body.push_back(0x03);
        body.insert(body.end(), {0x52, 0x01, static_cast<std::uint8_t>(id)});
    }
    auto sit = Make(TABLE_TYPE_SIT, LongSection(0x7F, 0xFFFF, body));
    ASSERT_NE(sit, nullptr);
    const std::vector<std::string> lines = Lines(*sit);
    // The count line opens the run and the three services follow without a gap, so a second count
    // line or a separate node between them would break the match.
    std::vector<std::string> run = {"包含3个业务"};
    for (int id : {1, 2, 3}) {
        // The service id is expected in decimal although this is the hexadecimal display; the
        // component tag below follows the display.
        run.push_back(Sf("  service_id = %d", id));
        run.push_back("  running_status = 0x4 (running)");
        run.push_back("  service_loop_length = 0x3");
        run.push_back("  描述子");
        run.push_back("    stream_identifier_descriptor (descriptor_tag=0x52)");
        run.push_back("      descriptor_tag = 0x52");
        run.push_back("      descriptor_length = 0x1");
        run.push_back(Sf("      component_tag = 0x%x", id));
    }
    EXPECT_TRUE(ContainsRun(lines, run));
}

TEST_F(SectionObjects, TdtIsClampedAndTotIsNot) {
    // 2036-06-05 (MJD 0xFD51) lies beyond the TDT's 2035 limit.
    auto tdt = Make(TABLE_TYPE_TDT, Tdt(0xFD51, 0x08, 0x00, 0x00));
    ASSERT_NE(tdt, nullptr);
    // Only the year is replaced: month, day and time stay, and the raw bytes still show the date
    // as sent.
    EXPECT_EQ(Lines(*tdt).back(), "UTC_time = 2035/6/5,08:00:00  [原始数据:0xfd 51 08 00 00 ]");
    // The clock follows the clamped date: 2064643200 is 2035-06-05 08:00:00 UTC, not the same day
    // of 2036.
    EXPECT_EQ(TdtStreamClock(static_cast<const CTdtSection&>(*tdt)), 2064643200u);
    auto tot = Make(TABLE_TYPE_TOT, ShortSection(0x73, {0xFD, 0x51, 0x08, 0x00, 0x00, 0xF0, 0x00}, true));
    ASSERT_NE(tot, nullptr);
    EXPECT_EQ(Lines(*tot).back(), "descriptor_loop_length = 0x0");
    EXPECT_TRUE(ContainsRun(Lines(*tot), {"UTC_time = 2036/6/5,08:00:00  [原始数据:0xfd 51 08 00 00 ]", "descriptor_loop_length = 0x0"}));
    // No CRC line is shown for a TOT, although this one is built with a CRC. Its last line is
    // therefore the loop length, unlike in the PAT and CAT.
    EXPECT_NE(Lines(*tot).back().rfind("CRC_32", 0), 0u);
}

TEST_F(SectionObjects, TdtStreamClockIsUtcUnderDaylightSaving) {
    // 2026-07-15 12:30:45 UTC, while Berlin keeps summer time: the clock is
    // the UTC instant, not an hour early.
    const ScopedTimeZone berlin("Europe/Berlin");
    auto tdt = Make(TABLE_TYPE_TDT, Tdt(0xEF34, 0x12, 0x30, 0x45));
    ASSERT_NE(tdt, nullptr);
    // Worked out from the MJD: 0xEF34 is 61236, which is 20649 days after 1970-01-01 (MJD 40587).
    // 20649 x 86400 + 45045 seconds gives 1784118645. Treating the fields as Berlin time would
    // shift the result.
    EXPECT_EQ(TdtStreamClock(static_cast<const CTdtSection&>(*tdt)), 1784118645u);
    EXPECT_EQ(Lines(*tdt).back(), "UTC_time = 2026/7/15,12:30:45  [原始数据:0xef 34 12 30 45 ]");
    // And in winter the same rule.
    auto winter = Make(TABLE_TYPE_TDT, Tdt(0xEE7F, 0x06, 0x00, 0x00));
    ASSERT_NE(winter, nullptr);
    // January has no summer time in Berlin, so this covers the other offset of the zone: MJD 61055
    // at 06:00:00 gives 20468 x 86400 + 21600.
    EXPECT_EQ(TdtStreamClock(static_cast<const CTdtSection&>(*winter)), 1768456800u);
}

TEST_F(SectionObjects, EitDurationOutOfRangeShowsFour) {
    // The first six bytes are the stream id, the network id, the last section of the segment and
    // the last table id. The event follows from its id onwards.
    Bytes body = {0x00, 0x01, 0x00, 0x02, 0x00, 0x4E};
    Put16(body, 0x1234);
    // The duration bytes 99 30 00 carry an impossible hour. In the status byte the top three bits
    // are the running status, so 0x80 gives 4; the SIT has a reserved bit in front and needs 0xC0
    // for the same value.
    body.insert(body.end(), {0xEF, 0x34, 0x12, 0x00, 0x00, 0x99, 0x30, 0x00, 0x80, 0x00});
    auto eit = Make(TABLE_TYPE_EIT_PF_ACTUAL, LongSection(0x4E, 0x0101, body));
    ASSERT_NE(eit, nullptr);
    EXPECT_EQ(SectionNodeText(*eit, 15, false, false), "Section:(table_id=0x4e,ts_id=0x0001,serv_id=257,sect_numb=0x00,ver_num=0x0)");
    // Only the hour is replaced by 4, while the 30 minutes stay. The descriptor node is expected
    // even though the loop is empty.
    EXPECT_TRUE(ContainsRun(Lines(*eit), {"事件描述1", "  event_id = 0x1234", "  start_time = 2026/7/15,12:00:00 [原始数据:0xef 34 12 00 00 ]",
                                          "  duration = 04:30:00", "  running_status = 0x4 (running)", "  free_CA_mode = 0x0",
                                          "  descriptor_loop_length = 0x0", "  描述子"}));
}

TEST(SectionFormatterHelpers, RawBytesAndUtcTime) {
    // These sizes sit on both sides of the limit: 49 bytes are still written out, and 50 give an
    // empty text.
    const std::vector<std::uint8_t> b49(49, 0x0f), b50(50, 0x0f);
    // Each byte takes two digits and a space, hence 49 x 3. The label is measured with size() on
    // the same literal, so its multi-byte characters count equally on both sides.
    EXPECT_EQ(FormatRawBytes(b49).size(), std::string(" [原始数据:0x]").size() + 49 * 3);
    EXPECT_EQ(FormatRawBytes(b50), "");
    EXPECT_EQ(FormatRawBytes(std::vector<std::uint8_t>{0xab, 0x01}), " [原始数据:0xab 01 ]");
    const std::uint8_t t[5] = {0xC0, 0x79, 0x12, 0x45, 0x00};   // the example of EN 300 468 Annex C
    const UtcFields f = DecodeUtcTime(t);
    EXPECT_EQ(std::vector<int>({f.year, f.month, f.day, f.hour, f.minute, f.second}), std::vector<int>({1993, 10, 13, 12, 45, 0}));
    // The second argument is the number of BCD digits to read, here 8, and the leading zero drops
    // out of the value.
    EXPECT_EQ(BcdToInt(0x01175000, 8), 1175000);
    EXPECT_EQ(BcdToInt(0x1A, 2), 20);   // a group above 9 counts with its own value
}
