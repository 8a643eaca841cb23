#pragma once
// Name descriptors of EN 300 468: network_name (0x40), bouquet_name
// (0x47), multilingual_network_name (0x5B), multilingual_bouquet_name
// (0x5C), multilingual_component (0x5E). Names are kept as the raw bytes of
// the stream (SiTextToUtf8 decodes them).

#include <cstdint>
#include <vector>

#include "psisi/DescriptorList.h"
#include "psisi/descriptors/DescriptorFields.h"

// In the network loop of the actual NIT (the analyser's byNitState is 1)
// its name becomes the analyser's network name.
class CNetworkNameDescriptor : public CDescriptor {
public:
    CNetworkNameDescriptor() { szName = "network_name_descriptor"; }
    void ApplyToModel(CTsAnalyzer& analyzer, const CDescriptorList& list) const override;
    std::uint8_t name_length = 0;
    std::vector<std::uint8_t> name;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CBouquetNameDescriptor : public CDescriptor {
public:
    CBouquetNameDescriptor() { szName = "bouquet_name_descriptor"; }
    std::uint8_t name_length = 0;
    std::vector<std::uint8_t> name;

protected:
    int ParsePayload(CByteReader& payload) override;
};

// One language entry of the multilingual name descriptors.
struct MultilingualName {
    LanguageCode ISO_639_language_code{};
    std::uint8_t name_length = 0;
    std::vector<std::uint8_t> name;
};

// 0x5B and 0x5C share the layout; the tag tells them apart.
class CMultilingualNameDescriptor : public CDescriptor {
public:
    std::vector<MultilingualName> names;

protected:
    int ParsePayload(CByteReader& payload) override;
};

class CMultilingualNetworkNameDescriptor : public CMultilingualNameDescriptor {
public:
    CMultilingualNetworkNameDescriptor() { szName = "multilingual_network_id_descriptor"; }
};

class CMultilingualBouquetNameDescriptor : public CMultilingualNameDescriptor {
public:
    CMultilingualBouquetNameDescriptor() { szName = "multilingual_bouquet_name_descriptor"; }
};

// The entries' names are text_description bytes.
class CMultilingualComponentDescriptor : public CMultilingualNameDescriptor {
public:
    CMultilingualComponentDescriptor() { szName = "multilingual_component_name_descriptor"; }
    std::uint8_t component_tag = 0;

protected:
    int ParsePayload(CByteReader& payload) override;
};
