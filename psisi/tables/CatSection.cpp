/*
 * Checks and parses conditional access sections. ParseHeader admits table_id 0x01 only, and Parse
 * puts the engine in the CA context before it reads the descriptor loop.
 */
#include "psisi/tables/CatSection.h"

#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"

int CCatSection::ParseHeader(std::span<const std::uint8_t> section) {
    if (ParseCommonHeader(section) < 0)
        return -1;
    return byTableId == 0x01 ? 0 : RefuseTableId();
}

// Returns 0 for the same section; the CRC makes changed content count as different even under an
// unchanged version.
int CCatSection::IsDifferent(const CSiSection& kept) const {
    return byVersion == kept.byVersion && nSectionLength == kept.nSectionLength &&
                   byCurrentNext == kept.byCurrentNext && bySectionNumber == kept.bySectionNumber &&
                   dwCrc == kept.dwCrc
               ? 0
               : 1;
}

int CCatSection::Parse(std::span<const std::uint8_t> section) {
    if (ParseCommon(section) < 0)
        return 1;
    if (m_owner)
        m_owner->Engine().nCaContext = 1;   // CA_descriptors here name EMM PIDs
    // The loop starts right after the 8-byte long-form header.
    const std::span<const std::uint8_t> loop = BodyBeforeCrc(8);
    if (bySyntaxIndicator && !loop.empty()) {
        descriptors = std::make_unique<CDescriptorList>();
        descriptors->bModelActions = MayChangeModel();
        descriptors->Parse(loop);
    }
    return 0;
}
