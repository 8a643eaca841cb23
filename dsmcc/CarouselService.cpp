/*
 * Applies parsed DSI, DII and DDB messages to the carousel model of one service. Control runs in
 * that order: the DSI settles a still unknown kind and creates the carousel object, the DII adds
 * or renews module records inside it, and a DDB goes to the record whose module, version and
 * download it names. A DII that finds no carousel object leaves no modules behind, and a DDB
 * without a matching record is handed back to the caller. A data_broadcast_descriptor can fix the
 * kind beforehand. Lookups return raw pointers that stay owned by the model.
 */
#include "dsmcc/CarouselService.h"

#include <algorithm>

#include "core/TsAnalyzer.h"
#include "psisi/descriptors/DataBroadcastDescriptors.h"

CDcModule* CDcGroup::FindModule(std::uint16_t moduleId) const {
    for (const auto& module : modules)
        if (module->moduleId == moduleId)
            return module.get();
    return nullptr;
}

COcModule* COcCarousel::FindModule(std::uint16_t moduleId) const {
    for (const auto& module : modules)
        if (module->moduleId == moduleId)
            return module.get();
    return nullptr;
}

const CBiopObject* COcCarousel::FindObject(int moduleId, const std::string& keyText) const {
    const COcModule* module = FindModule(static_cast<std::uint16_t>(moduleId));
    return module ? module->FindObject(keyText) : nullptr;
}

// Null covers three cases: no gateway location recorded yet, no object found under the key, or an
// object that is not a directory. The flag is needed because 0 is only the default of
// gatewayModuleId and cannot mean "unknown".
const CBiopDirectory* COcCarousel::ServiceGateway() const {
    if (!bGatewayKnown)
        return nullptr;
    return dynamic_cast<const CBiopDirectory*>(FindObject(gatewayModuleId, gatewayKeyText));
}

CCarouselService* FindCarouselService(CTsAnalyzer& analyzer, int serviceId) {
    for (const auto& service : analyzer.carousels)
        if (service && service->serviceId == serviceId)
            return service.get();
    return nullptr;
}

// Returns 1 only for a data carousel whose group info does not parse.
int CCarouselService::ApplyDsi(CDsiSection& dsi, int componentTag) {
    // Compares the whole value, not the masked one: the default 15 means that neither a descriptor
    // nor an earlier DSI has decided, so a later DSI cannot switch the kind.
    if (kind == CAROUSEL_KIND_UNKNOWN) {
        carousel_type_id = 2;
        // A tag of -1 becomes 0xFF, which is also the field's default.
        component_tag = static_cast<std::uint8_t>(componentTag);
        if (dsi.HasGatewayIor()) {
            // The low four bits give the kind and the upper half the broadcast id: 0x70001 reads
            // as object with id 7, 0x60000 below as data with id 6.
            kind = 0x70001;
            transaction_id = dsi.transactionId;
        } else {
            kind = 0x60000;
        }
    }
    if (CarouselKind() == CAROUSEL_KIND_OBJECT) {
        if (!pObjectCarousel)
            pObjectCarousel = std::make_unique<COcCarousel>();
        if (dsi.ParseGatewayInfo() != 0)
            return 0;   // no gateway recorded; the DSI still opens the DIIs
        const CBiopObjectLocation* location = dsi.gatewayInfo->ior->FirstLocation();
        if (!location)
            return 0;
        COcCarousel& carousel = *pObjectCarousel;
        carousel.bGatewayKnown = true;
        carousel.gatewayModuleId = location->moduleId;
        carousel.gatewayObjectKey = location->objectKey;
        carousel.gatewayKeyText = location->objectKeyText;
        // Modules announced before this DSI need the key now; those added later get it in
        // ApplyDii.
        for (const auto& module : carousel.modules)
            module->SetGatewayKeyText(carousel.gatewayKeyText);
        return 0;
    }
    if (CarouselKind() == CAROUSEL_KIND_DATA) {
        if (!pDataCarousel)
            pDataCarousel = std::make_unique<CDcCarousel>();
        // A refusal leaves the old groups untouched, since the new list is built only after this
        // point.
        if (dsi.ParseGroupInfo() != 0)
            return 1;
        // A new DSI replaces the groups: a group it lists again keeps its
        // modules, one it no longer lists is gone.
        std::vector<std::unique_ptr<CDcGroup>> groups;
        for (const auto& info : dsi.groupInfo->groups) {
            std::unique_ptr<CDcGroup> group;
            // Moving a group out leaves a null in the old list, hence the test of `old`: an id
            // listed twice finds that null the second time and gets an empty group.
            for (auto& old : pDataCarousel->groups)
                if (old && old->GroupId == info->GroupId) {
                    group = std::move(old);
                    break;
                }
            if (!group)
                group = std::make_unique<CDcGroup>();
            group->GroupId = info->GroupId;
            group->GroupSize = info->GroupSize;
            group->groupInfo = info;
            groups.push_back(std::move(group));
        }
        // Groups that were not moved out are destroyed here together with their modules.
        pDataCarousel->groups = std::move(groups);
    }
    return 0;
}

namespace {

// The module record for a DII entry: the existing one when it is the same
// version, else a fresh one (a new version starts from block 0).
template <typename Module>
std::unique_ptr<Module> TakeModule(std::vector<std::unique_ptr<Module>>& modules, const CDiiModuleInfo& entry,
                                   std::uint32_t downloadId) {
    // Must run before FillModule, which overwrites the version, size and download id compared
    // here. The record leaves `modules`, so an id listed twice gets a fresh module the second
    // time. The erase invalidates the iterator, which is harmless because the function returns
    // before the loop advances.
    for (auto it = modules.begin(); it != modules.end(); ++it) {
        if (!*it || (*it)->moduleId != entry.moduleId)
            continue;
        std::unique_ptr<Module> module = std::move(*it);
        modules.erase(it);
        if (module->moduleVersion != entry.moduleVersion || module->moduleSize != entry.moduleSize ||
            module->downloadId != downloadId)
            module->ResetBlocks();
        return module;
    }
    return std::make_unique<Module>(entry.moduleId);
}

// The version and download id written here are what ApplyDdb later matches blocks against, and
// groupKey tells which DII or group the module belongs to.
template <typename Module>
void FillModule(Module& module, const std::shared_ptr<CDiiModuleInfo>& entry, const CDiiSection& dii,
                std::uint32_t groupKey) {
    module.groupKey = groupKey;
    module.moduleSize = entry->moduleSize;
    module.moduleVersion = entry->moduleVersion;
    module.blockSize = dii.blockSize;
    module.downloadId = dii.downloadId;
    module.moduleInfo = entry;
}

}  // namespace

// Relies on ApplyDsi having created the carousel object; without it only downloadId is stored and
// the result is still 0.
int CCarouselService::ApplyDii(const CDiiSection& dii, const CDiiSection* replaced) {
    downloadId = dii.downloadId;
    if (CarouselKind() == CAROUSEL_KIND_DATA && pDataCarousel) {
        for (const auto& entry : dii.modules)
            entry->ParseAsDataCarousel();
        CDcGroup* group = nullptr;
        // A DII belongs to the group whose GroupId equals its transactionId.
        for (const auto& candidate : pDataCarousel->groups)
            if (candidate->GroupId == dii.transactionId) {
                group = candidate.get();
                break;
            }
        if (!group)
            return 0;   // its entries live in the DII only
        group->nModules = static_cast<std::int16_t>(dii.numberOfModules);
        group->downloadId = dii.downloadId;
        group->blockSize = dii.blockSize;
        group->windowSize = dii.windowSize;
        group->ackPeriod = dii.ackPeriod;
        group->tCDownloadWindow = dii.tCDownloadWindow;
        group->tCDownloadScenario = dii.tCDownloadScenario;
        std::vector<std::unique_ptr<CDcModule>> modules;
        // Rebuilds the list in DII order. With modules 1, 2 and 3 held and a DII listing 2 and 4,
        // module 2 is moved over, 4 is created, and 1 and 3 are destroyed by the assignment below,
        // so `replaced` is not needed here.
        for (const auto& entry : dii.modules) {
            auto module = TakeModule(group->modules, *entry, dii.downloadId);
            FillModule(*module, entry, dii, group->GroupId);
            modules.push_back(std::move(module));
        }
        group->modules = std::move(modules);
        return 0;
    }
    if (CarouselKind() == CAROUSEL_KIND_OBJECT && pObjectCarousel) {
        COcCarousel& carousel = *pObjectCarousel;
        // The DIIs of an object carousel share one module list, so records are updated in place;
        // swapping in a new list would lose the modules of the other DIIs.
        for (const auto& entry : dii.modules) {
            entry->ParseAsObjectCarousel();
            COcModule* module = carousel.FindModule(entry->moduleId);
            if (!module) {
                carousel.modules.push_back(std::make_unique<COcModule>(entry->moduleId));
                module = carousel.modules.back().get();
            } else if (module->moduleVersion != entry->moduleVersion || module->moduleSize != entry->moduleSize ||
                       module->downloadId != dii.downloadId) {
                module->ResetBlocks();
            }
            FillModule(*module, entry, dii, dii.transactionId);
            module->SetGatewayKeyText(carousel.gatewayKeyText);
        }
        // Modules that the replaced DII announced and this one no longer does.
        if (replaced) {
            // A module filled from another DII has a different groupKey and stays. When both DIIs
            // carry the same transactionId the key alone cannot decide, so the entries are
            // searched as well.
            auto gone = [&](const std::unique_ptr<COcModule>& module) {
                if (module->groupKey != replaced->transactionId)
                    return false;
                return std::none_of(dii.modules.begin(), dii.modules.end(),
                                    [&](const auto& entry) { return entry->moduleId == module->moduleId; });
            };
            std::erase_if(carousel.modules, gone);
        }
    }
    return 0;
}

CDcModule* CCarouselService::FindModule(std::uint16_t moduleId) const {
    if (CarouselKind() == CAROUSEL_KIND_OBJECT && pObjectCarousel)
        return pObjectCarousel->FindModule(moduleId);
    if (CarouselKind() == CAROUSEL_KIND_DATA && pDataCarousel)
        for (const auto& group : pDataCarousel->groups)
            if (CDcModule* module = group->FindModule(moduleId))
                return module;
    return nullptr;
}

BlockResult CCarouselService::ApplyDdb(std::unique_ptr<CDdbSection>& ddb, std::span<const std::uint8_t> section) {
    // The block's transactionId is compared with the module's downloadId, because a DDB carries
    // the download id in that place of its header.
    CDcModule* module = FindModule(ddb->moduleId);
    // A block belongs to the module record of the version it carries.
    if (!module || module->moduleVersion != ddb->moduleVersion || module->downloadId != ddb->transactionId)
        return BlockResult::NotAnnounced;
    return module->AddBlock(ddb, section);
}

int CCarouselService::ModuleCount() const {
    int count = 0;
    if (pObjectCarousel)
        count += static_cast<int>(pObjectCarousel->modules.size());
    if (pDataCarousel)
        for (const auto& group : pDataCarousel->groups)
            count += static_cast<int>(group->modules.size());
    return count;
}

// An object module can be whole and still abandoned, and is then not counted. Each bool adds 0 or
// 1.
int CCarouselService::CompleteModuleCount() const {
    int count = 0;
    if (pObjectCarousel)
        for (const auto& module : pObjectCarousel->modules)
            count += module->IsComplete() && !module->IsAbandoned();
    if (pDataCarousel)
        for (const auto& group : pDataCarousel->groups)
            for (const auto& module : group->modules)
                count += module->IsComplete();
    return count;
}

void ApplyDataBroadcastDescriptor(CTsAnalyzer& analyzer, const CDataBroadcastDescriptor& descriptor, int serviceKey) {
    const std::uint16_t id = descriptor.data_broadcast_id;
    const bool carouselId = id == 6 || id == 7 || id == 240;
    CCarouselService* service = FindCarouselService(analyzer, serviceKey);
    if (!service) {
        if (!carouselId)
            return;
        analyzer.carousels.push_back(std::make_unique<CCarouselService>());
        service = analyzer.carousels.back().get();
    }
    // The id goes into the upper half and the kind into the low bits: 240 gives 0xF00001, an
    // object carousel. Other ids leave the kind as it was.
    if (id == 6)
        service->kind = 0x60000;
    else if (id == 7 || id == 240)
        service->kind = static_cast<std::uint32_t>(id) << 16 | CAROUSEL_KIND_OBJECT;
    // CDsmccCollector::Service copies these settings to further carousels of the service only when
    // this flag is set.
    if (carouselId)
        service->bKindFromDescriptor = true;
    service->component_tag = descriptor.component_tag;
    service->transaction_id = descriptor.transaction_id;
    service->time_out_value_DSI = descriptor.time_out_value_DSI;
    service->time_out_value_DII = descriptor.time_out_value_DII;
    service->leak_rate = descriptor.leak_rate;
    if (descriptor.carousel_type_id == 1 || descriptor.carousel_type_id == 2)
        service->carousel_type_id = descriptor.carousel_type_id;
}
