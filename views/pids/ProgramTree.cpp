/*
 * Builds the program tree's items from the analyser's PMTs and later patches service names into
 * their texts. Rebuild drops the old items and bandwidth records, then walks the PMTs once, making
 * an item and a record from each. ProgramText and LookOfStreamType supply the wording, images and
 * data bits. ShowProgramName edits the text that ProgramText laid out, so the two must agree on
 * the name mark and the closing bracket. Items stay sorted by text and unique by program_number.
 */
#include "views/pids/ProgramTree.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/ProgramBandwidth.h"
#include "core/TsAnalyzer.h"
#include "core/ViewValues.h"
#include "psisi/ServiceDirectory.h"
#include "psisi/TypeNames.h"
#include "psisi/tables/PmtSection.h"

namespace {

// Takes the first list marked actual; null when there is no directory or no such list, which
// FindService accepts.
const CTsServiceList* ActualServiceList(const CTsAnalyzer& analyzer) {
    if (!analyzer.pServiceDir)
        return nullptr;
    for (const auto& list : analyzer.pServiceDir->lists)
        if (list && list->bActual)
            return list.get();
    return nullptr;
}

const CServiceRecord* FindService(const CTsServiceList* list, std::uint16_t serviceId) {
    if (!list)
        return nullptr;
    for (const auto& record : list->services)
        if (record && record->service_id == serviceId)
            return record.get();
    return nullptr;
}

// The name goes inside the bracket, so ")" is added last. Zero padding makes program 2 sort as
// 0002, before 0010.
std::string ProgramText(std::uint16_t programNumber, int pmtPid, bool decimal, const CServiceRecord* service) {
    char text[64];
    std::snprintf(text, sizeof text, decimal ? "节目号:%04d (PMT PID=%d" : "节目号:%04d (PMT PID=0x%x", programNumber,
                  pmtPid);
    std::string result = text;
    if (service)
        result += " 节目名称:" + service->szServiceName;
    return result + ")";
}

}  // namespace

StreamTypeLook LookOfStreamType(std::uint8_t streamType) {
    std::string text = ProgramStreamTypeText(streamType);
    switch (streamType) {
    case 0x01: return {std::move(text), 1, TREE_DATA_MPEG1_VIDEO};
    case 0x02: return {std::move(text), 1, TREE_DATA_MPEG2_VIDEO};
    case 0x03: return {std::move(text), 2, TREE_DATA_MPEG1_AUDIO};
    case 0x04: return {std::move(text), 2, TREE_DATA_MPEG2_AUDIO};
    case 0x81: return {std::move(text), 2, TREE_DATA_AC3_AUDIO};
    default: break;
    }
    // Other video and audio streams look like video and audio; the player
    // decodes none of them, so they carry no type bit.
    const AssignedStreamType* assigned = FindAssignedStreamType(streamType);
    // A type without an assigned entry gets image 3, as does one that is neither video nor audio.
    const int image = !assigned ? 3 : assigned->streamClass == StreamClass::Video ? 1 : assigned->streamClass == StreamClass::Audio ? 2 : 3;
    return {std::move(text), image, 0};
}

void CProgramTree::Rebuild(CTsAnalyzer& analyzer, bool decimal) {
    m_items.clear();
    ClearProgramRecords(analyzer);
    const CTsServiceList* actual = ActualServiceList(analyzer);
    for (const CPmtSection* pmt : ProgramPmtSections(analyzer, true)) {
        // An earlier item of this program_number goes first, so numbers stay unique; its bandwidth
        // record remains.
        m_items.erase(std::remove_if(m_items.begin(), m_items.end(),
                                     [pmt](const ProgramTreeItem& item) { return item.program_number == pmt->program_number; }),
                      m_items.end());
        ProgramTreeItem item;
        item.program_number = pmt->program_number;
        item.pmtPid = pmt->nPid;
        item.text = ProgramText(pmt->program_number, pmt->nPid, decimal, FindService(actual, pmt->program_number));
        CProgramListNode* record = AddProgramRecord(analyzer, pmt->program_number);
        for (const CPmtStream* stream = pmt->FirstStream(); stream; stream = stream->pNext.get()) {
            // The mask keeps pid below PID_COUNT, so it can index pPid.
            const int pid = stream->elementary_PID & (PID_COUNT - 1);
            const StreamTypeLook look = LookOfStreamType(stream->stream_type);
            const CPidEntry* entry = analyzer.pPid[static_cast<std::size_t>(pid)].get();
            ProgramTreeChild child;
            char text[32];
            std::snprintf(text, sizeof text, decimal ? "PID:%d" : "PID:0x%x", pid);
            child.text = std::string(text) + look.text;
            child.image = look.image;
            // PID 0x100 as MPEG2 video gives 0x20100; scrambling makes it 0x28100.
            child.data = static_cast<std::uint32_t>(pid) | look.bit;
            child.pid = static_cast<std::int16_t>(pid);
            if (entry && (entry->dwKind & PID_FLAG_SCRAMBLED)) {
                child.text += ",加密";
                child.data |= TREE_DATA_SCRAMBLED;
            }
            item.children.push_back(std::move(child));
            // The record can be null when no more fit; the tree item is still completed.
            if (record)
                record->AppendStream(static_cast<std::uint16_t>(pid), static_cast<std::uint8_t>(stream->stream_type + 16),
                                     entry ? entry->fShareNow : 0.0f, analyzer.AverageBitrate());
        }
        // PCR_PID equal to NULL_PID means the program has no PCR, so no child is made. The PCR's
        // data word holds no PID; pcr.pid does.
        if (pmt->PCR_PID >= 0 && pmt->PCR_PID < NULL_PID) {
            ProgramTreeChild pcr;
            char text[32];
            std::snprintf(text, sizeof text, decimal ? "PCR:%d" : "PCR:0x%x", pmt->PCR_PID);
            pcr.text = text;
            pcr.image = 12;
            pcr.data = TREE_DATA_PCR;
            pcr.pid = pmt->PCR_PID;
            item.children.push_back(std::move(pcr));
        }
        // The search needs m_items sorted. Erasing keeps the order and each insert lands at its
        // sorted place.
        const auto at = std::upper_bound(m_items.begin(), m_items.end(), item.text,
                                         [](const std::string& text, const ProgramTreeItem& other) { return text < other.text; });
        m_items.insert(at, std::move(item));
    }
}

// The item keeps its position: unique program numbers make two texts differ before the name is
// reached, so the returned index stays valid.
int CProgramTree::ShowProgramName(std::uint16_t serviceId, const std::string& name) {
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        ProgramTreeItem& item = m_items[i];
        if (item.program_number != serviceId)
            continue;
        std::string base = item.text;
        // An old name is cut from its mark onward; without one, just the last ")" goes. "(PMT
        // PID=0x100)" thus becomes "(PMT PID=0x100 节目名称:News)".
        const std::size_t named = base.find(" 节目名称:");
        if (named != std::string::npos)
            base.erase(named);
        else if (const std::size_t close = base.rfind(')'); close != std::string::npos)
            base.erase(close);
        std::string text = base + " 节目名称:" + name + ")";
        // An unchanged text returns -1, so the caller has nothing to repaint.
        if (text == item.text)
            return -1;
        item.text = std::move(text);
        return static_cast<int>(i);
    }
    return -1;
}
