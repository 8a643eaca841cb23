// Malformed sections of every table class: refused or clamped, never read
// past their bytes (a page that may not be read follows them), and the factory.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "GuardedBytes.h"
#include "SectionFixtures.h"
#include "EngineFixture.h"
#include "psisi/SiSection.h"
#include "psisi/tables/CatSection.h"
#include "psisi/tables/NitSection.h"
#include "psisi/tables/PmtSection.h"
#include "psisi/tables/RstSection.h"
#include "psisi/tables/SdtSection.h"
#include "psisi/tables/SitSection.h"
#include "psisi/tables/TdtSection.h"

using namespace section_test;

namespace {

class TableFaultsTest : public EngineTest {
protected:
    CTsAnalyzer& analyzer() { return engine.Analyzer(1); }

    // ParseHeader, then Parse when the header was accepted: -1 header
    // refused, else the result of Parse. The section is exactly `bytes`,
    // guarded, so that a read past it fails the test.
    int Run(int type, const Bytes& bytes, std::unique_ptr<CSiSection>* out = nullptr) {
        std::unique_ptr<CSiSection> section = CreateSection(type, &analyzer(), 0x20);
        if (!section)
            return -2;
        const CGuardedBytes exact(bytes);
        int result = section->ParseHeader(exact.Span());
        if (result == 0)
            result = section->Parse(exact.Span());
        if (out)
            *out = std::move(section);
        return result;
    }
};

// Sets a 12-bit length field at `offset` of a section and repairs its CRC.
Bytes WithLength12(Bytes s, std::size_t offset, unsigned value) {
    // The upper four bits belong to other fields and are kept. With value 6, the bytes F0 04
    // become F0 06.
    s[offset] = static_cast<std::uint8_t>((s[offset] & 0xF0) | ((value >> 8) & 0x0F));
    s[offset + 1] = static_cast<std::uint8_t>(value);
    // The old CRC is cut off and a new one of the same size is appended, high byte first. The
    // section keeps its total size, so the changed length is the only inconsistency the parser
    // meets.
    s.resize(s.size() - 4);
    const std::uint32_t crc = Crc32Mpeg2(s.data(), s.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(static_cast<std::uint8_t>(crc >> shift));
    return s;
}

}  // namespace

TEST_F(TableFaultsTest, FactoryRegistersEveryTableTypeButTheTsdt) {
    const std::vector<int> types = RegisteredTableTypes();
    // Checking both directions catches a type that lost its registration as well as a TSDT that
    // gained one.
    for (int type = 1; type <= 14; ++type) {
        const bool registered = std::find(types.begin(), types.end(), type) != types.end();
        EXPECT_EQ(registered, type != TABLE_TYPE_TSDT) << type;
    }
    // Types that cannot be created give a null pointer, not an exception, so callers have to test
    // the result.
    EXPECT_EQ(CreateSection(TABLE_TYPE_TSDT, &analyzer()), nullptr);
    EXPECT_EQ(CreateSection(0, &analyzer()), nullptr);
    EXPECT_EQ(CreateSection(19, &analyzer()), nullptr);
    const auto pmt = CreateSection(TABLE_TYPE_PMT, &analyzer(), 0x100);
    ASSERT_NE(pmt, nullptr);
    EXPECT_EQ(pmt->nPid, 0x100);
    EXPECT_EQ(pmt->nTableType, TABLE_TYPE_PMT);
    EXPECT_STREQ(TableTypeRowName(TABLE_TYPE_EIT_SCHEDULE_FAR), "Eit(out8Day)");
    // A TDT carries no CRC and so has no CRC alarm cause, while the otherwise similar TOT ends
    // with one.
    EXPECT_EQ(TableTypeCrcCause(TABLE_TYPE_TDT), -1);
    EXPECT_EQ(TableTypeCrcCause(TABLE_TYPE_TOT), 6);
}

struct MalformedCase {
    const char* name;
    int type;
    Bytes bytes;
    int expected;   // -1 header refused, 0 accepted, 1 refused by Parse
};

// Three outcomes are kept apart. A section whose own length or table_id is wrong fails in
// ParseHeader, one without room for its mandatory content fails in Parse, and one with an inner
// loop length that is too large is accepted with the loop cut short.
TEST_F(TableFaultsTest, MalformedSectionsAreRefusedOrClamped) {
    analyzer().pPmtPending = {1};
    const Bytes pat = Pat(1, {{1, 0x100}});
    Bytes pat5 = pat;
    // Nine is the least for the long form: five header bytes after the length field and four of
    // CRC. The CAT case below has exactly nine and passes.
    pat5[2] = 5;   // section_length below 9 in the long form
    Bytes patLonger = pat;
    patLonger[2] = static_cast<std::uint8_t>(patLonger[2] + 20);   // claims bytes beyond the buffer
    // The offsets used below follow from this layout: program_info_length is at 10, and as that
    // loop is empty, the first stream starts at 12 and its ES_info_length is at 15.
    const Bytes pmt = Pmt(1, 0x100, {{0x02, 0x101, {}}});
    // Both loops are empty, so the first length is at offset 8 and the second directly behind it
    // at 10.
    const Bytes nit = LongSection(0x40, 1, {0xF0, 0x00, 0xF0, 0x00});
    const std::vector<MalformedCase> cases = {
        {"empty", TABLE_TYPE_PAT, {}, -1},
        {"one byte", TABLE_TYPE_PMT, {0x02}, -1},
        {"two bytes", TABLE_TYPE_NIT_ACTUAL, {0x40, 0xB0}, -1},
        {"PAT length 5", TABLE_TYPE_PAT, pat5, -1},
        {"PAT length past buffer", TABLE_TYPE_PAT, patLonger, -1},
        {"PAT without entries", TABLE_TYPE_PAT, LongSection(0x00, 1, {}), 1},
        {"PAT short form", TABLE_TYPE_PAT, ShortSection(0x00, {0, 1, 0xE1, 0x00}), 1},
        {"PAT wrong table_id", TABLE_TYPE_PAT, LongSection(0x02, 1, {0, 1, 0xE1, 0x00}), -1},
        {"PMT length 8", TABLE_TYPE_PMT, {0x02, 0xB0, 0x08, 0, 1, 0xC1, 0, 0, 0, 0, 0}, -1},
        {"PMT no room for PCR_PID", TABLE_TYPE_PMT, LongSection(0x02, 1, {0xE1}), 1},
        {"PMT program_info_length 0xFFF", TABLE_TYPE_PMT, WithLength12(pmt, 10, 0xFFF), 0},
        {"PMT ES_info_length 0xFFF", TABLE_TYPE_PMT, WithLength12(pmt, 15, 0xFFF), 0},
        {"NIT first loop 0xFFF", TABLE_TYPE_NIT_ACTUAL, WithLength12(nit, 8, 0xFFF), 0},
        {"NIT stream loop 0xFFF", TABLE_TYPE_NIT_ACTUAL, WithLength12(nit, 10, 0xFFF), 0},
        {"SDT header only", TABLE_TYPE_SDT_ACTUAL, LongSection(0x42, 1, {0x00, 0x01, 0xFF}), 0},
        {"SDT too short for original_network_id", TABLE_TYPE_SDT_ACTUAL, LongSection(0x42, 1, {}), 0},
        {"TDT length 3", TABLE_TYPE_TDT, ShortSection(0x70, {0xE8, 0x5E, 0x12}), -1},
        {"TOT loop 0xFFF", TABLE_TYPE_TOT, ShortSection(0x73, {0xE8, 0x5E, 0x12, 0, 0, 0xFF, 0xFF}, true), 0},
        {"TOT without loop length", TABLE_TYPE_TOT, ShortSection(0x73, {0xE8, 0x5E, 0x12, 0, 0}, true), 0},
        {"DIT length 0", TABLE_TYPE_DIT, ShortSection(0x7E, {}), -1},
        {"RST remainder", TABLE_TYPE_RST, ShortSection(0x71, Bytes(13, 0x11)), 0},
        {"SIT info loop 0xFFF", TABLE_TYPE_SIT, LongSection(0x7F, 0xFFFF, {0xFF, 0xFF}), 0},
        {"CAT length 9", TABLE_TYPE_CAT, LongSection(0x01, 0xFFFF, {}), 0},
    };
    for (const MalformedCase& c : cases) {
        // Set anew for every case, so that no result depends on what parsing an earlier section
        // left in the analyzer.
        analyzer().pPmtPending = {1};
        EXPECT_EQ(Run(c.type, c.bytes), c.expected) << c.name;
    }
}

TEST_F(TableFaultsTest, PmtLengthsAreClampedToTheBytesBeforeTheCrc) {
    analyzer().pPmtPending = {1};
    // The stream has one descriptor of three bytes, 52 01 07, followed directly by the CRC.
    const Bytes pmt = Pmt(1, 0x100, {{0x02, 0x101, {0x52, 0x01, 0x07}}});
    std::unique_ptr<CSiSection> object;
    ASSERT_EQ(Run(TABLE_TYPE_PMT, WithLength12(pmt, 15, 0xFFF), &object), 0);
    const auto& clamped = static_cast<const CPmtSection&>(*object);
    ASSERT_EQ(clamped.nStreamCount, 1);
    EXPECT_EQ(clamped.FirstStream()->ES_info_length, 3);   // not 0xFFF, and not the CRC

    // The pending program is set again because the first parse may have changed the list. Run then
    // replaces the object, so `clamped` must not be used from here on.
    analyzer().pPmtPending = {1};
    ASSERT_EQ(Run(TABLE_TYPE_PMT, WithLength12(pmt, 10, 0xFFF), &object), 0);
    const auto& programClamped = static_cast<const CPmtSection&>(*object);
    // The oversized program loop takes in the five bytes of the stream entry and its three
    // descriptor bytes, which is also why no stream is left to count.
    EXPECT_EQ(programClamped.program_info_length, 8);      // everything up to the CRC
    EXPECT_EQ(programClamped.nStreamCount, 0);
}

TEST_F(TableFaultsTest, NitStreamLoopIsReadWhereTheClampedFirstLoopEnds) {
    // A NIT with one transport stream; then the same NIT whose first loop
    // length is 6: the stream loop length is read two bytes later, and the
    // four bytes left make no entry.
    Bytes body = {0xF0, 0x04, 0x40, 0x02, 'N', 'A'};
    // The stream loop length is 6: two bytes each of transport_stream_id, original_network_id and
    // descriptor length, with no descriptors.
    Put16(body, 0xF000 | 6);
    Put16(body, 0x0014);
    Put16(body, 0x0282);
    Put16(body, 0xF000);
    const Bytes nit = LongSection(0x40, 0x4589, body);
    std::unique_ptr<CSiSection> object;
    ASSERT_EQ(Run(TABLE_TYPE_NIT_ACTUAL, nit, &object), 0);
    EXPECT_EQ(static_cast<const CNitSection&>(*object).nEntryCount, 1);

    // The first loop now covers 40 02 4E 41 F0 06. The next two bytes, 00 14, are taken as the
    // stream loop length, and only 02 82 F0 00 remains, too little for a six-byte entry header.
    ASSERT_EQ(Run(TABLE_TYPE_NIT_ACTUAL, WithLength12(nit, 8, 0x06), &object), 0);
    const auto& clamped = static_cast<const CNitSection&>(*object);
    // The field keeps the length as it was read, although 20 bytes are not there; only the reading
    // of entries is bounded.
    EXPECT_EQ(clamped.transport_stream_loop_length, 0x014);
    EXPECT_EQ(clamped.nEntryCount, 0);

    // An entry header needs all six bytes before the CRC.
    Bytes shortEntry = {0xF0, 0x00, 0xF0, 0x05, 0x00, 0x14, 0x02, 0x82, 0xF0};
    ASSERT_EQ(Run(TABLE_TYPE_NIT_ACTUAL, LongSection(0x40, 1, shortEntry), &object), 0);
    EXPECT_EQ(static_cast<const CNitSection&>(*object).nEntryCount, 0);
}

TEST_F(TableFaultsTest, RstSitAndTotLoopsStayInsideTheSection) {
    std::unique_ptr<CSiSection> object;
    // An RST entry takes 9 bytes, so 20 bytes make two entries and the last two bytes are ignored.
    ASSERT_EQ(Run(TABLE_TYPE_RST, ShortSection(0x71, Bytes(20, 0x11)), &object), 0);
    EXPECT_EQ(static_cast<const CRstSection&>(*object).nEntryCount, 2);

    // A SIT service whose loop runs past the CRC is cut at the CRC.
    Bytes sit = {0xF0, 0x00, 0x00, 0x01, 0x8F, 0xFF, 0x48, 0x01, 0x01};
    ASSERT_EQ(Run(TABLE_TYPE_SIT, LongSection(0x7F, 0xFFFF, sit), &object), 0);
    const auto& sitSection = static_cast<const CSitSection&>(*object);
    ASSERT_EQ(sitSection.nServiceCount, 1);
    // Unlike ES_info_length in a PMT, this field keeps the transmitted value. The bytes really
    // available, 48 01 01, are counted in nLoopLength.
    EXPECT_EQ(sitSection.FirstService()->service_loop_length, 0xFFF);
    ASSERT_NE(sitSection.FirstService()->descriptors, nullptr);
    EXPECT_EQ(sitSection.FirstService()->descriptors->nLoopLength, 3);

    // The loop length claims 0x40 bytes, but only the empty descriptor 58 00 stands before the
    // CRC.
    const Bytes tot = ShortSection(0x73, {0xE8, 0x5E, 0x12, 0x28, 0x10, 0xF0, 0x40, 0x58, 0x00}, true);
    ASSERT_EQ(Run(TABLE_TYPE_TOT, tot, &object), 0);
    const auto& totSection = static_cast<const CTotSection&>(*object);
    EXPECT_EQ(totSection.descriptors_loop_length, 0x40);
    ASSERT_NE(totSection.descriptors, nullptr);
    EXPECT_EQ(totSection.descriptors->nLoopLength, 2);
    EXPECT_EQ(totSection.bCrcFailed, 0);
}

TEST_F(TableFaultsTest, RandomBytesNeverReadPastTheSection) {
    std::mt19937 rng(7);
    int accepted = 0, refusedHeaders = 0, unexpectedResults = 0, copiesOutOfBounds = 0;
    for (int round = 0; round < 3000; ++round) {
        const int type = 1 + static_cast<int>(rng() % 14);
        Bytes bytes(rng() % 64);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(rng());
        if (bytes.size() >= 3 && (rng() & 1)) {
            // Mostly consistent lengths, so that the bodies are reached.
            const std::size_t length = bytes.size() - 3;
            bytes[1] = static_cast<std::uint8_t>((bytes[1] & 0xF0) | (length >> 8));
            bytes[2] = static_cast<std::uint8_t>(length);
        }
        analyzer().pPmtPending = {bytes.size() > 4 ? (bytes[3] << 8 | bytes[4]) : 0};
        std::unique_ptr<CSiSection> section;
        const int result = Run(type, bytes, &section);
        if (result == 0) {
            ++accepted;
            // The kept copy is the section its length announces, inside the bytes given.
            const std::size_t kept = section->Bytes().size();
            copiesOutOfBounds += kept != section->nSectionLength + 3u || kept > bytes.size() ? 1 : 0;
        } else if (result == -1) {
            ++refusedHeaders;
        } else if (result < 0 && !(result == -2 && type == TABLE_TYPE_TSDT)) {
            ++unexpectedResults;
        }
    }
    EXPECT_EQ(unexpectedResults, 0);
    EXPECT_EQ(copiesOutOfBounds, 0);
    // The noise reaches the bodies as well as the headers.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refusedHeaders, 0);
    // The model still takes a good section afterwards.
    const Bytes tot = ShortSection(0x73, {0xE8, 0x5E, 0x12, 0x28, 0x10, 0xF0, 0x00}, true);
    std::unique_ptr<CSiSection> object;
    ASSERT_EQ(Run(TABLE_TYPE_TOT, tot, &object), 0);
    EXPECT_EQ(static_cast<const CTotSection&>(*object).bCrcFailed, 0);
    EXPECT_TRUE(std::ranges::equal(object->Bytes(), tot));
}
