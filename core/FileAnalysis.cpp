// The file analysis: reads a recorded TS file in chunks, keeps packet sync
// for 188- and 204-byte packets and runs every packet through the model.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "core/AnalyzerEngine.h"
#include "core/TimeoutAlarms.h"
#include "core/TsAnalyzer.h"
#include "dsmcc/CarouselService.h"
#include "psisi/EitStore.h"
#include "psisi/SiSection.h"

namespace {

constexpr std::int64_t kProgramListBytes = 16000000;
constexpr std::int64_t kMarkStep = 100000000;
constexpr std::int64_t kEpgRefreshFileSize = 200000000;
constexpr std::int64_t kMarkFileSize = 80000000;
constexpr int kPausePollMs = 150;
constexpr int kMaxEpgTransportStreams = 100;
constexpr int kMaxEpgServices = 100;
// Bytes kept from one chunk for the next: at most the sync look-ahead
// (two packets of 204 bytes) plus the byte being looked at.
constexpr std::size_t kCarrySpace = 1024;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Is there a packet of `size` bytes at `pos`? Two more sync bytes must
// follow, unless the file ends first (then every one that fits must be
// there and at least one whole packet).
bool SyncAt(const std::uint8_t* buf, std::size_t total, std::size_t pos, std::size_t size, bool fileEnds) {
    if (buf[pos] != 0x47)
        return false;
    if (pos + size > total)
        return false;
    for (std::size_t k = 1; k <= 2; ++k) {
        std::size_t next = pos + k * size;
        if (next >= total) {
            if (!fileEnds)
                return false;
            break;
        }
        if (buf[next] != 0x47)
            return false;
    }
    return true;
}

}  // namespace

int CTsAnalyzer::AnalyzeFile(int limitMb) {
    CAnalyzerEngine& engine = *pEngine;
    const bool playout = InPlayoutMode();
    auto send = [&](std::uint32_t code, std::intptr_t param) {
        if (!playout)
            EngineSendEvent(code, param);
    };
    // The notices of a chunk's end tell what the chunk changed; the model
    // stays as they tell until the hand-over after them, so a sink may take
    // them over together.
    auto notify = [&](std::uint32_t code, std::intptr_t param) {
        if (!playout)
            EngineSendNotice(code, param);
    };

    std::error_code ec;
    const auto size = std::filesystem::file_size(strFile, ec);
    std::unique_ptr<std::FILE, FileCloser> file(ec ? nullptr : std::fopen(strFile.c_str(), "rb"));
    if (!file) {
        EnginePostFileError(1, 1);
        return 1;
    }
    nFileSize = static_cast<std::int64_t>(size);
    const std::int64_t limitBytes = static_cast<std::int64_t>(limitMb) * 1000000;
    const std::int64_t endPoint = (limitMb > 0 && limitBytes < nFileSize) ? limitBytes : nFileSize;
    nBytesDone = 0;
    nPacketsAnalysed = 0;
    g_nFilePosition = 0;
    send(EVT_FILE_START, 0);

    const std::int64_t chunkSize = limitMb > 0 ? FILE_CHUNK_UNIT : FILE_CHUNK_WHOLE;
    std::vector<std::uint8_t> buffer(kCarrySpace + static_cast<std::size_t>(chunkSize));
    std::uint8_t* const buf = buffer.data();

    EnginePostState(STATE_SHOW_ONLY, STATE_FILE_ANALYSIS);

    std::int64_t bytesRead = 0;          // read from the file so far
    std::int64_t bufferOffset = 0;       // file offset of buf[0]
    std::size_t carry = 0;               // bytes of the previous chunk in front of this one
    std::int64_t nextMark = 1;
    bool firstChunk = true;
    struct ChunkRead {
        std::size_t want = 0, got = 0;
        bool failed = false;
    };
    // The next chunk, behind the bytes carried over.
    auto readChunk = [&] {
        ChunkRead read;
        read.want = static_cast<std::size_t>(std::min<std::int64_t>(chunkSize, endPoint - bytesRead));
        read.got = read.want > 0 ? std::fread(buf + carry, 1, read.want, file.get()) : 0;
        read.failed = std::ferror(file.get()) != 0;
        return read;
    };
    ChunkRead readAhead;
    bool haveReadAhead = false;

    while (firstChunk ? bActive.load() : bBusy.load()) {
        firstChunk = false;
        const ChunkRead read = haveReadAhead ? readAhead : readChunk();
        haveReadAhead = false;
        const std::size_t want = read.want, got = read.got;
        const bool readFailed = read.failed;
        bytesRead += static_cast<std::int64_t>(got);
        const bool fileEnds = got < want || bytesRead >= endPoint;
        const std::size_t total = carry + got;

        // Packets of this chunk.
        std::size_t g = 0;
        while (g < total) {
            if (!bSynced || buf[g] != 0x47) {
                if (bSynced) {
                    // The alarms point at the packet whose sync byte is wrong.
                    g_nFilePosition.store(bufferOffset + static_cast<std::int64_t>(g), std::memory_order_relaxed);
                    bSynced = 0;
                    nSyncByteErrors += 1;
                    nSyncLossCount += 1;
                    engine.Alarm(ALARM_SYNC_BYTE).RaiseCount(0, nSyncByteErrors, 0);
                    engine.Alarm(ALARM_SYNC_LOSS).RaiseCount(0, nSyncLossCount, 0);
                }
                bool found = false;
                while (g < total && (fileEnds || g + 408 < total)) {
                    if (SyncAt(buf, total, g, 188, fileEnds)) {
                        nPacketSize = 188;
                        found = true;
                        break;
                    }
                    if (SyncAt(buf, total, g, 204, fileEnds)) {
                        nPacketSize = 204;
                        found = true;
                        break;
                    }
                    ++g;
                }
                g_nFilePosition.store(bufferOffset + static_cast<std::int64_t>(g), std::memory_order_relaxed);
                if (!found)
                    break;
                bSynced = 1;
            }
            const std::size_t packetSize = static_cast<std::size_t>(nPacketSize);
            if (g + packetSize > total)
                break;  // the rest of this packet comes with the next chunk
            const std::uint8_t* packet = buf + g;
            const std::int64_t offset = bufferOffset + static_cast<std::int64_t>(g);
            g += packetSize;
            ++nPacketTotal;
            ++nPacketsAnalysed;
            nCurrentPacketOffset = offset;
            g_nFilePosition.store(offset, std::memory_order_relaxed);

            const int pid = ((packet[1] & 0x1F) << 8) | packet[2];
            auto& slot = pPid[pid];
            if (!slot) {
                slot = std::make_unique<CPidEntry>(*this, pid, nPidCount, PID_KIND_UNKNOWN);
                if (packet[3] >= 0x40)
                    slot->dwKind |= PID_FLAG_SCRAMBLED;
                aSlotPid[nPidCount] = static_cast<std::int16_t>(pid);
                ++nPidCount;
            } else if (slot->nSlot < 0) {
                slot->nSlot = nPidCount;
                aSlotPid[nPidCount] = static_cast<std::int16_t>(pid);
                ++nPidCount;
            }
            CPidEntry& entry = *slot;
            entry.packetOffsets.push_back(offset);

            const bool tei = (packet[1] & 0x80) != 0;
            if (tei) {
                ++entry.nTeiCount;
                engine.Alarm(ALARM_TRANSPORT).AddCount(0, 1, pid);
            }
            entry.CountPacket(packet, *this);
            if (nPmtPidCheckFrom >= 0)
                RunDuePmtPidCheck(false);

            const std::int16_t category = entry.nCategory ? entry.nCategory : PID_CATEGORY_NULL;
            if ((category & PID_CATEGORY_FEEDS_PCR) && entry.pPcrEntry && (packet[3] & 0x20) && packet[4] >= 7 &&
                (packet[5] & 0x10)) {
                entry.pPcrEntry->nLastPcrOffset = offset;
                entry.pPcrEntry->AddPcr(packet, *this);
            }

            nBytesDone += nPacketSize;

            // SI PIDs are fed before the PAT too, so that partial streams
            // without one (an EIT or TDT capture) still show their tables.
            // Carousel packets are collected from the start: a DSI that comes
            // before the first SDT would otherwise be lost until it repeats.
            if ((category & PID_CATEGORY_FEEDS_SECTIONS) && ((byState & PROGRAM_STATE_PAT) || pid < 0x20) && !tei) {
                entry.FeedSection(packet, *this);
                if (bPatChanged) {
                    bPatChanged = 0;
                    if (!playout) {
                        EngineSendEvent(EVT_RESET_ALL, nIndex);
                        ResetModelKeepingRun();
                        // The alarm view starts afresh with the views; the totals follow it.
                        for (auto& row : engine.pAlarm)
                            for (auto& item : row)
                                if (item)
                                    item->ClearCounts();
                        // The PAT that told of the new stream is its first packet: it
                        // runs again through the fresh model (whose PAT is then new).
                        g -= packetSize;
                        --nPacketsAnalysed;
                        nBytesDone -= nPacketSize;
                        continue;
                    }
                }
            }

            if (nBytesDone >= kProgramListBytes && (byState & PROGRAM_STATE_LIST_COMPLETE) != PROGRAM_STATE_LIST_COMPLETE &&
                nPmtSeen > 0) {
                byState |= PROGRAM_STATE_LIST_COMPLETE;
                if (!playout) {
                    CheckPmtPids();
                    EngineSendNotice(EVT_PROGRAMS, g_nCurSource.load());
                }
                engine.Alarm(ALARM_PMT_INCOMPLETE).AddCount(0, 1, 0);
                RebuildPcrEntries();
            }
        }

        // Chunk end.
        // The continuity check compares with each PID's last packet, which
        // the next read overwrites (and the buffer goes with the analysis).
        for (int slot = 0; slot < nPidCount; ++slot)
            if (const int pid = aSlotPid[static_cast<std::size_t>(slot)]; pid >= 0 && pPid[static_cast<std::size_t>(pid)])
                pPid[static_cast<std::size_t>(pid)]->KeepLastPacket();
        RefreshShares();
        if (!playout) {
            EngineSendNotice(EVT_STATUS, nIndex);
            PublishCounters();
        }
        if (nPidCount > nPidCountSent) {
            notify(EVT_PID_LIST, PidListParam(nIndex, nPidCountSent, nPidCount - nPidCountSent));
            nPidCountSent = nPidCount;
        } else if (nPidCount > 0) {
            notify(EVT_PID_RATES, nIndex);
        }
        if ((byState & PROGRAM_STATE_LIST_COMPLETE) == PROGRAM_STATE_LIST_COMPLETE) {
            if (nPcrCount > nPcrCountSent) {
                notify(EVT_PCR_INSERT, PcrInsertParam(nIndex, nPcrCountSent, nPcrCount - nPcrCountSent));
                nPcrCountSent = nPcrCount;
            } else if (nPcrCount > 0) {
                notify(EVT_PCR_ROWS, nIndex);
            }
        }

        const bool paused = bPaused.load() != 0;
        const bool ends = fileEnds || readFailed;
        auto inWindow = [&](std::int64_t mark) { return bytesRead >= mark && bytesRead < mark + chunkSize; };
        if (paused || ends || (nFileSize > kEpgRefreshFileSize && inWindow(kMarkStep))) {
            const std::intptr_t source = static_cast<std::intptr_t>(g_nCurSource.load()) << 24;
            const int transportStreams = std::min(pEitStore->TransportStreamCount(), kMaxEpgTransportStreams);
            for (int t = 0; t < transportStreams; ++t) {
                const int services = std::min(pEitStore->ServiceCount(t), kMaxEpgServices);
                for (int s = 0; s < services; ++s) {
                    const std::intptr_t param = source | t << 16 | s << 8;
                    notify(EVT_EPG_SCHEDULE, param);
                    notify(EVT_EPG_PF, param);
                    notify(EVT_EPG_PF, param | 1);
                }
            }
        }
        const bool markWindow = nFileSize > kMarkFileSize && inWindow(nextMark * kMarkStep);
        if (paused || ends || markWindow) {
            if (markWindow)
                ++nextMark;
            notify(EVT_FILE_MARK_SYNTAX, 0);
            if (!carousels.empty())
                notify(EVT_FILE_MARK_DSMCC, 0);
        }
        // The chunk's notices go over before the next chunk changes the model
        // (and before a pause holds the analysis). The views take them while
        // the next chunk is read: the read fills the buffer only, which no
        // view reads.
        EngineBeginHandOver();

        if (!playout && endPoint > 0)
            EnginePostProgress(ProgressWord(PROGRESS_FILE), static_cast<std::intptr_t>(bytesRead * 10000 / endPoint));

        // Unfinished bytes move in front of the next chunk.
        bool carryFits = true;
        if (!ends) {
            carry = total - g;
            // Cannot fail: unsynced scans stop 408 bytes before the end, packets within 204.
            carryFits = carry <= kCarrySpace;
            if (carryFits) {
                std::memmove(buf, buf + g, carry);
                bufferOffset += static_cast<std::int64_t>(g);
                readAhead = readChunk();
                haveReadAhead = true;
            }
        }
        EngineAwaitHandOver();

        while (bPaused.load() && bBusy.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(kPausePollMs));

        if (readFailed) {
            EngineShowMessage("文件读错误");
            break;
        }
        if (ends)
            break;
        if (!carryFits) {
            EngineShowMessage("文件读错误");
            break;
        }
    }

    // What the PMTs name and the file never brought is missing now.
    RunDuePmtPidCheck(true);
    if (!playout)
        EnginePostProgress(ProgressWord(PROGRESS_DONE), 0);
    bBusy = 0;
    bActive = 0;
    bPaused = 0;
    send(EVT_FILE_DONE, 0);
    return 0;
}

namespace {
void RaiseTimeoutItems(CAnalyzerEngine& engine, const TimeoutAlarmRule& rule, std::int32_t count) {
    if (rule.alarm >= 0)
        engine.Alarm(rule.alarm).RaiseCount(rule.cause, count, 0);
    if (rule.siCause >= 0)
        engine.Alarm(ALARM_SI_INTERVAL).RaiseCount(rule.siCause, count, 0);
}
}  // namespace

void CTsAnalyzer::CountTimeout(int type, std::int64_t packetsAgo) {
    if (type < 1 || type > TIMEOUT_TYPES)
        return;
    const std::size_t i = static_cast<std::size_t>(type - 1);
    if (aTimeoutCount[i] < ALARM_COUNT_CAP)
        ++aTimeoutCount[i];
    // The device source and the playout's measurement publish with their counters.
    if (nIndex == 0 || InPlayoutMode())
        return;
    for (const TimeoutAlarmRule& rule : kTimeoutAlarmRules) {
        if (rule.type != type)
            continue;
        const std::int64_t ranOut = std::max<std::int64_t>(0, nCurrentPacketOffset - packetsAgo * nPacketSize);
        g_nFilePosition.store(ranOut, std::memory_order_relaxed);
        RaiseTimeoutItems(*pEngine, rule, aTimeoutCount[i]);
        g_nFilePosition.store(nCurrentPacketOffset, std::memory_order_relaxed);
        aTimeoutCountSent[i] = aTimeoutCount[i];
    }
}

void CTsAnalyzer::PublishCounters() {
    CAnalyzerEngine& engine = *pEngine;
    for (const TimeoutAlarmRule& rule : kTimeoutAlarmRules) {
        const int i = rule.type - 1;
        if (aTimeoutCount[i] > aTimeoutCountSent[i])
            RaiseTimeoutItems(engine, rule, aTimeoutCount[i]);
    }

    struct TableIdRule {
        int type;
        int alarm;
        int cause;
    };
    static constexpr TableIdRule kTableIdRules[] = {
        {TABLE_TYPE_PAT, ALARM_PAT, 1},
        {TABLE_TYPE_CAT, ALARM_CAT, 1},
        {TABLE_TYPE_NIT_ACTUAL, ALARM_NIT_ACTUAL, 0},
        {TABLE_TYPE_SDT_ACTUAL, ALARM_SDT_ACTUAL, 1},
        {TABLE_TYPE_RST, ALARM_RST, 0},
        {TABLE_TYPE_TDT, ALARM_TDT, 1},
        {TABLE_TYPE_EIT_PF_ACTUAL, ALARM_EIT_ACTUAL, 1},
    };
    for (const TableIdRule& rule : kTableIdRules) {
        const int i = rule.type - 1;
        std::int32_t count = aTableIdErrors[i];
        bool grew = count > aTableIdErrorsSent[i];
        if (rule.type == TABLE_TYPE_NIT_ACTUAL) {
            // A wrong table_id on the NIT PID is one alarm whether the NIT
            // was actual or other: the actual NIT's cause names both ids.
            const int other = TABLE_TYPE_NIT_OTHER - 1;
            grew = grew || aTableIdErrors[other] > aTableIdErrorsSent[other];
            count += aTableIdErrors[other];
        }
        if (grew)
            engine.Alarm(rule.alarm).RaiseCount(rule.cause, count, 0);
    }

    aTimeoutCountSent = aTimeoutCount;
    aTableIdErrorsSent = aTableIdErrors;
    EngineSendNotice(EVT_SECTION_INTERVALS, nIndex);
}
