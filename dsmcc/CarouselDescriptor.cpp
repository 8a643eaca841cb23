/*
 * Reads a loop of tag, length and payload into descriptor objects. ParseCarouselDescriptors frames
 * each entry, the factory picks the class by tag, and the virtual Parse of that class reads the
 * payload from a reader of its own.
 */
#include "dsmcc/CarouselDescriptor.h"

namespace {

void CopyRest(CByteReader& payload, std::vector<std::uint8_t>& out) {
    auto bytes = payload.bytes(payload.remaining());
    out.assign(bytes.begin(), bytes.end());
}

}  // namespace

void CTypeDescriptor::Parse(CByteReader& payload) { CopyRest(payload, text); }

void CNameDescriptor::Parse(CByteReader& payload) { CopyRest(payload, text); }

void CInfoDescriptor::Parse(CByteReader& payload) {
    // Three characters are read into an array of four, so the last one stays 0 and ends the text.
    for (int i = 0; i < 3; ++i)
        ISO_639_language_code[i] = static_cast<char>(payload.u8());
    CopyRest(payload, text);
}

void CModuleLinkDescriptor::Parse(CByteReader& payload) {
    position = payload.u8();
    module_id = payload.u16();
}

void CCrc32Descriptor::Parse(CByteReader& payload) { CRC_32 = payload.u32(); }

void CLocationDescriptor::Parse(CByteReader& payload) { location_tag = payload.u8(); }

void CEstDownloadTimeDescriptor::Parse(CByteReader& payload) { est_download_time = payload.u32(); }

void CGroupLinkDescriptor::Parse(CByteReader& payload) {
    position = payload.u8();
    group_id = payload.u32();
}

void CCompressedModuleDescriptor::Parse(CByteReader& payload) {
    compression_method = payload.u8();
    original_size = payload.u32();
}

void CPrivateDescriptor::Parse(CByteReader& payload) { CopyRest(payload, data); }

std::unique_ptr<CCarouselDescriptor> CreateCarouselDescriptor(std::uint8_t tag, std::uint8_t length) {
    switch (tag) {
    case 0x01: return std::make_unique<CTypeDescriptor>(length);
    case 0x02: return std::make_unique<CNameDescriptor>(length);
    case 0x03: return std::make_unique<CInfoDescriptor>(length);
    case 0x04: return std::make_unique<CModuleLinkDescriptor>(length);
    case 0x05: return std::make_unique<CCrc32Descriptor>(length);
    case 0x06: return std::make_unique<CLocationDescriptor>(length);
    case 0x07: return std::make_unique<CEstDownloadTimeDescriptor>(length);
    case 0x08: return std::make_unique<CGroupLinkDescriptor>(length);
    case 0x09: return std::make_unique<CCompressedModuleDescriptor>(length);
    default: break;
    }
    if (tag >= 0x80)
        return std::make_unique<CPrivateDescriptor>(tag, length);
    return nullptr;
}

CarouselDescriptors ParseCarouselDescriptors(CByteReader& loop) {
    CarouselDescriptors descriptors;
    while (loop.canRead(2) && !loop.error()) {
        const std::uint8_t tag = loop.u8();
        const std::uint8_t length = loop.u8();
        if (length > loop.remaining()) {
            loop.setError();
            break;
        }
        // Keeps loop.rest() to this payload, so that CopyRest cannot run into the next descriptor.
        // Nothing below moves `loop` itself: stepping over the payload, also for a tag without a
        // class, rests on the end of this scope.
        CByteReader::Limit payload(loop, length);
        if (auto descriptor = CreateCarouselDescriptor(tag, length)) {
            // A payload shorter than its fields leaves them 0; the loop goes on.
            CByteReader inner(loop.rest());
            // An error raised here stays in `inner` and does not stop the loop.
            descriptor->Parse(inner);
            descriptors.push_back(std::move(descriptor));
        }
    }
    return descriptors;
}

// The first match wins. The cast holds because the factory makes only this class for the tag 0x09
// and gives CPrivateDescriptor tags from 0x80 up; a list filled in another way must keep to that.
const CCompressedModuleDescriptor* FindCompressedModule(const CarouselDescriptors& descriptors) {
    for (const auto& descriptor : descriptors)
        if (descriptor->tag == COMPRESSED_MODULE_TAG)
            return static_cast<const CCompressedModuleDescriptor*>(descriptor.get());
    return nullptr;
}
