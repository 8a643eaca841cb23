// The syntax records of one packet: field rows and colour marks for hand-made
// packets of every adaptation field length class, PCR, PES headers with and
// without the optional header, sections starting mid-packet and headers cut
// by the packet end; and the first packets of real captures.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "TestData.h"
#include "TestNames.h"
#include "TsFixtures.h"
#include "core/PidEntry.h"
#include "core/AnalyzerEngine.h"
#include "core/PacketReader.h"
#include "core/TsAnalyzer.h"
#include "views/syntax/SyntaxRecords.h"

namespace {

// Builds packets byte by byte, runs them through ParseTsHeader and then ParseSectionHeader or
// ParsePesHeader, and compares the rows made by the Fill functions with literal texts. The section
// and PES parsers take the header that ParseTsHeader returned, so the TS header is parsed first,
// and they report a refusal as a null result plus a message. Parameterised suites walk the length
// and pointer limits, where one byte decides between a readable header and a refusal. Two further
// tests read a capture file and estimate packet times from recorded PCR positions.
std::string Value(const std::vector<SyntaxField>& rows, const std::string& name) {
    for (const SyntaxField& row : rows)
        if (row.name == name)
            return row.value;
    return "<none>";
}

bool HasRow(const std::vector<SyntaxField>& rows, const std::string& name) { return Value(rows, name) != "<none>"; }

std::vector<std::string> Names(const std::vector<SyntaxField>& rows) {
    std::vector<std::string> names;
    for (const SyntaxField& row : rows)
        names.push_back(row.name);
    return names;
}

// A mark ends just before its end offset, so the ends alone describe the layout: {4, 5, 188} means
// bytes 0-3, byte 4 and bytes 5-187.
std::vector<int> MarkEnds(const TsParseResult& r) {
    std::vector<int> ends;
    for (const SyntaxColorMark& m : r.marks)
        ends.push_back(m.end);
    return ends;
}

// A packet with an adaptation field of exactly `length` bytes (flags 0).
Bytes PacketWithAdaptation(int length, bool payload, int pid = 0x100) {
    Bytes p(188, 0xFF);
    p[0] = 0x47;
    p[1] = static_cast<std::uint8_t>(pid >> 8);
    p[2] = static_cast<std::uint8_t>(pid);
    // The high nibble is 3 for adaptation field plus payload and 2 for adaptation field alone; the
    // low nibble is a continuity counter of 5. With a payload the byte is 0x35.
    p[3] = static_cast<std::uint8_t>((payload ? 0x30 : 0x20) | 5);
    p[4] = static_cast<std::uint8_t>(length);
    if (length > 0)
        p[5] = 0x10;   // PCR_flag, whether or not the field can hold it
    return p;
}

// Puts a section start on PID 0x11, with the unit start flag set, `pointer` bytes after the
// pointer_field. A negative adaptationLength means that the payload follows the four header bytes
// directly.
Bytes SectionPacket(int pointer, int adaptationLength = -1) {
    Bytes p = adaptationLength >= 0 ? PacketWithAdaptation(adaptationLength, true, 0x11) : Bytes(188, 0xFF);
    p[0] = 0x47;
    p[1] = 0x40;
    p[2] = 0x11;
    // Without an adaptation field the control bits say payload only (0x15). With one, the flags
    // byte is cleared, because PacketWithAdaptation set the PCR_flag there and these cases want no
    // PCR.
    if (adaptationLength < 0)
        p[3] = 0x15;
    else
        p[5] = 0;
    // Four header bytes and the length byte precede the adaptation field: a length of 7 puts the
    // pointer_field at byte 12, and a pointer of 20 then puts the section at 12 + 1 + 20 = 33.
    const std::size_t start = adaptationLength >= 0 ? 5 + static_cast<std::size_t>(adaptationLength) : 4;
    p[start] = static_cast<std::uint8_t>(pointer);
    const std::size_t s = start + 1 + static_cast<std::size_t>(pointer);
    // Table id 0x42; 0xF0 0x25 holds the syntax bit and a length of 0x025 = 37; 0xC3 holds version
    // 1 and current_next 1; then section number 2 of last number 5. The row checks in
    // SectionStarts depend on these bytes.
    const std::uint8_t header[] = {0x42, 0xF0, 0x25, 0x00, 0x01, 0xC3, 0x02, 0x05};
    // Stops at the packet end, so a pointer near the end leaves a cut header: pointer 176 starts
    // it at 181 and 7 of its 8 bytes fit. Pointer 250 writes none.
    for (std::size_t i = 0; i < sizeof header && s + i < 188; ++i)
        p[s + i] = header[i];
    return p;
}

// Without an adaptation length the fixture's packet is used as it is. With one, the packet is
// built again, so that the header starts at byte 5 + adaptationLength and can be cut at a chosen
// place.
Bytes PesPacket(const Bytes& header, int adaptationLength = -1) {
    TsPacketSpec spec;
    spec.pid = 0x1000;
    spec.pusi = true;
    spec.data = header;
    Bytes p = MakeTsPacket(spec);
    if (adaptationLength >= 0) {
        p = PacketWithAdaptation(adaptationLength, true, 0x1000);
        // PacketWithAdaptation leaves the unit start bit clear and the PCR_flag set; a PES start
        // without a PCR needs the opposite.
        p[1] |= 0x40;
        p[5] = 0;
        // With an adaptation length of 170 the header starts at byte 175 and 13 of its bytes fit;
        // with 183 it would start at 188, so none is copied.
        for (std::size_t i = 0; i < header.size() && 5 + adaptationLength + i < 188; ++i)
            p[5 + static_cast<std::size_t>(adaptationLength) + i] = header[i];
    }
    return p;
}

// PES header bytes with a PTS (and a DTS when given).
Bytes PesHeader(std::uint8_t streamId, std::uint64_t pts, std::int64_t dts = -1) {
    // Spreads a 33-bit value over five bytes as 3, 8, 7, 8 and 7 bits, with a marker bit of 1
    // ending the first, third and fifth byte. Prefix 2 and value 1 give 21 00 01 00 03 in hex.
    auto stamp = [](int prefix, std::uint64_t v) {
        return Bytes{static_cast<std::uint8_t>(prefix << 4 | ((v >> 29) & 0xE) | 1),
                     static_cast<std::uint8_t>(v >> 22), static_cast<std::uint8_t>(((v >> 14) & 0xFE) | 1),
                     static_cast<std::uint8_t>(v >> 7), static_cast<std::uint8_t>(((v << 1) & 0xFE) | 1)};
    };
    // The length bytes 0x12 0x34 read as 4660, and 0x84 sets the data alignment bit. The flags are
    // 0xC0 for both stamps or 0x80 for a PTS alone, and the last byte counts the stamp bytes that
    // follow: 10 or 5.
    Bytes h = {0, 0, 1, streamId, 0x12, 0x34, 0x84, static_cast<std::uint8_t>(dts >= 0 ? 0xC0 : 0x80),
               static_cast<std::uint8_t>(dts >= 0 ? 10 : 5)};
    // The prefix has to agree with the flags: 3 for a PTS that a DTS follows, 2 for a PTS alone,
    // and 1 for the DTS itself.
    const Bytes p = stamp(dts >= 0 ? 3 : 2, pts);
    h.insert(h.end(), p.begin(), p.end());
    if (dts >= 0) {
        const Bytes d = stamp(1, static_cast<std::uint64_t>(dts));
        h.insert(h.end(), d.begin(), d.end());
    }
    return h;
}

}  // namespace

// One adaptation field length with the rows and mark ends expected for it. PrintTo makes a failure
// report show the label instead of the raw bytes of the struct.
struct AdaptationCase {
    const char* name;
    friend void PrintTo(const AdaptationCase& c, std::ostream* os) { *os << c.name; }
    int length;
    bool payload;
    // Whether PCR rows are expected. The flag bit is set for each length above 0, so this depends
    // on whether the six PCR bytes fit the field and the field fits the packet.
    bool pcrRows;
    const char* lengthValue;
    std::vector<int> marks;
};

class AdaptationLengths : public ::testing::TestWithParam<AdaptationCase> {};

TEST_P(AdaptationLengths, RowsAndMarksStayInThePacket) {
    const AdaptationCase& c = GetParam();
    const TsParseResult r = ParseTsHeader(PacketWithAdaptation(c.length, c.payload), 188, false);
    ASSERT_TRUE(r.bValid);
    const auto rows = FillTsHeaderList(r);
    EXPECT_EQ(Value(rows, "adaptation_field_length"), c.lengthValue);
    EXPECT_EQ(HasRow(rows, "pcr_base"), c.pcrRows);
    EXPECT_EQ(HasRow(rows, "Pcr_value(d:h:m:s:c)"), c.pcrRows);
    // 183 is the largest length that fits: 188 bytes less the four header bytes and the length
    // byte.
    EXPECT_EQ(HasRow(rows, kMsgBadAdaptationLength), c.length > 183);
    EXPECT_EQ(MarkEnds(r), c.marks);
    // Checked apart from the exact list, so that a mark running past the packet is named as such
    // even if a case's expected ends are edited.
    for (const SyntaxColorMark& m : r.marks)
        EXPECT_LE(m.end, 188);
}

// The second mark ends at 5 + length unless the packet ends first. Length 6 is one byte short of
// the flags byte plus six PCR bytes, and 7 is the first to hold them. Length 182 leaves one
// payload byte, 187. At 183 the field ends with the packet, so no payload mark follows, and 200
// and 255 are cut to 188.
INSTANTIATE_TEST_SUITE_P(
    SyntaxRecords, AdaptationLengths,
    ::testing::Values(AdaptationCase{"Empty", 0, true, false, "0x0(0)", {4, 5, 188}},
                      AdaptationCase{"FlagsOnly", 1, true, false, "0x1(1)", {4, 6, 188}},
                      AdaptationCase{"TooShortForPcr", 6, true, false, "0x6(6)", {4, 11, 188}},
                      AdaptationCase{"HoldsPcr", 7, true, true, "0x7(7)", {4, 12, 188}},
                      AdaptationCase{"LastPayloadByte", 182, true, true, "0xb6(182)", {4, 187, 188}},
                      AdaptationCase{"WholePacket", 183, false, true, "0xb7(183)", {4, 188}},
                      AdaptationCase{"PastThePacket", 200, true, false, "0xc8(200)", {4, 188}},
                      AdaptationCase{"Largest", 255, false, false, "0xff(255)", {4, 188}}),
    NameFromLabel{});

// The base counts at 90 kHz, so 2700000 is 30 seconds. The extension of 299, the largest it can
// take, does not change the hundredths shown.
TEST(SyntaxRecords, PcrFieldsAndTimeStamps) {
    TsPacketSpec spec;
    spec.hasPcr = true;
    spec.pcrBase = 2700000;
    spec.pcrExt = 299;
    const auto rows = FillTsHeaderList(ParseTsHeader(MakeTsPacket(spec), 188, false));
    EXPECT_EQ(Value(rows, "pcr_base"), "2700000");
    EXPECT_EQ(Value(rows, "pcr_extension"), "299");
    EXPECT_EQ(Value(rows, "Pcr_value(d:h:m:s:c)"), "00:00:00:30:00");

    // The 33rd bit of the base is kept (a 32-bit value would wrap to 1).
    spec.pcrBase = (std::uint64_t{1} << 32) + 1;
    EXPECT_EQ(Value(FillTsHeaderList(ParseTsHeader(MakeTsPacket(spec), 188, false)), "pcr_base"), "4294967297");

    // Hundredths are cut off, not rounded: 8100045 is 90 s and 45 ticks, and 900 ticks make one
    // hundredth. 90061 s is one day, one hour, one minute and one second, with 9000 ticks giving
    // 10 hundredths. The largest 33-bit value is 95443.7176 s, shown with 71.
    struct Stamp {
        std::uint64_t value;
        const char* text;
    } stamps[] = {{2700000, "00:00:00:30:00"},
                  {8100045, "00:00:01:30:00"},
                  {90000ull * 90061 + 9000, "01:01:01:01:10"},
                  {(std::uint64_t{1} << 33) - 1, "01:02:30:43:71"}};
    for (const Stamp& s : stamps)
        EXPECT_EQ(FormatTimeStamp(s.value), s.text) << s.value;
}

TEST(SyntaxRecords, TsHeaderRowsInOrder) {
    TsPacketSpec spec;
    spec.pid = 0x1FFE;
    spec.cc = 9;
    spec.tei = true;
    spec.scrambling = 2;
    const TsParseResult r = ParseTsHeader(MakeTsPacket(spec), 188, false);
    EXPECT_TRUE(r.bScrambled);
    EXPECT_FALSE(r.bHeaderPresent);
    const auto rows = FillTsHeaderList(r);
    // The comparison covers the whole list, so it also proves that a packet with neither
    // adaptation field nor section start gets no further rows.
    EXPECT_EQ(Names(rows), (std::vector<std::string>{"Sync_byte", "transport_error_indicator",
                                                     "payload_unit_start_indicator", "transport_priority", "PID",
                                                     "transport_scrambling_control", "adaptation_field_control",
                                                     "continuity_counter"}));
    EXPECT_EQ(rows[0].value, "0x47");
    EXPECT_EQ(rows[1].value, "0x1(1)");
    EXPECT_EQ(rows[4].value, "0x1ffe(8190)");
    EXPECT_EQ(rows[5].value, "0x2(2)");
    EXPECT_EQ(rows[7].value, "0x9(9)");
}

// One pointer_field position, with the message ParseSectionHeader should give and the mark ends
// ParseTsHeader should give. The marks are checked for refused headers too.
struct SectionCase {
    const char* name;
    friend void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.name; }
    int pointer;
    int adaptationLength;   // -1: none
    const char* message;    // "" when the header is read
    std::vector<int> marks;
};

class SectionStarts : public ::testing::TestWithParam<SectionCase> {};

TEST_P(SectionStarts, HeaderOnlyWhenItFits) {
    const SectionCase& c = GetParam();
    const Bytes packet = SectionPacket(c.pointer, c.adaptationLength);
    const TsParseResult r = ParseTsHeader(packet, 188, true);
    // Holds for the refused cases as well: it is ParseSectionHeader that decides whether the
    // section header can be read.
    EXPECT_TRUE(r.bHeaderPresent);
    EXPECT_EQ(MarkEnds(r), c.marks);
    std::string message;
    const auto section = ParseSectionHeader(packet, r.header, message);
    EXPECT_EQ(message, c.message);
    // A message and a section exclude each other, so a refused case ends here, before the null
    // result would be dereferenced.
    if (*c.message) {
        EXPECT_EQ(section, nullptr);
        return;
    }
    ASSERT_NE(section, nullptr);
    const auto rows = FillSectionList(*section);
    EXPECT_EQ(Names(rows), (std::vector<std::string>{"Table_id", "section_syntan_indicator", "section_length",
                                                     "version_number", "current_next_indicator", "section_number",
                                                     "last_section_number"}));
    EXPECT_EQ(rows[0].value, "0x42(66)");
    EXPECT_EQ(rows[1].value, "0x1(1)");
    EXPECT_EQ(rows[2].value, "0x25(37)");
    EXPECT_EQ(rows[3].value, "0x1(1)");
    EXPECT_EQ(rows[4].value, "0x1(1)");
    EXPECT_EQ(rows[5].value, "0x2(2)");
    EXPECT_EQ(rows[6].value, "0x5(5)");
    // Rows show hexadecimal and decimal together, so pointer 20 is expected as "0x14(20)".
    char pointer[32];
    std::snprintf(pointer, sizeof pointer, "0x%x(%d)", c.pointer, c.pointer);
    EXPECT_EQ(Value(FillTsHeaderList(r), "pointer_field"), pointer);
}

// After the header and adaptation field come the pointer byte and then any skipped bytes: pointer
// 3 gives 5 and 8, while pointer 0 skips nothing and adds no mark. Pointer 175 starts the section
// at 180, where its eight header bytes just reach the packet end; 176 leaves seven. For pointer
// 250 the target lies outside the packet, so no skipped run is marked.
INSTANTIATE_TEST_SUITE_P(
    SyntaxRecords, SectionStarts,
    ::testing::Values(SectionCase{"AtPayloadStart", 0, -1, "", {4, 5, 188}},
                      SectionCase{"PointerThree", 3, -1, "", {4, 5, 8, 188}},
                      SectionCase{"MidPacketAfterAdaptation", 20, 7, "", {4, 12, 13, 33, 188}},
                      SectionCase{"LastWholeHeader", 175, -1, "", {4, 5, 180, 188}},
                      SectionCase{"HeaderContinues", 176, -1, kMsgSectionHeaderContinues, {4, 5, 181, 188}},
                      SectionCase{"PointerPastPacket", 250, -1, kMsgPointerOutOfPacket, {4, 5, 188}},
                      SectionCase{"PointerByteIsLast", 0, 182, kMsgPointerOutOfPacket, {4, 187, 188}}),
    NameFromLabel{});

TEST(SyntaxRecords, ParityBytesOf204BytePackets) {
    Bytes packet = SectionPacket(0);
    packet.resize(204, 0xAA);
    // The payload still ends at 188; the 16 bytes added behind it get a mark of their own.
    EXPECT_EQ(MarkEnds(ParseTsHeader(packet, 204, true)), (std::vector<int>{4, 5, 188, 204}));
    EXPECT_EQ(ParseTsHeader(packet, 204, true).marks.back().color, kMarkParity);
    EXPECT_EQ(ParseTsHeader(SectionPacket(0), 188, true).marks.back().color, kMarkPayload);
}

// The flags lie above the kind in the same number, so the kind has to be separated from them
// before it is compared.
TEST(SyntaxRecords, SectionKindIgnoresTheFlagBits) {
    EXPECT_TRUE(IsSectionKind(PID_KIND_PMT));
    EXPECT_TRUE(IsSectionKind(PID_KIND_PMT | 0x100));   // a PMT PID that carries the PCR
    EXPECT_TRUE(IsSectionKind(PID_KIND_DSMCC_B | 0x200));
    EXPECT_FALSE(IsSectionKind(PID_KIND_ES_BASE + 2));
    EXPECT_FALSE(IsSectionKind(PID_KIND_NULL));
}

// One PES header with the expected message, or the names of the rows that follow the fixed ones. A
// refused case has an empty tail, which is not looked at.
struct PesCase {
    const char* name;
    friend void PrintTo(const PesCase& c, std::ostream* os) { *os << c.name; }
    Bytes header;
    int adaptationLength;
    const char* message;
    std::vector<std::string> tail;   // the rows after PES_header_data_length (or after PES_packet_length)
};

class PesHeaders : public ::testing::TestWithParam<PesCase> {};

TEST_P(PesHeaders, LayoutByStreamId) {
    const PesCase& c = GetParam();
    const Bytes packet = PesPacket(c.header, c.adaptationLength);
    const TsParseResult r = ParseTsHeader(packet, 188, false);
    std::string message;
    const auto pes = ParsePesHeader(packet, r.header, message);
    EXPECT_EQ(message, c.message);
    if (*c.message) {
        EXPECT_EQ(pes, nullptr);
        return;
    }
    ASSERT_NE(pes, nullptr);
    const auto rows = FillPesList(*pes, "x");
    std::vector<std::string> names = Names(rows);
    // With an optional header the list starts with 15 fixed rows, ending with
    // PES_header_data_length; without one it has just stream_id and PES_packet_length. What
    // follows is compared with the tail, so a new fixed row means changing this number.
    const std::size_t from = pes->pOptional ? 15 : 2;
    // Has to stop the test, since stepping an iterator beyond the end of a shorter list is
    // undefined.
    ASSERT_GE(names.size(), from);
    EXPECT_EQ(std::vector<std::string>(names.begin() + static_cast<long>(from), names.end()), c.tail);
    // The second argument of FillPesList is shown unchanged as the last row, PCR_value, whatever
    // the header holds.
    EXPECT_EQ(rows.back().value, "x");
}

// The 0xFF and 0xC0 bytes after stream ids 0xBF and 0xBE look like stamp flags but are payload, so
// no PTS row may appear. Length 170 leaves 13 bytes: the nine fixed ones fit, the ten stamp bytes
// do not. Length 179 leaves four, just start code and stream id. Length 183 leaves no payload at
// all, which has a message of its own.
INSTANTIATE_TEST_SUITE_P(
    SyntaxRecords, PesHeaders,
    ::testing::Values(
        PesCase{"PtsAndDts", PesHeader(0xE0, 8100045, 2700000), -1, "",
                {"PTS_value", "PTS(d:h:m:s:c)", "DTS_value", "DTS(d:h:m:s:c)", "PCR_value"}},
        PesCase{"PtsOnly", PesHeader(0xC0, 8100045), -1, "", {"PTS_value", "PTS(d:h:m:s:c)", "PCR_value"}},
        PesCase{"OptionalHeaderWithoutStamps", {0, 0, 1, 0xBD, 0, 0, 0x80, 0x00, 0}, -1, "", {"PCR_value"}},
        PesCase{"PrivateStream2HasNoOptionalHeader", {0, 0, 1, 0xBF, 0x01, 0x00, 0xFF, 0xFF, 0xFF}, -1, "",
                {"PCR_value"}},
        PesCase{"PaddingHasNoOptionalHeader", {0, 0, 1, 0xBE, 0x00, 0x10, 0xC0, 0xC0, 0xC0}, -1, "", {"PCR_value"}},
        PesCase{"NoStartCode", {0, 0, 2, 0xE0, 0, 0, 0x80, 0x80, 5}, -1, kMsgNoPesStartCode, {}},
        PesCase{"StampsCutByPacketEnd", PesHeader(0xE0, 1, 2), 170, kMsgPesHeaderContinues, {}},
        PesCase{"FixedPartCutByPacketEnd", PesHeader(0xE0, 1), 179, kMsgPesHeaderContinues, {}},
        PesCase{"NoPayloadLeft", PesHeader(0xE0, 1), 183, kMsgNoPesHeader, {}}),
    NameFromLabel{});

TEST(SyntaxRecords, PesValues) {
    // The DTS has all 33 bits set, so losing a bit from any of its five bytes changes the value
    // 8589934591.
    const Bytes packet = PesPacket(PesHeader(0xE0, 8100045, (std::uint64_t{1} << 33) - 1));
    const TsParseResult r = ParseTsHeader(packet, 188, false);
    std::string message;
    const auto pes = ParsePesHeader(packet, r.header, message);
    ASSERT_NE(pes, nullptr);
    const auto rows = FillPesList(*pes, "00:00:00:00:00");
    EXPECT_EQ(Value(rows, "stream_id"), "0xe0(224)  Video Stream");
    EXPECT_EQ(Value(rows, "PES_packet_length"), "0x1234(4660)");
    EXPECT_EQ(Value(rows, "data_alignment_indicator"), "0x1(1)");
    EXPECT_EQ(Value(rows, "PTS_DTS_flag"), "0x3(3)");
    EXPECT_EQ(Value(rows, "PES_header_data_length"), "0xa(10)");
    EXPECT_EQ(Value(rows, "PTS_value"), "8100045");
    EXPECT_EQ(Value(rows, "PTS(d:h:m:s:c)"), "00:00:01:30:00");
    EXPECT_EQ(Value(rows, "DTS_value"), "8589934591");
}

// The first packets of real captures, against the values the reference analysis lists.
TEST(SyntaxRecords, FirstPacketsOfARealCapture) {
    TSA_REQUIRE_DATA("test-025.ts");
    std::ifstream in(TestDataFile("test-025.ts"), std::ios::binary);
    std::map<int, Bytes> firstStart;   // PID -> its first packet with a unit start (PCR PID: first packet)
    Bytes packet(188);
    // A packet cut short at the end of the file fails the read and ends the loop without being
    // stored.
    while (in.read(reinterpret_cast<char*>(packet.data()), 188)) {
        const int pid = (packet[1] & 0x1F) << 8 | packet[2];
        // The count test keeps the first match for a PID. PID 0x100 is taken without a unit start,
        // because its PCR is wanted and not a payload header.
        if (!firstStart.count(pid) && ((packet[1] & 0x40) || pid == 0x100))
            firstStart[pid] = packet;
    }
    // Checked with count, since operator[] would add an empty packet for an absent PID.
    ASSERT_EQ(firstStart.count(0x100), 1u);

    const auto pcrRows = FillTsHeaderList(ParseTsHeader(firstStart[0x100], 188, false));
    EXPECT_EQ(Value(pcrRows, "pcr_base"), "1728678024");   // first PCR 518603407302 = base x 300 + 102
    EXPECT_EQ(Value(pcrRows, "pcr_extension"), "102");

    std::string message;
    const TsParseResult pat = ParseTsHeader(firstStart[0], 188, true);
    const auto patHeader = ParseSectionHeader(firstStart[0], pat.header, message);
    ASSERT_NE(patHeader, nullptr) << message;
    EXPECT_EQ(Value(FillSectionList(*patHeader), "Table_id"), "0x0(0)");
    EXPECT_EQ(Value(FillSectionList(*patHeader), "version_number"), "0x1(1)");
    const TsParseResult sdt = ParseTsHeader(firstStart[0x11], 188, true);
    const auto sdtHeader = ParseSectionHeader(firstStart[0x11], sdt.header, message);
    ASSERT_NE(sdtHeader, nullptr) << message;
    EXPECT_EQ(Value(FillSectionList(*sdtHeader), "Table_id"), "0x42(66)");

    const TsParseResult audio = ParseTsHeader(firstStart[0x1001], 188, false);
    const auto audioPes = ParsePesHeader(firstStart[0x1001], audio.header, message);
    ASSERT_NE(audioPes, nullptr) << message;
    const auto audioRows = FillPesList(*audioPes, "");
    EXPECT_EQ(Value(audioRows, "stream_id"), "0xc0(192)  Audio Stream");
    // 10880 ticks, about 0.12 s, after the first PCR base above, as a stamp for slightly later
    // playout should be.
    EXPECT_EQ(Value(audioRows, "PTS_value"), "1728688904");
    const TsParseResult video = ParseTsHeader(firstStart[0x1000], 188, false);
    const auto videoPes = ParsePesHeader(firstStart[0x1000], video.header, message);
    ASSERT_NE(videoPes, nullptr) << message;
    EXPECT_EQ(Value(FillPesList(*videoPes, ""), "stream_id"), "0xe0(224)  Video Stream");
    EXPECT_TRUE(HasRow(FillPesList(*videoPes, ""), "PTS_value"));
}

TEST(SyntaxRecords, PacketTimeFromTheRecordedPcrAndTheBitRate) {
    CAnalyzerEngine engine;
    // The global has to point at this test's engine while it runs and is cleared at the end,
    // because the engine is a local object.
    g_pEngine = &engine;
    TsPacketSpec pcr;
    pcr.pid = 0x100;
    pcr.hasPcr = true;
    pcr.pcrBase = 2700000;   // 30 s
    Bytes file = MakeTsPacket(pcr);
    // 999 packets between the two PCR packets put the second at packet 1000, byte 188000.
    Append(file, MakeRun(0x200, 999));
    pcr.pcrBase = 0;
    Append(file, MakeTsPacket(pcr));   // a PCR of 0 at packet 1000
    TempTsFile ts(file);
    CPacketReader reader;
    ASSERT_EQ(reader.Open(ts.path()), 0);

    CPidEntry pes(engine.Analyzer(1), 0x200, 0, PID_KIND_ES_BASE + 3);
    // 188000 bytes are 1,504,000 bits, so at that rate the packet lies one second after the PCR at
    // byte 0: 30 s + 1 s = 31 s.
    const std::int64_t oneSecondLater = 188 * 1000;   // 1000 packets a second at 1,504,000 bit/s
    EXPECT_EQ(EstimatePacketTime(pes, 0, oneSecondLater, 1504000, 188, reader), kMsgNoPcrEstimate) << "no PCR recorded";
    pes.pcrOffsets.push_back(0);
    pes.nUnitStarts = 1;
    EXPECT_EQ(EstimatePacketTime(pes, 0, oneSecondLater, 1504000, 188, reader), "00:00:00:31:00");
    // Five packets are 5 ms, less than the hundredth shown, so the text stays the same; ten
    // packets make a full hundredth.
    EXPECT_EQ(EstimatePacketTime(pes, 0, oneSecondLater + 188 * 5, 1504000, 188, reader), "00:00:00:31:00");
    EXPECT_EQ(EstimatePacketTime(pes, 0, oneSecondLater + 188 * 10, 1504000, 188, reader), "00:00:00:31:01");
    // A bit rate of 0 gives no time per packet, so it has its own message.
    EXPECT_EQ(EstimatePacketTime(pes, 0, oneSecondLater, 0, 188, reader), kMsgFileTooShort);
    // 204-byte packets: the rate counts 188-byte packets.
    EXPECT_EQ(EstimatePacketTime(pes, 0, 204 * 1000, 1504000, 204, reader), "00:00:00:31:00");

    // Unit starts before the first PCR take the first reference; later ones the one before their own.
    pes.pcrOffsets.push_back(188 * 1000);
    // Three unit starts against two PCR records: one unit came before the first PCR. Unit 1
    // therefore takes record 0, the 30 s one, and unit 3 takes record 1.
    pes.nUnitStarts = 3;   // k = 1
    EXPECT_EQ(EstimatePacketTime(pes, 1, oneSecondLater, 1504000, 188, reader), "00:00:00:31:00");
    EXPECT_EQ(EstimatePacketTime(pes, 3, oneSecondLater, 1504000, 188, reader), kMsgNoPcrEstimate)
        << "unit 3 refers to the PCR of 0";
    EXPECT_EQ(EstimatePacketTime(pes, 40, oneSecondLater, 1504000, 188, reader), kMsgNoPcrEstimate)
        << "an index past the records takes the last one";

    CPacketReader closed;
    // The offsets are recorded, but the PCR itself is read from the file, so a reader that was not
    // opened gives no estimate.
    EXPECT_EQ(EstimatePacketTime(pes, 0, oneSecondLater, 1504000, 188, closed), kMsgNoPcrEstimate);
    g_pEngine = nullptr;
}
