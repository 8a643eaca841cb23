/*
 * Reads the one-byte component_tag and, when the descriptor list belongs to an elementary PID,
 * copies it to that PID's entry in the analyzer.
 */
#include "psisi/descriptors/StreamIdentifierDescriptor.h"

#include "core/TsAnalyzer.h"

int CStreamIdentifierDescriptor::ParsePayload(CByteReader& payload) {
    component_tag = payload.u8();
    return 0;
}

void CStreamIdentifierDescriptor::ApplyToModel(CTsAnalyzer& analyzer, const CDescriptorList& list) const {
    // A zero-length descriptor carries no tag to give.
    if (list.nEsPid < 0 || descriptor_length < 1)
        return;
    analyzer.EntryFor(list.nEsPid, PID_KIND_UNKNOWN).nComponentTag = component_tag;
}
