// The device's section store, mirrored into the device analyser's section
// lists, and the sections the device reports as stopped.

#include <algorithm>
#include <vector>

#include "common/ByteReader.h"
#include "core/AnalyzerEngine.h"
#include "core/DeviceLink.h"
#include "core/DevicePolls.h"
#include "core/TsAnalyzer.h"
#include "psisi/SectionList.h"
#include "psisi/SiSection.h"

namespace {

// p1 carries either one of these selectors or a table type from 1 to SECTION_LIST_TYPES, so no
// type may take a number used here.
constexpr std::uint32_t kSectionsChange = 42;
constexpr std::uint32_t kSectionsEvents = 40;
constexpr std::uint32_t kSectionsCounts = 41;
constexpr int kEventWords = 256;
constexpr int kHeaderReplyBytes = 20;
// No table type of one stream holds more: a larger length is a broken device.
constexpr std::uint32_t kSectionRecordsMax = 16u << 20;

// With a table type as selector, p2 picks the reply: 0 for the header, 1 for records without a
// start id, 2 for records from id p3 on.
DeviceRequest SectionsRequest(std::uint32_t selector, std::uint32_t p2 = 0, std::uint32_t p3 = 0) {
    DeviceRequest r;
    r.command = DEVCMD_SECTIONS;
    r.p1 = selector;
    r.p2 = p2;
    r.p3 = p3;
    return r;
}

// The alarms of a table type that stopped (counted once, value 0).
void CountStoppedType(CAnalyzerEngine& e, int type) {
    auto count = [&](int alarm, int cause) { e.Alarm(alarm).AddCount(cause, 1, 0); };
    switch (type) {
    case TABLE_TYPE_PAT: count(ALARM_PAT, 0); break;
    case TABLE_TYPE_PMT: count(ALARM_PMT, 0); break;
    // Cause 1 here, because PublishCounters uses cause 0 of this alarm for a wrong table_id on the
    // NIT PID.
    case TABLE_TYPE_NIT_ACTUAL: count(ALARM_NIT_ACTUAL, 1); count(ALARM_SI_INTERVAL, 1); break;
    case TABLE_TYPE_NIT_OTHER: count(ALARM_NIT_OTHER, 0); count(ALARM_SI_INTERVAL, 1); break;
    case TABLE_TYPE_SDT_ACTUAL: count(ALARM_SI_INTERVAL, 3); count(ALARM_SDT_ACTUAL, 0); break;
    case TABLE_TYPE_SDT_OTHER: count(ALARM_SI_INTERVAL, 4); count(ALARM_SDT_OTHER, 0); break;
    case TABLE_TYPE_BAT: count(ALARM_SI_INTERVAL, 2); break;
    case TABLE_TYPE_EIT_PF_ACTUAL: count(ALARM_SI_INTERVAL, 5); count(ALARM_EIT_ACTUAL, 0); break;
    case TABLE_TYPE_EIT_PF_OTHER: count(ALARM_SI_INTERVAL, 6); count(ALARM_EIT_OTHER, 0); break;
    case TABLE_TYPE_EIT_SCHEDULE_NEAR: count(ALARM_SI_INTERVAL, 7); break;
    case TABLE_TYPE_EIT_SCHEDULE_FAR: count(ALARM_SI_INTERVAL, 8); break;
    default: break;
    }
}

// The top byte of the word is the table type, and the whole word is the key for TakeSection:
// 0x02000010 belongs to type 2, while top byte 0 names no type. The alarm is counted before the
// lookup, so it does not depend on the section being held here.
void HandleSectionEvent(CAnalyzerEngine& e, CTsAnalyzer& a, std::uint32_t word) {
    if (word < 0x01000000u)
        return;
    const int type = static_cast<int>(word >> 24);
    CountStoppedType(e, type);
    if (type < 1 || type > SECTION_LIST_TYPES || !a.pSectionList[type - 1])
        return;
    std::unique_ptr<CSiSection> section = a.pSectionList[type - 1]->TakeSection(static_cast<std::int32_t>(word));
    if (!section)
        return;
    // The section now belongs to this function, so it outlives both synchronous events and is
    // destroyed on return.
    EngineSendEvent(EVT_SECTION_REMOVED, static_cast<std::intptr_t>(section->nViewNode));
    EngineSendEvent(EVT_SECTION_STOPPED, static_cast<std::intptr_t>(word));
}

}  // namespace

// Returns false as soon as a request fails, a reply does not arrive whole or a length is too
// large; what earlier steps stored stays. Stopped sections are taken out before new records are
// added.
bool CDevicePoller::PollSections() {
    CAnalyzerEngine& e = m_engine;
    CTsAnalyzer& a = e.Analyzer(0);
    if (a.nPidCount <= 0)
        return true;

    std::uint8_t two[2];
    if (!m_link.SendRequest(SectionsRequest(kSectionsChange)) || !m_link.ReceiveExactly(two, 2))
        return false;
    const std::uint16_t change = CByteReader(two, 2).u16();
    if (change != a.nSectionChange) {
        std::uint8_t events[kEventWords * 4];
        if (!m_link.SendRequest(SectionsRequest(kSectionsEvents)) || !m_link.ReceiveExactly(events, sizeof events))
            return false;
        CByteReader r(events, sizeof events);
        for (int i = 0; i < kEventWords; ++i) {
            const std::uint32_t word = r.u32();
            // A slot is news only if its word differs from the stored copy. 0xFFFFFFFF is passed
            // over without being stored, so the slot keeps its earlier word.
            if (word == a.aSectionEvent[i] || word == 0xFFFFFFFFu)
                continue;
            a.aSectionEvent[i] = word;
            HandleSectionEvent(e, a, word);
        }
        // Taken over only after the events were read: a failure above leaves the old value, so the
        // next call asks for them again.
        a.nSectionChange = change;
    }

    m_link.Sleep(100);
    std::uint8_t counts[SECTION_LIST_TYPES * 4];
    if (!m_link.SendRequest(SectionsRequest(kSectionsCounts)) || !m_link.ReceiveExactly(counts, sizeof counts))
        return false;
    CByteReader c(counts, sizeof counts);
    // The counts are kept signed: without the cap, 0x80000000 would turn negative and its type
    // would be skipped below as empty.
    for (auto& count : a.aTypeCount)
        count = static_cast<std::int32_t>(std::min<std::uint32_t>(c.u32(), INT32_MAX));

    for (int type = 1; type <= SECTION_LIST_TYPES; ++type) {
        if (a.aTypeCount[type - 1] <= 0)
            continue;
        auto& list = a.pSectionList[type - 1];
        DeviceRequest request = SectionsRequest(static_cast<std::uint32_t>(type), 1);
        // With records already held, the header tells whether a transfer is needed. If 41 is held
        // and the header says 45, the request starts at 42; if it says 41, the type is done.
        if (list && list->nRecordId != -1) {
            std::uint8_t header[kHeaderReplyBytes];
            if (!m_link.SendRequest(SectionsRequest(static_cast<std::uint32_t>(type), 0)) ||
                !m_link.ReceiveExactly(header, sizeof header))
                return false;
            CByteReader h(header, sizeof header);
            h.skip(8);
            const std::uint32_t newest = h.u32();
            if (newest <= static_cast<std::uint32_t>(list->nRecordId))
                continue;
            request = SectionsRequest(static_cast<std::uint32_t>(type), 2,
                                      static_cast<std::uint32_t>(list->nRecordId) + 1);
        }
        std::uint8_t four[4];
        if (!m_link.SendRequest(request) || !m_link.ReceiveExactly(four, 4))
            return false;
        const std::uint32_t length = CByteReader(four, 4).u32();
        if (length > kSectionRecordsMax)
            return false;
        if (a.recordBuffer.size() < RECORD_BUFFER_BYTES)
            a.recordBuffer.resize(RECORD_BUFFER_BYTES);
        // Only a reply larger than the shared buffer gets memory of its own, released after this
        // type, so recordBuffer does not grow with it.
        std::vector<std::uint8_t> large;
        std::uint8_t* buffer = a.recordBuffer.data();
        if (length > a.recordBuffer.size()) {
            large.resize(length);
            buffer = large.data();
        }
        if (length > 0 && !m_link.ReceiveExactly(buffer, length))
            return false;
        if (!list)
            list = std::make_unique<CSectionList>(type, -1, &a);
        if (length > 0)
            list->AddSectionRecords(std::span<const std::uint8_t>(buffer, length));
        m_link.Sleep(30);

        if (type == TABLE_TYPE_PMT) {
            const int deviceState = a.nDeviceStreamValue & 7;
            // The device's state is adopted after its PMT records are in the list, and only while
            // the model's is 0 or 1. The adopted state is at least 2, which closes this branch
            // until byState drops again. 0x0203 gives byState 0x03 and bySeen 0x02, and its low
            // bits of 3 count the alarm.
            if (deviceState >= 2 && (a.byState & 7) <= 1) {
                a.CheckPmtPids();
                EngineSendEvent(EVT_PROGRAMS, a.nIndex);
                const auto value = static_cast<std::uint16_t>(a.nDeviceStreamValue);
                a.byState = static_cast<std::uint8_t>(value & 0xFF);
                a.bySeen = static_cast<std::uint8_t>(value >> 8);
                if ((value & 7) == 3)
                    e.Alarm(ALARM_PMT_INCOMPLETE).AddCount(0, 1, 0);
            }
        }
        if ((type == TABLE_TYPE_SDT_ACTUAL || type == TABLE_TYPE_SDT_OTHER) && length > 0) {
            EngineSendEvent(EVT_SERVICE_LIST, a.nIndex);
            a.bySeen |= 2;
        }
    }
    return true;
}

