/*
 * Turns service_type bytes into directory codes and names, and looks up or appends the transport
 * streams and services of a directory. Both levels are searched linearly, and a FindOrAdd searches
 * before it tests the limit, so a full container still returns the entries it holds.
 */
#include "psisi/ServiceDirectory.h"

#include <array>

#include "psisi/TypeNames.h"

namespace {
constexpr std::array<const char*, 14> kServiceTypeNames = {
    "保留", "数字电视业务", "数字音频业务", "图文业务", "NVOD参考节目", "NVOD时移节目", "mosaic业务",
    "PAL编码信号", "SECAM编码信号", "D/D2 MAC", "调频收音业务", "NTSC编码信号", "数据广播业务", "保留给CI用"};
constexpr std::uint8_t kCiCode = 13;
}  // namespace

std::uint8_t ServiceTypeCode(std::uint8_t serviceType) {
    if (serviceType <= 12)
        return serviceType;
    // 0x80 to 0xFE share one code, so 0x81 gives 13. 0xFF and the gap from 13 to 0x7F give 0.
    if (serviceType >= 0x80 && serviceType <= 0xFE)
        return kCiCode;
    return 0;
}

const char* ServiceTypeCodeName(std::uint8_t code) {
    return code < kServiceTypeNames.size() ? kServiceTypeNames[code] : kServiceTypeNames[0];
}

const char* ServiceTypeName(std::uint8_t serviceType) {
    const std::uint8_t code = ServiceTypeCode(serviceType);
    // Code 0 covers many types, so the raw byte is looked up first: 0x16 has no code of its own
    // but may have an assigned name.
    if (code == 0)
        if (const char* assigned = AssignedServiceTypeName(serviceType))
            return assigned;
    return ServiceTypeCodeName(code);
}

CServiceRecord* CTsServiceList::Find(std::uint16_t serviceId) {
    for (auto& record : services)
        if (record->service_id == serviceId)
            return record.get();
    return nullptr;
}

CServiceRecord* CTsServiceList::FindOrAdd(std::uint16_t serviceId) {
    if (CServiceRecord* record = Find(serviceId))
        return record;
    if (Count() >= SERVICE_LIST_MAX)
        return nullptr;
    // The vector holds pointers, so its growth does not move records handed out earlier.
    services.push_back(std::make_unique<CServiceRecord>(*this, serviceId));
    return services.back().get();
}

CTsServiceList* CServiceDirectory::Find(std::uint16_t originalNetworkId, std::uint16_t transportStreamId) {
    for (auto& list : lists)
        if (list->original_network_id == originalNetworkId && list->transport_stream_id == transportStreamId)
            return list.get();
    return nullptr;
}

// The actual flag counts only on creation; an existing entry keeps its own.
CTsServiceList* CServiceDirectory::FindOrAdd(std::uint16_t originalNetworkId, std::uint16_t transportStreamId,
                                             bool actual) {
    if (CTsServiceList* list = Find(originalNetworkId, transportStreamId))
        return list;
    if (Count() >= SERVICE_DIRECTORY_MAX)
        return nullptr;
    lists.push_back(std::make_unique<CTsServiceList>(*this, originalNetworkId, transportStreamId, actual));
    return lists.back().get();
}
