// EIT sections, the EIT store and the EPG events built from it, with small
// sections of our own for every rule and for the malformed cases.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "SectionFixtures.h"
#include "SmallStack.h"
#include "core/AnalyzerEngine.h"
#include "core/RecordingSink.h"
#include "core/TsAnalyzer.h"
#include "psisi/EitStore.h"
#include "psisi/tables/EitSection.h"
#include "EngineFixture.h"

namespace {

using section_test::BreakCrc;
using section_test::LongSection;
using section_test::Put16;

// Builds EIT sections byte by byte, hands them to the store of analyser 1 and checks the service
// tree, counters, alarms and event lists that result. The bytes grow from the inside out:
// descriptor helpers fill an EventFields, EventBytes encodes it, and Eit wraps the events into a
// section. The store files a section by transport stream, service, slot and section number, so the
// order of Add calls within a test matters: a section at an occupied place is not treated like a
// first one. The last two tests use CEitSection and CEpgEvent without a store.
constexpr std::uint16_t kTsId = 0x0111;
constexpr std::uint16_t kOnId = 0x20CB;
constexpr std::uint16_t kMjd = 58502;   // 2019-01-19

// Packs two decimal digits into one byte: 19 gives 0x19. The value must be 0 to 99, since larger
// tens do not fit a decimal digit.
std::uint8_t Bcd(int value) { return static_cast<std::uint8_t>((value / 10) << 4 | value % 10); }

// Builds a short_event_descriptor. The length byte is filled in last, when the size is known:
// "eng", "A", "B" make 9 bytes, and d[1] becomes 7 because tag and length are not counted.
// Language, name and text together must stay within 253 bytes, or the length byte overflows.
Bytes ShortEvent(const std::string& lang, const std::string& name, const std::string& text) {
    Bytes d = {0x4D, 0};
    d.insert(d.end(), lang.begin(), lang.end());
    d.push_back(static_cast<std::uint8_t>(name.size()));
    d.insert(d.end(), name.begin(), name.end());
    d.push_back(static_cast<std::uint8_t>(text.size()));
    d.insert(d.end(), text.begin(), text.end());
    d[1] = static_cast<std::uint8_t>(d.size() - 2);
    return d;
}

// Builds an extended_event_descriptor with at most one item; an empty item gives an item loop of
// length 0 and value is ignored. The fixed byte 0x01 means descriptor_number 0 with
// last_descriptor_number 1, the same in each descriptor made here.
Bytes ExtendedEvent(const std::string& lang, const std::string& item, const std::string& value,
                    const std::string& text) {
    Bytes items;
    if (!item.empty()) {
        items.push_back(static_cast<std::uint8_t>(item.size()));
        items.insert(items.end(), item.begin(), item.end());
        items.push_back(static_cast<std::uint8_t>(value.size()));
        items.insert(items.end(), value.begin(), value.end());
    }
    Bytes d = {0x4E, 0, 0x01};
    d.insert(d.end(), lang.begin(), lang.end());
    d.push_back(static_cast<std::uint8_t>(items.size()));
    d.insert(d.end(), items.begin(), items.end());
    d.push_back(static_cast<std::uint8_t>(text.size()));
    d.insert(d.end(), text.begin(), text.end());
    d[1] = static_cast<std::uint8_t>(d.size() - 2);
    return d;
}

// The defaults give a valid one-hour event at 10:00:00. Tests use designated initializers, which
// must follow declaration order, so reordering these members breaks callers. The duration is raw
// BCD, unlike the start time, so a test can send digits such as 0x25 hours.
struct EventFields {
    std::uint16_t id = 1;
    int hour = 10, minute = 0, second = 0;
    Bytes duration = {0x01, 0x00, 0x00};
    Bytes descriptors = {};
    int claimedLoopLength = -1;   // -1: the real length
    std::uint16_t mjd = kMjd;
};

// Encodes the 12 fixed bytes of an event (id 2, start 5, duration 3, flags and loop length 2),
// then its descriptors. These go in unchanged even when claimedLoopLength states another size.
Bytes EventBytes(const EventFields& e) {
    Bytes b;
    Put16(b, e.id);
    Put16(b, e.mjd);
    b.push_back(Bcd(e.hour));
    b.push_back(Bcd(e.minute));
    b.push_back(Bcd(e.second));
    b.insert(b.end(), e.duration.begin(), e.duration.end());
    const int loop = e.claimedLoopLength >= 0 ? e.claimedLoopLength : static_cast<int>(e.descriptors.size());
    // The loop length owns the low 12 bits: 9 bytes give 0x8009 and 0xFFF gives 0x8FFF. Anything
    // larger would spill into the flags above.
    Put16(b, 0x8000u | static_cast<unsigned>(loop));   // running_status 4
    b.insert(b.end(), e.descriptors.begin(), e.descriptors.end());
    return b;
}

// An EIT section; `tail` is appended after the events (before the CRC).
Bytes Eit(std::uint8_t tableId, std::uint16_t serviceId, std::uint8_t number, const std::vector<EventFields>& events,
          int version = 0, const Bytes& tail = {}, std::uint16_t tsId = kTsId) {
    Bytes body;
    Put16(body, tsId);
    Put16(body, kOnId);
    body.push_back(1);        // segment_last_section_number
    body.push_back(tableId);  // last_table_id
    for (const EventFields& e : events) {
        const Bytes b = EventBytes(e);
        body.insert(body.end(), b.begin(), b.end());
    }
    body.insert(body.end(), tail.begin(), tail.end());
    // With 8 header bytes, 6 fixed body bytes and 4 CRC bytes, a section without events has 18
    // bytes and section_length 15. The CRC covers the finished body, so a false loop length still
    // arrives with a matching CRC.
    return LongSection(tableId, serviceId, body, version, true, number, 1);
}

// Streams and services are addressed by index in order of arrival, so Service() with its defaults
// is the first service of the first stream added.
class EitStoreTest : public EngineTest {
protected:
    CTsAnalyzer& Analyzer() { return engine.Analyzer(1); }
    CEitStore& Store() { return *Analyzer().pEitStore; }
    int Add(const Bytes& section, std::int32_t arrival = 1) { return Store().AddSection(section, arrival); }
    CEitService* Service(int t = 0, int s = 0) { return Store().Service(t, s); }
    // Counts the notices for stored sections; a repetition posts none, which tells the two apart.
    int SectionsAdded() const {
        int n = 0;
        for (const auto& notice : sink.notices())
            n += notice.kind == CRecordingSink::Kind::Event && notice.wParam == EVT_SECTION_ADDED;
        return n;
    }
    std::vector<std::uint16_t> ScheduleIds(const CEitService& service) {
        std::vector<std::uint16_t> ids;
        for (const CEpgEvent* e = service.pSchedule.get(); e; e = e->pNext.get())
            ids.push_back(e->event_id);
        return ids;
    }

};

TEST_F(EitStoreTest, PresentSectionReplacesThePresentEventAndAnEmptyFollowingSectionDeletesIt) {
    ASSERT_EQ(Add(Eit(0x4E, 0x101, 0, {EventFields{.id = 7}, EventFields{.id = 70, .hour = 12}})), 0);
    ASSERT_EQ(Add(Eit(0x4E, 0x101, 1, {EventFields{.id = 8, .hour = 11}})), 0);
    CEitService* service = Service();
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(service->pPresent && service->pFollowing);
    EXPECT_EQ(service->pPresent->event_id, 7);   // only the first event of the section
    EXPECT_EQ(service->pPresent->byKind, EPG_EVENT_PRESENT);
    EXPECT_EQ(service->pFollowing->event_id, 8);
    EXPECT_EQ(service->pFollowing->byKind, EPG_EVENT_FOLLOWING);

    // A later section 1 without events, built onto the service as the
    // device mirror does, leaves the following slot empty.
    CEitSection empty(TABLE_TYPE_EIT_PF_ACTUAL, &Analyzer());
    // This version cannot go through Add: a new version at an occupied place builds nothing, so
    // event 8 would stay.
    const Bytes bytes = Eit(0x4E, 0x101, 1, {}, 1);
    ASSERT_EQ(empty.ParseHeader(bytes), 0);
    ASSERT_EQ(empty.Parse(bytes), 0);
    empty.pService = service;
    {
        std::lock_guard lock(*service->pMutex);
        // Section number 1 selects the following slot. With no event to put there the slot is
        // emptied, and the present event is not touched.
        empty.BuildEpgEvents();
    }
    EXPECT_EQ(service->pFollowing, nullptr);
    ASSERT_NE(service->pPresent, nullptr);
    EXPECT_EQ(service->pPresent->event_id, 7);
}

// The events arrive as 10:00, 08:00, 09:00 and are linked as 8, 9, 10. The second section uses
// number 8 because number 0 is taken: other content there would count as a new version and add no
// events.
TEST_F(EitStoreTest, ScheduleIsSortedByStartAndDropsDuplicatesOfAnyEventAtTheSameStart) {
    ASSERT_EQ(Add(Eit(0x50, 0x101, 0,
                      {EventFields{.id = 10, .hour = 10}, EventFields{.id = 8, .hour = 8}, EventFields{.id = 9, .hour = 9}})),
              0);
    CEitService* service = Service();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(ScheduleIds(*service), (std::vector<std::uint16_t>{8, 9, 10}));

    // Another event at 09:00 goes before the first one; the same event_id at
    // 09:00 again is a duplicate even though it is not the first at 09:00.
    ASSERT_EQ(Add(Eit(0x50, 0x101, 8, {EventFields{.id = 99, .hour = 9}, EventFields{.id = 9, .hour = 9}})), 0);
    EXPECT_EQ(ScheduleIds(*service), (std::vector<std::uint16_t>{8, 99, 9, 10}));
    // Three events plus two arrivals minus one duplicate make 4: the counter follows the events
    // linked, not those received.
    EXPECT_EQ(service->nScheduleCount, 4);
    EXPECT_EQ(service->LastScheduleEvent()->event_id, 10);
}

// A repetition changes the transmission counter and the arrival, not the stored data. The section
// has 8 + 6 + 2 * 12 + 4 = 42 bytes, and nTotalBytes stays at 42 instead of 84. Two arrivals leave
// aTransmissions at 1, so the first copy is not counted.
TEST_F(EitStoreTest, ARepeatedSectionIsStoredOnceAndCountsItsTransmissions) {
    const Bytes section = Eit(0x50, 0x101, 0, {EventFields{.id = 1}, EventFields{.id = 2, .hour = 11}});
    ASSERT_EQ(Add(section, 100), 0);
    ASSERT_EQ(Add(section, 200), 0);
    CEitService* service = Service();
    ASSERT_NE(service, nullptr);
    const CEitSubtable& subtable = *service->pSubtable[1];
    EXPECT_EQ(subtable.nSectionCount, 1);
    EXPECT_EQ(subtable.aTransmissions[0], 1);
    EXPECT_EQ(subtable.nTotalBytes, static_cast<int>(section.size()));
    EXPECT_EQ(SectionsAdded(), 1);
    EXPECT_EQ(service->nScheduleCount, 2);
    // The repetition measured its interval from the stored arrival.
    EXPECT_EQ(subtable.pSection[0]->nArrival, 200);
}

// The first version keeps its place: event 2 is not linked and aVersion stays 0, although Add
// returns 0. A change of nVersion therefore does not prove that the schedule changed.
TEST_F(EitStoreTest, ANewVersionAddsNoEventsButMovesTheVersionCounters) {
    ASSERT_EQ(Add(Eit(0x50, 0x101, 0, {EventFields{.id = 1}})), 0);
    CEitService* service = Service();
    ASSERT_NE(service, nullptr);
    const std::uint32_t serviceVersion = service->nVersion;
    const std::uint32_t tsVersion = Store().TransportStream(0)->nVersion;
    ASSERT_EQ(Add(Eit(0x50, 0x101, 0, {EventFields{.id = 2, .hour = 12}}, 1)), 0);
    EXPECT_EQ(ScheduleIds(*service), (std::vector<std::uint16_t>{1}));
    EXPECT_EQ(service->pSubtable[1]->aVersion[0], 0);
    EXPECT_EQ(service->nVersion, serviceVersion + 1);
    EXPECT_EQ(Store().TransportStream(0)->nVersion, tsVersion + 1);
}

// Short events add up, each title and text prefixed with its language, while a later extended
// event replaces the earlier one, so "first" is gone. The start time stays packed BCD: 10:00:00 is
// 0x100000, not a count of seconds.
TEST_F(EitStoreTest, EventValuesComeFromTheDescriptorsInLoopOrder) {
    Bytes descriptors = ShortEvent("chi", "News", "Daily");
    Append(descriptors, ShortEvent("eng", "Two", "More"));
    Append(descriptors, ExtendedEvent("cze", "Who", "Me", "first"));
    Append(descriptors, ExtendedEvent("eng", "", "", "second"));
    Append(descriptors, Bytes{0x54, 2, 0x57, 0x12});
    Append(descriptors, Bytes{0x55, 4, 'C', 'H', 'N', 9});
    ASSERT_EQ(Add(Eit(0x4E, 0x101, 0, {EventFields{.id = 5, .duration = {0x25, 0x30, 0x61}, .descriptors = descriptors}})),
              0);
    const CEpgEvent& event = *Service()->pPresent;
    EXPECT_EQ(event.strTitle, "(chi)News(eng)Two");
    EXPECT_EQ(event.strShortText, "(chi)Daily(eng)More");
    EXPECT_EQ(event.strExtendedText, "(eng)[Text]second");
    EXPECT_EQ(event.byContent, 0x57);
    EXPECT_EQ(event.byUser, 0x12);
    EXPECT_EQ(event.byRating, 9);
    EXPECT_STREQ(event.szCountry.data(), "CHN");
    EXPECT_EQ(event.byDurationHours, 4);   // BCD 25 is above 24
    EXPECT_EQ(event.byDurationMinutes, 30);
    EXPECT_EQ(event.byDurationSeconds, 4);   // BCD 61 is above 60
    EXPECT_EQ(event.nStartDate, kMjd);
    EXPECT_EQ(event.nStartTime, 0x100000);
}

TEST_F(EitStoreTest, ExtendedItemsAreLabelled) {
    ASSERT_EQ(Add(Eit(0x4E, 0x101, 0, {EventFields{.descriptors = ExtendedEvent("cze", "Who", "Me", "tail")}})), 0);
    EXPECT_EQ(Service()->pPresent->strExtendedText, "(cze)[Item描述]Who[Item内容]Me[Text]tail");
}

// The loop holds two empty descriptors, a content descriptor with 1 of its 2 entry bytes and a
// rating descriptor with 3 of its 4. An incomplete entry is ignored as a whole, so not even the
// letters CHN reach the event.
TEST_F(EitStoreTest, ContentAndRatingWithoutEntriesLeaveTheEventAlone) {
    Bytes descriptors = {0x54, 0, 0x55, 0, 0x54, 1, 0x40, 0x55, 3, 'C', 'H', 'N'};
    ASSERT_EQ(Add(Eit(0x4E, 0x101, 0, {EventFields{.descriptors = descriptors}})), 0);
    const CEpgEvent& event = *Service()->pPresent;
    EXPECT_EQ(event.byContent, 0);
    EXPECT_EQ(event.byRating, 0);
    EXPECT_STREQ(event.szCountry.data(), "");
}

// A section with a failed CRC occupies its place but does not hold it: a good copy replaces it,
// whereas a good section stays when a new version arrives.
TEST_F(EitStoreTest, ASectionWithABadCrcIsKeptButBuildsNoEventsUntilAGoodCopyReplacesIt) {
    const Bytes good = Eit(0x50, 0x101, 0, {EventFields{.id = 1}, EventFields{.id = 2, .hour = 11}});
    ASSERT_EQ(Add(BreakCrc(good)), 0);
    CEitService* service = Service();
    ASSERT_NE(service, nullptr);
    CEitSubtable& subtable = *service->pSubtable[1];
    ASSERT_NE(subtable.pSection[0], nullptr);
    EXPECT_EQ(subtable.pSection[0]->bCrcFailed, 1);
    EXPECT_EQ(service->nScheduleCount, 0);
    EXPECT_EQ(engine.Alarm(ALARM_CRC).nTotal, 1);

    // The same broken copy again is a repetition, and its CRC fails again.
    ASSERT_EQ(Add(BreakCrc(good)), 0);
    EXPECT_EQ(subtable.aTransmissions[0], 1);
    EXPECT_EQ(engine.Alarm(ALARM_CRC).nTotal, 2);

    ASSERT_EQ(Add(good), 0);
    EXPECT_EQ(subtable.pSection[0]->bCrcFailed, 0);
    EXPECT_EQ(subtable.nSectionCount, 1);
    EXPECT_EQ(subtable.nTotalBytes, static_cast<int>(good.size()));
    EXPECT_EQ(ScheduleIds(*service), (std::vector<std::uint16_t>{1, 2}));
    // One notice for the broken copy and one for the good one; the repetition in between posts
    // none.
    EXPECT_EQ(SectionsAdded(), 2);
}

// Stream 0x222 arrives first and gets index 0, so the actual stream 0x0111 has index 1. Table_ids
// 0x4F and 0x61 describe another stream and leave bActual at 0.
TEST_F(EitStoreTest, ActualAndOtherTransportStreamsAndSlots) {
    ASSERT_EQ(Add(Eit(0x4F, 0x201, 0, {EventFields{}}, 0, {}, 0x222)), 0);
    ASSERT_EQ(Add(Eit(0x61, 0x201, 0, {EventFields{}}, 0, {}, 0x222)), 0);
    ASSERT_EQ(Add(Eit(0x4E, 0x101, 0, {EventFields{}})), 0);
    ASSERT_EQ(Store().TransportStreamCount(), 2);
    EXPECT_EQ(Store().TransportStream(0)->bActual.load(), 0);
    EXPECT_EQ(Store().TransportStream(1)->bActual.load(), 1);
    const CEitService& other = *Service(0, 0);
    EXPECT_EQ(other.nSubtableCount, 2);
    EXPECT_EQ(other.aSlotFlags[0], 1);
    EXPECT_EQ(other.aSlotFlags[2], 1);   // table_id 0x61 shares slot 2 with 0x51
    EXPECT_EQ(other.pSubtable[2]->nTableType, TABLE_TYPE_EIT_SCHEDULE_NEAR);
    // A schedule slot is the low nibble of the table_id plus 1, which leaves slot 0 to p/f: 0x5F
    // and 0x6F both give 15 + 1 = 16.
    EXPECT_EQ(EitSlotOf(0x5F), 16);
    EXPECT_EQ(EitSlotOf(0x6F), 16);
    EXPECT_EQ(EitSlotOf(0x70), -1);
}

// A section that finds no room is dropped with result 0, so the caller cannot tell it from a
// stored one by the result.
TEST_F(EitStoreTest, AFullStoreDropsFurtherTransportStreamsSilently) {
    for (int t = 0; t < EIT_STORE_MAX_TRANSPORT_STREAMS + 3; ++t)
        ASSERT_EQ(Add(Eit(0x4E, 0x101, 0, {EventFields{}}, 0, {}, static_cast<std::uint16_t>(t + 1))), 0);
    EXPECT_EQ(Store().TransportStreamCount(), EIT_STORE_MAX_TRANSPORT_STREAMS);
    // Stream 1 already holds service 0x101 from the first loop, so the last four of these new ids
    // are dropped, not three.
    for (int s = 0; s < EIT_STORE_MAX_SERVICES + 3; ++s)
        ASSERT_EQ(Add(Eit(0x4E, static_cast<std::uint16_t>(0x1000 + s), 0, {EventFields{}}, 0, {}, 1)), 0);
    EXPECT_EQ(Store().ServiceCount(0), EIT_STORE_MAX_SERVICES);
}

// Section bytes that the store must refuse or clamp without reading past them.
struct MalformedCase {
    const char* name;
    Bytes section;
    int result;        // of AddSection
    int events;        // of the stored section (-1: nothing stored)
    bool truncated;    // the stored section noted what it could not read
    int tableIdErrors; // on table type 15
};

// Overwrites the 12-bit section_length and keeps the upper nibble of byte 1, which holds the
// syntax indicator. Data and CRC are not adjusted to the new length.
Bytes WithLength(Bytes s, int length) {
    s[1] = static_cast<std::uint8_t>((s[1] & 0xF0) | ((length >> 8) & 0x0F));
    s[2] = static_cast<std::uint8_t>(length);
    return s;
}

// The first five cases are refused with -1; the others are stored with whatever could be read. A
// section with one plain event has 30 bytes and section_length 27, so writing 30 there asks for 33
// bytes, 3 more than the buffer holds. Eleven bytes are one short of an event's fixed part, so
// they give no event and set the truncation mark.
std::vector<MalformedCase> MalformedCases() {
    const Bytes one = Eit(0x4E, 0x101, 0, {EventFields{}});
    Bytes shortForm = one;
    shortForm[1] &= 0x7F;
    Bytes tooShort = LongSection(0x4E, 0x101, Bytes{0x01, 0x11, 0x20});   // section_length 12
    return {
        {"syntax_indicator_0", shortForm, -1, -1, false, 0},
        {"section_length_below_the_fixed_header", tooShort, -1, -1, false, 0},
        {"section_length_below_9", WithLength(one, 5), -1, -1, false, 0},
        {"length_past_the_buffer", WithLength(one, static_cast<int>(one.size())), -1, -1, false, 0},
        {"wrong_table_id", Eit(0x42, 0x101, 0, {EventFields{}}), -1, -1, false, 1},
        {"eleven_bytes_before_the_crc", Eit(0x50, 0x101, 0, {}, 0, Bytes(11, 0x33)), 0, 0, true, 0},
        {"loop_length_past_the_section",
         Eit(0x50, 0x101, 0, {EventFields{.descriptors = ShortEvent("eng", "A", "B"), .claimedLoopLength = 0xFFF}}), 0, 1,
         true, 0},
        {"descriptor_past_its_loop", Eit(0x50, 0x101, 0, {EventFields{.descriptors = Bytes{0x4D, 200, 'e'}}}), 0, 1, true,
         0},
        {"zero_length_descriptors", Eit(0x50, 0x101, 0, {EventFields{.descriptors = Bytes{0x4D, 0, 0x4E, 0, 0x54, 0}}}),
         0, 1, false, 0},
        {"no_events", Eit(0x50, 0x101, 0, {}), 0, 0, false, 0},
    };
}

class EitMalformedTest : public EitStoreTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(EitMalformedTest, IsRefusedOrClamped) {
    const MalformedCase& c = GetParam();
    // An exact copy on the heap, so that the sanitizers see any read past it.
    const Bytes bytes = c.section;
    EXPECT_EQ(Add(bytes), c.result);
    // The array is indexed by table type minus 1. Accepted cases are checked too, and there the
    // count must stay 0.
    EXPECT_EQ(Analyzer().aTableIdErrors[TABLE_TYPE_EIT_PF_ACTUAL - 1], c.tableIdErrors);
    if (c.events < 0) {
        // A refused section must not leave an empty transport stream behind.
        EXPECT_EQ(Store().TransportStreamCount(), 0);
        return;
    }
    CEitService* service = Service();
    ASSERT_NE(service, nullptr);
    const CEitSection* stored = service->pSubtable[1]->pSection[0].get();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->nEventCount, c.events);
    EXPECT_EQ(stored->bTruncated != 0, c.truncated);
    // Truncation alone does not keep events out of the schedule; a failed CRC would.
    EXPECT_EQ(service->nScheduleCount, c.events);
}

// The case names become part of the test names, so gtest requires them to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sections, EitMalformedTest, ::testing::ValuesIn(MalformedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Each section starts as type 15 without an analyser, so the expected type can only come from the
// table_id that ParseHeader reads.
TEST(EitSectionTest, HeaderRetypesByTableIdAndComparesTheListedFields) {
    struct Row {
        std::uint8_t tableId;
        int type;
    };
    for (const Row& row : {Row{0x4E, 15}, Row{0x4F, 16}, Row{0x50, 17}, Row{0x51, 17}, Row{0x60, 17}, Row{0x61, 17},
                           Row{0x52, 18}, Row{0x5F, 18}, Row{0x62, 18}, Row{0x6F, 18}}) {
        CEitSection section(TABLE_TYPE_EIT_PF_ACTUAL, nullptr);
        const Bytes bytes = Eit(row.tableId, 0x0101, 3, {EventFields{}});
        ASSERT_EQ(section.ParseHeader(bytes), 0) << int(row.tableId);
        EXPECT_EQ(section.nTableType, row.type) << int(row.tableId);
        EXPECT_EQ(section.service_id, 0x0101);
        EXPECT_EQ(section.transport_stream_id, kTsId);
        EXPECT_EQ(section.original_network_id, kOnId);
        EXPECT_EQ(section.bySectionNumber, 3);
        EXPECT_EQ(section.last_table_id, row.tableId);
    }
    CEitSection a(TABLE_TYPE_EIT_PF_ACTUAL, nullptr), b(TABLE_TYPE_EIT_PF_ACTUAL, nullptr);
    ASSERT_EQ(a.ParseHeader(Eit(0x50, 1, 0, {EventFields{}})), 0);
    ASSERT_EQ(b.ParseHeader(Eit(0x50, 1, 0, {EventFields{}})), 0);
    EXPECT_EQ(b.IsDifferent(a), 0);
    ASSERT_EQ(b.ParseHeader(Eit(0x50, 1, 0, {EventFields{.id = 2}})), 0);   // another CRC_32
    EXPECT_EQ(b.IsDifferent(a), 1);
    ASSERT_EQ(b.ParseHeader(Eit(0x50, 2, 0, {EventFields{}})), 0);
    EXPECT_EQ(b.IsDifferent(a), 1);
}

// Each event owns the next one, so plain member destruction would nest a call per event, here for
// a chain of 200001.
TEST(EitSectionTest, ChainsOfEventsAreDeletedWithoutRecursion) {
    auto head = std::make_unique<CEpgEvent>();
    CEpgEvent* tail = head.get();
    for (int i = 0; i < 200000; ++i) {
        tail->pNext = std::make_unique<CEpgEvent>();
        tail = tail->pNext.get();
    }
    // A destructor that recursed along the chain would overflow this stack.
    EXPECT_TRUE(RunOnSmallStack([&] { head.reset(); }));
    EXPECT_EQ(head, nullptr);
}

}  // namespace
