#pragma once
// The carousel services of a source: one per program that carries a DSM-CC
// data or object carousel, kept in CTsAnalyzer::carousels. A service holds
// the carousel built from its DSI, DII and DDB messages: groups and modules
// of a data carousel, or modules, BIOP objects and the service gateway of an
// object carousel.
//
// Threads: written by the analyser's feeding thread (the collectors and the
// PSI/SI parsers); read by the views and the extraction while that thread
// waits or after it has ended. Nothing here is locked.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsmcc/CarouselModule.h"
#include "dsmcc/DsmccSection.h"

class CTsAnalyzer;
class CDataBroadcastDescriptor;

inline constexpr std::uint32_t CAROUSEL_KIND_MASK = 0x0F;
inline constexpr std::uint32_t CAROUSEL_KIND_DATA = 0;
inline constexpr std::uint32_t CAROUSEL_KIND_OBJECT = 1;
inline constexpr std::uint32_t CAROUSEL_KIND_UNKNOWN = 15;

class CDcGroup {
public:
    CDcModule* FindModule(std::uint16_t moduleId) const;

    std::vector<std::unique_ptr<CDcModule>> modules;
    std::uint32_t GroupSize = 0;
    std::uint32_t GroupId = 0;
    std::int16_t nModules = 0;   // numberOfModules of the group's latest DII
    std::uint16_t blockSize = 0;
    std::uint32_t downloadId = 0;
    std::uint8_t windowSize = 0;
    std::uint8_t ackPeriod = 0;
    std::uint32_t tCDownloadWindow = 0;
    std::uint32_t tCDownloadScenario = 0;
    std::shared_ptr<const CGroupInfo> groupInfo;
};

class CDcCarousel {
public:
    std::vector<std::unique_ptr<CDcGroup>> groups;
};

class COcCarousel {
public:
    COcModule* FindModule(std::uint16_t moduleId) const;
    // The object with that key in the first module of that id, or none.
    const CBiopObject* FindObject(int moduleId, const std::string& keyText) const;
    // The gateway object, once its module has been rebuilt; else none.
    const CBiopDirectory* ServiceGateway() const;

    std::vector<std::unique_ptr<COcModule>> modules;
    bool bGatewayKnown = false;
    std::uint16_t gatewayModuleId = 0;
    std::vector<std::uint8_t> gatewayObjectKey;   // at its real length
    std::string gatewayKeyText;
};

class CCarouselService {
public:
    CCarouselService() = default;
    CCarouselService(const CCarouselService&) = delete;
    CCarouselService& operator=(const CCarouselService&) = delete;

    std::uint32_t CarouselKind() const { return kind & CAROUSEL_KIND_MASK; }
    std::uint16_t DataBroadcastId() const { return static_cast<std::uint16_t>(kind >> 16); }

    // A DSI decides the kind (when no descriptor did) and gives the
    // gateway or the groups; a new one replaces the groups. 0 accepted, 1
    // refused. componentTag: of the DSI's PID (-1 none).
    int ApplyDsi(CDsiSection& dsi, int componentTag);
    // A DII announces modules: a module listed again at the same version
    // keeps its blocks, at another version it starts afresh. `replaced`:
    // the earlier DII of the same table_id_extension, whose modules that
    // this one no longer lists are dropped. 0 accepted.
    int ApplyDii(const CDiiSection& dii, const CDiiSection* replaced);
    // A block for the module of its id, version and download; `section`
    // holds the bytes it was parsed from. The module takes `ddb` when it
    // accepts it.
    BlockResult ApplyDdb(std::unique_ptr<CDdbSection>& ddb, std::span<const std::uint8_t> section);

    // The module record of that id (object carousel, else the first group
    // of a data carousel that has it), or none.
    CDcModule* FindModule(std::uint16_t moduleId) const;

    // Modules announced, and those rebuilt whole.
    int ModuleCount() const;
    int CompleteModuleCount() const;

    std::unique_ptr<CDcCarousel> pDataCarousel;
    std::unique_ptr<COcCarousel> pObjectCarousel;
    std::vector<std::uint16_t> esPids;
    std::uint32_t kind = CAROUSEL_KIND_UNKNOWN;
    std::uint32_t carousel_type_id = 0;
    std::uint8_t component_tag = 0xFF;
    std::uint32_t transaction_id = 0xFFFFFFFF;
    std::uint16_t serviceId = 0;
    std::uint32_t time_out_value_DSI = 0;
    std::uint32_t time_out_value_DII = 0;
    std::uint32_t leak_rate = 0;
    std::uint32_t downloadId = 0;
    bool bDsiSeen = false;
    bool bDiiSeen = false;
    // The PID whose DSI built this carousel (-1 none yet).
    int nDsiPid = -1;
    // The kind came from a data_broadcast_descriptor.
    bool bKindFromDescriptor = false;
};

// The first service of the analyser with that service id, or none.
CCarouselService* FindCarouselService(CTsAnalyzer& analyzer, int serviceId);

// The model action of a data_broadcast_descriptor in a descriptor loop
// (serviceKey: the service_id of the SDT loop, 0 elsewhere).
void ApplyDataBroadcastDescriptor(CTsAnalyzer& analyzer, const CDataBroadcastDescriptor& descriptor,
                                  int serviceKey);
