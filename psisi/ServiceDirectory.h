#pragma once
// The services of an analyser as its SDTs describe them: up to 100
// transport streams of up to 100 services each. It only grows until the
// analyser is reset; a service's names and type follow the last current
// SDT that listed it.
//
// Threads: written by the SDT parse on the feeding thread; the views read
// it while handling EVT_SERVICE_LIST (the feeding thread waits).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CTsAnalyzer;
class CServiceDirectory;
class CTsServiceList;

inline constexpr int SERVICE_DIRECTORY_MAX = 100;
inline constexpr int SERVICE_LIST_MAX = 100;

// Service type code of the directory (0..13) and its name.
std::uint8_t ServiceTypeCode(std::uint8_t serviceType);
const char* ServiceTypeCodeName(std::uint8_t code);
// The type name of a service_type: the code's name, or the name EN 300 468
// now gives a type that the code table calls reserved.
const char* ServiceTypeName(std::uint8_t serviceType);

class CServiceRecord {
public:
    CServiceRecord(CTsServiceList& list, std::uint16_t serviceId) : pList(&list), service_id(serviceId) {}

    CTsServiceList* pList;
    std::uint16_t service_id;
    std::uint8_t nTypeCode = 0;
    std::string szTypeName;        // empty until a service_descriptor is seen
    std::string szServiceName;     // UTF-8
    std::string szProviderName;    // UTF-8
};

class CTsServiceList {
public:
    CTsServiceList(CServiceDirectory& directory, std::uint16_t originalNetworkId, std::uint16_t transportStreamId,
                   bool actual)
        : pDirectory(&directory), bActual(actual ? 1 : 0), original_network_id(originalNetworkId),
          transport_stream_id(transportStreamId) {}

    int Count() const { return static_cast<int>(services.size()); }
    // The record of a service; null when it is not listed.
    CServiceRecord* Find(std::uint16_t serviceId);
    // The record of a service, appended when missing; null when the list is full.
    CServiceRecord* FindOrAdd(std::uint16_t serviceId);

    CServiceDirectory* pDirectory;
    std::uint8_t bActual;          // made from an SDT with table_id 0x42
    std::vector<std::unique_ptr<CServiceRecord>> services;
    std::uint16_t original_network_id;
    std::uint16_t transport_stream_id;
};

class CServiceDirectory {
public:
    explicit CServiceDirectory(CTsAnalyzer* analyzer = nullptr) : pAnalyzer(analyzer) {}

    int Count() const { return static_cast<int>(lists.size()); }
    CTsServiceList* Find(std::uint16_t originalNetworkId, std::uint16_t transportStreamId);
    // Appended when missing (with the actual flag); null when the directory is full.
    CTsServiceList* FindOrAdd(std::uint16_t originalNetworkId, std::uint16_t transportStreamId, bool actual);

    CTsAnalyzer* pAnalyzer;
    std::vector<std::unique_ptr<CTsServiceList>> lists;
};
