#include "views/syntax/SyntaxIndex.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "core/PidEntry.h"
#include "core/TsAnalyzer.h"
#include "psisi/SectionAssembler.h"
#include "psisi/SectionList.h"
#include "psisi/SiSection.h"
#include "psisi/TypeNames.h"
#include "psisi/tables/PmtSection.h"

namespace {

template <typename... Args>
std::string Format(const char* format, Args... args) {
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

void SortByText(std::vector<SyntaxIndexItem>& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const SyntaxIndexItem& a, const SyntaxIndexItem& b) { return a.text < b.text; });
}

const CPmtSection* PmtOfProgram(const CPidEntry& entry, int programNumber) {
    if (!entry.pAssembler)
        return nullptr;
    const CSectionList* list = entry.pAssembler->ListOfType(TABLE_TYPE_PMT);
    for (const CSiSection* s = list ? list->Head() : nullptr; s; s = s->pNext.get()) {
        const auto* pmt = dynamic_cast<const CPmtSection*>(s);
        if (pmt && pmt->program_number == programNumber)
            return pmt;
    }
    return nullptr;
}

}  // namespace

const char* PesIndexLabel(int streamType) {
    switch (streamType) {
    case 1: return "Mpeg-1视频";
    case 2: return "Mpeg-2视频";
    case 3: return "Mpeg-1音频";
    case 4: return "Mpeg-2音频";
    case 6: return "MPEG2私用PES";
    case 0x81: return "AC3音频";
    default: break;
    }
    const AssignedStreamType* assigned = FindAssignedStreamType(static_cast<std::uint8_t>(streamType));
    return assigned && assigned->carriesPes ? assigned->name : nullptr;
}

std::vector<SyntaxIndexItem> BuildPidIndex(const CTsAnalyzer& analyzer) {
    std::vector<SyntaxIndexItem> items;
    for (int pid = 0; pid < PID_COUNT; ++pid) {
        const CPidEntry* entry = analyzer.pPid[static_cast<std::size_t>(pid)].get();
        if (entry && entry->nPackets > 0)
            items.push_back({Format("PID: 0x%04x(%4d) Type: %s", pid, pid, entry->szType.c_str()), true, {}});
    }
    SortByText(items);
    return items;
}

std::vector<SyntaxIndexItem> BuildPesIndex(const CTsAnalyzer& analyzer) {
    std::vector<SyntaxIndexItem> items;
    const std::size_t programs = std::min({static_cast<std::size_t>(std::max<int>(analyzer.nPmtCount, 0)),
                                           analyzer.pPmtPids.size(), analyzer.pProgramNumbers.size()});
    for (std::size_t i = 0; i < programs; ++i) {
        const int pmtPid = analyzer.pPmtPids[i];
        if (pmtPid < 0 || pmtPid >= PID_COUNT || !analyzer.pPid[static_cast<std::size_t>(pmtPid)])
            continue;
        const int program = analyzer.pProgramNumbers[i];
        SyntaxIndexItem item{Format("节目号: %4d  PMT: 0x%02x(%d)", program, pmtPid, pmtPid), false, {}};
        if (const CPmtSection* pmt = PmtOfProgram(*analyzer.pPid[static_cast<std::size_t>(pmtPid)], program)) {
            for (const CPmtStream* s = pmt->FirstStream(); s; s = s->pNext.get()) {
                if (const char* label = PesIndexLabel(s->stream_type))
                    item.children.push_back(
                        {Format("类型: %s  PID: 0x%04x(%d)", label, s->elementary_PID, s->elementary_PID), true, {}});
            }
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<SyntaxIndexItem> BuildSectionIndex(const CTsAnalyzer& analyzer) {
    std::map<std::uint32_t, std::size_t> groupOfKind;
    std::vector<SyntaxIndexItem> groups;
    for (int pid = 0; pid < PID_COUNT; ++pid) {
        const CPidEntry* entry = analyzer.pPid[static_cast<std::size_t>(pid)].get();
        if (!entry || !entry->pAssembler)
            continue;
        // Grouped by the kind alone: a PMT PID that carries the PCR is still a PMT.
        const auto [it, made] = groupOfKind.emplace(entry->Kind(), groups.size());
        if (made)
            groups.push_back({entry->szType, false, {}});
        groups[it->second].children.push_back(
            {Format("Type: %s PID: 0x%04x(%d)", entry->szType.c_str(), pid, pid), true, {}});
    }
    for (SyntaxIndexItem& group : groups)
        SortByText(group.children);
    SortByText(groups);
    return groups;
}

int PidOfIndexItem(int indexTab, const std::string& text) {
    std::string digits;
    if (indexTab == SYNTAX_INDEX_PID) {
        if (text.size() < 16)
            return -1;
        digits = text.substr(12, 4);
    } else {
        const std::size_t open = text.find('(');
        const std::size_t close = text.find(')');
        if (open == std::string::npos || close == std::string::npos || close <= open + 1)
            return -1;
        digits = text.substr(open + 1, close - open - 1);
    }
    char* end = nullptr;
    const long pid = std::strtol(digits.c_str(), &end, 10);
    if (end == digits.c_str() || pid < 0 || pid >= PID_COUNT)
        return -1;
    while (*end == ' ')
        ++end;
    return *end == '\0' ? static_cast<int>(pid) : -1;
}
