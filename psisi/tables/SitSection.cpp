/*
 * Decodes a selection information section into its transmission descriptors and a chain of
 * services with their own descriptors. Parse reads the two loops in their stored order, because
 * the service loop starts where the first descriptor loop ends. MayChangeModel is asked once and
 * its answer handed to each descriptor list.
 */
#include "psisi/tables/SitSection.h"

#include "common/ByteReader.h"

namespace {
// service_id, running_status and service_loop_length.
constexpr std::size_t kServiceHeaderBytes = 4;
}

// Works through the chain in a loop: each node loses its successor before it is deleted.
CSitService::~CSitService() {
    std::unique_ptr<CSitService> next = std::move(pNext);
    while (next)
        next = std::move(next->pNext);
}

int CSitSection::ParseHeader(std::span<const std::uint8_t> section) { return ParseCommonHeader(section) < 0 ? -1 : 0; }

int CSitSection::IsDifferent(const CSiSection& kept) const {
    // Only header fields are compared, so changed content under the same version and section
    // number counts as a repetition.
    return byVersion == kept.byVersion && bySectionNumber == kept.bySectionNumber &&
                   byCurrentNext == kept.byCurrentNext
               ? 0
               : 1;
}

int CSitSection::Parse(std::span<const std::uint8_t> section) {
    if (ParseCommon(section) < 0)
        return 1;
    const bool model = MayChangeModel();
    CByteReader reader(BodyBeforeCrc(8));
    const std::uint16_t infoLength = reader.u16() & 0x0FFF;
    transmission_info_loop_length = static_cast<std::int16_t>(infoLength);
    {
        CByteReader::Limit loop(reader, infoLength);
        if (!reader.atEnd()) {
            descriptors = std::make_unique<CDescriptorList>();
            descriptors->bModelActions = model;
            descriptors->Parse(reader.rest());
        }
    }
    pServices.reset();
    nServiceCount = 0;
    std::unique_ptr<CSitService>* tail = &pServices;
    while (reader.canRead(kServiceHeaderBytes)) {
        auto service = std::make_unique<CSitService>();
        service->service_id = reader.u16();
        const std::uint16_t statusAndLength = reader.u16();
        // The top bit is reserved and the status is the three bits below it: 0xC014 gives status 4
        // and length 20.
        service->running_status = (statusAndLength >> 12) & 0x07;
        service->service_loop_length = static_cast<std::int16_t>(statusAndLength & 0x0FFF);
        CByteReader::Limit loop(reader, statusAndLength & 0x0FFF);
        if (!reader.atEnd()) {
            service->descriptors = std::make_unique<CDescriptorList>();
            service->descriptors->bModelActions = model;
            service->descriptors->Parse(reader.rest());
        }
        *tail = std::move(service);
        tail = &(*tail)->pNext;
        ++nServiceCount;
    }
    return 0;
}
