/*
 * Decodes a program map section and applies it to the analyser's PID entries and PCR table. Parse
 * finds the program's slot in pPmtPending, reads the program descriptors and then the streams into
 * a chain of CPmtStream, and ApplyToModel walks that chain afterwards. A current section that may
 * change the model takes its slot, so a second one for the same program is refused. The sections
 * applied this way are counted, and the last one expected marks all PMTs as seen.
 */
#include "psisi/tables/PmtSection.h"

#include <algorithm>

#include "common/ByteReader.h"
#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"
#include "dsmcc/DsmccCollector.h"
#include "psisi/TypeNames.h"
#include "psisi/tables/CarouselLinks.h"

namespace {

constexpr std::array<const char*, 16> kStreamTypeNames = {
    "保留类型", "MPEG1 视频", "MPEG2 视频", "MPEG1 音频", "MPEG2 音频", "MPEG2 私用分段",
    "MPEG2私用PES", "MHEG", "DSMCC", "MPEG SYS", "13818-6 类型A", "13818-6 类型B",
    "13818-6 类型C", "13818-6 类型D", "MPEG 辅助流", "AC3音频"};

constexpr std::uint8_t kStreamTypeDsmccB = 0x0B;
constexpr const char* kDsmccBName = "13818-6 类型B";

struct StreamKind {
    std::uint32_t kind;
    const char* name;
};

// Types 0x00..0x0F each get their own kind, PID_KIND_ES_BASE plus the type; higher ones share
// kinds. 0x1B lies in 0x10..0x80, so its kind is 0x20, with the assigned name if there is one;
// 0x82 and up all give 0x21.
StreamKind KindOfStream(std::uint8_t streamType) {
    const AssignedStreamType* assigned = FindAssignedStreamType(streamType);
    if (streamType <= 0x0F)
        return {PID_KIND_ES_BASE + streamType, PmtStreamTypeName(streamType)};
    if (streamType <= 0x80)
        return {0x20, assigned ? assigned->name : IsUserPrivateStreamType(streamType) ? "用户私用" : "MPEG 保留类型"};
    if (streamType == 0x81)
        return {PID_KIND_AC3, "AC3音频"};
    return {0x21, "用户私用"};
}

}  // namespace

// An assigned name takes precedence over the table. Types 16 and up give an empty string, even if
// a name is assigned to them.
const char* PmtStreamTypeName(std::uint8_t streamType) {
    if (streamType >= kStreamTypeNames.size())
        return "";
    const AssignedStreamType* assigned = FindAssignedStreamType(streamType);
    return assigned ? assigned->name : kStreamTypeNames[streamType];
}

// Each step detaches the next node before the current one is deleted, so a node dies with an empty
// pNext and a long chain does not deepen the stack.
CPmtStream::~CPmtStream() {
    std::unique_ptr<CPmtStream> next = std::move(pNext);
    while (next)
        next = std::move(next->pNext);
}

int CPmtSection::ParseHeader(std::span<const std::uint8_t> section) {
    if (ParseCommonHeader(section) < 0)
        return -1;
    if (byTableId != 0x02)
        return RefuseTableId();
    CByteReader reader(section.first(static_cast<std::size_t>(nSectionLength) + 3));
    reader.skip(3);
    program_number = reader.u16();
    return 0;
}

// 0 means a repetition of `kept`, which must itself be a CPmtSection for the cast to hold. The
// stream loop is not compared.
int CPmtSection::IsDifferent(const CSiSection& kept) const {
    const auto& other = static_cast<const CPmtSection&>(kept);
    return byVersion == other.byVersion && program_number == other.program_number &&
                   nSectionLength == other.nSectionLength && byCurrentNext == other.byCurrentNext &&
                   bySectionNumber == other.bySectionNumber
               ? 0
               : 1;
}

int CPmtSection::Parse(std::span<const std::uint8_t> section) {
    if (ParseCommon(section) < 0)
        return 1;
    if (byTableId != 0x02 || !bySyntaxIndicator || !m_owner)
        return 1;
    CTsAnalyzer& owner = *m_owner;
    CAnalyzerEngine& engine = owner.Engine();
    const bool model = MayChangeModel();

    // Everything up to the CRC; the lengths of the section are clamped to it.
    CByteReader reader(BodyBeforeCrc(8));
    PCR_PID = static_cast<std::int16_t>(reader.u16() & 0x1FFF);
    const std::size_t programInfoLength = reader.u16() & 0x0FFF;
    if (reader.error())
        return 1;

    // The index of the slot stands for the program from here on. Without a slot the program is not
    // awaited, or its PMT has already been taken.
    int program = -1;
    for (std::size_t i = 0; i < owner.pPmtPending.size(); ++i)
        if (owner.pPmtPending[i] == program_number) {
            program = static_cast<int>(i);
            break;
        }
    if (program < 0)
        return 1;
    // A section that is not yet current, or may not change the model, leaves the slot pending for
    // a later one.
    const bool first = byCurrentNext && model;
    if (first)
        owner.pPmtPending[static_cast<std::size_t>(program)] = -1;

    if (first && PCR_PID > 0x001F && PCR_PID < NULL_PID)
        owner.EntryFor(PCR_PID, PID_FLAG_PCR).dwKind |= PID_FLAG_PCR;

    // Set before the descriptors are parsed: the one-based program above a low byte of 2 for this
    // loop, so the first program gives 0x102. The stream loops use 3 and put the PID on top: PID
    // 0x100 gives 0x01000103.
    engine.nCaContext = (program + 1) << 8 | 2;
    {
        CByteReader::Limit loop(reader, programInfoLength);
        program_info_length = static_cast<std::int16_t>(reader.remaining());
        if (program_info_length > 0) {
            descriptors = std::make_unique<CDescriptorList>();
            descriptors->bModelActions = model;
            descriptors->Parse(reader.rest());
        }
    }

    // A repeated parse starts from an empty chain; `tail` is the link to fill next, which keeps
    // the streams in section order.
    pStreams.reset();
    nStreamCount = 0;
    std::unique_ptr<CPmtStream>* tail = &pStreams;
    while (!reader.atEnd()) {
        if (!reader.canRead(5)) {
            bTruncated = 1;
            break;
        }
        auto stream = std::make_unique<CPmtStream>();
        stream->stream_type = reader.u8();
        stream->elementary_PID = static_cast<std::int16_t>(reader.u16() & 0x1FFF);
        const std::size_t esInfoLength = reader.u16() & 0x0FFF;
        CByteReader::Limit loop(reader, esInfoLength);
        // An overlong loop is flagged but its stream is kept: a stated length of 20 with 12 bytes
        // left gives ES_info_length 12.
        if (reader.remaining() < esInfoLength)
            bTruncated = 1;
        stream->ES_info_length = static_cast<std::int16_t>(reader.remaining());
        if (stream->ES_info_length > 0) {
            engine.nCaContext = ((stream->elementary_PID << 8) | (program + 1)) << 8 | 3;
            stream->descriptors = std::make_unique<CDescriptorList>();
            stream->descriptors->nEsPid = stream->elementary_PID;
            stream->descriptors->bModelActions = model;
            stream->descriptors->Parse(reader.rest());
        }
        *tail = std::move(stream);
        tail = &(*tail)->pNext;
        ++nStreamCount;
    }

    if (model)
        ApplyToModel(program);
    return 0;
}

void CPmtSection::ApplyToModel(int program) {
    CTsAnalyzer& owner = *m_owner;
    CAnalyzerEngine& engine = owner.Engine();
    // Highest PID a PMT may not retype: 0 and 1 in MPEG-2 only mode, otherwise the whole range
    // 0..31.
    const int siLimit = engine.bMpeg2Only.load(std::memory_order_relaxed) ? 1 : 31;

    if ((owner.byState & PROGRAM_STATE_PAT) && byCurrentNext) {
        for (const CPmtStream* stream = pStreams.get(); stream; stream = stream->pNext.get()) {
            const int pid = stream->elementary_PID;
            CPidEntry& entry = owner.EntryFor(pid, PID_KIND_UNKNOWN);
            entry.nProgram = static_cast<std::int16_t>(program + 1);
            // PIDs of the SI range keep their kind: a PMT must not take the
            // PAT or SDT PID away from its section assembler.
            if (stream->stream_type == kStreamTypeDsmccB && pid > siLimit) {
                AddCarouselStream(owner, program_number, static_cast<std::uint16_t>(pid));
                // Only the kind bits are replaced; the other bits of dwKind survive.
                entry.dwKind = (entry.dwKind & ~PID_KIND_MASK) | PID_KIND_DSMCC_B;
                entry.szType = kDsmccBName;
                entry.nCategory |= PID_CATEGORY_SECTION;
                // A PID listed by several programs keeps its first collector, while its service
                // key follows the PMT applied last.
                if (!entry.pDsmcc)
                    entry.pDsmcc = std::make_unique<CDsmccCollector>(owner, pid);
                entry.nServiceKey = static_cast<std::int16_t>(program_number);
            } else if (entry.Kind() < PID_KIND_ES_BASE && pid > siLimit) {
                // Reached only while the PID has no kind of PID_KIND_ES_BASE or above, so a later
                // PMT does not rename a stream already typed that way.
                const StreamKind kind = KindOfStream(stream->stream_type);
                entry.dwKind = (entry.dwKind & ~PID_KIND_MASK) | kind.kind;
                entry.szType = kind.name;
                // The upper 16 bits take the one-based program only while they are zero, so the
                // first program stays recorded.
                if ((entry.dwKind >> 16) == 0)
                    entry.dwKind |= static_cast<std::uint32_t>(program + 1) << 16;
            }
        }
    }

    if (owner.nIndex < 1)
        return;
    // PID 0x1FFF, which in a PMT means that the program has no PCR, matches neither branch: it is
    // not stored and raises no alarm.
    if (PCR_PID > siLimit && PCR_PID < NULL_PID) {
        // Only the filled part of the array is searched, so programs sharing a PCR PID use one
        // entry.
        const auto known = owner.pPcrPids.begin() + std::min<std::ptrdiff_t>(owner.nPcrCount, static_cast<std::ptrdiff_t>(owner.pPcrPids.size()));
        // The PCR table holds 50 entries, the array one per program.
        if (std::find(owner.pPcrPids.begin(), known, PCR_PID) == known && owner.nPcrCount < PCR_ENTRY_MAX &&
            owner.nPcrCount < static_cast<std::ptrdiff_t>(owner.pPcrPids.size())) {
            owner.pPcrPids[static_cast<std::size_t>(owner.nPcrCount)] = PCR_PID;
            // Its PCRs are measured from here on, not only once every PMT has come.
            owner.LinkPcrEntry(owner.nPcrCount++);
        }
    } else if (PCR_PID <= siLimit) {
        engine.Alarm(ALARM_PCR_PID).AddCount(0, 1, PCR_PID);
    }
    // Taking the slot in Parse lets a program count once here, so the totals meet when the last
    // program's PMT arrives.
    if (byCurrentNext) {
        ++owner.nPmtSeen;
        if (owner.nPmtSeen == owner.nPmtCount) {
            owner.byState |= PROGRAM_STATE_ALL_PMTS;
            owner.RebuildPcrEntries();
            bChanged = 1;
        }
    }
}
