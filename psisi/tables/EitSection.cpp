/*
 * Decodes event information sections and turns their events into the EPG events of a service.
 * ParseHeader checks the table_id, sets the table type and reads the ids; Parse then builds a
 * linked chain of events, each with its own descriptor list; BuildEpgEvents walks that chain and
 * needs pService to be set. A p/f section fills the present or following slot from its first
 * event, while a schedule section offers each of its events to the service. The local helpers copy
 * the times and decode the descriptor texts.
 */
#include "psisi/tables/EitSection.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/ByteReader.h"
#include "psisi/EitStore.h"
#include "psisi/SiText.h"
#include "psisi/SiTime.h"
#include "psisi/descriptors/EventDescriptors.h"

namespace {

constexpr std::uint8_t kShortEventTag = 0x4D;
constexpr std::uint8_t kExtendedEventTag = 0x4E;
constexpr std::uint8_t kContentTag = 0x54;
constexpr std::uint8_t kParentalRatingTag = 0x55;

// "(xxx)" of a language code; bytes that are not printable ASCII become '?',
// so that the texts stay valid UTF-8 whatever the stream holds.
std::string LanguageTag(const LanguageCode& code) {
    std::string tag = "(";
    for (std::uint8_t c : code)
        tag += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    tag += ')';
    return tag;
}

// Appends instead of replacing, so an event with two languages ends up with a title such as
// "(eng)News(deu)Nachrichten".
void ApplyShortEvent(CEpgEvent& event, const CShortEventDescriptor& d) {
    const std::string tag = LanguageTag(d.ISO_639_language_code);
    event.strTitle.reserve(event.strTitle.size() + tag.size() + d.event_name.size());
    event.strShortText.reserve(event.strShortText.size() + tag.size() + d.text.size());
    event.strTitle += tag;
    event.strShortText += tag;
    AppendSiTextToUtf8(event.strTitle, d.event_name);
    AppendSiTextToUtf8(event.strShortText, d.text);
}

void ApplyExtendedEvent(CEpgEvent& event, const CExtendedEventDescriptor& d) {
    // The last extended_event_descriptor of an event stands.
    static constexpr std::string_view kItemDescription = "[Item描述]";
    static constexpr std::string_view kItemText = "[Item内容]";
    static constexpr std::string_view kText = "[Text]";
    // The 5 is the length of the language tag, "(xxx)". The sum is only a first reservation:
    // decoded UTF-8 can be longer than the stored bytes, and the string then grows.
    std::size_t estimate = 5 + kText.size() + d.text.size();
    for (const CExtendedEventDescriptor::Item& item : d.items)
        estimate += kItemDescription.size() + kItemText.size() + item.item_description.size() + item.item.size();
    std::string text = LanguageTag(d.ISO_639_language_code);
    text.reserve(estimate);
    for (const CExtendedEventDescriptor::Item& item : d.items) {
        text += kItemDescription;
        AppendSiTextToUtf8(text, item.item_description);
        text += kItemText;
        AppendSiTextToUtf8(text, item.item);
    }
    text += kText;
    AppendSiTextToUtf8(text, d.text);
    event.strExtendedText = std::move(text);
}

void ApplyDescriptors(CEpgEvent& event, const CDescriptorList& descriptors) {
    // Each extended_event_descriptor replaces what the ones before it wrote,
    // so only the last one is decoded.
    const CDescriptor* lastExtended = nullptr;
    for (const CDescriptor& d : descriptors)
        if (d.descriptor_tag == kExtendedEventTag)
            lastExtended = &d;
    for (const CDescriptor& d : descriptors) {
        switch (d.descriptor_tag) {
        case kShortEventTag:
            // The cast gives null if the object under this tag is of another class; the descriptor
            // is then passed over. The other cases rely on the same check.
            if (auto* shortEvent = dynamic_cast<const CShortEventDescriptor*>(&d))
                ApplyShortEvent(event, *shortEvent);
            break;
        case kExtendedEventTag:
            if (auto* extended = dynamic_cast<const CExtendedEventDescriptor*>(&d); extended && &d == lastExtended)
                ApplyExtendedEvent(event, *extended);
            break;
        case kContentTag:
            // A content_descriptor without entries leaves the values alone.
            if (auto* content = dynamic_cast<const CContentDescriptor*>(&d); content && !content->entries.empty()) {
                const auto& first = content->entries.front();
                // Level 1 goes in the high nibble and level 2 in the low one: 1 and 4 give 0x14.
                // Only the first entry is used.
                event.byContent = static_cast<std::uint8_t>(first.content_nibble_level_1 << 4 |
                                                            (first.content_nibble_level_2 & 0x0F));
                event.byUser = static_cast<std::uint8_t>(first.user_nibble_1 << 4 | (first.user_nibble_2 & 0x0F));
            }
            break;
        case kParentalRatingTag:
            if (auto* rating = dynamic_cast<const CParentalRatingDescriptor*>(&d); rating && !rating->entries.empty()) {
                // Only the first country's rating is kept, even if the descriptor lists several.
                const auto& first = rating->entries.front();
                event.byRating = first.rating;
                for (std::size_t i = 0; i < 3; ++i) {
                    const std::uint8_t c = first.country_code[i];
                    // Non-printable bytes become '?', which also keeps a zero byte from ending the
                    // string early.
                    event.szCountry[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
                }
                event.szCountry[3] = '\0';
            }
            break;
        default:
            break;
        }
    }
}

std::unique_ptr<CEpgEvent> MakeEpgEvent(const CEitEvent& source, std::uint8_t kind) {
    auto event = std::make_unique<CEpgEvent>();
    event->event_id = source.event_id;
    // The date is the 16-bit MJD, high byte first: 0xC0 0x79 gives 0xC079, day 49273.
    event->nStartDate = source.start_time[0] << 8 | source.start_time[1];
    // The time stays in packed BCD, so 12:45:00 is 0x124500; the duration below is split into
    // hours, minutes and seconds instead.
    event->nStartTime = source.start_time[2] << 16 | source.start_time[3] << 8 | source.start_time[4];
    SiTime duration;
    BcdToTime(source.duration[0], source.duration[1], source.duration[2], duration);
    event->byDurationHours = duration.hour;
    event->byDurationMinutes = duration.minute;
    event->byDurationSeconds = duration.second;
    event->byKind = kind;
    return event;
}

}  // namespace

int EitTableTypeOf(std::uint8_t tableId) {
    if (tableId == 0x4E)
        return TABLE_TYPE_EIT_PF_ACTUAL;
    if (tableId == 0x4F)
        return TABLE_TYPE_EIT_PF_OTHER;
    // 0x60 and 0x61 also lie in the range of the next test, so this one has to come first.
    if (tableId == 0x50 || tableId == 0x51 || tableId == 0x60 || tableId == 0x61)
        return TABLE_TYPE_EIT_SCHEDULE_NEAR;
    if (tableId >= 0x52 && tableId <= 0x6F)
        return TABLE_TYPE_EIT_SCHEDULE_FAR;
    return 0;
}

std::unique_ptr<CSiSection> CreateEitSection(int /*tableType*/, CTsAnalyzer* owner) {
    // Always made as p/f actual; ParseHeader retypes it by its table_id.
    return std::make_unique<CEitSection>(TABLE_TYPE_EIT_PF_ACTUAL, owner);
}

CEitEvent::~CEitEvent() {
    std::unique_ptr<CEitEvent> next = std::move(pNext);
    // Each step takes the rest of the chain out of a node before that node is deleted, so its own
    // destructor finds pNext null. Plain nested deletion would use stack in proportion to the
    // number of events.
    while (next)
        next = std::move(next->pNext);
}

int CEitSection::ParseHeader(std::span<const std::uint8_t> section) {
    if (ParseCommonHeader(section) < 0)
        return -1;
    const int type = EitTableTypeOf(byTableId);
    if (type == 0)
        return RefuseTableId(TABLE_TYPE_EIT_PF_ACTUAL);
    // The short form has none of the fields the store files a section by.
    if (!bySyntaxIndicator || nSectionLength < EIT_SECTION_MIN_LENGTH)
        return -1;
    // The type is changed only after the form and length checks, so a refused section keeps the
    // one it was made with.
    nTableType = static_cast<std::int16_t>(type);
    // section_length counts from after the first 3 bytes, hence the + 3 for the whole section.
    CByteReader reader(section.first(static_cast<std::size_t>(nSectionLength) + 3));
    reader.skip(3);
    service_id = reader.u16();
    // Passes over the version byte, section_number and last_section_number, which belong to the
    // common header.
    reader.skip(3);
    transport_stream_id = reader.u16();
    original_network_id = reader.u16();
    segment_last_section_number = reader.u8();
    last_table_id = reader.u8();
    return reader.error() ? -1 : 0;
}

// Returns 0 only if the ids, table_id, version, section number and CRC all match. `kept` must be a
// CEitSection, as the cast is unchecked.
int CEitSection::IsDifferent(const CSiSection& kept) const {
    const auto& other = static_cast<const CEitSection&>(kept);
    return byVersion == other.byVersion && bySectionNumber == other.bySectionNumber &&
                   byCurrentNext == other.byCurrentNext && byTableId == other.byTableId &&
                   service_id == other.service_id && transport_stream_id == other.transport_stream_id &&
                   original_network_id == other.original_network_id && dwCrc == other.dwCrc
               ? 0
               : 1;
}

int CEitSection::Parse(std::span<const std::uint8_t> section) {
    if (ParseCommon(section) < 0)
        return 1;
    // Drops the result of an earlier call, so that parsing again does not add to the old chain.
    pEvents.reset();
    nEventCount = 0;
    bTruncated = 0;

    // The event loop: from byte 14 up to the CRC_32.
    CByteReader reader(data);
    reader.skip(14);
    // Leaves out the 14 header bytes and the 4-byte CRC. The minimum length required by
    // ParseHeader keeps the unsigned sum from wrapping: section_length 15 gives 15 + 3 - 14 - 4 =
    // 0, a section without events.
    CByteReader::Limit body(reader, static_cast<std::size_t>(nSectionLength) + 3 - 14 - 4);
    // Points at the empty link at the end of the chain, so events are appended in stream order
    // without walking the list.
    std::unique_ptr<CEitEvent>* tail = &pEvents;
    while (!reader.atEnd()) {
        // Every event needs its whole 12-byte header before the CRC.
        if (!reader.canRead(EIT_EVENT_HEADER_BYTES)) {
            bTruncated = 1;
            break;
        }
        auto event = std::make_unique<CEitEvent>();
        event->event_id = reader.u16();
        for (std::uint8_t& b : event->start_time)
            b = reader.u8();
        for (std::uint8_t& b : event->duration)
            b = reader.u8();
        // The last two header bytes hold 3 + 1 + 12 bits: 0x80 0x1A gives running_status 4,
        // free_CA_mode 0 and a loop length of 26.
        event->running_status = static_cast<std::uint8_t>(reader.bits(3));
        event->free_CA_mode = static_cast<std::uint8_t>(reader.bits(1));
        event->descriptors_loop_length = static_cast<std::int16_t>(reader.bits(12));
        const std::size_t claimed = static_cast<std::size_t>(event->descriptors_loop_length);
        // Truncation is recorded but does not fail the parse: with 100 bytes claimed and 40 left,
        // the event is kept with the descriptors found in those 40.
        if (claimed > reader.remaining())
            bTruncated = 1;
        const std::span<const std::uint8_t> loop = reader.bytesClamped(claimed);
        // A section whose CRC failed is kept for display only.
        event->descriptors.bModelActions = MayChangeModel() ? 1 : 0;
        if (event->descriptors.Parse(loop) != 0)
            bTruncated = 1;
        *tail = std::move(event);
        // Must follow the move into *tail, which creates the node whose link is taken here.
        tail = &(*tail)->pNext;
        ++nEventCount;
    }
    return 0;
}

void CEitSection::BuildEpgEvents() {
    if (!pService)
        return;
    CEitService& service = *pService;
    // Below 0x50 are the p/f tables 0x4E and 0x4F; the schedule tables start at 0x50.
    if (byTableId < 0x50) {
        // Only the first event of a p/f section counts.
        std::unique_ptr<CEpgEvent>& slot = bySectionNumber == 0 ? service.pPresent : service.pFollowing;
        // Emptied before the check for events, so a p/f section without events removes the event
        // shown until now.
        slot.reset();
        if (!pEvents)
            return;
        auto event = MakeEpgEvent(*pEvents, bySectionNumber == 0 ? EPG_EVENT_PRESENT : EPG_EVENT_FOLLOWING);
        ApplyDescriptors(*event, pEvents->descriptors);
        // The event goes into the slot only when its texts and ratings are complete.
        slot = std::move(event);
        return;
    }
    for (const CEitEvent* source = pEvents.get(); source; source = source->pNext.get()) {
        auto event = MakeEpgEvent(*source, EPG_EVENT_SCHEDULE);
        // Taken before the move, which leaves `event` null. It may be used only if the insertion
        // succeeds.
        CEpgEvent& built = *event;
        // The descriptors are read only once the event is known to be new;
        // a failed insertion has already deleted it.
        if (service.InsertScheduleEvent(std::move(event)))
            ApplyDescriptors(built, source->descriptors);
    }
}
