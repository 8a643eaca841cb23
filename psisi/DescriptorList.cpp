/*
 * Cuts a descriptor loop into a singly linked chain of objects and decodes each one. The list
 * reads tag and length, gets an object from the factory and passes it its own bytes; the base
 * class reads the header again and gives the payload to the derived class. Descriptors keep
 * pointers into the bytes they were parsed from, so that memory must outlive the list.
 */
#include "psisi/DescriptorList.h"

#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"

CDescriptor::~CDescriptor() {
    // A loop can hold hundreds of descriptors: unlink them one by one
    // instead of letting each destructor recurse into the next.
    std::unique_ptr<CDescriptor> next = std::move(pNext);
    // The move empties the node's pNext before the node is deleted, so its own destructor finds no
    // chain to follow.
    while (next)
        next = std::move(next->pNext);
}

// With a length byte of 10 and only 4 bytes behind it, descriptor_length becomes 4 and bTruncated
// is set. A lone tag byte is still recorded; empty input leaves the tag at 255.
int CDescriptor::Parse(std::span<const std::uint8_t> descriptor) {
    CByteReader header(descriptor);
    if (!header.canRead(2)) {
        if (header.canRead(1))
            descriptor_tag = header.u8();
        bTruncated = true;
        return 0;
    }
    descriptor_tag = header.u8();
    const std::uint8_t claimed = header.u8();
    const std::span<const std::uint8_t> payload = header.bytesClamped(claimed);
    descriptor_length = static_cast<std::uint8_t>(payload.size());
    bTruncated = payload.size() < claimed;
    pPayload = payload.empty() ? nullptr : payload.data();

    CByteReader reader(payload);
    const int result = ParsePayload(reader);
    // Only ever raises the flag, so a truncation noted above or by TakeBytes is kept.
    if (reader.error())
        bTruncated = true;
    nLeftover = reader.remaining();
    return result;
}

std::vector<std::uint8_t> CDescriptor::TakeBytes(CByteReader& payload, std::size_t length) {
    const std::span<const std::uint8_t> bytes = payload.bytesClamped(length);
    if (bytes.size() < length)
        bTruncated = true;
    return {bytes.begin(), bytes.end()};
}

// A count of 10 with 3 bytes left yields 3 bytes, length 3 and bTruncated set.
std::vector<std::uint8_t> CDescriptor::TakeCounted(CByteReader& payload, std::uint8_t& length) {
    length = payload.u8();
    std::vector<std::uint8_t> bytes = TakeBytes(payload, length);
    length = static_cast<std::uint8_t>(bytes.size());
    return bytes;
}

// Any source number above 0 selects the second analyser, everything else the first.
CTsAnalyzer* CurrentAnalyzer() {
    if (!g_pEngine)
        return nullptr;
    const int source = g_nCurSource.load() > 0 ? 1 : 0;
    return g_pEngine->pAnalyzer[source].get();
}

// Starts by dropping the previous chain, so a list can be parsed again. bModelActions, nEsPid and
// nServiceKey are not reset here; the owner sets them beforehand.
int CDescriptorList::Parse(std::span<const std::uint8_t> loop) {
    pHead.reset();
    nCount = 0;
    bDataBroadcast = 0;
    pLoopData = loop.data();
    nLoopLength = static_cast<std::int32_t>(loop.size());

    CTsAnalyzer* analyzer = bModelActions ? CurrentAnalyzer() : nullptr;
    std::unique_ptr<CDescriptor>* tail = &pHead;
    CByteReader reader(loop);
    while (!reader.atEnd()) {
        const std::size_t start = reader.position();
        const std::uint8_t tag = reader.u8();
        const std::uint8_t length = reader.u8();
        if (reader.error() || !reader.canRead(length))
            return 1;
        reader.skip(length);
        std::unique_ptr<CDescriptor> descriptor = CreateDescriptor(tag);
        // The result is ignored: a descriptor its class refuses still stays in the list.
        descriptor->Parse(loop.subspan(start, reader.position() - start));
        if (tag == 0x64)
            bDataBroadcast = 1;
        // The descriptor is not linked yet, so the list passed along holds only the ones before
        // it, but bDataBroadcast already covers this one.
        if (analyzer)
            descriptor->ApplyToModel(*analyzer, *this);
        *tail = std::move(descriptor);
        tail = &(*tail)->pNext;
        ++nCount;
    }
    return 0;
}

int CDescriptorList::Parse(const std::uint8_t* loop, int length) {
    // Goes through the full Parse, so an empty or null loop also clears the old content.
    if (!loop || length <= 0)
        return Parse(std::span<const std::uint8_t>());
    return Parse(std::span<const std::uint8_t>(loop, static_cast<std::size_t>(length)));
}

const CDescriptor* CDescriptorList::Find(std::uint8_t tag) const {
    for (const CDescriptor& descriptor : *this)
        if (descriptor.descriptor_tag == tag)
            return &descriptor;
    return nullptr;
}
