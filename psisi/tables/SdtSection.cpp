/*
 * Decodes a service description section into a chain of CSdtServiceEntry and copies names and
 * types into the analyser's service directory. Parse builds the chain first; only a current
 * section that may change the model goes on to FillServiceDirectory, which walks it. The ids read
 * by ParseHeader select the service list there. Sections for the actual stream also pass the ids
 * of data-broadcast services to the carousels and set bSdtActualSeen.
 */
#include "psisi/tables/SdtSection.h"

#include "common/ByteReader.h"
#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"
#include "psisi/ServiceDirectory.h"
#include "psisi/SiText.h"
#include "psisi/descriptors/ServiceDescriptors.h"
#include "psisi/tables/CarouselLinks.h"

namespace {
constexpr std::uint8_t kSdtActual = 0x42;
constexpr std::uint8_t kSdtOther = 0x46;
constexpr std::uint8_t kServiceDescriptorTag = 0x48;
// service_id, the flags byte, running_status ... descriptors_loop_length.
constexpr std::size_t kServiceHeaderBytes = 5;
}  // namespace

// Unlinks node by node, so the depth of the stack does not grow with the number of services.
CSdtServiceEntry::~CSdtServiceEntry() {
    std::unique_ptr<CSdtServiceEntry> next = std::move(pNext);
    while (next)
        next = std::move(next->pNext);
}

int CSdtSection::ParseHeader(std::span<const std::uint8_t> section) {
    if (ParseCommonHeader(section) < 0)
        return -1;
    if (byTableId != kSdtActual && byTableId != kSdtOther)
        return RefuseTableId();
    // The stream id is at bytes 3 and 4 and the network id at 8 and 9; the skipped bytes between
    // them hold the version and section numbers.
    CByteReader reader(section.first(static_cast<std::size_t>(nSectionLength) + 3));
    reader.skip(3);
    transport_stream_id = reader.u16();
    reader.skip(3);
    original_network_id = reader.u16();
    return 0;
}

// The CRC is compared too, so changed content counts as different even under the same version.
// `kept` must be a CSdtSection.
int CSdtSection::IsDifferent(const CSiSection& kept) const {
    const auto& other = static_cast<const CSdtSection&>(kept);
    return byVersion == other.byVersion && transport_stream_id == other.transport_stream_id &&
                   byCurrentNext == other.byCurrentNext && bySectionNumber == other.bySectionNumber &&
                   byTableId == other.byTableId && original_network_id == other.original_network_id &&
                   dwCrc == other.dwCrc
               ? 0
               : 1;
}

int CSdtSection::Parse(std::span<const std::uint8_t> section) {
    if (ParseCommon(section) < 0)
        return 1;
    // Without an owner the section is still decoded, but nothing outside it is changed.
    const bool model = MayChangeModel() && m_owner;
    const bool actual = byTableId == kSdtActual;

    CByteReader reader(BodyBeforeCrc(11));
    pServices.reset();
    nServiceCount = 0;
    std::unique_ptr<CSdtServiceEntry>* tail = &pServices;
    // Fewer than 5 bytes left cannot hold another service header and are ignored.
    while (reader.canRead(kServiceHeaderBytes)) {
        auto entry = std::make_unique<CSdtServiceEntry>();
        entry->service_id = reader.u16();
        const std::uint8_t flags = reader.u8();
        entry->EIT_schedule_flag = (flags >> 1) & 0x1;
        entry->EIT_present_following_flag = flags & 0x1;
        // Three fields share these 16 bits: 0x9015 gives running_status 4, free_CA_mode 1 and a
        // loop of 21 bytes.
        const std::uint16_t statusAndLength = reader.u16();
        entry->running_status = static_cast<std::uint8_t>(statusAndLength >> 13);
        entry->free_CA_mode = (statusAndLength >> 12) & 0x1;
        // Limits the descriptors to this service's loop and to what the section holds; the length
        // stored next is the clamped one.
        CByteReader::Limit loop(reader, statusAndLength & 0x0FFF);
        entry->descriptors_loop_length = static_cast<std::int16_t>(reader.remaining());
        if (entry->descriptors_loop_length > 0) {
            entry->descriptors = std::make_unique<CDescriptorList>();
            entry->descriptors->nServiceKey = static_cast<std::int16_t>(entry->service_id);
            entry->descriptors->bModelActions = model;
            entry->descriptors->Parse(reader.rest());
            // Tested after the list has been parsed, since the flag describes its descriptors.
            if (model && actual && entry->descriptors->bDataBroadcast)
                GiveCarouselsServiceId(*m_owner, entry->service_id);
        }
        *tail = std::move(entry);
        tail = &(*tail)->pNext;
        ++nServiceCount;
    }

    if (!byCurrentNext || !model)
        return 0;
    if (actual)
        m_owner->bSdtActualSeen = 1;   // the carousel collectors may start
    if (FillServiceDirectory() != 0)
        return 1;
    if (m_owner->nIndex > 0) {
        m_owner->bySeen |= 2;
        EngineSendNotice(EVT_SERVICE_LIST, g_nCurSource.load());
    }
    return 0;
}

// Returns 1 if the directory, the list or a record cannot be had; records filled before that stay
// filled.
int CSdtSection::FillServiceDirectory() const {
    if (!m_owner->pServiceDir)
        return 1;
    CTsServiceList* list =
        m_owner->pServiceDir->FindOrAdd(original_network_id, transport_stream_id, byTableId == kSdtActual);
    if (!list)
        return 1;
    for (const CSdtServiceEntry* entry = pServices.get(); entry; entry = entry->pNext.get()) {
        // The record is obtained before the descriptors are looked at, so a service without any is
        // still listed.
        CServiceRecord* record = list->FindOrAdd(entry->service_id);
        if (!record)
            return 1;
        if (!entry->descriptors)
            continue;
        for (const CDescriptor& descriptor : *entry->descriptors) {
            if (descriptor.descriptor_tag != kServiceDescriptorTag)
                continue;
            // The tag alone does not prove the class of the object, so a failed cast skips the
            // descriptor.
            const auto* service = dynamic_cast<const CServiceDescriptor*>(&descriptor);
            if (!service)
                continue;
            // The loop does not stop here: with two service descriptors the later one overwrites
            // the earlier.
            record->szServiceName = SiTextToUtf8(service->service_name);
            record->szProviderName = SiTextToUtf8(service->service_provider_name);
            record->nTypeCode = ServiceTypeCode(service->service_type);
            record->szTypeName = ServiceTypeName(service->service_type);
        }
    }
    return 0;
}
