/*
 * Keeps the running statistics of one PID and routes its sections. The constructor settles the
 * PID's kind, category and section assembler. CountPacket then takes the packets in stream order
 * through the PCR span clock, the PES header check at unit starts, the continuity check and the
 * scrambling check. The PTS check reads the clock of the reference PCR PID's entry, found through
 * the owner, which may be another entry than this one. FeedSection is a separate route that
 * carries packets on to tables or a carousel.
 */
#include "core/PidEntry.h"

#include <algorithm>
#include <cstring>

#include "core/AnalyzerEngine.h"
#include "core/PcrEntry.h"
#include "core/TsAnalyzer.h"
#include "dsmcc/DsmccCollector.h"
#include "psisi/SectionAssembler.h"
#include "psisi/SiSection.h"

const char* PidKindName(std::uint32_t kind) {
    switch (kind) {
    case 0: return "PAT";
    case 1: return "CAT";
    case 2: return "PMT";
    case 3: return "TSDT";
    case 4: return "NIT";
    case 5: return "SDT/BAT";
    case 6: return "EIT";
    case 7: return "RST";
    case 8: return "TDT/TOT";
    case 9: return "DIT";
    case 10: return "SIT";
    case 11: return "NetSyn";
    case 14: return "空包";
    case 15: return "未知";
    // From 16 on a kind is 16 + stream_type, so 18 stands for stream_type 2.
    case 16: case 25: case 32: return "保留";
    case 17: return "MPEG1视频";
    case 18: return "MPEG2视频";
    case 19: return "MPEG1音频";
    case 20: return "MPEG2音频";
    case 21: return "私用分段";
    case 22: return "私用PES";
    case 23: return "MHEG";
    case 24: return "13818-1 DSMCC";
    case 26: return "13818-6类型A";
    case 27: return "13818-6类型B";
    case 28: return "13818-6类型C";
    case 29: return "13818-6类型D";
    case 30: return "13818-1辅助";
    case 33: return "用户私用";
    case 48: return "EMM";
    case 49: return "ECM(节目)";
    case 50: return "ECM(ES)";
    default: return "";
    }
}

namespace {
constexpr const char* kUnknownType = "未知类型";
}

CPidEntry::CPidEntry(CTsAnalyzer& owner, int pid, int slot, std::uint32_t kind)
    : nAnalyzer(owner.nIndex),
      nSlot(static_cast<std::int16_t>(slot)),
      nPid(static_cast<std::int16_t>(pid)),
      dwKind(kind) {
    // These entries get a name and nothing more: with no assembler or collector set, FeedSection
    // drops their packets.
    if (g_nCurSource.load(std::memory_order_relaxed) <= 0) {
        szType = PidKindName(kind & PID_KIND_MASK);
        return;
    }
    if (pid == NULL_PID) {
        dwKind = PID_KIND_NULL;
        nCategory = PID_CATEGORY_NULL;
        szType = "空包";
        return;
    }
    // Up to this PID the number alone decides the kind. With bMpeg2Only just PIDs 0 and 1 count as
    // fixed, so 0x10 or 0x12 is treated like any other PID.
    const int siLimit = owner.Engine().bMpeg2Only.load(std::memory_order_relaxed) ? 1 : 31;
    if (pid > siLimit) {
        if ((kind & PID_KIND_MASK) == PID_KIND_DSMCC_B) {
            nCategory = PID_CATEGORY_SECTION;
        } else if (owner.IsPmtPid(pid)) {
            // A PID listed as PMT overrides the kind passed in and clears its flag bits,
            // PID_FLAG_PCR included.
            dwKind = PID_KIND_PMT;
            nCategory = PID_CATEGORY_SECTION;
            szType = "PMT";
            pAssembler = std::make_unique<CSectionAssembler>(owner, pid, std::initializer_list<int>{TABLE_TYPE_PMT});
        } else if (kind == PID_KIND_UNKNOWN || kind == PID_FLAG_PCR) {
            szType = kUnknownType;
        }
        return;
    }
    nCategory = PID_CATEGORY_SECTION;
    auto assembler = [&](std::initializer_list<int> types, bool eit = false) {
        pAssembler = std::make_unique<CSectionAssembler>(owner, pid, types, eit);
    };
    switch (pid) {
    case 0x00: dwKind = PID_KIND_PAT; szType = "PAT"; assembler({TABLE_TYPE_PAT}); break;
    case 0x01: dwKind = PID_KIND_CAT; szType = "CAT"; assembler({TABLE_TYPE_CAT}); break;
    case 0x02: dwKind = PID_KIND_TSDT; szType = "TSDT"; assembler({TABLE_TYPE_TSDT}); break;
    case 0x10:
        dwKind = PID_KIND_NIT; szType = "NIT";
        assembler({TABLE_TYPE_NIT_ACTUAL, TABLE_TYPE_NIT_OTHER});
        break;
    case 0x11:
        dwKind = PID_KIND_SDT_BAT; szType = "SDT/BAT";
        assembler({TABLE_TYPE_SDT_ACTUAL, TABLE_TYPE_SDT_OTHER, TABLE_TYPE_BAT});
        break;
    case 0x12: dwKind = PID_KIND_EIT; szType = "EIT"; assembler({}, true); break;
    case 0x13: dwKind = PID_KIND_RST; szType = "RST"; assembler({TABLE_TYPE_RST}); break;
    case 0x14: dwKind = PID_KIND_TDT_TOT; szType = "TDT/TOT"; assembler({TABLE_TYPE_TDT, TABLE_TYPE_TOT}); break;
    case 0x15: dwKind = PID_KIND_NETSYN; szType = "NETSYN"; break;
    case 0x1E: dwKind = PID_KIND_DIT; szType = "DIT"; assembler({TABLE_TYPE_DIT}); break;
    case 0x1F: dwKind = PID_KIND_SIT; szType = "SIT"; assembler({TABLE_TYPE_SIT}); break;
    default: dwKind = PID_KIND_UNKNOWN; szType = kUnknownType; break;
    }
}

// Defined here, where the assembler and collector types are complete; the header merely declares
// them, and unique_ptr needs the full type to delete.
CPidEntry::~CPidEntry() = default;

void CPidEntry::CountPacket(const std::uint8_t* packet, CTsAnalyzer& owner) {
    ++nPackets;
    fShare = fShareNow = owner.nPacketTotal > 0 ? static_cast<float>(nPackets) / owner.nPacketTotal : 0.0f;
    if (owner.nBitrate > 0) {
        const float rate = fShareNow * static_cast<float>(owner.nBitrate) * 0.001f;
        if (!bRateInit) {
            fRateMax = fRateMin = rate;
            bRateInit = 1;
        } else if (rate > fRateMax) {
            fRateMax = rate;
        } else if (rate < fRateMin) {
            fRateMin = rate;
        }
    }

    const bool tei = (packet[1] & 0x80) != 0;
    const bool pusi = (packet[1] & 0x40) != 0;
    const std::uint8_t afc = (packet[3] >> 4) & 0x3;
    // A length of 7 is the flags byte plus six PCR bytes. This comes before the PES check, which
    // reads this very clock when the PID is the reference.
    if ((afc & 0x2) && packet[4] >= 7 && (packet[5] & 0x10))
        AddPcrToSpan(packet, owner.nPacketTotal);
    bLastTei = tei;
    bLastPusi = pusi;
    byLastAfc = afc;

    if (pusi) {
        ++nUnitStarts;
        unitStarts.push_back(nPackets);
        // Packets before the first start form unit 0. If the first start is packet 5, unitStarts
        // holds just 5, but there are two units: packets 1 to 4, and the one from 5 on.
        if (nUnitStarts == 1 && nPackets != 1) {
            nUnitStarts = 2;
            bLeadingPart = 1;
        }
        const std::uint32_t kind = Kind();
        if (kind >= 16 && kind <= 33)
            CheckPesHeader(packet, owner);
    }

    if (nPid < NULL_PID)
        CheckContinuity(packet, owner);
    // Cleared after CheckContinuity, which needs it to seed the counter.
    bFirst = 0;

    // The verdicts on a missing CAT or an unreferenced PID rest on tables that may not have
    // arrived early in the stream.
    if (owner.nPacketTotal > 30000)
        CheckScrambling(packet, owner);
}

bool StreamIdHasOptionalHeader(std::uint8_t streamId) {
    switch (streamId) {
    case 0xBC:  // program_stream_map
    case 0xBE:  // padding_stream
    case 0xBF:  // private_stream_2
    case 0xF0:  // ECM_stream
    case 0xF1:  // EMM_stream
    case 0xF2:  // DSMCC_stream
    case 0xF8:  // ITU-T H.222.1 type E
    case 0xFF:  // program_stream_directory
        return false;
    default:
        return streamId >= 0xBD;
    }
}

bool PesStreamMayCarryPts(const std::uint8_t* unit) {
    return unit[0] == 0 && unit[1] == 0 && unit[2] == 1 && StreamIdHasOptionalHeader(unit[3]);
}

void CPidEntry::CheckPesHeader(const std::uint8_t* packet, CTsAnalyzer& owner) {
    // Notes the PCR of the program that preceded this unit, ahead of the scrambling test so that
    // scrambled units are noted as well. Nothing is added while the program or its first PCR is
    // unknown, so entry n need not belong to unit n.
    if (nProgram >= 1) {
        const int pcrPid = owner.ProgramPcrPid(nProgram);
        if (pcrPid >= 0 && pcrPid < PID_COUNT) {
            const CPidEntry* pcrEntry = owner.pPid[pcrPid].get();
            if (pcrEntry && pcrEntry->pPcrEntry && !pcrEntry->pPcrEntry->bFirst)
                pcrOffsets.push_back(pcrEntry->pPcrEntry->nLastPcrOffset);
        }
    }
    if (packet[3] >= 0x40)
        return;  // scrambled: the PES header cannot be read

    // The PTS gaps are measured on the clock of the reference PCR PID:
    // bytes alone tell no time in a stream of varying rate.
    const CPidEntry* clock = owner.nRefPcrPid >= 0 && owner.nRefPcrPid < PID_COUNT
                                 ? owner.pPid[static_cast<std::size_t>(owner.nRefPcrPid)].get()
                                 : nullptr;
    if (!clock || owner.nBitrate <= 0)
        return;

    const std::uint8_t afc = (packet[3] >> 4) & 0x3;
    if (!(afc & 0x1))
        return;  // no payload
    int offset = 4;
    // The adaptation field is its length byte plus that many bytes: a length of 7 puts the payload
    // at 12. The PTS flags are read at offset + 7, so a header reaching past byte 187 is skipped.
    if (afc & 0x2)
        offset += 1 + packet[4];
    // Only a PES whose stream_id has the optional header can carry a PTS;
    // a unit that starts otherwise (sections, a PES without PTS fields)
    // says nothing about PTS gaps.
    if (offset + 8 > 188 || !PesStreamMayCarryPts(packet + offset))
        return;
    const bool hasPts = (packet[offset + 7] & 0x80) != 0;

    constexpr std::int64_t kPtsGapTicks = 700 * PCR_TICKS_PER_MS;
    constexpr std::int64_t kNoPtsTicks = 2000 * PCR_TICKS_PER_MS;
    const std::int64_t now = clock->PcrClockTicks(owner.nPacketTotal, owner.nBitrate);
    if (now < nLastPtsTicks)
        nLastPtsTicks = now;  // a new time base started before the time since its last PCR ran out
    auto countError = [&] {
        ++nPtsErrors;
        owner.Engine().Alarm(ALARM_PTS).AddCount(0, 1, nPid);
    };
    if (hasPts) {
        if (nLastPtsPacket != 0 && now - nLastPtsTicks > kPtsGapTicks)
            countError();
        nLastPtsPacket = owner.nPacketTotal;
        nLastPtsTicks = now;
    }
    // Without a PTS so far, timing starts at this unit, so that a PID that never carries one is
    // still caught below.
    if (nLastPtsPacket == 0) {
        nLastPtsPacket = owner.nPacketTotal;
        nLastPtsTicks = now;
    }
    // Restarting the time gives a PID without PTS one error per stretch of more than 2 s, not one
    // per unit. After an error at 2.1 s, a PTS at 2.5 s is 0.4 s from the restart and adds none.
    if (now - nLastPtsTicks > kNoPtsTicks) {
        countError();
        nLastPtsPacket = owner.nPacketTotal;
        nLastPtsTicks = now;
    }
}

namespace {
// A duplicate repeats every byte of its original; only a PCR, which must
// stay valid, may differ.
constexpr std::size_t kTsPacketBytes = 188;
bool IsDuplicateOf(const std::uint8_t* packet, const std::uint8_t* original) {
    // Looking at the new packet alone is enough: bytes 0 to 5, which hold the length and the PCR
    // flag, must match in either case.
    const bool pcr = (packet[3] & 0x20) && packet[4] >= 7 && (packet[5] & 0x10);
    if (!pcr)
        return std::memcmp(packet, original, kTsPacketBytes) == 0;
    constexpr std::size_t kPcrStart = 6, kPcrEnd = 12;
    return std::memcmp(packet, original, kPcrStart) == 0 &&
           std::memcmp(packet + kPcrEnd, original + kPcrEnd, kTsPacketBytes - kPcrEnd) == 0;
}
}  // namespace

void CPidEntry::CheckContinuity(const std::uint8_t* packet, CTsAnalyzer& owner) {
    const std::uint8_t cc = packet[3] & 0x0F;
    const std::uint8_t afc = (packet[3] >> 4) & 0x3;
    const bool hasPayload = (afc & 0x1) != 0;
    if (hasPayload && packet[3] >= 0x40)
        dwKind |= PID_FLAG_SCRAMBLED;

    if (bFirst) {
        byCc = cc;
        nDuplicates = 0;
        pLastPacket = packet;
        return;
    }
    // A signalled discontinuity lets the counter jump.
    const bool discontinuity = (afc & 0x2) && packet[4] > 0 && (packet[5] & 0x80);
    // The counter advances with payload and stands still without it: after 15 a payload packet
    // must bring 0, an adaptation-only one 15 again.
    const std::uint8_t expected = hasPayload ? static_cast<std::uint8_t>((byCc + 1) & 0x0F) : byCc;
    if (cc == expected || discontinuity) {
        nDuplicates = 0;
    } else if (hasPayload && cc == byCc && IsDuplicateOf(packet, pLastPacket ? pLastPacket : lastPacket.data())) {
        // A packet may be sent twice; each further copy is an error, and
        // stays one after the error (N copies: N - 2 errors).
        if (nDuplicates == 0) {
            nDuplicates = 1;
        } else {
            ++nCcErrors;
            owner.Engine().Alarm(ALARM_CONTINUITY).AddCount(0, 1, nPid);
        }
    } else {
        // A jump, or the counter of the last packet on other bytes: packets
        // were lost.
        ++nCcErrors;
        nDuplicates = 0;
        owner.Engine().Alarm(ALARM_CONTINUITY).AddCount(0, 1, nPid);
    }
    byCc = cc;
    pLastPacket = packet;
}

void CPidEntry::KeepLastPacket() {
    if (!pLastPacket)
        return;
    std::memcpy(lastPacket.data(), pLastPacket, lastPacket.size());
    // With the pointer cleared, the next CheckContinuity compares against the copy, and a second
    // call leaves the copy as it is.
    pLastPacket = nullptr;
}

void CPidEntry::CheckScrambling(const std::uint8_t* packet, CTsAnalyzer& owner) {
    const bool scrambled = packet[3] >= 0x40;
    const std::uint32_t kind = Kind();
    CAnalyzerEngine& engine = owner.Engine();
    // PAT and PMT must be sent unscrambled; the returns keep both out of the CAT and unreferenced
    // PID checks.
    if (kind == PID_KIND_PAT) {
        if (scrambled)
            engine.Alarm(ALARM_PAT).AddCount(2, 1, 0);
        return;
    }
    if (kind == PID_KIND_PMT) {
        if (scrambled)
            engine.Alarm(ALARM_PMT).AddCount(1, 1, 0);
        return;
    }
    if (scrambled && owner.pPid[0] && !owner.pPid[1])
        engine.Alarm(ALARM_CAT).RaiseCount(0, 1, 0);
    // Once all PMTs are in, a PID that still has no known kind and carries no PCR is unreferenced;
    // bPmtPidAlarm limits this to one alarm per entry.
    if (kind == PID_KIND_UNKNOWN && !(dwKind & PID_FLAG_PCR) && (owner.byState & PROGRAM_STATE_ALL_PMTS) == PROGRAM_STATE_ALL_PMTS &&
        !bPmtPidAlarm) {
        bPmtPidAlarm = 1;
        engine.Alarm(ALARM_UNREFERENCED_PID).AddCount(0, 1, nPid);
    }
}

void CPidEntry::FeedSection(const std::uint8_t* packet, CTsAnalyzer& /*owner*/) {
    // The kind is tested as well as the pointer: an entry whose kind has become an elementary
    // stream no longer feeds an assembler it still owns. A packet that fits neither route is
    // dropped.
    if (pAssembler && Kind() < PID_KIND_NULL) {
        pAssembler->OnTsPacket(packet);
    } else if (pDsmcc && Kind() == PID_KIND_DSMCC_B) {
        pDsmcc->AddPacket(packet);
    }
}

namespace {
constexpr std::int64_t kPcrTicksPerSecond = 27000000;
}  // namespace

void CPidEntry::AddPcrToSpan(const std::uint8_t* packet, std::int32_t packetNumber) {
    const std::int64_t base = static_cast<std::int64_t>(packet[6]) << 25 | packet[7] << 17 | packet[8] << 9 |
                              packet[9] << 1 | packet[10] >> 7;
    const std::int64_t pcr = base * 300 + ((packet[10] & 1) << 8 | packet[11]);
    const bool discontinuity = (packet[5] & 0x80) != 0;
    if (nSpanLastPcr >= 0 && !discontinuity) {
        const std::int64_t ticks = PcrTickStep(nSpanLastPcr, pcr);
        if (ticks == 0)
            return;                   // a repeated value measures nothing: the next PCR pairs with the first
        // Across a jump neither sum grows, so their ratio remains a rate over continuous runs;
        // this PCR then becomes the start of the next pair.
        if (!IsPcrDiscontinuity(ticks)) {
            nSpanTicks += ticks;
            nSpanPackets += packetNumber - nSpanLastPacket;
        }
    }
    nSpanLastPcr = pcr;
    nSpanLastPacket = packetNumber;
}

double CPidEntry::PcrSpanBitrate() const {
    if (nSpanTicks <= 0)
        return 0;
    // 1000 packets over 1,080,000 ticks (40 ms) give 37,600,000 bit/s.
    return static_cast<double>(nSpanPackets) * 188 * 8 * kPcrTicksPerSecond / static_cast<double>(nSpanTicks);
}

std::int64_t CPidEntry::PcrClockTicks(std::int32_t packetNumber, std::int32_t bitrate) const {
    if (nSpanLastPcr < 0 || bitrate <= 0)
        return nSpanTicks;
    // A packet number before the last PCR counts as no time passed. 50 packets at 37,600,000 bit/s
    // are 75,200 bits and add 54,000 ticks, or 2 ms; the cap is 2,700,000 ticks.
    const std::int64_t bits = std::max<std::int64_t>(packetNumber - nSpanLastPacket, 0) * 188 * 8;
    return nSpanTicks + std::min(bits * kPcrTicksPerSecond / bitrate, PCR_DISCONTINUITY_LIMIT_MS * PCR_TICKS_PER_MS);
}
