// The descriptor nodes of the PSI/SI tree: every tag's items from small
// descriptors built byte by byte, in hexadecimal and decimal display.

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "SectionCapture.h"
#include "psisi/DescriptorList.h"
#include "views/psisi/DescriptorFormatter.h"

namespace {

// Splits at white space and reads each token as one base 16 number. An empty string gives an empty
// vector, which the cases without payload use. A token that doesn't start as a number makes
// std::stoul throw, and the cast keeps only the low 8 bits, so each token should have at most two
// digits.
std::vector<std::uint8_t> HexToBytes(const std::string& hex) {
    std::vector<std::uint8_t> out;
    std::istringstream in(hex);
    std::string byte;
    while (in >> byte)
        out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

// The descriptor's items after its tag and length lines.
std::vector<std::string> FieldsOf(std::uint8_t tag, const std::vector<std::uint8_t>& payload, bool decimal,
                                  std::vector<std::string>* head = nullptr) {
    // The length byte is computed from the payload, so a case can't disagree with its own length.
    // It is one byte wide, which limits a payload to 255 bytes.
    std::vector<std::uint8_t> bytes{tag, static_cast<std::uint8_t>(payload.size())};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    CDescriptorList list;
    list.bModelActions = 0;
    list.Parse(bytes);
    CFieldNode root;
    InsertDescriptorItems(root, list, decimal);
    // gtest's ASSERT macros need a void function, so a missing node is reported as a marker line
    // instead. It matches no expected list and isn't empty either, so comparisons and the empty()
    // checks below both fail on it. In this case head is left unchanged.
    if (root.children.size() != 1)
        return {"<no descriptor node>"};
    std::vector<std::string> lines = Flatten(root.children[0]);
    // Gives the caller the text of the node itself and then its first two lines, tag and length. A
    // line that is missing becomes an empty string, so head has three entries after a successful
    // call.
    if (head)
        *head = {root.children[0].text, lines.size() > 0 ? lines[0] : "", lines.size() > 1 ? lines[1] : ""};
    // The min keeps the start iterator inside the vector when the node has fewer than two lines;
    // the result is then empty.
    return std::vector<std::string>(lines.begin() + std::min<std::ptrdiff_t>(2, static_cast<std::ptrdiff_t>(lines.size())), lines.end());
}

// One descriptor and the lines it must show. The list may hold a tag several times, to cover both
// displays or different branches. For tag 0x02 the payload 9a has MPEG_1_only_flag 0, so two more
// bytes with profile and chroma fields follow, while 9e has the flag set and ends after the first
// byte.
struct TagCase {
    std::uint8_t tag;
    // Hex bytes after tag and length, often with several fields packed into them. For tag 0x07, 0b
    // 40 24 02 splits into 14, 14 and 4 bits: 720, 576 and 2. For tag 0x69 the low 20 bits of f9
    // 8d 1e are 0x98d1e, split into 5, 4, 5 and 6 bits: day 19, month 1, hour 20, minute 30. For
    // tag 0x57 three bytes of flags and digit counts come first, and the counts 2, 1, 1, 1 and 3
    // then cut the digits 86123456 into 86, 1, 2, 3 and 456.
    const char* payload;
    // Decimal display reaches only some of the fields. With 80 0f under tag 0x12, max_GOP-length
    // changes from 0xf to 15 while both flags stay 0x1 and 0x0. In the other direction, service_id
    // is decimal even when this is false: 0d 49 shows as 3401.
    bool decimal;
    // Compared as exact text, so trailing spaces count, as in "service_provider_name_length = 0x3
    // ". Each nesting level adds two leading spaces: under tag 0x51 the line "Cell 1" has two and
    // its fields have four. An empty list means that the node shows nothing beyond tag and length,
    // as for tag 0x42 with ff ff.
    std::vector<std::string> lines;
};

// The list is built on the first call and then shared by reference between the tests, so it is
// const and no test can disturb another.
const std::vector<TagCase>& TagCases() {
    // Several expected values are scaled. Tag 0x43 reads BCD digits: 01 17 50 00 is 11.75000 GHz
    // and 01 92 is 19.2 degrees. Tags 0x5A and 0x6D count in units of 10 Hz: 0x02f7e340 is
    // 49800000, so 498000 KHz, and 0x2faf080 is 500000000 Hz. Tag 0x6C reads signed 16-bit angles:
    // c0 00 is -16384, and -16384 * 90 / 32768 gives 45 degrees south, while longitude uses 180 in
    // place of 90.
    static const std::vector<TagCase> cases = {
        {0x02, "9a 48 5f", false,
         {"multiple_frame_rate_flag = 0x1", "frame_rate_code = 0x3", "MPEG_1_only_flag = 0x0", "constrained_parameter_flag = 0x1",
          "still_picture_flag = 0x0", "profile_and_level_indication = 0x48", "chroma_format = 0x1", "frame_rate_extension_flag = 0x0"}},
        {0x02, "9e", false,
         {"multiple_frame_rate_flag = 0x1", "frame_rate_code = 0x3", "MPEG_1_only_flag = 0x1", "constrained_parameter_flag = 0x1",
          "still_picture_flag = 0x0"}},
        {0x03, "68", false, {"free_format_flag = 0x0", "ID = 0x1", "layer = 0x2", "variable_rate_audio_indicator = 0x1"}},
        {0x04, "f3 c5 c2 c7", false,
         {"hierarchy_type = 0x3", "hierarchy_layer_index = 0x5", "hierarchy_embedded_layer = 0x2", "hierarchy_channel = 0x7"}},
        {0x05, "41 43 2d 33 01 41", false, {"format_identifier = 0x41432d33", "additonal_identifier_info = .A"}},
        {0x06, "02", false, {"alignment_type = 0x2"}},
        {0x07, "0b 40 24 02", false, {"horizontal_size = 720", "vertical_size = 576", "aspect_ratio_information = 2"}},
        {0x08, "00 40 02 03", false, {"horizontal_offset = 0x10", "vertical_offset = 0x20", "window_priority = 0x3"}},
        {0x09, "0b 00 e1 00 aa bb", false,
         {"CA_system_ID = 0xb00", "CA_PID = 0x100", "(private_data_bytes length = 2)", "private_data = hex:aa bb "}},
        {0x0A, "65 6e 67 01 1f 65 75 00", false,
         {"语言节点1", "  ISO_639_language_code = \"eng\"", "  audio_type = 0x1", "语言节点2", "  ISO_639_language_code = \".eu\"",
          "  audio_type = 0x0"}},
        {0x0B, "85 3f", false, {"external_clock_reference_indicator = 0x1", "clock_accuracy_integer = 0x5", "clock_accuracy_exponent = 0x1"}},
        {0x0C, "80 10 80 20", false, {"bound_valid_flag = 0x1", "LTW_offset_lower_bound = 0x10", "LTW_offset_upper_bound = 0x20"}},
        {0x0D, "43 4f 50 59 41 42", false, {"copyright_identifier = 0x434f5059", "additonal_identifier_info = AB"}},
        {0x0E, "c0 27 10", false, {"maximum_bitrate = 0x2710"}},
        {0x0E, "c0 27 10", true, {"maximum_bitrate = 10000"}},
        {0x0F, "12 34 56 78", false, {"private_data_indicator = 0x12345678"}},
        {0x10, "c0 01 f4 c0 03 e8", false, {"sb_leak_rate = 500", "sb_size = 1000"}},
        {0x11, "ff", false, {"leak_valid_flag = 0x1"}},
        {0x12, "80 0f", false, {"closed_GOP_flag = 0x1", "identical_GOP_flag = 0x0", "max_GOP-length = 0xf"}},
        {0x12, "80 0f", true, {"closed_GOP_flag = 0x1", "identical_GOP_flag = 0x0", "max_GOP-length = 15"}},
        {0x40, "52 61 69", false, {"network name = Rai [原始数据:0x52 61 69 ]"}},
        {0x40, "", false, {}},
        {0x41, "0d 49 01 0d 52 19 0d 53 80 0d 54 ff", false,
         {"业务说明1", "  service_id(节目号) = 3401", "  service_type = 0x1 (数字电视业务)", "业务说明2", "  service_id(节目号) = 3410",
          "  service_type = 0x19 (H.264 HD数字电视业务)", "业务说明3", "  service_id(节目号) = 3411", "  service_type = 0x80 (用户定义)", "业务说明4",
          "  service_id(节目号) = 3412", "  service_type = 0xff (保留)"}},
        {0x42, "ff ff", false, {}},
        {0x43, "01 17 50 00 01 92 a1 02 75 00 03", false,
         {"下行频率 = 11.75000 GHz", "卫星位置 =东经 19.2 度", "极化方向 = 垂直", "调制方式 = QPSK", "符号率 = 27.5000 MSym/s",
          "FEC_inner = 0x3 (3/4)"}},
        {0x44, "04 74 00 00 ff f2 03 00 68 75 0f", false,
         {"频率 = 474.0000 MHz", "FEC_outer = 0x2 (RS/(204/188))", "调制方式 = 64 QAM ", "符号率 = 6.8750 MSym/s", "FEC_inner = 0xf (无)"}},
        {0x45, "01 02 aa bb 04 00", false,
         {"业务说明1", "  data_service_id=0x01(EBU图文)", "  data_service_descriptor_length=2", "  data = hex:aa bb ", "业务说明2",
          "  data_service_id=0x04(VPS)", "  data_service_descriptor_length=0", "  data = hex:"}},
        {0x46, "69 74 61 09 88", false,
         {"图文说明1", "  ISO_639_language_code = \"ita\"", "  teletext_type = 0x01", "  teletext_magzine_number = 0x01",
          "  teletext_page_number = 0x88"}},
        {0x46, "69 74 61 09 88", true,
         {"图文说明1", "  ISO_639_language_code = \"ita\"", "  teletext_type = 0x01", "  teletext_magzine_number = 001",
          "  teletext_page_number = 136"}},
        {0x47, "42 71", false, {"bouquet_name = Bq [原始数据:0x42 71 ]"}},
        {0x48, "19 03 44 56 42 02 50 31", false,
         {"service_type = 0x19 (H.264 HD数字电视业务)", "service_provider_name_length = 0x3 ", "service_provider_name = DVB [原始数据:0x44 56 42 ]",
          "service_name_length = 0x2 ", "service_name = P1 [原始数据:0x50 31 ]"}},
        {0x48, "01 00 00", true, {"service_type = 0x1 (数字电视业务)", "service_provider_name_length = 0 ", "service_name_length = 0 "}},
        {0x49, "ff 43 48 4e 44 45 55", false,
         {"country_availability_flag = 0x1", "包含2个国家码", "  country_code = CHN", "  country_code = DEU"}},
        {0x4A, "12 34 00 01 00 0a 02 aa", false,
         {"transport_stream_id = 0x1234", "original_network_id = 0x1", "service_id = 10", "linkage_type = 0x2 (EPG业务)",
          "(private_data_length = 1)"}},
        {0x4A, "12 34 00 01 00 0a 82", true,
         {"transport_stream_id = 4660", "original_network_id = 1", "service_id = 10", "linkage_type = 0x82 (用户定义)"}},
        {0x4B, "00 01 00 02 00 03", false,
         {"业务说明1", "  transport_stream_id = 0x1", "  original_network_id = 0x2", "  service_id = 3"}},
        {0x4C, "00 64", false, {"reference_service_id = 100"}},
        {0x4D, "63 68 69 03 4e 65 77 02 48 69", false,
         {"ISO_639_language_code = \"chi\"", "event_name_length = 0x3", "event_name = New [原始数据:0x4e 65 77 ]", "text_length = 0x2",
          "text = Hi [原始数据:0x48 69 ]"}},
        {0x4D, "63 68 69 03 41 07 42 00", true,
         {"ISO_639_language_code = \"chi\"", "event_name_length = 3", "event_name = A.B [原始数据:0x41 07 42 ]", "text_length = 0"}},
        {0x4E, "01 65 6e 67 08 02 44 31 04 49 74 65 6d 02 54 58", false,
         {"descriptor_number = 0x0", "last_descriptor_number = 0x1", "ISO_639_language_code = \"eng\"", "length_of_items = 0x8", "项目1",
          "  item_description_length = 0x2", "  item_description = D1 [原始数据:0x44 31 ]", "  item_length = 0x4",
          "  item = Item [原始数据:0x49 74 65 6d ]", "text_length = 0x2", "text = TX"}},
        {0x4F, "00 64 12 34", false, {"reference_service_id = 100", "reference_event_id = 0x1234"}},
        {0x4F, "00 64 12 34", true, {"reference_service_id = 100", "reference_event_id = 4660"}},
        {0x50, "f1 03 05 63 68 69 41 42", false,
         {"stream_content = 0x1:视频", "component_type = 0x3", "component_tag = 0x5", "ISO_639_language_code = \"chi\"", "text_length = 0x2",
          "text = AB [原始数据:0x41 42 ]"}},
        {0x51, "91 08 01 01 05 01 00 10", false,
         {"mosaic_entry_point = 0x1", "number_of_horrizontal_element_cells = 1", "number_of_vertical_element_cells = 1", "Cell说明1",
          "  Cell 1", "    logical_cell_id = 0x2", "    logic_cell_presentation_info = 0x1", "    elementary_cell_field_length = 0x1",
          "    elementary_cell_id = 0x5", "    cell_linkage_info = 0x1", "    bouquet_id = 0x10"}},
        {0x52, "07", false, {"component_tag = 0x7"}},
        {0x53, "0b 00 06 04", false, {"CA_system_id = 0xb00", "CA_system_id = 0x604"}},
        {0x53, "0b 00 06 04", true, {"CA_system_id = 2816", "CA_system_id = 1540"}},
        {0x54, "12 34", false,
         {"第1个描述", "  content_nibble_level_1 = 0x1", "  content_nibble_level_2 = 0x2", "  user_nibble1 = 0x3", "  user_nibble2 = 0x4"}},
        {0x55, "43 48 4e 09", false, {"级别标志1", "  country_code = CHN", "  rating = 0x9"}},
        {0x56, "69 74 61 11 00", false,
         {"第1个描述", "  ISO_639_language_code = \"ita\"", "  teletext_type = 0x2", "  teletext_magazine_number = 0x1",
          "  teletext_page_number = 0x0"}},
        {0x57, "e3 c5 93 38 36 31 32 33 34 35 36", false,
         {"foreign_availability = 0x1", "connection_type = 0x3", "country_prefix_length = 0x2", "international_area_code_length = 0x1",
          "oprator_code_length = 0x1", "national_area_code_length = 0x1", "core_number_length = 0x3", "country_prefix = 86",
          "international_area_code = 1", "oprator_code = 2", "national_area_code = 3", "core_number = 456"}},
        {0x58, "43 48 4e 02 08 00 e4 86 19 00 00 09 00", false,
         {"第1个时间描述", "  country_code = CHN", "  country_region_id = 0x0", "  local_time_offset_polarity = 0x0",
          "  local_time_offset = 0x800 (8小时0分)", "  time_of_change = 2019/1/19,19:00:00 [原始数据:0xe4 86 19 00 00 ]",
          "  next_time_offset = 0x900 (9小时0分)"}},
        {0x59, "63 68 69 10 00 01 00 02", false,
         {"第1个描述", "  ISO_639_language_code = \"chi\"", "  subtitling_type = 0x10", "  composition_page_id = 0x1",
          "  aucillary_page_id = 0x2"}},
        {0x5A, "02 f7 e3 40 3f 82 5a ff ff ff ff", false,
         {"centre_frequency = 498000.000000 KHz", "bandwidth = 7 MHz", "constellation = 0x2", "hierarchy_infomation = 0x0",
          "code_rate-HP_stream = 0x2", "code_rate_LP_stream = 0x2", "guard_interval = 0x3", "transmission_mode = 0x1",
          "other_frequency_flag = 0x0"}},
        {0x5B, "65 6e 67 03 52 61 69", false,
         {"语言描述1", "  ISO_639_language_code = \"eng\"", "  network_name_length = 0x3", "  network_name = Rai [原始数据:0x52 61 69 ]"}},
        {0x5C, "65 6e 67 02 42 71", true,
         {"语言描述1", "  ISO_639_language_code = \"eng\"", "  bouquet_name_length = 2", "  bouquet_name = Bq [原始数据:0x42 71 ]"}},
        {0x5D, "65 6e 67 01 50 01 53", false,
         {"第1个语言描述", "  ISO_639_language_code = \"eng\"", "  service_provider_name_length = 0x1",
          "  service_provider_name = P [原始数据:0x50 ]", "  service_name_length = 0x1", "  service_name = S [原始数据:0x53 ]"}},
        {0x5E, "05 65 6e 67 02 41 42", false,
         {"语言描述1", "  ISO_639_language_code = \"eng\"", "  text_description_length = 0x2", "  text = AB [原始数据:0x41 42 ]"}},
        {0x5F, "00 00 00 28", false, {"private_data_specifier = 0x28"}},
        {0x60, "00 01 00 02 00 03", false, {"new_original_network_id = 0x1", "new_transport_stream_id = 0x2", "new_service_id = 3"}},
        {0x61, "86", false, {"sb_size = 0x2", "sb_leak_rate = 0x6"}},
        {0x62, "fd 01 17 50 00", false, {"coding_type = 0x1", "centry_frequency = 0x1175000"}},
        {0x63, "c0 ea 60 ff ff ff ff ff", false,
         {"peak_rate = 0xea60", "minimum_overall_smoothing_rate = 0x3fffff", "maximum_overall_smoothing_buffer = 0x3fff"}},
        {0x64, "00 0a 05 02 aa bb 65 6e 67 02 41 42", false,
         {"data_broadcast_id = 0xa", "component_tag = 0x5", "selector_length = 0x2", "selector_bytes = hex:aa bb ",
          "ISO_639_language_code = \"eng\"", "text_length = 0x2", "text = AB [原始数据:0x41 42 ]"}},
        {0x65, "01 02", false, {}},
        {0x66, "00 0a 11", false, {"data_broadcast_id = 0xa"}},
        {0x67, "41 0a 42", false, {"data = \"A.B\""}},
        {0x68, "01 02", false, {"data = hex:01 02 "}},
        {0x69, "f9 8d 1e", false, {"programe_id_label = 0x98d1e(day=19,month=1,hour=20,minute=30)"}},
        {0x6A, "f0 42 08 01 02 aa", false,
         {"AC3_type_flag = 1", "bsid_flag = 1", "mainid_flag = 1", "asvc_flag = 1", "AC3_type = 0x42 :full service,Complete Main,2 Channel Stereo",
          "bsid = 0x08", "mainid = 0x01", "asvc = 0x02", "Addition_Info = hex:aa "}},
        {0x6A, "80 38", false,
         {"AC3_type_flag = 1", "bsid_flag = 0", "mainid_flag = 0", "asvc_flag = 0", "AC3_type = 0x38 :non-full service,Voiceover,Mono"}},
        {0x6B, "05", false, {"aucillary_data_identifier = 0x05 :DVD视频辅助数据,Announcement Switching Data,"}},
        {0x6C, "00 01 c0 00 40 00 10 02 00 00", false,
         {"区域描述1", "  cell_id = 1", "  cell_latitude = -16384(南纬45.000000度)", "  cell_longitude = 16384(东经90.000000度)",
          "  cell_extend_of_latitude = 256(纬度范围0.703125)", "  cell_extend_of_longitude = 512(经度范围2.812500)",
          "  subcell_info_loop_length = 0"}},
        {0x6D, "00 01 02 fa f0 80 05 01 00 00 00 64", false,
         {"区域频率描述1", "  cell_id = 1", "  frequency = 0x2faf080 (500000000Hz)", "  subcell_info_loop_length = 5",
          "  Subcell频率描述1", "    cell_id_extension = 0x01", "    transposer_frequency = 0x0064 (1000Hz)"}},
        {0x6E, "00 03 11 00 01 00 02 00 03 04", false,
         {"announcement_support_indicator = 0x3 :紧急警报,交通快讯,", "通告1", "  announcement_type = 1:交通快讯",
          "  reference_type = 1 :通告以单独音频流播出", "  original_network_id = 0x1", "  transport_stream_id = 0x2", "  service_id = 0x3",
          "  component_tag = 0x4"}},
        {0x13, "01 02", false, {"data:0x01 02 "}},
        {0x00, "", false, {"data:0x"}},
        {0xC2, "4a 50", true, {"data:0x4a 50 "}},
    };
    // The last three entries, 0x13, 0x00 and 0xC2, expect a plain dump of the payload. It stays
    // hexadecimal with decimal set, as 0xC2 shows, and an empty payload still gives the line
    // "data:0x".
    return cases;
}

}  // namespace

TEST(DescriptorFormatter, EveryTagShowsItsFields) {
    for (const TagCase& c : TagCases()) {
        // The trace names the failing case, since all cases share one EXPECT_EQ. The cast to int
        // matters: a std::uint8_t would be streamed as a character and not as a number.
        SCOPED_TRACE(testing::Message() << "tag 0x" << std::hex << int(c.tag) << " payload " << c.payload << (c.decimal ? " decimal" : ""));
        // Comparing whole vectors also checks the number and order of the lines, so an extra field
        // fails as surely as a wrong one.
        EXPECT_EQ(FieldsOf(c.tag, HexToBytes(c.payload), c.decimal), c.lines);
    }
}

// Guards the table above: a descriptor class added to CreateDescriptor without a case fails here.
// The check goes one way only, so cases for tags without a class of their own are allowed.
TEST(DescriptorFormatter, EveryTagWithAClassHasACase) {
    std::set<int> covered;
    for (const TagCase& c : TagCases())
        covered.insert(c.tag);
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never reach 256.
    for (int tag = 0; tag < 256; ++tag) {
        // The result is used without a null check, so CreateDescriptor has to return an object for
        // each of the 256 tags. The unique_ptr frees it at the end of each pass.
        const std::unique_ptr<CDescriptor> d = CDescriptorList::CreateDescriptor(static_cast<std::uint8_t>(tag));
        // The name is what tells a known tag from an unknown one, so a new class that keeps the
        // name "unknown_descriptor" would escape this test. Wrapping it in std::string compares
        // the characters and not the pointers.
        if (std::string(d->szName) != "unknown_descriptor") {
            // EXPECT and not ASSERT, so one run lists all uncovered tags.
            EXPECT_TRUE(covered.count(tag)) << "tag 0x" << std::hex << tag;
        }
    }
}

TEST(DescriptorFormatter, NodeTagStaysHexadecimalWhileTheLengthFollowsTheOption) {
    std::vector<std::string> head;
    // Only head matters here and the returned fields are ignored. Each call overwrites head, so
    // the vector can be used again.
    FieldsOf(0x52, {0x07}, false, &head);
    EXPECT_EQ(head, (std::vector<std::string>{"stream_identifier_descriptor (descriptor_tag=0x52)", "descriptor_tag = 0x52", "descriptor_length = 0x1"}));
    FieldsOf(0x52, {0x07}, true, &head);
    // With decimal set, the tag in the node's own text changes to 82 and the length to 1, but the
    // descriptor_tag line keeps 0x52.
    EXPECT_EQ(head, (std::vector<std::string>{"stream_identifier_descriptor (descriptor_tag=82)", "descriptor_tag = 0x52", "descriptor_length = 1"}));
    // The AC-3 descriptor keeps the base display name.
    FieldsOf(0x6A, {0x00}, false, &head);
    EXPECT_EQ(head[0], "未知描述子 (descriptor_tag=0x6a)");
}

TEST(DescriptorFormatter, LongPayloadsAndDumpsAreCut) {
    // 49 bytes are listed in full, 50 give only tag and length.
    std::vector<std::uint8_t> bytes(49, 0x11);
    std::vector<std::string> lines = FieldsOf(0x13, bytes, false);
    ASSERT_EQ(lines.size(), 1u);
    // Each byte takes three characters, two digits and a space, and the last byte keeps its space
    // too: 7 + 49 * 3 = 154.
    EXPECT_EQ(lines[0].size(), std::string("data:0x").size() + 49 * 3);
    // An empty result also proves that the descriptor node is there, because without it FieldsOf
    // returns its marker line.
    EXPECT_TRUE(FieldsOf(0x13, std::vector<std::uint8_t>(50, 0x11), false).empty());
    EXPECT_TRUE(FieldsOf(0x13, std::vector<std::uint8_t>(60, 0x11), false).empty());

    // CA private data: 32 bytes in full, 33 and more: the first 33 and "...".
    for (int privateBytes : {32, 33, 40}) {
        // The fixed part before the private data: CA system 0x0b00, then e1 00, whose low 13 bits
        // give PID 0x100.
        std::vector<std::uint8_t> ca = {0x0b, 0x00, 0xe1, 0x00};
        ca.insert(ca.end(), static_cast<std::size_t>(privateBytes), 0xab);
        lines = FieldsOf(0x09, ca, false);
        // System id, PID, count and dump. The check is fatal because lines[2] and lines[3] are
        // read next.
        ASSERT_EQ(lines.size(), 4u);
        // The count line gives the real number of bytes in hexadecimal display too, and is not cut
        // with the dump: for 40 bytes it says 40.
        EXPECT_EQ(lines[2], "(private_data_bytes length = " + std::to_string(privateBytes) + ")");
        std::string dump = "private_data = hex:";
        // For 40 bytes this builds 33 groups of "ab " and the dots are added after the last space;
        // for 32 bytes the dump ends with that space.
        for (int i = 0; i < std::min(privateBytes, 33); ++i)
            dump += "ab ";
        if (privateBytes > 32)
            dump += "...";
        EXPECT_EQ(lines[3], dump);
    }

    // A text of 50 bytes or more carries no raw bytes.
    std::vector<std::uint8_t> name(50, 'a');
    lines = FieldsOf(0x40, name, false);
    ASSERT_EQ(lines.size(), 1u);
    // Below the limit the raw bytes follow the text in brackets, as "Rai" shows in the cases
    // above; here the line has to end with the name.
    EXPECT_EQ(lines[0], "network name = " + std::string(50, 'a'));
}

TEST(DescriptorFormatter, ControlBytesNeverReachTheTexts) {
    // Country codes, language codes and identifier dumps: bytes outside
    // 0x20..0x7E show as '.', so the tree and the XML export stay clean.
    std::vector<std::string> lines = FieldsOf(0x49, HexToBytes("ff 00 1b 7f"), false);
    // The first byte holds the flag and the other three form one country code. Each becomes a dot,
    // including 7f, which lies just above the printable range.
    EXPECT_EQ(lines, (std::vector<std::string>{"country_availability_flag = 0x1", "包含1个国家码", "  country_code = ..."}));
    lines = FieldsOf(0x05, HexToBytes("41 42 43 44 00 0c 80 41"), false);
    // The first four bytes, ABCD, go into format_identifier, so only 00 0c 80 41 reach this line.
    // The 80 shows that bytes above 0x7E are replaced as well.
    EXPECT_EQ(lines.back(), "additonal_identifier_info = ...A");
    // Runs the same check over the whole table, so a new case is covered without further work
    // here.
    for (const TagCase& c : TagCases())
        for (const std::string& line : FieldsOf(c.tag, HexToBytes(c.payload), c.decimal))
            for (char ch : line)
                EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) << line;
}
