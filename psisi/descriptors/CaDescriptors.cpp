#include "psisi/descriptors/CaDescriptors.h"

#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"

int CCaDescriptor::ParsePayload(CByteReader& payload) {
    CA_system_ID = payload.u16();
    payload.bits(3);
    CA_PID = static_cast<std::uint16_t>(payload.bits(13));
    private_data_byte = TakeBytes(payload, payload.remaining());
    private_data_length = static_cast<std::uint8_t>(private_data_byte.size());
    return 0;
}

void CCaDescriptor::ApplyToModel(CTsAnalyzer& analyzer, const CDescriptorList& /*list*/) const {
    if (!HasCaPid())
        return;
    const std::int32_t context = analyzer.Engine().nCaContext;
    std::uint32_t kind = PID_KIND_ECM_ES;
    if (context == 1)
        kind = PID_KIND_EMM;
    else if ((context & 0xFF) == 2)
        kind = PID_KIND_ECM_PROGRAM;
    CPidEntry& entry = analyzer.EntryFor(CA_PID, PID_KIND_EMM);
    // The PCR and scrambling flags and the program index stay.
    entry.dwKind = (entry.dwKind & ~PID_KIND_MASK) | kind;
    entry.szType = PidKindName(kind);
}

int CCaIdentifierDescriptor::ParsePayload(CByteReader& payload) {
    while (payload.canRead(2))
        CA_system_id.push_back(payload.u16());
    return 0;
}
