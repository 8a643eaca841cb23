/*
 * Holds the decoded service descriptors. Both pair a provider name with a service name, each as a
 * length and its bytes, filled together when the payload is parsed.
 */
#pragma once
// service_descriptor (0x48) and multilingual_service_name_descriptor (0x5D)
// of EN 300 468. Names are raw bytes.

#include <cstdint>
#include <vector>

#include "psisi/DescriptorList.h"
#include "psisi/descriptors/DescriptorFields.h"

class CServiceDescriptor : public CDescriptor {
public:
    CServiceDescriptor() { szName = "service_descriptor"; }
    // The raw code from the first payload byte; nothing here checks it against known types.
    std::uint8_t service_type = 0;
    std::uint8_t service_provider_name_length = 0;
    std::vector<std::uint8_t> service_provider_name;
    std::uint8_t service_name_length = 0;
    std::vector<std::uint8_t> service_name;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CMultilingualServiceNameDescriptor : public CDescriptor {
public:
    struct Entry {
        LanguageCode ISO_639_language_code{};
        std::uint8_t service_provider_name_length = 0;
        std::vector<std::uint8_t> service_provider_name;
        std::uint8_t service_name_length = 0;
        std::vector<std::uint8_t> service_name;
    };
    CMultilingualServiceNameDescriptor() { szName = "multilingual_service_name_descriptor"; }
    // In stream order, with repeated languages kept as separate entries.
    std::vector<Entry> entries;

protected:
    int ParsePayload(CByteReader& payload) override;
};
