#pragma once
// DSM-CC download messages in sections (ISO/IEC 13818-6 clause 7 and 9,
// EN 301 192, TR 101 202): DownloadServerInitiate and DownloadInfoIndication
// (table_id 0x3B) and DownloadDataBlock (0x3C), with the records their
// parsers build. Parsing reads the section only; applying a message to its
// carousel service is the model's job (CarouselService.h).

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/ByteReader.h"
#include "dsmcc/BiopIor.h"
#include "dsmcc/CarouselDescriptor.h"

inline constexpr std::uint8_t DSMCC_KIND_DSI = 1;
inline constexpr std::uint8_t DSMCC_KIND_DII = 2;
inline constexpr std::uint8_t DSMCC_KIND_DDB = 3;

inline constexpr std::uint8_t TABLE_ID_DSMCC_UN = 0x3B;
inline constexpr std::uint8_t TABLE_ID_DSMCC_DDB = 0x3C;
inline constexpr std::uint16_t MESSAGE_ID_DII = 0x1002;
inline constexpr std::uint16_t MESSAGE_ID_DDB = 0x1003;
inline constexpr std::uint16_t MESSAGE_ID_DSI = 0x1006;

class CDsmccSection {
public:
    CDsmccSection(int pid, std::uint8_t kind) : nPid(static_cast<std::int16_t>(pid)), byKind(kind) {}
    virtual ~CDsmccSection() = default;
    CDsmccSection(const CDsmccSection&) = delete;
    CDsmccSection& operator=(const CDsmccSection&) = delete;

    // The section header; 0, or -1 on a wrong table_id, a zero
    // section_syntax_indicator or a section shorter than its header.
    virtual int ParseHeader(std::span<const std::uint8_t> section);
    // The whole section (from its table_id, CRC_32 included); 0 accepted,
    // 1 refused.
    virtual int Parse(std::span<const std::uint8_t> section) = 0;
    // 0 when both carry the same header (for a DDB also the same module,
    // version and 16-bit block number), else -1.
    int IsSame(const CDsmccSection& other) const;

    std::int16_t nPid;
    std::uint8_t byKind;
    std::uint32_t nArrival = 0;
    std::int32_t nFirstUnitStart = 0;
    std::int16_t nPacketCount = 0;
    std::uint8_t table_id = 0xFF;
    std::uint8_t section_syntax_indicator = 0;
    std::int16_t section_length = 0;
    std::int32_t table_id_extension = -1;
    std::uint8_t version_number = 0xFF;
    std::uint8_t current_next_indicator = 1;
    std::uint8_t section_number = 0xFF;
    std::uint8_t last_section_number = 0xFF;

    // dsmccMessageHeader / dsmccDownloadDataHeader.
    std::uint8_t protocolDiscriminator = 0;
    std::uint8_t dsmccType = 0;
    std::uint16_t messageId = 0;
    std::uint32_t transactionId = 0;   // downloadId for a DDB
    std::uint16_t adaptationLength = 0;
    std::uint16_t messageLength = 0;

    // Where the section lies in the analysed file: the offsets of the TS
    // packets that carried bytes of it (packets without payload or with a
    // transport error are not among them) and the position of its table_id
    // in the first.
    std::vector<std::int64_t> aPacketOffsets;
    std::uint8_t nSectionStart = 0;

protected:
    // Reads the message header and narrows `reader` (made over the section
    // without its CRC_32) to the message body. False when the message does
    // not fit in the section.
    bool ReadMessageHeader(CByteReader& reader);
    std::uint8_t RequiredTableId() const { return byKind == DSMCC_KIND_DDB ? TABLE_ID_DSMCC_DDB : TABLE_ID_DSMCC_UN; }
};

struct CGroupInfo {
    std::uint32_t GroupId = 0;
    std::uint32_t GroupSize = 0;
    std::uint16_t GroupCompatibilityLength = 0;
    std::uint16_t compatibilityDescriptorCount = 0;
    std::uint16_t GroupInfoLength = 0;
    CarouselDescriptors descriptors;
};

struct CGroupInfoIndication {
    std::uint16_t NumberOfGroups = 0;
    std::vector<std::shared_ptr<const CGroupInfo>> groups;
    std::uint16_t PrivateDataLength = 0;
};

struct CServiceGatewayInfo {
    std::unique_ptr<CBiopIor> ior;
    std::uint8_t downloadTaps_count = 0;
    std::vector<std::unique_ptr<CBiopTap>> taps;
    std::uint8_t serviceContextList_count = 0;
    std::uint16_t userInfoLength = 0;
};

struct CBiopModuleInfo {
    std::uint32_t moduleTimeOut = 0;
    std::uint32_t blockTimeOut = 0;
    std::uint32_t minBlockTime = 0;
    std::uint8_t taps_count = 0;
    std::vector<std::unique_ptr<CBiopTap>> taps;
    std::uint8_t userInfoLength = 0;
    // The userInfo holds carousel descriptors (compressed module, ...).
    CarouselDescriptors userInfo;
};

struct CDiiModuleInfo {
    std::uint16_t moduleId = 0xFFFF;
    std::uint32_t moduleSize = 0;
    std::uint8_t moduleVersion = 0;
    std::uint8_t moduleInfoLength = 0;
    std::vector<std::uint8_t> moduleInfoBytes;
    // Data carousel: the moduleInfo descriptors.
    CarouselDescriptors descriptors;
    // Object carousel: the BIOP::ModuleInfo.
    std::unique_ptr<CBiopModuleInfo> biopModuleInfo;

    // Reads moduleInfoBytes as the one or the other.
    void ParseAsDataCarousel();
    void ParseAsObjectCarousel();
    // The compressed_module_descriptor of either form, or none.
    const CCompressedModuleDescriptor* Compression() const;
};

class CDsiSection : public CDsmccSection {
public:
    explicit CDsiSection(int pid) : CDsmccSection(pid, DSMCC_KIND_DSI) {}
    int Parse(std::span<const std::uint8_t> section) override;

    // The private data starts with an IOR of type "srg".
    bool HasGatewayIor() const;
    // Reads the private data as a ServiceGatewayInfo or a
    // GroupInfoIndication; 0, or 1 when it is cut short.
    int ParseGatewayInfo();
    int ParseGroupInfo();

    std::array<std::uint8_t, 20> serverId{};
    std::uint16_t compatibilityDescriptorLength = 0;
    std::uint16_t compatibilityDescriptorCount = 0;
    std::uint16_t privateDataLength = 0;
    std::vector<std::uint8_t> privateData;
    std::unique_ptr<CGroupInfoIndication> groupInfo;
    std::unique_ptr<CServiceGatewayInfo> gatewayInfo;
};

class CDiiSection : public CDsmccSection {
public:
    explicit CDiiSection(int pid) : CDsmccSection(pid, DSMCC_KIND_DII) {}
    int Parse(std::span<const std::uint8_t> section) override;

    std::uint32_t downloadId = 0;
    std::uint16_t blockSize = 0;
    std::uint8_t windowSize = 0;
    std::uint8_t ackPeriod = 0;
    std::uint32_t tCDownloadWindow = 0;
    std::uint32_t tCDownloadScenario = 0;
    std::uint16_t compatibilityDescriptorLength = 0;
    std::uint16_t compatibilityDescriptorCount = 0;
    std::uint16_t numberOfModules = 0;
    std::vector<std::shared_ptr<CDiiModuleInfo>> modules;
    std::uint16_t privateDataLength = 0;
};

class CDdbSection : public CDsmccSection {
public:
    explicit CDdbSection(int pid) : CDsmccSection(pid, DSMCC_KIND_DDB) {}
    int Parse(std::span<const std::uint8_t> section) override;
    // The blockData of the section it was parsed from.
    std::span<const std::uint8_t> BlockData(std::span<const std::uint8_t> section) const {
        return section.subspan(nBlockDataOffset, nBlockDataLength);
    }

    std::uint16_t moduleId = 0xFFFF;
    std::uint8_t moduleVersion = 0xFF;
    std::uint16_t blockNumber = 0xFFFF;
    std::uint32_t nBlockDataOffset = 0;
    std::uint32_t nBlockDataLength = 0;
};

// kind 1 DSI, 2 DII, 3 DDB; none for any other.
std::unique_ptr<CDsmccSection> CreateDsmccSection(int pid, std::uint8_t kind);
