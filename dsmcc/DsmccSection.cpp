/*
 * Turns one complete DSM-CC section into a DSI, DII or DDB object. CreateDsmccSection picks the
 * class from the kind, and that class's Parse runs ParseHeader, cuts off the CRC_32, runs
 * ReadMessageHeader and reads the body under a Limit of messageLength bytes. Read errors stay in
 * the reader and are tested after a group of reads. DSI private data and DII module info are
 * stored as raw bytes; a second call, such as ParseGroupInfo or ParseAsObjectCarousel, reads them
 * once the carousel form is known. A DDB keeps just the place of its block data in the section.
 */
#include "dsmcc/DsmccSection.h"

#include <algorithm>

namespace {

// The compatibilityDescriptor(): its length, the descriptor count when the
// length is not 0, the rest skipped by the length.
void ReadCompatibilityDescriptor(CByteReader& reader, std::uint16_t& length, std::uint16_t& count) {
    length = reader.u16();
    if (length == 0)
        return;
    // Checked before narrowing, so a length that runs past the enclosing limit becomes a reader
    // error, which the caller tests.
    if (length > reader.remaining()) {
        reader.setError();
        return;
    }
    CByteReader::Limit descriptor(reader, length);
    count = reader.u16();
}

// A section without its CRC_32 (or the whole buffer when that is shorter).
std::span<const std::uint8_t> WithoutCrc(std::span<const std::uint8_t> section, int sectionLength) {
    const std::size_t total = static_cast<std::size_t>(sectionLength) + 3;
    // 12 is the 8-byte section header plus the 4-byte CRC_32. A section_length of 9 gives a total
    // of 12 and leaves the 8 header bytes; a smaller total, or one larger than the buffer, gives
    // an empty span, on which ReadMessageHeader then fails.
    if (total < 12 || total > section.size())
        return {};
    return section.first(total - 4);
}

}  // namespace

// Fills the fields even when it returns -1, so they mean something only after a 0. section_length
// is not compared with the buffer here; WithoutCrc does that.
int CDsmccSection::ParseHeader(std::span<const std::uint8_t> section) {
    CByteReader reader(section);
    table_id = reader.u8();
    const std::uint16_t flags = reader.u16();
    section_syntax_indicator = static_cast<std::uint8_t>(flags >> 15);
    // The low 12 bits hold the length: flags of 0xB02A give a syntax indicator of 1 and a length
    // of 42.
    section_length = static_cast<std::int16_t>(flags & 0x0FFF);
    table_id_extension = reader.u16();
    const std::uint8_t versionByte = reader.u8();
    version_number = static_cast<std::uint8_t>((versionByte >> 1) & 0x1F);
    current_next_indicator = versionByte & 1;
    section_number = reader.u8();
    last_section_number = reader.u8();
    // DSI and DII share table_id 0x3B, so this test tells a DDB from the other two but not a DSI
    // from a DII.
    if (reader.error() || table_id != RequiredTableId() || section_syntax_indicator == 0)
        return -1;
    return 0;
}

int CDsmccSection::IsSame(const CDsmccSection& other) const {
    // byKind must be compared before the casts below: equal kinds are what makes both objects
    // CDdbSection there.
    if (table_id != other.table_id || table_id_extension != other.table_id_extension ||
        version_number != other.version_number || section_number != other.section_number ||
        last_section_number != other.last_section_number || current_next_indicator != other.current_next_indicator ||
        byKind != other.byKind)
        return -1;
    if (byKind == DSMCC_KIND_DDB) {
        // section_number holds only the low 8 bits of the block number.
        const auto& a = static_cast<const CDdbSection&>(*this);
        // Blocks 0x0001 and 0x0101 of one module both carry section_number 1, so without the
        // 16-bit number the second would pass for a repeat of the first.
        const auto& b = static_cast<const CDdbSection&>(other);
        if (a.moduleId != b.moduleId || a.moduleVersion != b.moduleVersion || a.blockNumber != b.blockNumber)
            return -1;
    }
    if (byKind != DSMCC_KIND_DDB && transactionId != other.transactionId)
        return -1;
    return 0;
}

// Expects a reader at the table_id and leaves it at the adaptation header. The caller sets the
// Limit of messageLength itself and then skips adaptationLength bytes, which messageLength
// includes.
bool CDsmccSection::ReadMessageHeader(CByteReader& reader) {
    reader.skip(8);
    protocolDiscriminator = reader.u8();
    dsmccType = reader.u8();
    messageId = reader.u16();
    transactionId = reader.u32();
    reader.u8();   // reserved
    adaptationLength = reader.u8();
    // With a section_length of 49 the reader spans 48 bytes; 8 of section header and 12 of message
    // header leave 28, the largest messageLength accepted.
    messageLength = reader.u16();
    // The 12 header bytes, the message and the CRC_32 must fit in the section.
    if (reader.error() || messageLength > reader.remaining() || adaptationLength > messageLength)
        return false;
    return true;
}

std::unique_ptr<CDsmccSection> CreateDsmccSection(int pid, std::uint8_t kind) {
    switch (kind) {
    case DSMCC_KIND_DSI: return std::make_unique<CDsiSection>(pid);
    case DSMCC_KIND_DII: return std::make_unique<CDiiSection>(pid);
    case DSMCC_KIND_DDB: return std::make_unique<CDdbSection>(pid);
    default: return nullptr;
    }
}

// --- DSI ---

int CDsiSection::Parse(std::span<const std::uint8_t> section) {
    if (ParseHeader(section) != 0)
        return 1;
    CByteReader reader(WithoutCrc(section, section_length));
    if (!ReadMessageHeader(reader))
        return 1;
    // From here a wrong inner length can't reach beyond the message, even if the section has more
    // bytes.
    CByteReader::Limit message(reader, messageLength);
    reader.skip(adaptationLength);
    auto server = reader.bytes(serverId.size());
    std::copy(server.begin(), server.end(), serverId.begin());
    ReadCompatibilityDescriptor(reader, compatibilityDescriptorLength, compatibilityDescriptorCount);
    privateDataLength = reader.u16();
    auto data = reader.bytes(privateDataLength);
    if (reader.error())
        return 1;
    // Copied, because ParseGatewayInfo and ParseGroupInfo run later and are not given the section.
    privateData.assign(data.begin(), data.end());
    return 0;
}

bool CDsiSection::HasGatewayIor() const {
    static constexpr std::uint8_t kSrg[4] = {'s', 'r', 'g', 0};
    // The first four bytes are the length of the type string, which is not looked at; the string
    // follows. 00 00 00 04 's' 'r' 'g' 00 matches.
    return privateData.size() >= 8 && std::equal(kSrg, kSrg + 4, privateData.begin() + 4);
}

// Drops the result of ParseGroupInfo, so that the DSI holds one reading of its private data at a
// time. After a return of 1 gatewayInfo exists but its ior is null.
int CDsiSection::ParseGatewayInfo() {
    groupInfo.reset();
    gatewayInfo = std::make_unique<CServiceGatewayInfo>();
    CByteReader reader(privateData);
    gatewayInfo->ior = ParseBiopIor(reader);
    if (!gatewayInfo->ior)
        return 1;
    ParseBiopTaps(reader, gatewayInfo->downloadTaps_count, gatewayInfo->taps);
    gatewayInfo->serviceContextList_count = reader.u8();
    // The count comes from the stream; the error test ends the loop as soon as the data runs out.
    for (int i = 0; i < gatewayInfo->serviceContextList_count && !reader.error(); ++i) {
        reader.u32();   // context_id
        reader.skip(reader.u16());
    }
    gatewayInfo->userInfoLength = reader.u16();
    // The gateway reference is what matters; a cut-short tail is tolerated.
    return 0;
}

int CDsiSection::ParseGroupInfo() {
    gatewayInfo.reset();
    groupInfo = std::make_unique<CGroupInfoIndication>();
    CByteReader reader(privateData);
    groupInfo->NumberOfGroups = reader.u16();
    // A group takes at least 12 bytes.
    for (int i = 0; i < groupInfo->NumberOfGroups && !reader.error(); ++i) {
        // 12 is GroupId 4, GroupSize 4, compatibility length 2 and GroupInfoLength 2. Checked
        // before allocating, so a count of 65535 in short data builds no empty groups.
        if (!reader.canRead(12)) {
            reader.setError();
            break;
        }
        auto group = std::make_shared<CGroupInfo>();
        group->GroupId = reader.u32();
        group->GroupSize = reader.u32();
        ReadCompatibilityDescriptor(reader, group->GroupCompatibilityLength, group->compatibilityDescriptorCount);
        group->GroupInfoLength = reader.u16();
        if (reader.error() || group->GroupInfoLength > reader.remaining()) {
            reader.setError();
            break;
        }
        {
            // The inner scope ends the Limit before the next group is read. The descriptors get a
            // reader of their own, so an error inside them does not stop the group loop.
            CByteReader::Limit info(reader, group->GroupInfoLength);
            CByteReader loop(reader.rest());
            group->descriptors = ParseCarouselDescriptors(loop);
        }
        groupInfo->groups.push_back(std::move(group));
    }
    groupInfo->PrivateDataLength = reader.u16();
    // Missing bytes after the last group are tolerated: 1 is returned only if fewer groups were
    // read than announced. Those already read are kept.
    return reader.error() && groupInfo->groups.size() < groupInfo->NumberOfGroups ? 1 : 0;
}

// --- DII ---

void CDiiModuleInfo::ParseAsDataCarousel() {
    CByteReader loop(moduleInfoBytes);
    descriptors = ParseCarouselDescriptors(loop);
}

// When the data is cut short, biopModuleInfo stays set with an empty userInfo, and Compression
// then looks there and not in descriptors.
void CDiiModuleInfo::ParseAsObjectCarousel() {
    biopModuleInfo = std::make_unique<CBiopModuleInfo>();
    CByteReader reader(moduleInfoBytes);
    biopModuleInfo->moduleTimeOut = reader.u32();
    biopModuleInfo->blockTimeOut = reader.u32();
    biopModuleInfo->minBlockTime = reader.u32();
    ParseBiopTaps(reader, biopModuleInfo->taps_count, biopModuleInfo->taps);
    biopModuleInfo->userInfoLength = reader.u8();
    if (reader.error() || biopModuleInfo->userInfoLength > reader.remaining())
        return;
    CByteReader::Limit userInfo(reader, biopModuleInfo->userInfoLength);
    CByteReader loop(reader.rest());
    biopModuleInfo->userInfo = ParseCarouselDescriptors(loop);
}

const CCompressedModuleDescriptor* CDiiModuleInfo::Compression() const {
    if (biopModuleInfo)
        return FindCompressedModule(biopModuleInfo->userInfo);
    return FindCompressedModule(descriptors);
}

int CDiiSection::Parse(std::span<const std::uint8_t> section) {
    if (ParseHeader(section) != 0)
        return 1;
    CByteReader reader(WithoutCrc(section, section_length));
    if (!ReadMessageHeader(reader))
        return 1;
    CByteReader::Limit message(reader, messageLength);
    reader.skip(adaptationLength);
    downloadId = reader.u32();
    blockSize = reader.u16();
    windowSize = reader.u8();
    ackPeriod = reader.u8();
    tCDownloadWindow = reader.u32();
    tCDownloadScenario = reader.u32();
    ReadCompatibilityDescriptor(reader, compatibilityDescriptorLength, compatibilityDescriptorCount);
    numberOfModules = reader.u16();
    // A module entry takes at least 8 bytes.
    for (int i = 0; i < numberOfModules && !reader.error(); ++i) {
        // The 8 bytes are moduleId 2, moduleSize 4, moduleVersion 1 and moduleInfoLength 1.
        if (!reader.canRead(8)) {
            reader.setError();
            break;
        }
        auto module = std::make_shared<CDiiModuleInfo>();
        module->moduleId = reader.u16();
        module->moduleSize = reader.u32();
        module->moduleVersion = reader.u8();
        module->moduleInfoLength = reader.u8();
        auto info = reader.bytes(module->moduleInfoLength);
        // Kept raw, since the DII is parsed before one of the two ParseAs methods is chosen for
        // its modules.
        module->moduleInfoBytes.assign(info.begin(), info.end());
        if (reader.error())
            break;
        modules.push_back(std::move(module));
    }
    privateDataLength = reader.u16();
    if (reader.error())
        return 1;
    return 0;
}

// --- DDB ---

int CDdbSection::Parse(std::span<const std::uint8_t> section) {
    if (ParseHeader(section) != 0)
        return 1;
    CByteReader reader(WithoutCrc(section, section_length));
    // The 6 bytes are moduleId, moduleVersion, a reserved byte and blockNumber. A message of
    // exactly that size is accepted and has an empty block.
    if (!ReadMessageHeader(reader) || messageLength < adaptationLength + 6)
        return 1;
    CByteReader::Limit message(reader, messageLength);
    reader.skip(adaptationLength);
    moduleId = reader.u16();
    moduleVersion = reader.u8();
    reader.u8();   // reserved
    blockNumber = reader.u16();
    if (reader.error())
        return 1;
    // The reader began at the table_id, so the position can be used on the full section in
    // BlockData. Without adaptation bytes it is 8 + 12 + 6 = 26, and a messageLength of 4072 then
    // leaves 4066 bytes of data.
    nBlockDataOffset = static_cast<std::uint32_t>(reader.position());
    nBlockDataLength = static_cast<std::uint32_t>(reader.remaining());
    return 0;
}
