// The EIT store mirror: the device's EIT store, walked transport stream by
// transport stream and service by service, into the device analyser's EIT
// store, with the EPG events rebuilt and the EPG alarms raised.

#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "common/ByteReader.h"
#include "core/AnalyzerEngine.h"
#include "core/DeviceLink.h"
#include "core/DevicePolls.h"
#include "core/TsAnalyzer.h"
#include "psisi/EitStore.h"
#include "psisi/EpgEvent.h"
#include "psisi/SiSection.h"
#include "psisi/tables/EitSection.h"

namespace {

// Selectors that QueryEitStore sends as p1. The walk narrows from the stream list to one stream,
// one service, one slot and one section. Each selector has its own reply layout, so the reads
// after a query must match the selector sent.
constexpr std::uint32_t kStoreStreams = 0;
constexpr std::uint32_t kStoreStream = 1;
constexpr std::uint32_t kStoreService = 2;
constexpr std::uint32_t kStoreSlot = 3;
constexpr std::uint32_t kStoreSection = 5;
constexpr std::uint32_t kStoreServiceVersion = 6;
// As the answer to a service version query, this value means the indexes no longer fit the
// device's store, and the mirror ends with STEP_EIT_RESHAPED.
constexpr std::uint32_t kVersionChanged = 0xFFFFFFFFu;
// The counter stays within 24 bits because a record id carries the table type in the bits above
// it.
constexpr std::int32_t kRecordCounterMax = 0xFFFFFF;
// Seconds of tolerance before the start and after the end of the present event.
constexpr std::int64_t kPresentSlack = 300;
// Seconds: one day (86400) plus the same 300 of tolerance.
constexpr std::int64_t kScheduleAge = 86700;

// One answer of the store: each value arrives on its own.
struct Answer {
    CDeviceLink& link;
    // Once false it stays false: later reads return 0 without touching the link. A caller can
    // therefore read several values in a row and test ok once, before using any of them.
    bool ok = true;
    // Takes 1 to 4 bytes, the size of the raw buffer.
    std::uint32_t Read(int bytes) {
        std::uint8_t raw[4] = {};
        if (!ok || !link.ReceiveExactly(raw, static_cast<std::size_t>(bytes))) {
            ok = false;
            return 0;
        }
        CByteReader r(raw, static_cast<std::size_t>(bytes));
        return static_cast<std::uint32_t>(r.bits(bytes * 8));
    }
    // The contents of out count only when this returns true.
    bool Bytes(std::uint8_t* out, std::size_t n) {
        if (ok && n > 0 && !link.ReceiveExactly(out, n))
            ok = false;
        return ok;
    }
    // Receives and drops n bytes that a refused reply announced, so that the
    // next reply is read from its start.
    bool Skip(std::size_t n) {
        std::uint8_t scratch[4096];
        while (ok && n > 0) {
            // Taken in pieces of the scratch size: 10000 bytes go as 4096, 4096 and 1808.
            const std::size_t take = n < sizeof scratch ? n : sizeof scratch;
            Bytes(scratch, take);
            n -= take;
        }
        return ok;
    }
};

// Bit 15 is the sign of a 16-bit value. The callers take a negative count, length or table type as
// a sign that the store has been reshaped.
bool Negative16(std::uint32_t v) { return (v & 0x8000u) != 0; }

}  // namespace

// Sets the count that later replies are compared with. The moved flag starts at 0, so a section
// whose count is still the same at its first check is reported as stopped.
void TakeEitTransmissionBase(CEitSubtable& sub, std::size_t j, std::uint8_t count) {
    sub.aTransmissions[j] = count;
    sub.aTransmissionsMoved[j] = 0;
}

// Remembers movement between checks, so a count that rose in any reply since the last check keeps
// the section alive. With base 7, replies of 8 and 8 and a check on the second give false; if the
// next check still sees 8, it gives true. Comparing for inequality lets the count wrap from 255 to
// 0 and still register as movement.
bool EitSectionStopped(CEitSubtable& sub, std::size_t j, std::uint8_t count, bool check) {
    if (count != sub.aTransmissions[j]) {
        sub.aTransmissions[j] = count;
        sub.aTransmissionsMoved[j] = 1;
    }
    if (!check)
        return false;
    const bool stopped = sub.aTransmissionsMoved[j] == 0;
    // Cleared at each check, so the next one judges only the interval that follows.
    sub.aTransmissionsMoved[j] = 0;
    return stopped;
}

// Only sends the request. The caller must take the whole reply off the link before the next query,
// or the following reads start in the middle of old data. p4 is a slot, or a section number with
// the slot above it.
bool CDevicePoller::QueryEitStore(std::uint32_t selector, std::uint32_t c, std::uint32_t i, std::uint32_t p4) {
    DeviceRequest r;
    r.command = DEVCMD_EIT_STORE;
    r.p1 = selector;
    r.p2 = c;
    r.p3 = i;
    r.p4 = p4;
    return m_link.SendRequest(r);
}

// Returns true when the caller has to leave with `result`. After that the caller must not touch
// its references into the store, because a reset may have replaced the objects behind them.
bool CDevicePoller::InterleavedStep(CTsAnalyzer& device, std::uint32_t generation, int& result) {
    result = m_link.RunInterleavedStep();
    if (result == STEP_FAILED || result == STEP_DISCONNECT)
        return true;
    // A reset during the step has replaced the store under the mirror.
    if (modelGeneration.load() != generation) {
        result = STEP_DONE;
        return true;
    }
    // A paused refresh or polls switched off (a stop waits for the mirror) end it here.
    return device.bRefreshPaused.load() != 0 || (m_engine.byPollEnable.load() & 5) != 5;
}

// Compares versions from the top down, so that only changed streams and services cost queries. A
// failed exchange gives STEP_FAILED, and counts that do not fit give STEP_EIT_RESHAPED. STEP_DONE
// also covers a missing store and a walk cut short because the engine is busy.
int CDevicePoller::SyncEitStore() {
    CAnalyzerEngine& e = m_engine;
    CTsAnalyzer& a = e.Analyzer(0);
    // Taken before the store pointer is fetched, so that a later reset shows up as a different
    // number.
    const std::uint32_t generation = modelGeneration.load();
    CEitStore* store = a.pEitStore.get();
    if (!store)
        return STEP_DONE;
    // Cycles 4, 9, 14 and so on ignore the stored versions and walk every service. The checks for
    // stopped sections fall on these cycles, since they need the transmission counts even where no
    // version has changed.
    const bool full = m_mirrorCycle % 5 == 4;

    if (!QueryEitStore(kStoreStreams))
        return STEP_FAILED;
    Answer answer{m_link};
    const std::uint32_t streams = answer.Read(2);
    if (!answer.ok)
        return STEP_FAILED;
    if (Negative16(streams))
        return STEP_EIT_RESHAPED;
    if (streams > EIT_STORE_MAX_TRANSPORT_STREAMS) {
        // More than a store holds: the announced pairs (at most 0x7FFF of
        // them) still come and must be taken off the connection.
        if (!answer.Skip(static_cast<std::size_t>(streams) * 4))
            return STEP_FAILED;
        return STEP_EIT_RESHAPED;
    }
    // All pairs are read before the store is changed, so a broken reply adds no half-read stream.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> ids;
    for (std::uint32_t t = 0; t < streams; ++t) {
        const auto tsid = static_cast<std::uint16_t>(answer.Read(2));
        const auto onid = static_cast<std::uint16_t>(answer.Read(2));
        ids.emplace_back(tsid, onid);
    }
    if (!answer.ok)
        return STEP_FAILED;
    // Appends only what is missing: with 3 streams held and 5 announced, t runs over 3 and 4. The
    // ids of streams already held are refreshed by the per-stream query below.
    for (int t = store->TransportStreamCount(); t < static_cast<int>(streams); ++t) {
        auto entry = std::make_unique<CEitTransportStream>(*store);
        entry->transport_stream_id = ids[static_cast<std::size_t>(t)].first;
        entry->original_network_id = ids[static_cast<std::size_t>(t)].second;
        if (!store->AppendTransportStream(std::move(entry)))
            break;
    }

    // Runs over the store's own count, which can be below the announced one when an append was
    // refused.
    for (int c = 0; c < store->TransportStreamCount(); ++c) {
        CEitTransportStream& ts = *store->TransportStream(c);
        if (!QueryEitStore(kStoreStream, static_cast<std::uint32_t>(c)))
            return STEP_FAILED;
        const std::uint32_t services = answer.Read(2);
        const auto tsid = static_cast<std::uint16_t>(answer.Read(2));
        const auto onid = static_cast<std::uint16_t>(answer.Read(2));
        const std::uint32_t version = answer.Read(4);
        if (!answer.ok)
            return STEP_FAILED;
        if (Negative16(services) || services > EIT_STORE_MAX_SERVICES)
            return STEP_EIT_RESHAPED;
        ts.transport_stream_id = tsid;
        ts.original_network_id = onid;
        while (ts.ServiceCount() < static_cast<int>(services))
            if (!ts.AppendService(std::make_unique<CEitService>(ts)))
                break;
        const bool walk = version != ts.nVersion || full;
        // Leaving here keeps both the stream's old version and the cycle number, so the next call
        // repeats the same kind of pass; an interrupted full pass stays due.
        if (e.IsEngineBusy())
            return STEP_DONE;
        if (walk) {
            for (int i = 0; i < ts.ServiceCount(); ++i) {
                if (e.IsEngineBusy())
                    return STEP_DONE;
                const int result = MirrorService(a, c, i, full, generation);
                // STEP_DONE alone is not enough: a reset during the service also ends with it, and
                // then `ts` may no longer exist.
                if (result != STEP_DONE || modelGeneration.load() != generation)
                    return result;
            }
        }
        // Stored only after every service was walked. An early return leaves the old version,
        // which makes the next pass walk this stream again.
        ts.nVersion = version;
    }
    // 10000 is a multiple of five, so full passes keep their spacing over the wrap: 9999 is one,
    // and 4 is the next.
    m_mirrorCycle = (m_mirrorCycle + 1) % 10000;
    return STEP_DONE;
}

// Mirrors one service: fetches the sections whose version differs, looks for sections that
// stopped, rebuilds the schedule if it changed, then checks event times. Work done before an early
// return stays in the store, but the service's version is not updated.
int CDevicePoller::MirrorService(CTsAnalyzer& a, int c, int i, bool full, std::uint32_t generation) {
    CAnalyzerEngine& e = m_engine;
    CEitStore& store = *a.pEitStore;
    CEitTransportStream& ts = *store.TransportStream(c);
    CEitService& service = *ts.Service(i);
    const auto cu = static_cast<std::uint32_t>(c), iu = static_cast<std::uint32_t>(i);
    Answer answer{m_link};

    // A full pass asks for no version, so the value written back at the end is then the old one.
    std::uint32_t serviceVersion = service.nVersion;
    if (!full) {
        if (!QueryEitStore(kStoreServiceVersion, cu, iu))
            return STEP_FAILED;
        serviceVersion = answer.Read(4);
        if (!answer.ok)
            return STEP_FAILED;
        if (serviceVersion == kVersionChanged)
            return STEP_EIT_RESHAPED;
        if (serviceVersion == service.nVersion)
            return STEP_DONE;
    }
    if (!QueryEitStore(kStoreService, cu, iu))
        return STEP_FAILED;
    // Not used, but it must be read to reach the service id behind it.
    answer.Read(2);
    service.service_id = static_cast<std::uint16_t>(answer.Read(2));
    std::uint8_t slotFlags[EIT_SLOT_COUNT];
    // Also catches a failure of the two reads above, since Bytes returns false once ok is false.
    if (!answer.Bytes(slotFlags, sizeof slotFlags))
        return STEP_FAILED;
    const std::intptr_t serviceValue = static_cast<std::intptr_t>(ts.transport_stream_id) << 16 | service.service_id;
    // Decides whether a slot reply ends with a third 256-byte array. It has to agree with the
    // device's layout, or every later read would be shifted.
    const bool crcCounters = e.nDeviceVersion >= DEVICE_VERSION_NEW_LAYOUT;
    bool scheduleMarked = false;
    int stepResult = STEP_DONE;

    for (int slot = 0; slot < EIT_SLOT_COUNT; ++slot) {
        if (!slotFlags[slot])
            continue;
        if (!QueryEitStore(kStoreSlot, cu, iu, static_cast<std::uint32_t>(slot)))
            return STEP_FAILED;
        const std::uint32_t tableType = answer.Read(2);
        answer.Read(2);
        answer.Read(4);
        const auto tableId = static_cast<std::uint8_t>(answer.Read(1));
        // One byte per section number in each array.
        std::uint8_t state[256], transmissions[256], crc[256] = {};
        answer.Bytes(state, sizeof state);
        answer.Bytes(transmissions, sizeof transmissions);
        if (crcCounters)
            answer.Bytes(crc, sizeof crc);
        if (!answer.ok)
            return STEP_FAILED;
        if (Negative16(tableType))
            return STEP_EIT_RESHAPED;
        // The whole reply has been read by now, so skipping the slot leaves the link at the start
        // of the next reply.
        if (tableType < TABLE_TYPE_EIT_PF_ACTUAL || tableType > TABLE_TYPE_EIT_SCHEDULE_FAR)
            continue;  // no EIT slot: nothing of it can be filed
        auto& subtableRef = service.pSubtable[static_cast<std::size_t>(slot)];
        if (!subtableRef) {
            subtableRef = std::make_unique<CEitSubtable>(service, static_cast<int>(tableType));
            subtableRef->byTableId = tableId;
            service.aSlotFlags[static_cast<std::size_t>(slot)] = 1;
            ++service.nSubtableCount;
        }
        CEitSubtable& sub = *subtableRef;
        // The present/following table and the first schedule table of the actual transport stream.
        if (tableId == 0x4E || tableId == 0x50)
            ts.bActual = 1;
        if (slot == 0) {
            // Counted once while only one of present and following exists.
            const bool lopsided = ((state[0] & 0x80) == 0) != ((state[1] & 0x80) == 0);
            if (lopsided && !sub.bAlarm)
                e.Alarm(ALARM_EIT_PF).AddCount(0, 1, serviceValue);
            // Both present or both absent clears the mark, so the next one-sided state counts
            // again.
            sub.bAlarm = lopsided ? 1 : 0;
        }

        // Sections first mirrored now take the transmission count of this
        // reply as their base; the first check compares against that.
        std::bitset<256> baseTakenNow;
        for (int j = 0; j < 256; ++j) {
            if (e.IsEngineBusy())
                return STEP_DONE;
            // Bit 7 set means the device has no such section; the low five bits are its version.
            // 0x05 is version 5, 0x85 is absent.
            const bool present = (state[j] & 0x80) == 0;
            const std::uint8_t version = state[j] & 0x1F;
            // The 255 that marks a section not yet mirrored cannot equal a five-bit version, so
            // such a section is fetched.
            if (present && version != sub.aVersion[static_cast<std::size_t>(j)]) {
                if (!QueryEitStore(kStoreSection, cu, iu, static_cast<std::uint32_t>(j) | static_cast<std::uint32_t>(slot) << 16))
                    return STEP_FAILED;
                const std::uint32_t length = answer.Read(2);
                if (!answer.ok)
                    return STEP_FAILED;
                if (Negative16(length))
                    return STEP_EIT_RESHAPED;
                if (length > SECTION_MAX_BYTES)
                    return answer.Skip(length) ? STEP_EIT_RESHAPED : STEP_FAILED;
                std::vector<std::uint8_t> bytes(length);
                if (!answer.Bytes(bytes.data(), bytes.size()))
                    return STEP_FAILED;
                std::unique_ptr<CSiSection> made = CreateSection(static_cast<int>(tableType), &a, EIT_PID);
                // Ownership moves only if the cast succeeds; otherwise `made` still owns the
                // object and frees it.
                std::unique_ptr<CEitSection> section(dynamic_cast<CEitSection*>(made.get()));
                if (section)
                    made.release();
                const std::int32_t recordId = static_cast<std::int32_t>(tableType) << 24 | store.nRecordCounter;
                store.nRecordCounter = store.nRecordCounter >= kRecordCounterMax ? 0 : store.nRecordCounter + 1;
                if (section) {
                    section->nRecordId = recordId;
                    section->pService = &service;
                }
                if (crcCounters) {
                    std::int16_t& base = sub.aCrcCounter[static_cast<std::size_t>(j)];
                    // A negative base means no earlier value, so the first one only sets the base.
                    // The difference is taken modulo 256: from 250 to 3 counts 9 errors.
                    if (base >= 0) {
                        const int added = (crc[j] - base + 256) % 256;
                        if (added > 0)
                            e.Alarm(ALARM_CRC).AddCount(7, added, recordId);
                    }
                    base = crc[j];
                }
                // When parsing fails, aVersion keeps its old value and the section is asked for
                // again on the next walk of this service.
                const bool parsed = section && section->ParseHeader(bytes) == 0 && section->Parse(bytes) == 0;
                if (parsed) {
                    // The pointer stays valid after the event: moving the section into the
                    // subtable below changes its owner, not its address.
                    EngineSendEvent(EVT_SECTION_ADDED, reinterpret_cast<std::intptr_t>(section.get()));
                    if (slot == 0) {
                        if (section->MayChangeModel()) {
                            std::lock_guard lock(*service.pMutex);
                            section->BuildEpgEvents();
                        }
                        EngineSendEvent(EVT_EPG_PF, static_cast<std::intptr_t>(a.nIndex) << 24 | c << 16 | i << 8 | (j == 0 ? 0 : 1));
                    } else {
                        // Schedule events are not built here but once, after all slots, from every
                        // stored schedule section.
                        scheduleMarked = true;
                    }
                    auto& stored = sub.pSection[static_cast<std::size_t>(j)];
                    // Must be tested before aVersion is overwritten below.
                    if (sub.aVersion[static_cast<std::size_t>(j)] == 255) {
                        TakeEitTransmissionBase(sub, static_cast<std::size_t>(j), transmissions[j]);
                        baseTakenNow.set(static_cast<std::size_t>(j));
                    }
                    if (stored) {
                        // Sent while the old section still exists; the assignment below destroys
                        // it.
                        EngineSendEvent(EVT_SECTION_REMOVED, static_cast<std::intptr_t>(stored->nViewNode));
                        sub.nTotalBytes -= stored->nSectionLength + 3;
                    } else {
                        ++sub.nSectionCount;
                    }
                    // nSectionLength counts the bytes after the length field, so 3 header bytes
                    // are added.
                    sub.nTotalBytes += section->nSectionLength + 3;
                    stored = std::move(section);
                    sub.aVersion[static_cast<std::size_t>(j)] = version;
                }
                if (j % 2 == 0 && InterleavedStep(a, generation, stepResult))
                    return stepResult;
            }
        }

        // Sections the device no longer sends.
        const bool checkPass = slot == 0 ? m_mirrorCycle % 5 == 4 : m_mirrorCycle % 15 == 14;
        for (int j = 0; j < 256; ++j) {
            const auto k = static_cast<std::size_t>(j);
            // Only a section mirrored before this reply has a count to compare.
            if ((state[j] & 0x80) != 0 || sub.aVersion[k] == 255 || baseTakenNow.test(k))
                continue;
            // The stop test comes first so that the count is updated even while the bitrate is
            // zero or less, when nothing is reported.
            if (!EitSectionStopped(sub, k, transmissions[j], checkPass) || a.nBitrate <= 0)
                continue;
            // One byte each for stream, service, slot and section: 1, 2, 3 and 4 give 0x01020304.
            e.Alarm(ALARM_EPG_STOPPED).AddCount(0, 1, static_cast<std::intptr_t>(c) << 24 | i << 16 | slot << 8 | j);
            if (slot == 0) {
                if (j <= 1) {
                    {
                        std::lock_guard lock(*service.pMutex);
                        (j == 0 ? service.pPresent : service.pFollowing).reset();
                    }
                    EngineSendEvent(EVT_EPG_PF, static_cast<std::intptr_t>(a.nIndex) << 24 | c << 16 | i << 8 | j);
                }
            } else if (auto& stored = sub.pSection[k]) {
                EngineSendEvent(EVT_SECTION_REMOVED, static_cast<std::intptr_t>(stored->nViewNode));
                sub.nTotalBytes -= stored->nSectionLength + 3;
                --sub.nSectionCount;
                stored.reset();
                // If the device still lists the section, the next walk fetches it again and takes
                // a new transmission base.
                sub.aVersion[k] = 255;
                scheduleMarked = true;
            }
        }
    }

    if (scheduleMarked) {
        int count = 0;
        {
            std::lock_guard lock(*service.pMutex);
            service.ClearSchedule();
            // Starts at 1 because slot 0 holds present and following, built when their sections
            // arrived.
            for (int slot = 1; slot < EIT_SLOT_COUNT; ++slot)
                if (CEitSubtable* sub = service.pSubtable[static_cast<std::size_t>(slot)].get())
                    for (auto& stored : sub->pSection)
                        if (stored && stored->MayChangeModel())
                            stored->BuildEpgEvents();
            count = service.nScheduleCount;
        }
        const int before = service.nPrevScheduleCount;
        // The limit is a fifth of the new count, in whole numbers. From 100 events, 125 is
        // accepted (25 is not above 25) and 126 raises the alarm. Without an earlier count there
        // is nothing to compare.
        if (before > 0 && std::abs(count - before) > count / 5) {
            e.Alarm(ALARM_EPG_CONTENT).AddCount(0, 1, serviceValue);
            RaiseSiTrigger(e, SI_TRIGGER_EPG_CONTENT);
        }
        service.nPrevScheduleCount = static_cast<std::int16_t>(count);
        EngineSendEvent(EVT_EPG_SCHEDULE, static_cast<std::intptr_t>(a.nIndex) << 24 | c << 16 | i << 8);
    } else if (InterleavedStep(a, generation, stepResult)) {
        return stepResult;
    }

    // Time checks against the PC clock (the event times are UTC).
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    bool presentOff = false, scheduleOld = false;
    {
        std::lock_guard lock(*service.pMutex);
        // An event from 12:00 to 13:00 is off before 11:55 and after 13:05.
        if (const CEpgEvent* present = service.pPresent.get())
            presentOff = now < present->StartUtcSeconds() - kPresentSlack || now > present->EndUtcSeconds() + kPresentSlack;
        if (const CEpgEvent* first = service.pSchedule.get())
            scheduleOld = first->StartUtcSeconds() < now - kScheduleAge;
    }
    // The events go out with the service's mutex released.
    if (presentOff) {
        e.Alarm(ALARM_EPG_TIME).AddCount(0, 1, serviceValue);
        EngineSendEvent(EVT_SERVICE_MARK, static_cast<std::intptr_t>(c) << 24 | i << 16 | 0);
        RaiseSiTrigger(e, SI_TRIGGER_EPG_TIME);
    }
    if (scheduleOld) {
        e.Alarm(ALARM_EPG_SCHEDULE_OLD).AddCount(0, 1, serviceValue);
        EngineSendEvent(EVT_SERVICE_MARK, static_cast<std::intptr_t>(c) << 24 | i << 16 | 1);
        RaiseSiTrigger(e, SI_TRIGGER_EPG_OLD);
    }
    m_link.Sleep(30);
    // This version was read before the sections, so a change made on the device during the walk
    // still differs from it next time.
    service.nVersion = serviceVersion;
    return STEP_DONE;
}
