/*
 * Keeps one copy of each distinct section in a singly linked chain and tells the views about it.
 * AddSection reads the header into a probe, compares it with the kept sections, and parses and
 * appends only what is new or what is the first intact copy of a damaged one. AddSectionRecords
 * splits a block of device records and keeps every valid section without looking for repetitions.
 * Both paths run the TDT clock test, and TakeSection later removes a section by its record id.
 */
#include "psisi/SectionList.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "common/ByteReader.h"
#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"
#include "psisi/DescriptorList.h"
#include "psisi/SiSection.h"
#include "psisi/SiTime.h"
#include "psisi/tables/TdtSection.h"

namespace {
constexpr std::uint8_t kRecordLead = 'G';
// Lead byte, PID and record id in front of each device section.
constexpr std::size_t kRecordHeaderBytes = 7;
constexpr long kTdtToleranceSeconds = 360;

// The UTC instant of a TDT's UTC_time (year clamped to 1980..2035).
std::time_t TdtInstant(const CTdtSection& tdt) {
    SiDate date;
    SiTime time;
    MjdToDate(static_cast<std::uint16_t>(tdt.UTC_time[0] << 8 | tdt.UTC_time[1]), date);
    BcdToTime(tdt.UTC_time[2], tdt.UTC_time[3], tdt.UTC_time[4], time);
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, so March 2020 is stored as 120 and 2.
    tm.tm_year = std::clamp<int>(date.year, 1980, 2035) - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    tm.tm_hour = time.hour;
    tm.tm_min = time.minute;
    tm.tm_sec = time.second;
    // timegm reads the fields as UTC; mktime would shift the result by the PC's time zone.
    return timegm(&tm);
}
}  // namespace

CSectionList::CSectionList(int tableType, int pid, CTsAnalyzer* owner)
    : nTableType(static_cast<std::int16_t>(tableType)), nPid(static_cast<std::int16_t>(pid)), m_owner(owner) {}

CSectionList::~CSectionList() = default;

CTsAnalyzer* CSectionList::Owner() const { return m_owner ? m_owner : CurrentAnalyzer(); }

void CSectionList::Append(std::unique_ptr<CSiSection> section) {
    CSiSection* raw = section.get();
    // A null m_tail means an empty chain. It must follow the last node exactly, or a new section
    // would be linked in the wrong place.
    if (m_tail)
        m_tail->pNext = std::move(section);
    else
        pHead = std::move(section);
    m_tail = raw;
    ++nCount;
}

void CSectionList::Announce(CSiSection& section, bool first) {
    // The first section of a list is tested before the views see it, later
    // ones after.
    if (first)
        CheckTdtTime(section);
    EngineSendEvent(EVT_SECTION_ADDED, reinterpret_cast<std::intptr_t>(&section));
    if (!first)
        CheckTdtTime(section);
}

int CSectionList::AddSection(std::span<const std::uint8_t> section, std::int32_t arrival) {
    CTsAnalyzer* owner = Owner();
    // The file source reads headers with its template object, so that a
    // repetition costs no allocation.
    CSiSection* probe = nullptr;
    std::unique_ptr<CSiSection> fresh;
    // Slot n - 1 holds the template of type n, and its own type is checked as well. Without a
    // match a new object serves as the probe and may itself be kept later.
    if (owner && nTableType >= 1 && nTableType <= TEMPLATE_TYPES && owner->pTemplate[nTableType - 1] &&
        owner->pTemplate[nTableType - 1]->nTableType == nTableType) {
        probe = owner->pTemplate[nTableType - 1].get();
    } else {
        fresh = CreateSection(nTableType, owner, nPid);
        probe = fresh.get();
    }
    if (!probe || probe->ParseHeader(section) < 0)
        return -1;
    probe->nPid = nPid;
    probe->nArrival = arrival;

    const bool fileSource = owner && owner->nIndex >= 1;
    CSiSection* failedMatch = nullptr;
    bool failedMatchSame = false;
    for (CSiSection* kept = pHead.get(); kept; kept = kept->pNext.get()) {
        if (probe->IsDifferent(*kept) != 0)
            continue;
        // A repetition is not kept, but a failed CRC counts at every
        // occurrence. The same bytes as the kept copy need no second test.
        const bool same = probe->SameBytesAs(*kept, section);
        // An intact kept copy settles the matter at once, even if a damaged copy was passed
        // earlier in the chain.
        if (!kept->bCrcFailed) {
            if (fileSource)
                probe->UpdateIntervalStats(*kept);
            if (!same && !probe->CrcPasses(section))
                probe->CountCrcFailure();
            return 0;
        }
        // The walk goes on after a damaged match, because an intact copy may stand further along.
        if (!failedMatch) {
            failedMatch = kept;
            failedMatchSame = same;
        }
    }
    // A repetition of a section whose CRC failed is kept when it is intact:
    // it is the one that may change the model.
    if (failedMatch && (failedMatchSame || !probe->CrcPasses(section))) {
        if (fileSource)
            probe->UpdateIntervalStats(*failedMatch);
        probe->CountCrcFailure();
        return 0;
    }

    // The template is reused for the next section and must not enter the chain, so a separate
    // object is made and reads the header again.
    if (!fresh) {
        fresh = CreateSection(nTableType, owner, nPid);
        if (!fresh || fresh->ParseHeader(section) < 0)
            return -1;
    }
    fresh->nArrival = arrival;
    const int parsed = fresh->Parse(section);
    if (parsed != 0)
        return parsed;
    // The reference is taken before the move empties fresh; the object itself stays put, owned by
    // the chain.
    CSiSection& added = *fresh;
    // Read before Append raises nCount, otherwise no section would count as the first.
    const bool first = nCount == 0;
    Append(std::move(fresh));
    Announce(added, first);
    if (added.bChanged && owner) {
        owner->CheckPmtPids();
        EngineSendNotice(EVT_PROGRAMS, g_nCurSource.load());
        added.bChanged = 0;
    }
    return 0;
}

int CSectionList::AddSectionRecords(std::span<const std::uint8_t> records) {
    CTsAnalyzer* owner = Owner();
    CByteReader reader(records);
    int taken = 0;
    while (!reader.atEnd()) {
        // Beyond the 7 header bytes, three section bytes must be there, because head[1] and
        // head[2] are read for the length. A section_length of 13 gives a 16-byte section and a
        // 23-byte record.
        if (!reader.canRead(kRecordHeaderBytes + 3))
            return -1;
        if (reader.u8() != kRecordLead)
            return -1;
        const int pid = reader.u16() & 0x1FFF;
        const std::int32_t recordId = static_cast<std::int32_t>(reader.u32());
        const std::span<const std::uint8_t> head = reader.rest();
        const std::size_t size = static_cast<std::size_t>(((head[1] & 0x0F) << 8) | head[2]) + 3;
        const std::span<const std::uint8_t> section = reader.bytes(size);
        if (reader.error())
            return -1;
        std::unique_ptr<CSiSection> object = CreateSection(nTableType, owner, pid);
        if (!object)
            return -1;
        object->nRecordId = recordId;
        // Set before the header is checked, so the list's id also moves on for a record that is
        // then skipped.
        nRecordId = recordId;
        // A section that is no valid section of this type is skipped.
        if (object->ParseHeader(section) < 0)
            continue;
        const int parsed = object->Parse(section);
        if (parsed != 0)
            return parsed;
        CheckTdtTime(*object);
        // Unlike in AddSection, the views are told before the section is linked, so during this
        // event it is not yet in the chain or in nCount.
        EngineSendEvent(EVT_SECTION_ADDED, reinterpret_cast<std::intptr_t>(object.get()));
        Append(std::move(object));
        ++taken;
    }
    return taken;
}

int CSectionList::CheckTdtTime(const CSiSection& section) {
    if (nTableType != TABLE_TYPE_TDT)
        return 0;
    const auto* tdt = dynamic_cast<const CTdtSection*>(&section);
    CTsAnalyzer* owner = Owner();
    if (!tdt || !owner || owner->nIndex != 0)
        return 0;
    const std::time_t stream = TdtInstant(*tdt);
    const std::time_t now = std::time(nullptr);
    // The difference counts in both directions: 360 seconds early or late still passes, 361 raises
    // the alarm.
    if (std::labs(static_cast<long>(stream - now)) <= kTdtToleranceSeconds)
        return 0;
    CAnalyzerEngine& engine = owner->Engine();
    engine.Alarm(ALARM_TDT_TIME).AddCount(0, 1, 0);
    // The alarm counts every failed test, but a capture is queued only when this trigger is
    // enabled in the mask.
    if (engine.dwSiTriggerMask & SI_TRIGGER_TDT_TIME) {
        engine.dwSiTriggerFlags |= SI_TRIGGER_TDT_TIME;
        engine.QueueCommand(CMD_SI_CAPTURE);
    }
    return 0;
}

std::unique_ptr<CSiSection> CSectionList::TakeSection(std::int32_t recordId) {
    // link points at the pointer that owns the current node, pHead or a pNext, so removing the
    // first node needs no special case.
    std::unique_ptr<CSiSection>* link = &pHead;
    CSiSection* previous = nullptr;
    while (*link) {
        if ((*link)->nRecordId == recordId) {
            std::unique_ptr<CSiSection> taken = std::move(*link);
            *link = std::move(taken->pNext);
            // When the last node goes, the tail steps back to its predecessor, or to null if the
            // chain is now empty, which Append relies on.
            if (m_tail == taken.get())
                m_tail = previous;
            --nCount;
            return taken;
        }
        previous = link->get();
        link = &(*link)->pNext;
    }
    return nullptr;
}
