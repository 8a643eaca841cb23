/*
 * Exchanges requests and replies with a device over the link and turns the answers into model
 * values, alarms, triggers and events, mainly for analyser 0. A reply is taken off the link in
 * full before its content is judged, so one with an unexpected header can be dropped and the next
 * exchange still starts at the right byte. PollTr101290 stores the PID and PCR counts from which
 * PollPidAndPcrStats and PollPcrStats size their requests, so it has to run before them. Device
 * counters are running totals: a poll compares them with the stored values to find what is new,
 * then stores them as the next base.
 */
#include "core/DevicePolls.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/ByteReader.h"
#include "core/AnalyzerEngine.h"
#include "core/DeviceLink.h"
#include "core/TimeoutAlarms.h"
#include "core/TsAnalyzer.h"
#include "psisi/EitStore.h"
#include "psisi/SiSection.h"

namespace {

// Copies the bits instead of casting the pointer, which would break the aliasing rules. The bits
// come from the device and may form a NaN or an infinity, so callers test the result with isfinite
// before they store it.
float FloatFromBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The halves are signed: 0x0005FFFE gives -2 from Low16 and 5 from High16.
std::int16_t Low16(std::uint32_t v) { return static_cast<std::int16_t>(v & 0xFFFF); }
std::int16_t High16(std::uint32_t v) { return static_cast<std::int16_t>(v >> 16); }

// Writes in the byte order of the host. Going through memcpy lets the target lie at any offset of
// a byte block, aligned or not.
void Store16(std::uint8_t* at, std::uint16_t v) { std::memcpy(at, &v, 2); }
void Store32(std::uint8_t* at, std::uint32_t v) { std::memcpy(at, &v, 4); }

DeviceRequest Request(std::uint32_t command, std::uint16_t x = 0, std::uint32_t p1 = 0, std::uint32_t p2 = 0,
                      std::uint32_t p3 = 0, std::uint32_t p4 = 0) {
    DeviceRequest r;
    r.command = command;
    r.x = x;
    r.p1 = p1;
    r.p2 = p2;
    r.p3 = p3;
    r.p4 = p4;
    return r;
}

// Links a table type to an alarm and one of its causes. The type counts from 1, while the counter
// arrays count from 0, so users index with type - 1.
struct CauseRule {
    int type;
    int alarm;
    int cause;
};
// Table types without a row here raise no alarm of their own for short intervals; from the actual
// NIT onwards they still count in the sum that PublishTr101290 reports under ALARM_SI_INTERVAL.
constexpr CauseRule kShortIntervalRules[] = {
    {TABLE_TYPE_NIT_ACTUAL, ALARM_NIT_ACTUAL, 2}, {TABLE_TYPE_NIT_OTHER, ALARM_NIT_OTHER, 1},
    {TABLE_TYPE_SDT_ACTUAL, ALARM_SDT_ACTUAL, 2}, {TABLE_TYPE_SDT_OTHER, ALARM_SDT_OTHER, 1},
    {TABLE_TYPE_RST, ALARM_RST, 1},               {TABLE_TYPE_TDT, ALARM_TDT, 2},
    {TABLE_TYPE_EIT_PF_ACTUAL, ALARM_EIT_ACTUAL, 2}, {TABLE_TYPE_EIT_PF_OTHER, ALARM_EIT_OTHER, 1},
};
// The other NIT has no row because it shares cause 0 of the actual NIT's alarm; PublishTr101290
// handles it separately and reports both counts as one sum.
constexpr CauseRule kTableIdRules[] = {
    {TABLE_TYPE_PAT, ALARM_PAT, 1},          {TABLE_TYPE_CAT, ALARM_CAT, 1},
    {TABLE_TYPE_NIT_ACTUAL, ALARM_NIT_ACTUAL, 0}, {TABLE_TYPE_SDT_ACTUAL, ALARM_SDT_ACTUAL, 1},
    {TABLE_TYPE_RST, ALARM_RST, 0},          {TABLE_TYPE_TDT, ALARM_TDT, 1},
    {TABLE_TYPE_EIT_PF_ACTUAL, ALARM_EIT_ACTUAL, 1},
};

}  // namespace

// A bit outside the mask leaves no trace. Hits gather by OR, so several conditions can be pending
// together, and a repeated condition queues another command even when its bit is already set.
void RaiseTsTrigger(CAnalyzerEngine& engine, std::uint32_t bit) {
    if (!(engine.dwTsTriggerMask & bit))
        return;
    engine.dwTsTriggerHits |= bit;
    engine.QueueCommand(CMD_TS_TRIGGER);
}

// Works like RaiseTsTrigger, but with the SI mask and flags and a different command.
void RaiseSiTrigger(CAnalyzerEngine& engine, std::uint32_t bit) {
    if (!(engine.dwSiTriggerMask & bit))
        return;
    engine.dwSiTriggerFlags |= bit;
    engine.QueueCommand(CMD_SI_CAPTURE);
}

// Brings the stored bases back to zero along with the device. With an old base of 50 left in
// place, a device that starts again and reports 3 would seem to have no new errors.
void ResetDeviceCounters(CAnalyzerEngine& engine, CTsAnalyzer& a) {
    a.nSyncLossCount = 0;
    a.nSyncByteErrors = 0;
    a.aTimeoutCount.fill(0);
    // The Sent copies must be cleared with the counts, since PublishTr101290 decides from their
    // difference what to report.
    a.aTimeoutCountSent.fill(0);
    a.aShortIntervals.fill(0);
    a.aTableIdErrors.fill(0);
    a.aTableIdErrorsSent.fill(0);
    a.nShortIntervalSum = 0;
    for (auto& entry : a.pPid)
        if (entry) {
            entry->nCcErrors = 0;
            entry->nTeiCount = 0;
            entry->nRowImage = 9;
        }
    for (auto& pcr : a.pPcr)
        if (pcr) {
            pcr->nJitterErrors = 0;
            pcr->nIntervalErrors = 0;
        }
    // The next mirror takes the device's CRC counters as a new base.
    if (engine.nDeviceVersion >= DEVICE_VERSION_NEW_LAYOUT && a.pEitStore)
        for (int t = 0; t < a.pEitStore->TransportStreamCount(); ++t)
            for (int s = 0; s < a.pEitStore->ServiceCount(t); ++s)
                for (auto& sub : a.pEitStore->Service(t, s)->pSubtable)
                    if (sub)
                        sub->aCrcCounter.fill(-1);
}

// Both the link and its engine are held by reference, so they must outlive the poller.
CDevicePoller::CDevicePoller(CDeviceLink& link) : m_link(link), m_engine(link.Engine()) {}

// Fetches the time-out limits and stores the ones that differ. Silence from the device counts as
// success, because the limits already held remain usable.
bool CDevicePoller::ReadSectionTimeouts() {
    if (!m_link.SendRequest(Request(DEVCMD_TIMEOUTS, 0, 1)))
        return false;
    std::uint8_t table[TIMEOUT_TABLE_BYTES];
    // A device that does not answer keeps the table as it is; one that
    // answers in part has lost its place in the reply stream.
    const long first = m_link.ReceiveSome(table, sizeof table);
    // Has to come before the general error test, so that a device which does not answer is not
    // taken for a broken link.
    if (first == SOCKET_TIMEOUT)
        return true;
    if (first <= 0)
        return false;
    // Fetches only the rest: after 10 bytes it continues at offset 10 and asks for 10 fewer.
    if (first < TIMEOUT_TABLE_BYTES && !m_link.ReceiveExactly(table + first, sizeof table - first))
        return false;
    CByteReader reader(table, sizeof table);
    CTsAnalyzer& device = m_engine.Analyzer(0);
    bool changed = false;
    for (int i = 0; i < TIMEOUT_TYPES; ++i) {
        const float value = FloatFromBits(reader.u32());
        // A NaN differs from every number, itself included, so without the isfinite test it would
        // be stored and count as a change on every read.
        if (std::isfinite(value) && value != device.aTimeout[i]) {
            device.aTimeout[i] = value;
            changed = true;
        }
    }
    // One event covers the whole table, however many limits changed.
    if (changed)
        EngineSendEvent(EVT_TIMEOUTS_CHANGED, 0);
    return true;
}

// Updates sync, packet size, bitrate and the two sync counters, then decides whether the device
// has moved to another stream. The old values are compared before they are overwritten, so the
// order of the steps matters.
bool CDevicePoller::PollStreamStatus() {
    if (!m_link.SendRequest(Request(DEVCMD_STREAM_STATUS)))
        return false;
    std::uint8_t reply[STREAM_STATUS_REPLY_BYTES];
    if (!m_link.ReceiveExactly(reply, sizeof reply))
        return false;
    CByteReader r(reply, sizeof reply);
    const std::uint16_t type = r.u16();
    const std::uint16_t zero = r.u16();
    // The reply has been read completely by now, so it can be ignored without ending the link.
    if (type != 9 || zero != 0)
        return true;
    const std::uint16_t packetSize = r.u16();
    const std::uint8_t synced = r.u8();
    const std::uint8_t streamByte = r.u8();
    const std::uint32_t bitrate = r.u32();
    r.skip(4);
    const std::uint32_t syncLoss = r.u32();
    const std::uint32_t syncByteErrors = r.u32();

    CAnalyzerEngine& e = m_engine;
    CTsAnalyzer& a = e.Analyzer(0);
    a.bSynced = synced;
    // A packet size of 0 (or any odd value) from the device is not divided by.
    const int size = (bitrate > 0 && synced && (packetSize == 188 || packetSize == 204)) ? packetSize : 188;
    a.nPacketSize = static_cast<std::int16_t>(size);
    // Converts the rate to its 188-byte equivalent: 40,800,000 with 204-byte packets becomes
    // 40,800,000 * 188 / 204 = 37,600,000. The product exceeds 32 bits, hence the 64-bit
    // arithmetic, and the result is capped to fit the signed field.
    const auto rate = static_cast<std::int32_t>(std::min<std::uint64_t>(
        static_cast<std::uint64_t>(bitrate) * 188 / static_cast<std::uint64_t>(size), INT32_MAX));
    const int mode = e.nMode.load();
    const bool recording = mode == MODE_ASI_RECORD || mode == MODE_RF_RECORD;
    // Compares with the rate of the previous poll, so it must run before nBitrate is replaced. A
    // stored rate of 0 gives nothing to compare with, and a jump of exactly 1,000,000 is still
    // accepted.
    if (synced && a.nBitrate > 0 && std::abs(static_cast<std::int64_t>(rate) - a.nBitrate) > 1000000 && !recording) {
        e.Alarm(ALARM_TS_RATE).AddCount(0, 1, rate);
        RaiseTsTrigger(e, TS_TRIGGER_TS_RATE);
    }
    a.nBitrate = rate;

    // The device counts unsigned; capping keeps a large count from turning negative in the signed
    // model fields.
    const auto loss = static_cast<std::int32_t>(std::min<std::uint32_t>(syncLoss, INT32_MAX));
    const auto byteErrors = static_cast<std::int32_t>(std::min<std::uint32_t>(syncByteErrors, INT32_MAX));
    // Triggers fire on a rise only. A lower count, as after a counter reset, quietly becomes the
    // new base.
    if (loss > a.nSyncLossCount)
        RaiseTsTrigger(e, TS_TRIGGER_SYNC_LOSS);
    if (byteErrors > a.nSyncByteErrors)
        RaiseTsTrigger(e, TS_TRIGGER_SYNC_BYTE);
    a.nSyncLossCount = loss;
    a.nSyncByteErrors = byteErrors;
    // RaiseCount is given the running total, whereas the AddCount calls in these polls are given
    // only the increase.
    e.Alarm(ALARM_SYNC_LOSS).RaiseCount(0, loss, 0);
    e.Alarm(ALARM_SYNC_BYTE).RaiseCount(0, byteErrors, 0);

    // A stored value of 255 accepts whatever stream byte arrives, so it does not lead to a reset.
    if (a.byDeviceStream == 255 || a.byDeviceStream == streamByte) {
        EngineSendEvent(EVT_STATUS, a.nIndex);
    } else {
        EngineSendEvent(EVT_RESET_ALL, a.nIndex);
        ++modelGeneration;
        // The shell resets the analyser in answer; give it a few seconds at most.
        for (int wait = 0; wait < 50 && (a.nPidCount != 0 || a.nPacketTotal != 0) && e.bConnected.load(); ++wait) {
            // Cleared again on every round of the wait, not just once before it.
            g_nPollCount = 0;
            // Fifty rounds of 100 bound the wait; an emptied model or a lost connection ends it
            // sooner.
            m_link.Sleep(100);
        }
    }
    // Stored even if the wait ran out, so the next poll of the same stream reports a plain status
    // instead of asking for another reset.
    a.byDeviceStream = streamByte;
    if (recording)
        m_link.Sleep(300);
    return true;
}

// Reads the counts and interval tables, converts them by device version and hands over to
// PublishTr101290 for the alarms.
bool CDevicePoller::PollTr101290() {
    if (!m_link.SendRequest(Request(DEVCMD_TR101290)))
        return false;
    std::uint8_t reply[TR101290_REPLY_BYTES];
    if (!m_link.ReceiveExactly(reply, sizeof reply))
        return false;
    CByteReader r(reply, sizeof reply);
    // The || fixes the order of the two reads: the type comes first, then the zero word.
    if (r.u16() != 10 || r.u16() != 0)
        return true;
    CTsAnalyzer& a = m_engine.Analyzer(0);
    const std::uint16_t pidCount = r.u16();
    const std::uint16_t pcrCount = r.u16();
    r.skip(2);
    const std::uint16_t streamValue = r.u16();
    // No stream has more PIDs than the PID space, nor more PCR PIDs than the
    // device reports: a reply that claims more is broken as a whole, and
    // none of its counters may reach the model.
    if (pidCount > PID_COUNT || pcrCount > PCR_ENTRY_MAX)
        return true;
    // These counts set how many records the PID and PCR polls request next.
    a.nPidCount = static_cast<std::int16_t>(pidCount);
    a.nPcrCount = static_cast<std::int16_t>(pcrCount);
    a.nDeviceStreamValue = static_cast<std::int16_t>(streamValue);

    // The tables are read into locals first, so a reply that runs short leaves the stored counters
    // and intervals untouched.
    std::uint32_t timeouts[TIMEOUT_TYPES], current[TIMEOUT_TYPES], average[TIMEOUT_TYPES];
    std::uint32_t tableIds[TABLE_ID_ERROR_TYPES], shortIntervals[TIMEOUT_TYPES];
    for (auto& v : timeouts) v = r.u32();
    for (auto& v : current) v = r.u32();
    for (auto& v : average) v = r.u32();
    for (auto& v : tableIds) v = r.u32();
    for (auto& v : shortIntervals) v = r.u32();
    if (r.error())
        return false;

    const bool newLayout = m_engine.nDeviceVersion >= DEVICE_VERSION_NEW_LAYOUT;
    for (int i = 0; i < TIMEOUT_TYPES; ++i) {
        a.aTimeoutCount[i] = static_cast<std::int32_t>(std::min<std::uint32_t>(timeouts[i], INT32_MAX));
        if (newLayout) {
            // The new layout packs two signed values in hundredths into one word: 0x01F40064 gives
            // a current value of 1.00 from the low half (100) and a maximum of 5.00 from the high
            // half (500).
            a.aIntervalCur[i] = Low16(current[i]) / 100.0f;
            a.aIntervalMax[i] = High16(current[i]) / 100.0f;
            a.aIntervalAvg[i] = Low16(average[i]) / 100.0f;
            a.aIntervalMin[i] = High16(average[i]) / 100.0f;
        } else {
            // The old layout sends plain floats and no extremes, so maximum and minimum are built
            // up here from the current values of successive polls.
            const float cur = FloatFromBits(current[i]);
            const float avg = FloatFromBits(average[i]);
            a.aIntervalCur[i] = std::isfinite(cur) ? cur : 0.0f;
            a.aIntervalAvg[i] = std::isfinite(avg) ? avg : 0.0f;
            const float now = a.aIntervalCur[i];
            // A current value of 0 is skipped; otherwise it would pull the minimum down to 0 for
            // good.
            if (now != 0) {
                // Both extremes at 0 mean that no value has been seen yet. The first one, say 2.0,
                // sets both; a following 0.5 then lowers only the minimum.
                if (a.aIntervalMax[i] == 0 && a.aIntervalMin[i] == 0) {
                    a.aIntervalMax[i] = a.aIntervalMin[i] = now;
                } else {
                    a.aIntervalMax[i] = std::max(a.aIntervalMax[i], now);
                    a.aIntervalMin[i] = std::min(a.aIntervalMin[i], now);
                }
            }
        }
    }
    for (int i = 0; i < TABLE_ID_ERROR_TYPES; ++i)
        a.aTableIdErrors[i] = static_cast<std::int32_t>(std::min<std::uint32_t>(tableIds[i], INT32_MAX));
    // The new short interval counts travel as an argument because aShortIntervals must still hold
    // the previous ones for the comparison.
    PublishTr101290(a, shortIntervals);
    return true;
}

// Reports what changed since the last poll. The timeout and table id counts are already in the
// analyser and are compared with their Sent copies; the short interval counts are compared with
// the stored ones and replace them here.
void CDevicePoller::PublishTr101290(CTsAnalyzer& a, const std::uint32_t* shortIntervals) {
    CAnalyzerEngine& e = m_engine;
    // Even capped at INT32_MAX, a few counts can add up to more than 32 bits, so the sum is 64
    // bits wide and capped at the end.
    std::int64_t shortSum = 0;
    for (int t = TABLE_TYPE_NIT_ACTUAL; t <= TIMEOUT_TYPES; ++t)
        shortSum += std::min<std::uint32_t>(shortIntervals[t - 1], INT32_MAX);

    for (const TimeoutAlarmRule& rule : kTimeoutAlarmRules) {
        const int i = rule.type - 1;
        // Tests for any difference, not just a rise, so a count that fell is passed on as well.
        if (a.aTimeoutCount[i] == a.aTimeoutCountSent[i])
            continue;
        // A negative alarm or siCause in a rule means that this side of it is not raised.
        if (rule.alarm >= 0)
            e.Alarm(rule.alarm).RaiseCount(rule.cause, a.aTimeoutCount[i], 0);
        if (rule.siCause >= 0)
            e.Alarm(ALARM_SI_INTERVAL).RaiseCount(rule.siCause, a.aTimeoutCount[i], 0);
    }
    // Copied after the loop, so that rules which share a type all compare with the old count.
    a.aTimeoutCountSent = a.aTimeoutCount;

    for (const CauseRule& rule : kShortIntervalRules) {
        const int i = rule.type - 1;
        const auto count = static_cast<std::int32_t>(std::min<std::uint32_t>(shortIntervals[i], INT32_MAX));
        if (count != a.aShortIntervals[i])
            e.Alarm(rule.alarm).RaiseCount(rule.cause, count, 0);
    }
    for (int i = 0; i < TIMEOUT_TYPES; ++i)
        a.aShortIntervals[i] = static_cast<std::int32_t>(std::min<std::uint32_t>(shortIntervals[i], INT32_MAX));

    for (int i = 0; i < TABLE_ID_ERROR_TYPES; ++i) {
        // Unlike the timeouts above, only a rise is reported here.
        if (a.aTableIdErrors[i] <= a.aTableIdErrorsSent[i])
            continue;
        for (const CauseRule& rule : kTableIdRules) {
            if (rule.type - 1 != i)
                continue;
            std::int32_t count = a.aTableIdErrors[i];
            // Both NIT types feed one cause, so whichever rises must carry the sum: 3 actual and 2
            // other errors are reported as 5. Reporting one alone would put a partial total in the
            // alarm.
            if (rule.type == TABLE_TYPE_NIT_ACTUAL)
                count += a.aTableIdErrors[TABLE_TYPE_NIT_OTHER - 1];
            e.Alarm(rule.alarm).RaiseCount(rule.cause, count, 0);
        }
        if (i == TABLE_TYPE_NIT_OTHER - 1)
            e.Alarm(ALARM_NIT_ACTUAL)
                .RaiseCount(0, a.aTableIdErrors[i] + a.aTableIdErrors[TABLE_TYPE_NIT_ACTUAL - 1], 0);
        // Fires for a type without an alarm rule too, once for each type whose count rose.
        RaiseSiTrigger(e, SI_TRIGGER_TABLE_ID);
        RaiseTsTrigger(e, TS_TRIGGER_TABLE_ID);
    }
    a.aTableIdErrorsSent = a.aTableIdErrors;

    const auto sum = static_cast<std::int32_t>(std::min<std::int64_t>(shortSum, INT32_MAX));
    // The stored sum is the highest one reported. It moves up only, until ResetDeviceCounters
    // clears it, so after a dip nothing is raised until the old peak is passed.
    if (sum > a.nShortIntervalSum) {
        e.Alarm(ALARM_SI_INTERVAL).RaiseCount(0, sum, 0);
        a.nShortIntervalSum = sum;
    }
    EngineSendEvent(EVT_SECTION_INTERVALS, a.nIndex);
}

// Reads a packet total and one record per PID, updates or creates the PID entries and raises
// alarms from the differences to the last poll. Without any PIDs it returns before the PCR poll as
// well.
bool CDevicePoller::PollPidAndPcrStats() {
    CAnalyzerEngine& e = m_engine;
    CTsAnalyzer& a = e.Analyzer(0);
    if (a.nPidCount <= 0)
        return true;
    const int count = std::min<int>(a.nPidCount, PID_COUNT);
    if (!m_link.SendRequest(Request(DEVCMD_PID_STATS, static_cast<std::uint16_t>(a.nIndex),
                                    static_cast<std::uint32_t>(count))))
        return false;
    std::uint8_t counter[4];
    if (!m_link.ReceiveExactly(counter, 4))
        return false;
    const std::uint32_t total = CByteReader(counter, 4).u32();
    std::int64_t interval = static_cast<std::int64_t>(total) - a.nPacketTotal;
    // A total that stood still or went back gives 1, so the share calculation below does not
    // divide by zero or a negative number.
    if (interval < 1)
        interval = 1;
    a.nPacketTotal = static_cast<std::int32_t>(total & 0x7FFFFFFF);

    const bool newLayout = e.nDeviceVersion >= DEVICE_VERSION_NEW_LAYOUT;
    const std::size_t recordBytes = newLayout ? PID_RECORD_BYTES_NEW : PID_RECORD_BYTES_OLD;
    m_buffer.resize(recordBytes * static_cast<std::size_t>(count));
    // All records are received before the first is used, so leaving the loop early does not put
    // the link out of step.
    if (!m_link.ReceiveExactly(m_buffer.data(), m_buffer.size()))
        return false;

    const int oldCount = a.nPidCountSent;
    int added = 0;
    // A packet of 188 bytes has 1504 bits, so 37,600,000 bit/s makes 25,000 packets a second.
    const double oneSecondOfPackets = a.nBitrate / 1504.0;
    CByteReader r(m_buffer.data(), m_buffer.size());
    for (int n = 0; n < count; ++n) {
        const int mode = e.nMode.load();
        // The mode is read anew for each record, so a stop takes effect in the middle of a long
        // list.
        if (mode == MODE_IDLE || mode == MODE_DISCONNECTED)
            break;
        // A reader of its own for each record keeps the next one aligned, whatever fields are left
        // unread.
        CByteReader rec(r.bytes(recordBytes));
        rec.skip(4);
        const std::int16_t slot = static_cast<std::int16_t>(rec.u16());
        const std::int16_t pid = static_cast<std::int16_t>(rec.u16());
        const std::uint32_t kindWord = rec.u32();
        const std::uint32_t ccErrors = rec.u32();
        const std::uint32_t teiErrors = rec.u32();
        const float recordShare = FloatFromBits(rec.u32());
        const std::uint32_t packets = rec.u32();
        const std::uint32_t ptsErrors = newLayout ? rec.u32() : 0;
        // The PID indexes pPid below. A bad record ends the loop, and the entries already updated
        // keep their new values.
        if (rec.error() || pid < 0 || pid >= PID_COUNT)
            break;
        const float share = std::isfinite(recordShare) && recordShare >= 0 ? recordShare : 0.0f;

        auto& slotEntry = a.pPid[pid];
        const bool validSlot = slot >= 0 && slot < PID_COUNT;
        if (!slotEntry) {
            // An unusable slot does not cost the PID its entry; it is created with slot -1.
            slotEntry = std::make_unique<CPidEntry>(a, pid, validSlot ? slot : -1, kindWord);
            ++added;
        } else if (validSlot) {
            slotEntry->nSlot = slot;
        }
        if (validSlot)
            a.aSlotPid[slot] = pid;
        CPidEntry& entry = *slotEntry;
        // The device may promote an unknown PID to PMT, but a kind that is already known is not
        // replaced.
        if (entry.Kind() == PID_KIND_UNKNOWN && (kindWord & PID_KIND_MASK) == PID_KIND_PMT) {
            entry.dwKind = kindWord;
            entry.szType = "PMT";
        }
        const bool scrambled = (kindWord & PID_FLAG_SCRAMBLED) != 0;
        // The flag stays set once seen, while the alarms below look at the scrambled state of this
        // record only.
        if (scrambled)
            entry.dwKind |= PID_FLAG_SCRAMBLED;
        const std::uint32_t kind = entry.Kind();
        // Must be read before nPackets is replaced at the end of the loop. Entries that have
        // counted no packets yet are left out of the scrambling and rate alarms.
        const bool hadPackets = entry.nPackets > 0;

        if (hadPackets) {
            // For the PAT and PMT PIDs only their scrambling counts.
            if (kind == PID_KIND_PAT) {
                if (scrambled)
                    e.Alarm(ALARM_PAT).AddCount(2, 1, pid);
            } else if (kind == PID_KIND_PMT) {
                if (scrambled)
                    e.Alarm(ALARM_PMT).AddCount(1, 1, pid);
            } else {
                // PID 1 carries the CAT, so scrambled packets without an entry there have no
                // conditional access table to go with them.
                if (scrambled && !a.pPid[1])
                    e.Alarm(ALARM_CAT).RaiseCount(0, 1, pid);
                // Waits until all PMTs are in and more than 30,000 packets have passed, since
                // before that a PID may merely not have been announced yet. bPmtPidAlarm limits
                // this to one alarm per entry.
                if (kind == PID_KIND_UNKNOWN && !(entry.dwKind & PID_FLAG_PCR) && a.byState == PROGRAM_STATE_ALL_PMTS &&
                    a.nPacketTotal > 30000 && !entry.bPmtPidAlarm) {
                    entry.bPmtPidAlarm = 1;
                    e.Alarm(ALARM_UNREFERENCED_PID).AddCount(0, 1, pid);
                }
            }
        }

        // The share: from the packet counts for most kinds, as the device gives it for the SI tables.
        const bool siKind = kind == PID_KIND_NIT || kind == PID_KIND_SDT_BAT || (kind >= PID_KIND_RST && kind <= PID_KIND_NETSYN);
        const float oldShare = entry.fShareNow;
        // Starts from the old share, so a poll that covers no more than a second of packets leaves
        // it unchanged instead of deriving it from too small a sample.
        float newShare = oldShare;
        if (siKind) {
            newShare = a.nBitrate > 0 ? share : 0.0f;
        } else if (interval > oneSecondOfPackets) {
            // With 600 packets of this PID in an interval of 30,000 the share is 0.02. A packet
            // count that went back gives 0, not a negative share.
            const std::int64_t got = static_cast<std::int64_t>(packets) - entry.nPackets;
            newShare = got > 0 ? static_cast<float>(static_cast<double>(got) / static_cast<double>(interval)) : 0.0f;
        }
        entry.fShare = share;
        if (hadPackets) {
            // The limit is relative to the old share: from 0.02, a move to 0.025 is a change of
            // 0.005 against an allowed 0.004 and raises the alarm. The lower bound keeps tiny
            // shares from alarming on noise.
            if (kind == PID_KIND_EIT && oldShare > 0.00001f && std::fabs(newShare - oldShare) > 0.2f * oldShare) {
                e.Alarm(ALARM_EIT_RATE).AddCount(0, 1, pid);
                RaiseSiTrigger(e, SI_TRIGGER_EIT_RATE);
                RaiseTsTrigger(e, TS_TRIGGER_EIT_RATE);
            }
            if ((kind == PID_KIND_PAT || kind == PID_KIND_CAT || kind == PID_KIND_PMT) && oldShare > 1e-6f &&
                std::fabs(newShare - oldShare) > 0.5f * oldShare)
                e.Alarm(ALARM_PID_RATE).AddCount(0, 1, pid);
            // Once past 20,000 packets, a PAT, CAT or PMT PID that falls silent can raise both
            // causes, as a drop to 0 is also a change of more than half.
            if (newShare == 0 && oldShare > 0 && a.nPacketTotal > 20000)
                e.Alarm(ALARM_PID_RATE).AddCount(1, 1, pid);
        }
        entry.fShareNow = newShare;
        if (a.nBitrate > 0) {
            // A share of 0.02 at 37,600,000 bit/s gives 752 kbit/s.
            const float rate = newShare * static_cast<float>(a.nBitrate) * 0.001f;
            // The first rate sets both extremes; otherwise the minimum would start from a value
            // that was not measured.
            if (!entry.bRateInit) {
                entry.fRateMax = entry.fRateMin = rate;
                entry.bRateInit = 1;
            } else if (rate > entry.fRateMax) {
                entry.fRateMax = rate;
            } else if (rate < entry.fRateMin) {
                entry.fRateMin = rate;
            }
        }

        const auto cc = static_cast<std::int32_t>(std::min<std::uint32_t>(ccErrors, INT32_MAX));
        const auto tei = static_cast<std::int32_t>(std::min<std::uint32_t>(teiErrors, INT32_MAX));
        const auto pts = static_cast<std::int32_t>(std::min<std::uint32_t>(ptsErrors, INT32_MAX));
        // Only the increase is added: going from 12 to 15 adds 3 to the alarm. A lower count adds
        // nothing and becomes the new base.
        if (cc > entry.nCcErrors) {
            e.Alarm(ALARM_CONTINUITY).AddCount(0, cc - entry.nCcErrors, pid);
            RaiseTsTrigger(e, TS_TRIGGER_CONTINUITY);
            RaiseSiTrigger(e, SI_TRIGGER_CONTINUITY);
        }
        if (tei > entry.nTeiCount)
            e.Alarm(ALARM_TRANSPORT).AddCount(0, tei - entry.nTeiCount, pid);
        if (pts > entry.nPtsErrors)
            e.Alarm(ALARM_PTS).AddCount(0, pts - entry.nPtsErrors, pid);
        entry.nCcErrors = cc;
        entry.nTeiCount = tei;
        entry.nPtsErrors = pts;
        // Replaced last, because hadPackets and the share both need the count of the previous
        // poll.
        entry.nPackets = static_cast<std::int32_t>(std::min<std::uint32_t>(packets, INT32_MAX));
    }
    // New entries need a rebuilt list; otherwise refreshing the rates is enough.
    if (added > 0) {
        a.nPidCountSent = static_cast<std::int16_t>(std::min(oldCount + added, PID_COUNT));
        EngineSendEvent(EVT_PID_LIST, a.nIndex);
    } else {
        EngineSendEvent(EVT_PID_RATES, a.nIndex);
    }
    EnginePostState(STATE_SAVE_AND_SHOW, STATE_ANALYSING);

    // Follows the PID records because PollPcrStats attaches its entries to PID entries, which have
    // to exist by then.
    if (a.nPcrCount > 0)
        return PollPcrStats(a);
    return true;
}

// Reads one record per PCR PID; the position in the reply is the slot in pPcr. It reuses m_buffer,
// so the PID records are gone after the resize.
bool CDevicePoller::PollPcrStats(CTsAnalyzer& a) {
    CAnalyzerEngine& e = m_engine;
    const int count = std::min<int>(a.nPcrCount, PCR_ENTRY_MAX);
    if (!m_link.SendRequest(Request(DEVCMD_PCR_STATS, static_cast<std::uint16_t>(a.nIndex), 0,
                                    static_cast<std::uint32_t>(count))))
        return false;
    m_buffer.resize(static_cast<std::size_t>(PCR_RECORD_BYTES) * count);
    if (!m_link.ReceiveExactly(m_buffer.data(), m_buffer.size()))
        return false;
    const bool newLayout = e.nDeviceVersion >= DEVICE_VERSION_NEW_LAYOUT;
    const int oldCount = a.nPcrCountSent;
    int added = 0;
    CByteReader r(m_buffer.data(), m_buffer.size());
    for (int slot = 0; slot < count; ++slot) {
        CByteReader rec(r.bytes(PCR_RECORD_BYTES));
        rec.skip(4);
        const std::int16_t pid = static_cast<std::int16_t>(rec.u16());
        rec.skip(2);
        const std::uint32_t pcrs = rec.u32();
        const std::uint32_t accuracyAvg = rec.u32();
        const std::uint32_t accuracyNow = rec.u32();
        const std::uint32_t intervalAvg = rec.u32();
        const std::uint32_t intervalNow = rec.u32();
        const std::uint32_t accuracyErrors = rec.u32();
        const std::uint32_t intervalErrors = rec.u32();
        if (rec.error() || pid < 0 || pid >= PID_COUNT)
            break;
        auto& pcr = a.pPcr[slot];
        // A different PID in the slot gets a fresh entry, so the counters and extremes of the
        // former PID do not carry over. A replacement counts as added, too.
        if (!pcr || pcr->nPid != pid) {
            pcr = std::make_unique<CPcrEntry>(a.nIndex, pid);
            ++added;
        }
        if (CPidEntry* entry = a.pPid[pid].get()) {
            // This flag also keeps the PID out of the unreferenced PID alarm on later polls.
            entry->dwKind |= PID_FLAG_PCR;
            entry->pPcrEntry = pcr.get();
        }
        CPcrEntry& p = *pcr;
        // Taken before bFirst is cleared below; the old layout needs it to start its extremes.
        const bool first = p.bFirst != 0;
        p.nPcrCount = static_cast<std::int32_t>(std::min<std::uint32_t>(pcrs, INT32_MAX));
        if (newLayout) {
            // Average and maximum share one word, current and minimum the next: 0x00C8FF9C gives
            // an average of -100 and a maximum of 200.
            p.nJitterAvg = Low16(accuracyAvg);
            p.nJitterMax = High16(accuracyAvg);
            p.nJitter = Low16(accuracyNow);
            p.nJitterMin = High16(accuracyNow);
            p.nIntervalAvg = Low16(intervalAvg);
            p.nIntervalMax = High16(intervalAvg);
            p.nInterval = Low16(intervalNow);
            p.nIntervalMin = High16(intervalNow);
        } else {
            // Old devices send full 32-bit values without extremes, so these are tracked here from
            // poll to poll, starting with the first value.
            p.nJitterAvg = static_cast<std::int32_t>(accuracyAvg);
            p.nJitter = static_cast<std::int32_t>(accuracyNow);
            p.nIntervalAvg = static_cast<std::int32_t>(intervalAvg);
            p.nInterval = static_cast<std::int32_t>(intervalNow);
            if (first) {
                p.nJitterMax = p.nJitterMin = p.nJitter;
                p.nIntervalMax = p.nIntervalMin = p.nInterval;
            } else {
                p.nJitterMax = std::max(p.nJitterMax, p.nJitter);
                p.nJitterMin = std::min(p.nJitterMin, p.nJitter);
                p.nIntervalMax = std::max(p.nIntervalMax, p.nInterval);
                p.nIntervalMin = std::min(p.nIntervalMin, p.nInterval);
            }
        }
        p.bFirst = 0;
        const auto accErr = static_cast<std::int32_t>(std::min<std::uint32_t>(accuracyErrors, INT32_MAX));
        const auto intErr = static_cast<std::int32_t>(std::min<std::uint32_t>(intervalErrors, INT32_MAX));
        // As with the PID counters, only the growth goes into the alarm. Of the two PCR errors,
        // accuracy alone also fires a trigger.
        if (accErr > p.nJitterErrors) {
            e.Alarm(ALARM_PCR_ACCURACY).AddCount(0, accErr - p.nJitterErrors, pid);
            RaiseTsTrigger(e, TS_TRIGGER_PCR_ACCURACY);
        }
        if (intErr > p.nIntervalErrors)
            e.Alarm(ALARM_PCR_INTERVAL).AddCount(0, intErr - p.nIntervalErrors, pid);
        p.nJitterErrors = accErr;
        p.nIntervalErrors = intErr;
    }
    if (added > 0) {
        a.nPcrCountSent = static_cast<std::int16_t>(std::min(oldCount + added, PCR_ENTRY_MAX));
        // Carries the old row count and the number added, so the receiver can tell where the new
        // rows begin.
        EngineSendEvent(EVT_PCR_INSERT, PcrInsertParam(a.nIndex, oldCount, added));
    }
    EngineSendEvent(EVT_PCR_ROWS, a.nIndex);
    return true;
}

// Fetches histograms and graph rings for the one PCR entry that is selected for display; without a
// valid selection on analyser 0 nothing is sent.
bool CDevicePoller::PollPcrGraph() {
    CAnalyzerEngine& e = m_engine;
    // Held across the whole exchange, because pcr points into the model and its arrays are filled
    // in place. Other users of this mutex wait for the device's reply meanwhile.
    std::unique_lock lock(*e.pMutex);
    if (e.nPcrGraphAnalyzer != 0 || e.nPcrGraphEntry < 0 || e.nPcrGraphEntry >= PCR_ENTRY_MAX)
        return true;
    const int slot = e.nPcrGraphEntry;
    CTsAnalyzer& a = e.Analyzer(0);
    CPcrEntry* pcr = a.pPcr[slot].get();
    if (!pcr)
        return true;
    if (!m_link.SendRequest(Request(DEVCMD_PCR_GRAPH, 0, static_cast<std::uint32_t>(pcr->nPid))))
        return false;
    std::uint8_t reply[PCR_GRAPH_REPLY_BYTES];
    if (!m_link.ReceiveExactly(reply, sizeof reply))
        return false;
    CByteReader r(reply, sizeof reply);
    r.skip(4);
    const std::uint16_t pid = r.u16();
    r.skip(6);
    if (pid != static_cast<std::uint16_t>(pcr->nPid))
        return true;  // the selection changed meanwhile
    for (auto& bin : pcr->aJitterHist)
        bin = static_cast<std::int32_t>(std::min<std::uint32_t>(r.u32(), INT32_MAX));
    for (auto& bin : pcr->aIntervalHist)
        bin = static_cast<std::int32_t>(std::min<std::uint32_t>(r.u32(), INT32_MAX));
    pcr->nGraphValue = static_cast<std::int16_t>(r.u16());
    const std::uint16_t index = r.u16();
    // The view draws the rings from this index: it must lie inside them.
    pcr->nGraphIndex = static_cast<std::int16_t>(index < PCR_GRAPH_SIZE ? index : 0);
    for (auto& v : pcr->aJitterGraph)
        v = static_cast<std::int16_t>(r.u16());
    for (auto& v : pcr->aIntervalGraph)
        v = static_cast<std::int16_t>(r.u16());
    // Released before the event, so that a handler which takes the same mutex is not blocked by
    // this thread.
    lock.unlock();
    // The analyser number, here 0, sits above bit 16 and the slot below it.
    EngineSendEvent(EVT_PCR_GRAPH, static_cast<std::intptr_t>(0 << 16 | slot));
    return true;
}

// Makes two exchanges in a row, RF status and then constellation; the second takes place whether
// or not the receiver has lock.
bool CDevicePoller::PollRfAndConstellation() {
    CAnalyzerEngine& e = m_engine;
    if (!m_link.SendRequest(Request(DEVCMD_RF_STATUS)))
        return false;
    std::uint8_t reply[RF_STATUS_BYTES];
    if (!m_link.ReceiveExactly(reply, sizeof reply))
        return false;
    CByteReader r(reply, sizeof reply);
    std::array<std::uint8_t, RF_STATUS_BYTES> block{};
    const std::uint32_t lock = r.u32();
    // Every field is rewritten in host order at its own width, so the block can be read as a
    // native structure. Copying the raw reply would keep the byte order of the device.
    Store32(&block[0], lock);
    Store32(&block[4], r.u32());   // SNR, a float: the bits move unchanged
    Store32(&block[8], r.u32());   // Eb/No
    // Two separate 16-bit fields; moved as one 32-bit word, they could change places when the byte
    // orders differ.
    Store16(&block[12], r.u16());
    Store16(&block[14], r.u16());
    for (int at = 16; at < RF_STATUS_BYTES; at += 4)
        Store32(&block[at], r.u32());
    e.rfStatus = block;
    EngineSendEvent(EVT_RF_STATUS, static_cast<std::intptr_t>(lock));
    if (lock) {
        const int mode = e.nMode.load();
        const std::uint8_t polls = e.byPollEnable.load();
        // Bits 1 and 4 must both be set. Since the state is posted only when one is missing,
        // gaining lock announces it once and not on every poll; losing lock does not clear the
        // bits here.
        if (mode == MODE_RF_ANALYSIS && (polls & 5) != 5) {
            e.byPollEnable = static_cast<std::uint8_t>(polls | 5);
            EnginePostState(STATE_SAVE_AND_SHOW, STATE_TUNED);
        } else if (mode == MODE_RF_RECORD && !(polls & 1)) {
            // Recording needs only bit 1, so bit 4 is left as it is.
            e.byPollEnable = static_cast<std::uint8_t>(polls | 1);
            EnginePostState(STATE_SAVE_AND_SHOW, STATE_TUNED);
        }
    }

    if (!m_link.SendRequest(Request(DEVCMD_CONSTELLATION)))
        return false;
    m_buffer.resize(CONSTELLATION_BYTES);
    if (!m_link.ReceiveExactly(m_buffer.data(), m_buffer.size()))
        return false;
    CByteReader c(m_buffer.data(), m_buffer.size());
    // Assembled in a local block first, so the mutex is needed just for the final copy and a
    // reader under it does not see a half-filled plot.
    std::array<std::uint8_t, CONSTELLATION_BYTES> host{};
    Store16(&host[0], c.u16());
    const std::uint16_t samples = c.u16();
    // The plot reads this many samples of the 2048 that the block holds.
    Store16(&host[2], std::min<std::uint16_t>(samples, (CONSTELLATION_BYTES - 4) / 2));
    for (int at = 4; at < CONSTELLATION_BYTES; at += 2)
        Store16(&host[at], c.u16());
    {
        std::lock_guard guard(*e.pMutex);
        // The block goes to the source being shown: analyser 0 for source 0, analyser 1 for any
        // other.
        e.Analyzer(g_nCurSource.load() == 0 ? 0 : 1).constellation = host;
    }
    EngineSendEvent(EVT_CONSTELLATION, 0);
    return true;
}
