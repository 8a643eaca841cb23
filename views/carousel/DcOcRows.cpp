#include "views/carousel/DcOcRows.h"

#include <algorithm>

#include "core/PidEntry.h"
#include "core/TsAnalyzer.h"
#include "dsmcc/CarouselService.h"
#include "dsmcc/DsmccCollector.h"
#include "views/carousel/CarouselFieldRows.h"

namespace {

constexpr int kTsBytes = 188;

const CPidEntry* Entry(const CTsAnalyzer& analyzer, int pid) {
    return pid >= 0 && pid < PID_COUNT ? analyzer.pPid[static_cast<std::size_t>(pid)].get() : nullptr;
}

void InsertSorted(std::vector<DcOcTreeNode>& list, DcOcTreeNode node) {
    auto at = std::upper_bound(list.begin(), list.end(), node,
                               [](const DcOcTreeNode& a, const DcOcTreeNode& b) { return a.text < b.text; });
    list.insert(at, std::move(node));
}

void AddModules(const CCarouselService& service, const CDsmccCollector& collector, DcOcTreeNode& ddbItem) {
    if (service.CarouselKind() != CAROUSEL_KIND_OBJECT || !service.pObjectCarousel)
        return;
    for (std::uint16_t id : collector.moduleIdsSeen) {
        const COcModule* module = service.pObjectCarousel->FindModule(id);
        if (!module)
            continue;
        DcOcTreeNode item{Fmt("Module ID:0x%02x", id), 3, DCOC_ITEM_MODULE, ddbItem.serviceIndex, ddbItem.pid, id, {}};
        for (const auto& object : module->Objects()) {
            DcOcTreeNode child{"objecttype:" + StreamText(std::span<const std::uint8_t>(object->objectKind.data(),
                                                                                          object->objectKind.size())) +
                                   "  objectkey:" + object->objectKeyText,
                               3, DCOC_ITEM_NONE, -1, -1, -1, {}};
            if (object->KindText() == "srg")
                item.children.insert(item.children.begin(), std::move(child));
            else
                item.children.push_back(std::move(child));
        }
        InsertSorted(ddbItem.children, std::move(item));
    }
}

// A program may carry one carousel per PID: a PID whose DSI bound it to
// another service of the program belongs under that one only.
bool BoundElsewhere(const CTsAnalyzer& analyzer, const CCarouselService& service, int pid) {
    if (service.nDsiPid == pid)
        return false;
    return std::any_of(analyzer.carousels.begin(), analyzer.carousels.end(), [&](const auto& other) {
        return other && other.get() != &service && other->nDsiPid == pid;
    });
}

}  // namespace

std::vector<DcOcTreeNode> BuildDcOcTree(const CTsAnalyzer& analyzer) {
    std::vector<DcOcTreeNode> roots;
    for (std::size_t s = 0; s < analyzer.carousels.size(); ++s) {
        const CCarouselService* service = analyzer.carousels[s].get();
        if (!service)
            continue;
        const std::uint32_t kind = service->CarouselKind();
        const char* type = kind == CAROUSEL_KIND_DATA ? "DC" : kind == CAROUSEL_KIND_OBJECT ? "OC" : "未知";
        if ((kind == CAROUSEL_KIND_DATA && !service->pDataCarousel) ||
            (kind == CAROUSEL_KIND_OBJECT && !service->pObjectCarousel))
            continue;
        DcOcTreeNode root{Fmt("ServiceId: 0x%04x(%4d) Type: %s", service->serviceId, service->serviceId, type), 0,
                          DCOC_ITEM_NONE, static_cast<int>(s), -1, -1, {}};
        for (std::uint16_t pid : service->esPids) {
            const CPidEntry* entry = Entry(analyzer, pid);
            if (!entry || BoundElsewhere(analyzer, *service, pid))
                continue;
            const int tag = entry->nComponentTag & 0xFF;
            DcOcTreeNode es{Fmt("ES Pid: 0x%04x(%4d) Component_tag: 0x%02x(%3d)", pid, pid, tag, tag), 1, DCOC_ITEM_NONE,
                            static_cast<int>(s), pid, -1, {}};
            if (const CDsmccCollector* c = entry->pDsmcc.get()) {
                auto item = [&](std::string text, int itemKind) {
                    return DcOcTreeNode{std::move(text), 2, itemKind, static_cast<int>(s), pid, -1, {}};
                };
                if (!c->dsiList.empty())
                    es.children.push_back(item(Fmt("DSI   transactionId: 0x%04x", c->dsiList.front()->transactionId),
                                               DCOC_ITEM_DSI));
                if (!c->diiList.empty())
                    es.children.push_back(
                        item(Fmt("DII   Section数量:%d", static_cast<int>(c->diiList.size())), DCOC_ITEM_DII));
                const int seen = static_cast<int>(c->moduleIdsSeen.size());
                if (seen > 0 && kind == CAROUSEL_KIND_DATA) {
                    es.children.push_back(item(Fmt("所包含的模块数:%d", seen), DCOC_ITEM_DDB));
                } else if (seen > 0 && kind == CAROUSEL_KIND_OBJECT) {
                    es.children.push_back(item(Fmt("该DDB中以处理的ModuleID总数:%d", seen), DCOC_ITEM_DDB));
                    AddModules(*service, *c, es.children.back());
                }
            }
            root.children.push_back(std::move(es));
        }
        InsertSorted(roots, std::move(root));
    }
    return roots;
}

const CCarouselService* CarouselForPid(const CTsAnalyzer& analyzer, int serviceIndex, int pid) {
    if (serviceIndex < 0 || static_cast<std::size_t>(serviceIndex) >= analyzer.carousels.size())
        return nullptr;
    const CCarouselService* service = analyzer.carousels[static_cast<std::size_t>(serviceIndex)].get();
    if (!service || std::find(service->esPids.begin(), service->esPids.end(), pid) == service->esPids.end())
        return nullptr;
    return service;
}

const COcModule* CarouselModule(const CCarouselService& service, int moduleId) {
    if (!service.pObjectCarousel || moduleId < 0 || moduleId > 0xFFFF)
        return nullptr;
    return service.pObjectCarousel->FindModule(static_cast<std::uint16_t>(moduleId));
}

std::vector<const CDsmccSection*> SectionsOfItem(const CTsAnalyzer& analyzer, int kind, int serviceIndex, int pid,
                                                 int moduleId) {
    std::vector<const CDsmccSection*> list;
    const CCarouselService* service = CarouselForPid(analyzer, serviceIndex, pid);
    const CPidEntry* entry = Entry(analyzer, pid);
    if (!service || !entry || !entry->pDsmcc)
        return list;
    const CDsmccCollector& c = *entry->pDsmcc;
    auto addBlocks = [&](const CDcModule& module) {
        for (const auto& ddb : module.ddbSections)
            if (ddb && ddb->nPid == pid)
                list.push_back(ddb.get());
    };
    switch (kind) {
    case DCOC_ITEM_DSI:
        for (const auto& s : c.dsiList)
            list.push_back(s.get());
        break;
    case DCOC_ITEM_DII:
        for (const auto& s : c.diiList)
            list.push_back(s.get());
        break;
    case DCOC_ITEM_DDB:
        if (service->pObjectCarousel)
            for (const auto& module : service->pObjectCarousel->modules)
                addBlocks(*module);
        if (service->pDataCarousel)
            for (const auto& group : service->pDataCarousel->groups)
                for (const auto& module : group->modules)
                    addBlocks(*module);
        break;
    case DCOC_ITEM_MODULE:
        if (const COcModule* module = CarouselModule(*service, moduleId))
            addBlocks(*module);
        break;
    default: break;
    }
    return list;
}

HexMarks SectionPacketMarks(std::span<const std::uint8_t> packet, const CDsmccSection& section, int m) {
    HexMarks marks;
    const int size = static_cast<int>(packet.size());
    if (size < kTsBytes || m < 0 || static_cast<std::size_t>(m) >= section.aPacketOffsets.size())
        return marks;
    auto mark = [&](int end, std::uint32_t colour) {
        end = std::min(end, size);
        if (end > (marks.empty() ? 0 : marks.back().first))
            marks.emplace_back(end, colour);
    };
    // Where the payload starts: behind the adaptation field, if any.
    const int afc = (packet[3] >> 4) & 3;
    int payload = 4;
    if (afc & 2)
        payload = std::min(kTsBytes, 5 + packet[4]);
    const bool pusi = (packet[1] & 0x40) != 0;
    const int count = static_cast<int>(section.aPacketOffsets.size());
    const bool last = m == count - 1;
    const int total = (section.section_length & 0x0FFF) + 3;
    const int start = section.nSectionStart;
    mark(pusi ? payload + 1 : payload, MARK_TS_HEADER);
    if (m == 0) {
        mark(start, MARK_BEFORE);
        mark(start + 8, MARK_SECTION_HEADER);
        mark(start + 20 + section.adaptationLength, MARK_MESSAGE_HEADER);
        mark(last ? start + total : kTsBytes, MARK_MESSAGE);
    } else if (pusi) {
        // The section ends where the pointer_field says the next one begins.
        mark(payload + 1 + packet[std::min(payload, kTsBytes - 1)], MARK_MESSAGE);
    } else if (last) {
        // What the earlier packets carried: the first from the section's
        // start, the others whole payloads.
        const long carried = (kTsBytes - start) + static_cast<long>(m - 1) * (kTsBytes - 4);
        mark(static_cast<int>(std::min<long>(kTsBytes, payload + std::max(0L, total - carried))), MARK_MESSAGE);
    } else {
        mark(kTsBytes, MARK_MESSAGE);
    }
    mark(kTsBytes, MARK_OUTSIDE);
    mark(size, MARK_OUTSIDE);
    return marks;
}
