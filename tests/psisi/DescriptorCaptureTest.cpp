// Descriptors of real captures: the table pack test-005.pack.ts against the
// reference analysis of the same file, and every descriptor loop of several
// broadcasts decoded without a truncation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DescriptorTestEngine.h"
#include "DescriptorTestSections.h"
#include "TestData.h"
#include "TestNames.h"
#include "psisi/DescriptorList.h"
#include "psisi/SiText.h"
#include "psisi/descriptors/CaDescriptors.h"
#include "psisi/descriptors/CountryDescriptors.h"
#include "psisi/descriptors/DataBroadcastDescriptors.h"
#include "psisi/descriptors/DeliverySystemDescriptors.h"
#include "psisi/descriptors/DvbAudioDescriptors.h"
#include "psisi/descriptors/EventDescriptors.h"
#include "psisi/descriptors/Iso639LanguageDescriptor.h"
#include "psisi/descriptors/LinkageDescriptors.h"
#include "psisi/descriptors/MpegBufferDescriptors.h"
#include "psisi/descriptors/NameDescriptors.h"
#include "psisi/descriptors/ServiceDescriptors.h"
#include "psisi/descriptors/ServiceReferenceDescriptors.h"
#include "psisi/descriptors/StreamIdentifierDescriptor.h"
#include "psisi/descriptors/TeletextDescriptors.h"
#include "psisi/descriptors/TransportDescriptors.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using descriptor_test::DescriptorLoops;
using descriptor_test::ReadSections;

// Decodes to UTF-8, so the raw name bytes that the descriptors keep can be compared with plain
// string literals.
std::string Text(const std::vector<std::uint8_t>& bytes) { return SiTextToUtf8(bytes); }

// Works on one file that carries all its tables on PID 0xC8. Every test reads the sections afresh,
// picks a loop by table_id with Loop and then addresses its descriptors by position with Nth.
class Test005Descriptors : public DescriptorEngineTest {
protected:
    // The base class sets up first, because Analyzer() and the engine are used by the tests. The
    // skip returns from SetUp before anything is read, and gtest then leaves out the test body.
    void SetUp() override {
        DescriptorEngineTest::SetUp();
        if (!std::filesystem::exists(TestDataFile("test-005.pack.ts")))
            GTEST_SKIP() << "test-005.pack.ts is absent";
        m_sections = ReadSections(TestDataFile("test-005.pack.ts").string(), 0xC8);
    }
    // The first descriptor loop of the first section of the table.
    CDescriptorList& Loop(std::uint8_t tableId, std::size_t index = 0) {
        // Only the first section with this table_id is looked at, since the function returns from
        // inside the loop. A later section of the same table can't be reached through it.
        for (const Bytes& s : m_sections)
            if (s[0] == tableId) {
                const auto loops = DescriptorLoops(s);
                // A fatal ASSERT can't be used in a function that returns a value. The failure is
                // therefore only recorded here, and the if below keeps the index inside the
                // vector.
                EXPECT_LT(index, loops.size());
                if (index < loops.size()) {
                    EXPECT_EQ(m_list.Parse(loops[index]), 0);
                }
                return m_list;
            }
        // The list comes back unparsed in this case, so the checks of the caller run on whatever
        // it held before.
        ADD_FAILURE() << "no table " << int(tableId);
        return m_list;
    }
    // Counts from 0 along the chain. Walking past the end leaves d null, and dynamic_cast of null
    // is null too, so a missing descriptor and one of another class both end in the throw. gtest
    // reports the exception as a failure of that test alone. The reference returned belongs to the
    // list and lasts only until the list is parsed again.
    template <class T>
    const T& Nth(const CDescriptorList& list, int n) {
        const CDescriptor* d = list.Head();
        for (int i = 0; i < n && d; ++i)
            d = d->Next();
        const T* typed = dynamic_cast<const T*>(d);
        if (!typed)
            throw std::runtime_error("descriptor " + std::to_string(n) + " has another class");
        return *typed;
    }

    std::vector<Bytes> m_sections;
    // Shared by all Loop calls of a test: a second call replaces the chain, and references taken
    // from the first one are then dead.
    CDescriptorList m_list;
};

TEST_F(Test005Descriptors, CatRegistersItsEmmPids) {
    // Must be set before Loop, because PIDs are registered while the loop is parsed. The value 1
    // stands for the CAT and makes the entries EMM.
    engine.nCaContext = 1;
    const CDescriptorList& cat = Loop(0x01);
    ASSERT_EQ(cat.nCount, 4);
    const auto& first = Nth<CCaDescriptor>(cat, 0);
    EXPECT_EQ(first.CA_system_ID, 0x6789);
    EXPECT_EQ(first.CA_PID, 0x0123);
    EXPECT_EQ(first.private_data_byte, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Nth<CCaDescriptor>(cat, 2).private_data_length, 0);
    // A tag without a class of its own still takes its place in the chain, under this generic
    // name.
    EXPECT_STREQ(cat.Find(0x90)->szName, "unknown_descriptor");
    // The entries are made by the parse alone; a PID that was not registered has a null pointer,
    // hence the ASSERT before it is followed.
    for (int pid : {0x0123, 0x0124, 0x0125}) {
        ASSERT_NE(Analyzer().pPid[pid], nullptr);
        EXPECT_EQ(Analyzer().pPid[pid]->szType, "EMM");
    }
}

TEST_F(Test005Descriptors, PmtLanguages) {
    // Index 1 passes over the first loop of the PMT section and takes the loop of a stream.
    const CDescriptorList& stream = Loop(0x02, 1);
    const auto& languages = Nth<CIso639LanguageDescriptor>(stream, 0);
    ASSERT_EQ(languages.entries.size(), 2u);
    EXPECT_EQ(languages.entries[0].ISO_639_language_code, (LanguageCode{'f', 'r', 'e'}));
    EXPECT_EQ(languages.entries[0].audio_type, 0x45);
    EXPECT_EQ(languages.entries[1].audio_type, 0x78);
}

TEST_F(Test005Descriptors, NitOtherNetworkLoop) {
    const CDescriptorList& nit = Loop(0x41);
    // Everything below goes by position, 0 to 31, so a wrong count ends the test before the
    // positions can mislead.
    ASSERT_EQ(nit.nCount, 32);
    EXPECT_EQ(Text(Nth<CNetworkNameDescriptor>(nit, 0).name), "net 21");

    const auto& ac3 = Nth<CAc3Descriptor>(nit, 1);
    EXPECT_EQ(ac3.AC3_type, 0x2D);
    EXPECT_EQ(ac3.bsid, 0x07);
    EXPECT_EQ(ac3.mainid, 0x4E);
    EXPECT_EQ(ac3.asvc, 0x04);
    EXPECT_EQ(ac3.additional_info, (Bytes{1, 2}));

    EXPECT_EQ(Nth<CCaIdentifierDescriptor>(nit, 2).CA_system_id, (std::vector<std::uint16_t>{0x4567, 0x0565}));
    const auto& content = Nth<CContentDescriptor>(nit, 3);
    ASSERT_EQ(content.entries.size(), 2u);
    // The shift binds tighter than the bitwise or: nibbles 1 and 3 give 0x10 | 3 = 0x13, which is
    // the byte as it stands in the stream.
    EXPECT_EQ(content.entries[0].content_nibble_level_1 << 4 | content.entries[0].content_nibble_level_2, 0x13);
    EXPECT_EQ(content.entries[1].user_nibble_1 << 4 | content.entries[1].user_nibble_2, 0x66);

    // The language and the text lie behind the selector bytes, so they come out right only if the
    // selector length has been honoured.
    const auto& broadcast = Nth<CDataBroadcastDescriptor>(nit, 4);
    EXPECT_EQ(broadcast.data_broadcast_id, 0x4567);
    EXPECT_EQ(broadcast.component_tag, 0xAC);
    EXPECT_EQ(broadcast.selector_byte, (Bytes{0x01, 0x02, 0x56, 0x89}));
    EXPECT_EQ(broadcast.ISO_639_language_code, (LanguageCode{'x', 'y', 'z'}));
    EXPECT_EQ(Text(broadcast.text), "This is the text");
    EXPECT_FALSE(broadcast.bTruncated);
    EXPECT_EQ(Nth<CDataBroadcastIdDescriptor>(nit, 5).data_broadcast_id, 0x786C);
    EXPECT_EQ(Nth<CPrivateDataSpecifierDescriptor>(nit, 6).private_data_specifier, 0x28u);

    // Numbers run from 0, so 1 of 4 is the second piece of a text spread over five descriptors.
    // The items come before the closing text, which is found only when the length of the item loop
    // is right.
    const auto& extended = Nth<CExtendedEventDescriptor>(nit, 11);
    EXPECT_EQ(extended.descriptor_number, 1);
    EXPECT_EQ(extended.last_descriptor_number, 4);
    ASSERT_EQ(extended.items.size(), 2u);
    EXPECT_EQ(Text(extended.items[1].item_description), "Desc 2");
    EXPECT_EQ(Text(extended.items[1].item), "Name 2");
    EXPECT_EQ(Text(extended.text), "The text");

    // Linkage type 0x08 is the DVB mobile hand-over, which has fields of its own after
    // linkage_type. Only the part common to all linkages is compared here.
    const auto& handOver = Nth<CLinkageDescriptor>(nit, 15);
    EXPECT_EQ(handOver.transport_stream_id, 0x1345);
    EXPECT_EQ(handOver.original_network_id, 0x987F);
    EXPECT_EQ(handOver.service_id, 0xCDFE);
    EXPECT_EQ(handOver.linkage_type, 0x08);
    EXPECT_EQ(Nth<CLinkageDescriptor>(nit, 17).private_data_length, 23);

    // Each entry takes 4 bytes, three of country code and one of rating; checking the second one
    // shows that the step between entries is right.
    const auto& rating = Nth<CParentalRatingDescriptor>(nit, 19);
    ASSERT_EQ(rating.entries.size(), 2u);
    EXPECT_EQ(rating.entries[1].country_code, (LanguageCode{'g', 'e', 'r'}));
    EXPECT_EQ(rating.entries[1].rating, 0x07);

    // Frequency, position and symbol rate are kept as the BCD digits of the stream, not converted:
    // 0x01209400 reads 12.094 GHz, 0x0192 reads 19.2 degrees (east, as the flag is 1) and
    // 0x0239000 reads 23.9 Msymbol/s. FEC_inner 4 means 5/6.
    const auto& satellite = Nth<CSatelliteDeliverySystemDescriptor>(nit, 22);
    EXPECT_EQ(satellite.frequency, 0x01209400u);
    EXPECT_EQ(satellite.orbital_position, 0x0192);
    EXPECT_EQ(satellite.west_east_flag, 1);
    EXPECT_EQ(satellite.polarization, 1);
    EXPECT_EQ(satellite.symbol_rate, 0x0239000u);
    EXPECT_EQ(satellite.FEC_inner, 4);

    // The provider name precedes the service name in the bytes, each behind its own length, so the
    // second is right only if the first was measured correctly.
    const auto& service = Nth<CServiceDescriptor>(nit, 23);
    EXPECT_EQ(service.service_type, 0x65);
    EXPECT_EQ(Text(service.service_name), "The Service");
    EXPECT_EQ(Text(service.service_provider_name), "Azerty");

    const auto& list = Nth<CServiceListDescriptor>(nit, 24);
    ASSERT_EQ(list.services.size(), 3u);
    EXPECT_EQ(list.services[2].service_id, 0x2381);
    EXPECT_EQ(list.services[2].service_type, 0x78);

    const auto& event = Nth<CShortEventDescriptor>(nit, 25);
    EXPECT_EQ(Text(event.event_name), "The name");
    EXPECT_EQ(Text(event.text), "The text");
    EXPECT_EQ(Nth<CStdDescriptor>(nit, 26).leak_valid_flag, 1);
    EXPECT_EQ(Nth<CStreamIdentifierDescriptor>(nit, 27).component_tag, 0x59);

    const auto& subtitles = Nth<CSubtitlingDescriptor>(nit, 28);
    ASSERT_EQ(subtitles.entries.size(), 2u);
    EXPECT_EQ(subtitles.entries[0].composition_page_id, 0x8921);
    EXPECT_EQ(subtitles.entries[1].ancillary_page_id, 0x2139);

    // Type and magazine share a byte, 5 and 3 bits: 4 and 3 are packed as 0x23. The page number
    // holds two 4-bit digits, so magazine 3 with 0x87 is page 387.
    const auto& teletext = Nth<CTeletextDescriptor>(nit, 30);
    ASSERT_EQ(teletext.pages.size(), 2u);
    EXPECT_EQ(teletext.pages[1].teletext_type, 4);
    EXPECT_EQ(teletext.pages[1].teletext_magazine_number, 3);
    EXPECT_EQ(teletext.pages[1].teletext_page_number, 0x87);

    const auto& terrestrial = Nth<CTerrestrialDeliverySystemDescriptor>(nit, 31);
    // The field counts in units of 10 Hz: 84146500 stands for 841.465 MHz. The ull factor makes
    // the product 64 bits wide, as large field values times ten would not fit in 32.
    EXPECT_EQ(terrestrial.centre_frequency * 10ull, 841465000ull);
    // Code values of the DVB tables: bandwidth 0 is 8 MHz, constellation 2 is 64-QAM and
    // transmission mode 1 is 8k.
    EXPECT_EQ(terrestrial.bandwidth, 0);
    EXPECT_EQ(terrestrial.constellation, 2);
    EXPECT_EQ(terrestrial.transmission_mode, 1);
    EXPECT_EQ(terrestrial.other_frequency_flag, 0);
}

TEST_F(Test005Descriptors, SdtCountryAvailability) {
    // The loop has two descriptors of the same class: flag 1 lists countries where the service is
    // meant to be available, flag 0 those where it is not.
    const CDescriptorList& first = Loop(0x42, 0);
    const auto& available = Nth<CCountryAvailabilityDescriptor>(first, 0);
    EXPECT_EQ(available.country_availability_flag, 1);
    ASSERT_EQ(available.country_code.size(), 2u);
    EXPECT_EQ(available.country_code[1], (LanguageCode{'d', 'e', 'f'}));
    EXPECT_EQ(Nth<CCountryAvailabilityDescriptor>(first, 1).country_availability_flag, 0);
}

TEST_F(Test005Descriptors, TotLocalTimeOffsets) {
    const CDescriptorList& tot = Loop(0x73);
    const auto& offsets = Nth<CLocalTimeOffsetDescriptor>(tot, 0);
    ASSERT_EQ(offsets.entries.size(), 2u);
    EXPECT_EQ(offsets.entries[0].country_code, (LanguageCode{'a', 'b', 'c'}));
    EXPECT_EQ(offsets.entries[0].country_region_id, 1);
    // Polarity 1 means behind UTC. The offsets are BCD hours and minutes, so 0x0200 is two hours
    // and 0x0130 below is an hour and a half.
    EXPECT_EQ(offsets.entries[0].local_time_offset_polarity, 1);
    EXPECT_EQ(offsets.entries[0].local_time_offset, 0x0200);
    EXPECT_EQ(offsets.entries[1].country_region_id, 17);
    EXPECT_EQ(offsets.entries[1].next_time_offset, 0x0130);
    // The low 24 bits of the 40-bit time are BCD hours, minutes and seconds, here 04:00:00; the
    // date above them is masked off.
    EXPECT_EQ(offsets.entries[1].time_of_change & 0xFFFFFF, 0x040000u);
}

// Real broadcasts hold well-formed descriptors: every loop of their tables
// ends exactly, and no descriptor of a class of its own is truncated.
class CaptureLoopsTest : public DescriptorEngineTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CaptureLoopsTest, EveryDescriptorDecodesWhole) {
    TSA_REQUIRE_DATA(GetParam());
    int descriptors = 0;
    // The fixed PIDs of CAT, NIT, SDT/BAT, EIT and TDT/TOT. PMTs are not covered, as their PIDs
    // differ from one capture to the next.
    for (int pid : {0x01, 0x10, 0x11, 0x12, 0x14}) {
        for (const Bytes& section : ReadSections(TestDataFile(GetParam()).string(), pid)) {
            for (const auto loop : DescriptorLoops(section)) {
                // A new list for each loop, gone before the section bytes that its payloads point
                // into.
                CDescriptorList list;
                EXPECT_EQ(list.Parse(loop), 0) << "table_id " << int(section[0]);
                for (const CDescriptor& d : list) {
                    EXPECT_FALSE(d.bTruncated) << "tag 0x" << std::hex << int(d.descriptor_tag);
                    // Every payload is put through the text decoder, whether it is text or not, to
                    // see that arbitrary bytes stay within the bound: a payload of 10 bytes may
                    // give at most 33 bytes of UTF-8.
                    for (const auto& text : {SiTextToUtf8(d.Payload())})
                        EXPECT_LE(text.size(), 3 * d.Payload().size() + 3);
                }
                descriptors += list.nCount;
            }
        }
    }
    // Without this a capture that yields no sections on these PIDs would pass with nothing
    // checked.
    EXPECT_GT(descriptors, 0);
}

INSTANTIATE_TEST_SUITE_P(Captures, CaptureLoopsTest,
                         ::testing::Values("test-108.ts", "test-038.ts", "test-018.ts", "test-206.1.ts",
                                           "test-182.1.ts", "test-025.ts"),
                         NameFromFile{});

// The actual NIT of test-108.ts names the network "Rai" and places its
// first multiplex at 498 MHz.
TEST_F(DescriptorEngineTest, NetworkNameAndFrequencyOfTest108) {
    TSA_REQUIRE_DATA("test-108.ts");
    const auto sections = ReadSections(TestDataFile("test-108.ts").string(), 0x10);
    // Points into sections, which must stay alive and unchanged while it is used. With several
    // matching sections the last one wins.
    const Bytes* nit = nullptr;
    for (const Bytes& s : sections)
        if (s[0] == 0x40)
            nit = &s;
    ASSERT_NE(nit, nullptr);
    const auto loops = DescriptorLoops(*nit);
    ASSERT_GE(loops.size(), 2u);
    // The name is taken over only while the state says that the network loop of the actual NIT is
    // being parsed, so it has to be set before Parse.
    Analyzer().byNitState = 1;
    CDescriptorList network;
    ASSERT_EQ(network.Parse(loops[0]), 0);
    EXPECT_EQ(Analyzer().szNetworkName, "Rai");
    // State 2 goes with the loop of a transport stream; parsing it must leave the network name as
    // it was, which the last check confirms.
    Analyzer().byNitState = 2;
    CDescriptorList stream;
    ASSERT_EQ(stream.Parse(loops[1]), 0);
    const auto* terrestrial = stream.Find<CTerrestrialDeliverySystemDescriptor>();
    ASSERT_NE(terrestrial, nullptr);
    EXPECT_EQ(terrestrial->centre_frequency * 10ull, 498000000ull);
    EXPECT_EQ(Analyzer().szNetworkName, "Rai");
}

// The PMT of test-151.ac3.dvb.ts describes its AC-3 track with the DVB
// AC-3 descriptor (the reference: complete main, bsid 6).
TEST_F(DescriptorEngineTest, Ac3DescriptorOfTest151) {
    TSA_REQUIRE_DATA("test-151.ac3.dvb.ts");
    const std::string path = TestDataFile("test-151.ac3.dvb.ts").string();
    std::vector<int> pmtPids;
    // Program entries of 4 bytes start after the 8 header bytes and stop before the 4 bytes of
    // CRC_32: in a 16-byte section only the one at 8 is read. Program number 0 names the network
    // PID, not a PMT, and is left out. The PID is the low 13 bits, so 0xE1 0x00 gives 0x100.
    for (const Bytes& pat : ReadSections(path, 0))
        for (std::size_t at = 8; at + 4 <= pat.size() - 4; at += 4)
            if ((pat[at] << 8 | pat[at + 1]) != 0)
                pmtPids.push_back((pat[at + 2] & 0x1F) << 8 | pat[at + 3]);
    ASSERT_FALSE(pmtPids.empty());
    const CAc3Descriptor* ac3 = nullptr;
    // Keeps every list alive, because ac3 points at a node inside one of them; the unique_ptr
    // keeps that node in place when the vector grows. After the loops only decoded fields are
    // read, as payload pointers would lead into section bytes no longer held.
    std::vector<std::unique_ptr<CDescriptorList>> lists;
    for (int pmtPid : pmtPids)
        for (const Bytes& pmt : ReadSections(path, pmtPid))
            for (const auto loop : DescriptorLoops(pmt)) {
                lists.push_back(std::make_unique<CDescriptorList>());
                EXPECT_EQ(lists.back()->Parse(loop), 0);
                // The first AC-3 descriptor found is kept; the remaining loops are still parsed
                // for the check of their result.
                if (!ac3)
                    ac3 = lists.back()->Find<CAc3Descriptor>();
            }
    ASSERT_NE(ac3, nullptr);
    // bsid is an optional field, and its value means something only when the flag says that it was
    // present.
    if (ac3->bsid_flag) {
        EXPECT_EQ(ac3->bsid, 6);
    }
    EXPECT_FALSE(ac3->bTruncated);
}

}  // namespace
