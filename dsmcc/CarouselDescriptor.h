#pragma once
// Descriptors of the DSM-CC data carousel (EN 301 192 clause 9 / TR 101 202
// 4.6): in the GroupInfo of a DSI, the moduleInfo of a data-carousel DII and
// the userInfo of a BIOP::ModuleInfo. A family apart from the PSI/SI
// descriptors.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/ByteReader.h"

class CCarouselDescriptor {
public:
    CCarouselDescriptor(std::uint8_t tag, std::uint8_t length, const char* name)
        : tag(tag), length(length), szName(name) {}
    virtual ~CCarouselDescriptor() = default;
    // Reads the payload (the bytes behind tag and length).
    virtual void Parse(CByteReader& payload) = 0;

    std::uint8_t tag;
    std::uint8_t length;
    const char* szName;
};

class CTypeDescriptor : public CCarouselDescriptor {
public:
    CTypeDescriptor(std::uint8_t length) : CCarouselDescriptor(0x01, length, "Type Descriptor") {}
    void Parse(CByteReader& payload) override;
    std::vector<std::uint8_t> text;
};

class CNameDescriptor : public CCarouselDescriptor {
public:
    CNameDescriptor(std::uint8_t length) : CCarouselDescriptor(0x02, length, "Name Descriptor") {}
    void Parse(CByteReader& payload) override;
    std::vector<std::uint8_t> text;
};

class CInfoDescriptor : public CCarouselDescriptor {
public:
    CInfoDescriptor(std::uint8_t length) : CCarouselDescriptor(0x03, length, "Info Descriptor") {}
    void Parse(CByteReader& payload) override;
    std::array<char, 4> ISO_639_language_code{};
    std::vector<std::uint8_t> text;
};

class CModuleLinkDescriptor : public CCarouselDescriptor {
public:
    CModuleLinkDescriptor(std::uint8_t length) : CCarouselDescriptor(0x04, length, "Module link Descriptor") {}
    void Parse(CByteReader& payload) override;
    std::uint8_t position = 0;
    std::uint16_t module_id = 0;
};

class CCrc32Descriptor : public CCarouselDescriptor {
public:
    CCrc32Descriptor(std::uint8_t length) : CCarouselDescriptor(0x05, length, "CRC32 Descriptor") {}
    void Parse(CByteReader& payload) override;
    std::uint32_t CRC_32 = 0;
};

class CLocationDescriptor : public CCarouselDescriptor {
public:
    CLocationDescriptor(std::uint8_t length) : CCarouselDescriptor(0x06, length, "Location Descriptor") {}
    void Parse(CByteReader& payload) override;
    std::uint8_t location_tag = 0;
};

class CEstDownloadTimeDescriptor : public CCarouselDescriptor {
public:
    CEstDownloadTimeDescriptor(std::uint8_t length)
        : CCarouselDescriptor(0x07, length, "Estimated download time Descriptor") {}
    void Parse(CByteReader& payload) override;
    std::uint32_t est_download_time = 0;
};

class CGroupLinkDescriptor : public CCarouselDescriptor {
public:
    CGroupLinkDescriptor(std::uint8_t length) : CCarouselDescriptor(0x08, length, "Group link Descriptor") {}
    void Parse(CByteReader& payload) override;
    std::uint8_t position = 0;
    std::uint32_t group_id = 0;
};

inline constexpr std::uint8_t COMPRESSED_MODULE_TAG = 0x09;

class CCompressedModuleDescriptor : public CCarouselDescriptor {
public:
    CCompressedModuleDescriptor(std::uint8_t length)
        : CCarouselDescriptor(COMPRESSED_MODULE_TAG, length, "Compressed module Descriptor") {}
    void Parse(CByteReader& payload) override;
    std::uint8_t compression_method = 0;
    std::uint32_t original_size = 0;
};

class CPrivateDescriptor : public CCarouselDescriptor {
public:
    CPrivateDescriptor(std::uint8_t tag, std::uint8_t length) : CCarouselDescriptor(tag, length, "Private Descriptor") {}
    void Parse(CByteReader& payload) override;
    std::vector<std::uint8_t> data;
};

using CarouselDescriptors = std::vector<std::unique_ptr<CCarouselDescriptor>>;

// A descriptor of the class of `tag`; none for the tags 0x00 and 0x0A-0x7F.
std::unique_ptr<CCarouselDescriptor> CreateCarouselDescriptor(std::uint8_t tag, std::uint8_t length);

// Reads a loop of descriptors up to the reader's end. A descriptor whose
// length runs past the loop ends it (and marks the reader in error).
CarouselDescriptors ParseCarouselDescriptors(CByteReader& loop);

// The compressed_module_descriptor of a loop, or none.
const CCompressedModuleDescriptor* FindCompressedModule(const CarouselDescriptors& descriptors);
