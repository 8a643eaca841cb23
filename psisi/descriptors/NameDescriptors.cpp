/*
 * Reads the name descriptors and passes a network name on to the analyser. Parsing stores the raw
 * bytes; decoding to UTF-8 happens later, in ApplyToModel, which therefore needs a parsed
 * descriptor.
 */
#include "psisi/descriptors/NameDescriptors.h"

#include <algorithm>

#include "core/TsAnalyzer.h"
#include "psisi/SiText.h"

namespace {
// The analyser keeps at most this many bytes of the network name's text.
constexpr std::size_t kNetworkNameBytes = 49;
}

int CNetworkNameDescriptor::ParsePayload(CByteReader& payload) {
    name = TakeBytes(payload, payload.remaining());
    name_length = static_cast<std::uint8_t>(name.size());
    return 0;
}

void CNetworkNameDescriptor::ApplyToModel(CTsAnalyzer& analyzer, const CDescriptorList& /*list*/) const {
    if (analyzer.byNitState != 1)
        return;
    // The cut is made on raw bytes before decoding: a name of 60 bytes passes on its first 49,
    // while the descriptor keeps all 60.
    const std::size_t count = std::min(name.size(), kNetworkNameBytes);
    analyzer.szNetworkName = SiTextToUtf8(std::span<const std::uint8_t>(name.data(), count));
}

int CBouquetNameDescriptor::ParsePayload(CByteReader& payload) {
    name = TakeBytes(payload, payload.remaining());
    name_length = static_cast<std::uint8_t>(name.size());
    return 0;
}

int CMultilingualNameDescriptor::ParsePayload(CByteReader& payload) {
    // Three language bytes and the count make 4, so an entry with an empty name still counts.
    while (payload.canRead(4)) {
        MultilingualName entry;
        entry.ISO_639_language_code = ReadLanguageCode(payload);
        entry.name = TakeCounted(payload, entry.name_length);
        names.push_back(std::move(entry));
    }
    return 0;
}

int CMultilingualComponentDescriptor::ParsePayload(CByteReader& payload) {
    component_tag = payload.u8();
    // The tag must be taken first, or every language code would start one byte early.
    return CMultilingualNameDescriptor::ParsePayload(payload);
}
