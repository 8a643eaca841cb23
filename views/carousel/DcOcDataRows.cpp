/*
 * Turns the analyser's carousel records into plain nodes and rows that a view can show without
 * knowing those records. BuildCarouselContentTree visits the services and makes one root for each
 * listed carousel, sorted by text; for object carousels a CDirectoryWalk follows the directory
 * bindings down from the service gateway. The nodes carry indexes, module ids and key bytes rather
 * than pointers, and CarouselAt and FindDirectoryObject lead from these back to the records. The
 * row functions then list the details of one carousel, group, module or directory. All of them
 * read the records without locking, so the caller must make sure that nothing changes them
 * meanwhile.
 */
#include "views/carousel/DcOcDataRows.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/PidEntry.h"
#include "core/TsAnalyzer.h"
#include "dsmcc/CarouselExtractor.h"
#include "dsmcc/CarouselService.h"
#include "views/carousel/CarouselFieldRows.h"

namespace {

using ObjectId = std::pair<int, std::string>;   // module id, key text

std::span<const std::uint8_t> Bytes(const std::vector<std::uint8_t>& v) { return {v.data(), v.size()}; }

// Returns a copy of the key in the ior's first location, or an empty vector when the binding has
// no ior or the ior has no location.
std::vector<std::uint8_t> KeyBytesOf(const CBiopBinding& binding) {
    const CBiopObjectLocation* loc = binding.ior ? binding.ior->FirstLocation() : nullptr;
    return loc ? loc->objectKey : std::vector<std::uint8_t>{};
}

// Leaves out a count of zero, so a directory with files only reads "2个文件" and an empty one gives
// no text.
std::string Counts(const CBiopDirectory& d) {
    if (d.nDirCount && d.nFileCount)
        return Fmt("%d个文件夹 %d个文件", static_cast<int>(d.nDirCount), static_cast<int>(d.nFileCount));
    if (d.nDirCount)
        return Fmt("%d个文件夹", static_cast<int>(d.nDirCount));
    if (d.nFileCount)
        return Fmt("%d个文件", static_cast<int>(d.nFileCount));
    return {};
}

// Null when the carousel holds no object under that module and key, and also when the object found
// is not a directory, since the cast fails then.
const CBiopDirectory* DirectoryOf(const COcCarousel& carousel, const CBiopBinding& binding) {
    return dynamic_cast<const CBiopDirectory*>(carousel.FindObject(binding.GetModuleId(), binding.GetObjectKeyText()));
}

// Keeps the list ordered by text, provided it was ordered before; the roots are only ever filled
// through here. upper_bound puts a node behind those with equal text, so equal roots stay in the
// order of the services.
void InsertSorted(std::vector<DcOcDataNode>& list, DcOcDataNode node) {
    auto at = std::upper_bound(list.begin(), list.end(), node,
                               [](const DcOcDataNode& a, const DcOcDataNode& b) { return a.text < b.text; });
    list.insert(at, std::move(node));
}

// Makes the directory items of one object carousel. One walk must serve the whole carousel,
// because m_seen is what stops loops and repeats across all branches; a new walk would show the
// same directories again.
class CDirectoryWalk {
public:
    CDirectoryWalk(const COcCarousel& carousel, int serviceIndex) : m_carousel(carousel), m_service(serviceIndex) {}

    // The directory item of a binding, with its subdirectories below it;
    // false when its object is missing or was met already.
    bool Item(const CBiopBinding& binding, const char* keySeparator, int depth, DcOcDataNode& item) {
        const CBiopDirectory* dir = DirectoryOf(m_carousel, binding);
        // The order of the tests matters: the insert comes last, so a directory that is missing or
        // too deep is not marked as met. The mark is set before the descent below, so a directory
        // bound under itself is refused on the second meeting. On refusal item is left untouched.
        if (!dir || depth > EXTRACT_MAX_DEPTH || !m_seen.insert({binding.GetModuleId(), dir->objectKeyText}).second)
            return false;
        const std::string name = StreamText(binding.GetNameBytes());
        // The separator passed in opens the bracket that is closed here. A directory "img" holding
        // two files reads "文件夹名称:img  2个文件(objectkey:", then its key text and ")".
        item = DcOcDataNode{"文件夹名称:" + name + "  " + Counts(*dir) + keySeparator + dir->objectKeyText + ")",
                            DATA_IMAGE_DIRECTORY,
                            DATA_ITEM_DIRECTORY,
                            m_service,
                            -1,
                            binding.GetModuleId(),
                            dir->objectKey,
                            std::vector<std::uint8_t>(binding.GetNameBytes().begin(), binding.GetNameBytes().end()),
                            {}};
        AddSubdirectories(*dir, depth + 1, item);
        return true;
    }

    // Adds subdirectories only; the files of a directory below the gateway are not in the tree and
    // come from DirectoryFileRows.
    void AddSubdirectories(const CBiopDirectory& dir, int depth, DcOcDataNode& parent) {
        for (const auto& binding : dir.bindings) {
            if (!binding->IsDirectory())
                continue;
            DcOcDataNode child;
            if (Item(*binding, "(objectkey:", depth, child))
                parent.children.insert(parent.children.begin(), std::move(child));
        }
    }

    void MarkSeen(int moduleId, const std::string& keyText) { m_seen.insert({moduleId, keyText}); }

private:
    const COcCarousel& m_carousel;
    int m_service;
    // Module id and key text together identify an object, so equal keys in two modules count as
    // two directories.
    std::set<ObjectId> m_seen;
};

void AddObjectCarousel(const CCarouselService& service, int index, std::vector<DcOcDataNode>& roots) {
    const COcCarousel& carousel = *service.pObjectCarousel;
    const CBiopDirectory* gateway = carousel.ServiceGateway();
    if (!gateway)
        return;
    // Four hex digits with leading zeros make the text order of the roots follow the service ids:
    // 0x0020 sorts before 0x0101.
    DcOcDataNode root{Fmt("Object_Carousel  ServiceId:0x%04x(%d)", service.serviceId, service.serviceId),
                      0,
                      DATA_ITEM_OBJECT_CAROUSEL,
                      index,
                      -1,
                      carousel.gatewayModuleId,
                      gateway->objectKey,
                      {},
                      {}};
    CDirectoryWalk walk(carousel, index);
    // The gateway is not reached through Item, so it is marked by hand. Without this a binding
    // that leads back to it would show the gateway again as a directory below itself.
    walk.MarkSeen(carousel.gatewayModuleId, gateway->objectKeyText);
    for (const auto& binding : gateway->bindings) {
        const std::span<const std::uint8_t> nameBytes = binding->GetNameBytes();
        // StreamText ends at the first zero byte, so such a name would show as an empty text;
        // these bindings get no item.
        if (nameBytes.empty() || nameBytes[0] == 0)
            continue;
        if (binding->IsFile()) {
            root.children.push_back(DcOcDataNode{"文件名称:" + StreamText(nameBytes), DATA_IMAGE_FILE, DATA_ITEM_FILE,
                                                 index, -1, binding->GetModuleId(), KeyBytesOf(*binding),
                                                 std::vector<std::uint8_t>(nameBytes.begin(), nameBytes.end()), {}});
        } else if (binding->IsDirectory()) {
            DcOcDataNode item;
            // Directories go to the front and files to the back, so the bindings file a, directory
            // X, file b, directory Y are shown as Y, X, a, b.
            if (walk.Item(*binding, " (objectkey:", 1, item))
                root.children.insert(root.children.begin(), std::move(item));
        }
    }
    InsertSorted(roots, std::move(root));
}

void AddDataCarousel(const CCarouselService& service, int index, std::vector<DcOcDataNode>& roots) {
    const CDcCarousel& carousel = *service.pDataCarousel;
    DcOcDataNode root{Fmt("Data_Carousel  ServiceId:0x%04x(%d)", service.serviceId, service.serviceId),
                      0, DATA_ITEM_DATA_CAROUSEL, index, -1, -1, {}, {}, {}};
    // g must be a valid index into carousel.groups. It is stored in the node as groupIndex, which
    // is how the group is found again later.
    auto groupItem = [&](std::size_t g, int image) {
        const CDcGroup& group = *carousel.groups[g];
        return DcOcDataNode{Fmt("GroupID:0x%0x  ModuleNum:%d", group.GroupId, static_cast<int>(group.modules.size())),
                            image, DATA_ITEM_GROUP, index, static_cast<int>(g), -1, {}, {}, {}};
    };
    // Type 2 puts all groups below one extra item that has no kind of its own. Type 1 shows just
    // the first group, directly below the root. With another type, or type 1 without groups, the
    // root stays without children.
    if (service.carousel_type_id == 2) {
        DcOcDataNode super{Fmt("SuperGroup GroupNum:%d", static_cast<int>(carousel.groups.size())),
                           DATA_IMAGE_SUPERGROUP, DATA_ITEM_NONE, index, -1, -1, {}, {}, {}};
        for (std::size_t g = 0; g < carousel.groups.size(); ++g)
            super.children.push_back(groupItem(g, DATA_IMAGE_GROUP));
        root.children.push_back(std::move(super));
    } else if (service.carousel_type_id == 1 && !carousel.groups.empty()) {
        root.children.push_back(groupItem(0, DATA_IMAGE_SUPERGROUP));
    }
    InsertSorted(roots, std::move(root));
}

std::string HexDec(std::uint32_t v) { return Fmt("0x%0x(%d)", v, static_cast<int>(v)); }

// The prefix is glued to the row names, so "Group" gives "GroupType_description". The static casts
// rely on the tag alone: a descriptor with tag 0x01 must be a CTypeDescriptor, and likewise for
// 0x02 and 0x03. Other tags give no row, though the heading appears as soon as the list is not
// empty.
void DescriptorRows(const CarouselDescriptors& descriptors, const char* heading, const char* prefix,
                    std::vector<PropertyRow>& rows) {
    if (descriptors.empty())
        return;
    rows.push_back({heading, "", DATA_IMAGE_HEADING});
    for (const auto& d : descriptors) {
        if (d->tag == 0x01)
            rows.push_back({std::string(prefix) + "Type_description",
                            StreamText(Bytes(static_cast<const CTypeDescriptor&>(*d).text))});
        else if (d->tag == 0x02)
            rows.push_back({std::string(prefix) + "Name_description",
                            StreamText(Bytes(static_cast<const CNameDescriptor&>(*d).text))});
        else if (d->tag == 0x03)
            rows.push_back({std::string(prefix) + "Info_description",
                            StreamText(Bytes(static_cast<const CInfoDescriptor&>(*d).text))});
    }
}

}  // namespace

std::vector<DcOcDataNode> BuildCarouselContentTree(const CTsAnalyzer& analyzer) {
    std::vector<DcOcDataNode> roots;
    for (std::size_t s = 0; s < analyzer.carousels.size(); ++s) {
        const CCarouselService* service = analyzer.carousels[s].get();
        // The first empty slot ends the listing. A service whose kind is undecided, or whose
        // carousel is not there, is merely passed over.
        if (!service)
            break;
        // The index stored in the nodes is the position in analyzer.carousels, so sorting the
        // roots does not disturb it.
        if (service->CarouselKind() == CAROUSEL_KIND_DATA && service->pDataCarousel)
            AddDataCarousel(*service, static_cast<int>(s), roots);
        else if (service->CarouselKind() == CAROUSEL_KIND_OBJECT && service->pObjectCarousel)
            AddObjectCarousel(*service, static_cast<int>(s), roots);
    }
    return roots;
}

// Null for an index out of range, including the -1 default of a node, and also for an empty slot.
const CCarouselService* CarouselAt(const CTsAnalyzer& analyzer, int serviceIndex) {
    if (serviceIndex < 0 || static_cast<std::size_t>(serviceIndex) >= analyzer.carousels.size())
        return nullptr;
    return analyzer.carousels[static_cast<std::size_t>(serviceIndex)].get();
}

std::vector<PropertyRow> DataCarouselRows(const CTsAnalyzer& analyzer, const CCarouselService& s) {
    std::vector<PropertyRow> rows = {
        {"Programe_number", HexDec(s.serviceId)},
        {"Download_id", Fmt("0x%0x", s.downloadId)},
        {"data_broadcast_id", Fmt("0x%04x", s.DataBroadcastId())},
        {"component_tag", Fmt("0x%02x", s.component_tag)},
        {"carousel_type_id", Fmt("0x%0x", s.carousel_type_id)},
        {"Transaction_id", Fmt("0x%0x", s.transaction_id)},
        {"time_out_value_DSI", HexDec(s.time_out_value_DSI)},
        {"time_out_value_DII", HexDec(s.time_out_value_DII)},
        {"leak_rate", HexDec(s.leak_rate)},
    };
    int n = 1;
    for (std::uint16_t pid : s.esPids) {
        // The mask keeps the index within 0 to 0x1FFF, while the row shows the pid unmasked. A pid
        // without an entry shows 0xff as its tag, and so does an entry whose tag is -1.
        const CPidEntry* entry = analyzer.pPid[pid & 0x1FFF].get();
        const int tag = entry ? entry->nComponentTag & 0xFF : 0xFF;
        rows.push_back({Fmt("Elementary_stream %d", n++), Fmt("PID:0x%0x(%d) component_tag:0x%0x", pid, pid, tag)});
    }
    return rows;
}

std::vector<PropertyRow> GroupRows(const CDcGroup& g) {
    std::vector<PropertyRow> rows = {
        {"Download_id", Fmt("0x%0x", g.downloadId)},
        {"GroupID", Fmt("0x%0x", g.GroupId)},
        {"Groupsize", HexDec(g.GroupSize)},
        {"Blocksize", HexDec(g.blockSize)},
        {"Windowsize", HexDec(g.windowSize)},
        {"AckPeriod", HexDec(g.ackPeriod)},
        {"tcDownloadWindow", HexDec(g.tCDownloadWindow)},
        {"tcDownloadScenario", HexDec(g.tCDownloadScenario)},
        {"NumberofModules", HexDec(static_cast<std::uint32_t>(g.nModules))},
    };
    if (g.groupInfo)
        DescriptorRows(g.groupInfo->descriptors, "------Group_description-----", "Group", rows);
    // This heading must stay the last row: the view appends the rows of the chosen module behind
    // whatever is returned here.
    rows.push_back({"-----Module信息-----", "", DATA_IMAGE_HEADING});
    return rows;
}

std::vector<PropertyRow> ModuleRows(const CDcModule& m) {
    std::vector<PropertyRow> rows = {
        {"ModuleID", Fmt("0x%0x", m.moduleId)},
        {"ModuleSize", HexDec(m.moduleSize)},
        {"ModuleVersion", Fmt("0x%0x", m.moduleVersion)},
        {"Module中的Block总数", Fmt("%d", static_cast<int>(m.lastSectionNumber + 1))},
        {"Module中以分析的Block总数", Fmt("%d", static_cast<int>(m.blocksAnalysed))},
    };
    if (m.moduleInfo)
        DescriptorRows(m.moduleInfo->descriptors, "------Module_description-----", "Module", rows);
    return rows;
}

// FindObject takes the key as text, so the bytes kept in an item are formatted first. The gateway
// is found the same way, as its node carries its module id and key too.
const CBiopDirectory* FindDirectoryObject(const CCarouselService& service, int moduleId,
                                          const std::vector<std::uint8_t>& key) {
    if (!service.pObjectCarousel)
        return nullptr;
    return dynamic_cast<const CBiopDirectory*>(
        service.pObjectCarousel->FindObject(moduleId, FormatHexBytes(key.data(), key.size())));
}

// Rows come in binding order. Unlike the tree, this also lists files whose name is empty.
std::vector<FileRow> DirectoryFileRows(const CCarouselService& service, const CBiopDirectory& directory) {
    std::vector<FileRow> rows;
    for (const auto& binding : directory.bindings) {
        if (!binding->IsFile())
            continue;
        FileRow row{StreamText(binding->GetNameBytes()), binding->GetObjectKeyText(), {}};
        const auto* file = service.pObjectCarousel ? dynamic_cast<const CBiopFile*>(service.pObjectCarousel->FindObject(
                                                         binding->GetModuleId(), binding->GetObjectKeyText()))
                                                   : nullptr;
        if (file)
            row.size = Fmt("%d (bytes)", static_cast<int>(file->content_length));
        rows.push_back(std::move(row));
    }
    return rows;
}
