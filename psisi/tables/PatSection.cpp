/*
 * Decodes a program association section and, when it may, makes its program list the analyser's
 * own. Parse first reads the entries into this object and touches the owner only for a current
 * section that MayChangeModel accepts. ChangesProgramList then compares the entries with the
 * owner's arrays, and BuildProgramList fills those arrays and turns the listed PIDs into PMT PIDs.
 * The list is built only while the owner's byState is 0; a later PAT that differs sets bPatChanged
 * and sends the event but leaves the arrays alone.
 */
#include "psisi/tables/PatSection.h"

#include "common/ByteReader.h"
#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"
#include "psisi/SectionAssembler.h"

int CPatSection::ParseHeader(std::span<const std::uint8_t> section) {
    if (ParseCommonHeader(section) < 0)
        return -1;
    if (byTableId != 0x00)
        return RefuseTableId();
    CByteReader reader(section.first(static_cast<std::size_t>(nSectionLength) + 3));
    reader.skip(3);
    transport_stream_id = reader.u16();
    return 0;
}

int CPatSection::IsDifferent(const CSiSection& kept) const {
    const auto& other = static_cast<const CPatSection&>(kept);
    return byVersion == other.byVersion && nSectionLength == other.nSectionLength &&
                   byCurrentNext == other.byCurrentNext && transport_stream_id == other.transport_stream_id
               ? 0
               : 1;
}

int CPatSection::Parse(std::span<const std::uint8_t> section) {
    if (ParseCommon(section) < 0)
        return 1;
    // 13 is five header bytes after the length field, one 4-byte program entry and the 4-byte CRC,
    // so a PAT without a single entry is refused.
    if (byTableId != 0x00 || !bySyntaxIndicator || nSectionLength < 13)
        return 1;

    CByteReader reader(BodyBeforeCrc(8));
    programs.clear();
    nNetworkPid = -1;
    while (reader.canRead(4)) {
        PatProgram program;
        program.program_number = reader.u16();
        program.program_map_PID = static_cast<std::uint16_t>(reader.u16() & 0x1FFF);
        // Program number 0 carries the network PID and is no program, so it stays out of the list
        // and of nProgramCount.
        if (program.program_number == 0)
            nNetworkPid = static_cast<std::int16_t>(program.program_map_PID);
        else
            programs.push_back(program);
    }
    nProgramCount = static_cast<std::int32_t>(programs.size());

    if (!byCurrentNext || !MayChangeModel() || !m_owner)
        return 0;
    CTsAnalyzer& owner = *m_owner;
    // The first PAT builds the list even when a NIT or an SDT came first
    // (SI PIDs are analysed before the PAT is known).
    const bool fresh = owner.byState == 0;
    if (ChangesProgramList()) {
        if (!fresh)
            owner.bPatChanged = 1;
        if (fresh)
            BuildProgramList();
        // Sent after the build, so on a first PAT the arrays are already filled. The top byte
        // carries the analyser index: index 2 adds 0x02000000.
        EngineSendEvent(EVT_PAT_CHANGED | static_cast<std::uint32_t>(owner.nIndex) << 24,
                        reinterpret_cast<std::intptr_t>(this));
    }
    if (fresh)
        owner.byState = PROGRAM_STATE_PAT;
    return 0;
}

bool CPatSection::ChangesProgramList() const {
    const CTsAnalyzer& owner = *m_owner;
    if (owner.pPmtPids.empty() || owner.nPmtCount != nProgramCount)
        return true;
    if (programs.empty())
        return false;
    // Only the first and the last PMT PID are compared.
    return owner.pPmtPids.front() != programs.front().program_map_PID ||
           owner.pPmtPids[static_cast<std::size_t>(nProgramCount - 1)] != programs.back().program_map_PID;
}

void CPatSection::BuildProgramList() {
    CTsAnalyzer& owner = *m_owner;
    owner.nPmtCount = static_cast<std::int16_t>(nProgramCount);
    owner.pPmtPids.assign(programs.size(), 0);
    owner.pProgramNumbers.assign(programs.size(), 0);
    owner.pPmtPending.assign(programs.size(), 0);
    if (owner.nIndex > 0) {
        owner.nPcrCount = 0;
        owner.nPcrCountSent = 0;
        owner.pPcrPids.assign(programs.size(), 0);
    }
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const int pid = programs[i].program_map_PID;
        // The PID was masked to 13 bits, so the index is at most 0x1FFF. A PID without an entry is
        // still recorded in the arrays below.
        CPidEntry* entry = owner.pPid[static_cast<std::size_t>(pid)].get();
        // The PAT PID itself keeps its assembler: this parse runs inside it.
        if (entry && entry->Kind() != PID_KIND_PMT && pid != 0 && pid != nPid && pid != NULL_PID) {
            entry->dwKind = (entry->dwKind & ~PID_KIND_MASK) | PID_KIND_PMT;
            entry->szType = "PMT";
            entry->nCategory = PID_CATEGORY_SECTION;
            entry->pAssembler.reset();
            entry->pAssembler = std::make_unique<CSectionAssembler>(owner, pid, std::initializer_list<int>{TABLE_TYPE_PMT});
        }
        owner.pPmtPids[i] = static_cast<std::int16_t>(pid);
        owner.pProgramNumbers[i] = programs[i].program_number;
        // The program number stays here until CPmtSection::Parse finds it and overwrites the slot
        // with -1.
        owner.pPmtPending[i] = programs[i].program_number;
    }
    owner.nTsId = transport_stream_id;
}
