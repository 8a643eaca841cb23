#pragma once
// Modules of a carousel and the rebuilding of object-carousel modules from
// their DDB blocks: blocks are taken strictly in order from block 0, a
// compressed module is gathered and inflated once it is whole (most
// compressed modules of a capture never complete, and inflating them would
// be wasted), and the data is cut into BIOP messages, a message being
// allowed to span any number of blocks. Only the message still being
// completed (or the compressed bytes of the module) is held in memory;
// files keep where their content lies, and extraction reads the blocks again.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dsmcc/BiopObject.h"
#include "dsmcc/DsmccSection.h"

enum class BlockResult {
    Accepted,    // taken into the module
    Repeat,      // a block the module already has
    OutOfOrder,  // not the block the module waits for; a repetition brings it again
    Ignored,     // the module takes no more blocks (complete or abandoned)
    NotAnnounced,  // no DII has announced this module, version and download yet
};

class CDcModule {
public:
    explicit CDcModule(std::uint16_t id);
    virtual ~CDcModule();
    CDcModule(const CDcModule&) = delete;
    CDcModule& operator=(const CDcModule&) = delete;

    // Takes a DDB of this module and version; the module keeps the section
    // (without its bytes) when it is accepted.
    virtual BlockResult AddBlock(std::unique_ptr<CDdbSection>& ddb, std::span<const std::uint8_t> section);
    // Forgets every block and all state built from them (a new version).
    virtual void ResetBlocks();

    // Blocks of the whole module: moduleSize / blockSize rounded up.
    std::uint32_t BlockCount() const;
    bool IsComplete() const { return bComplete; }
    const CCompressedModuleDescriptor* Compression() const { return moduleInfo ? moduleInfo->Compression() : nullptr; }

    std::uint32_t groupKey = 0;
    std::uint16_t moduleId;
    std::uint32_t moduleSize = 0;
    std::uint16_t blockSize = 0;
    std::uint32_t lastSectionNumber = 0;
    std::uint32_t blocksAnalysed = 0;
    std::uint8_t moduleVersion = 0;
    std::uint32_t downloadId = 0;
    std::shared_ptr<const CDiiModuleInfo> moduleInfo;
    // Accepted blocks: in block order for an object carousel.
    std::vector<std::unique_ptr<CDdbSection>> ddbSections;
    std::uint64_t nBytesReceived = 0;
    bool bComplete = false;

protected:
    void CountBlock(const CDdbSection& ddb, std::size_t dataLength);

private:
    std::vector<bool> m_blocksSeen;   // data carousel: blocks by number
};

class COcModule : public CDcModule {
public:
    explicit COcModule(std::uint16_t id);
    ~COcModule() override;

    BlockResult AddBlock(std::unique_ptr<CDdbSection>& ddb, std::span<const std::uint8_t> section) override;
    void ResetBlocks() override;

    // The object with that key text, or none.
    const CBiopObject* FindObject(const std::string& keyText) const;
    // Feeds (inflated) module data to the message reassembly.
    void FeedData(std::span<const std::uint8_t> data);

    // The gateway key text of the carousel, for the objects of this module.
    std::string gatewayKeyText;

    bool bStarted = false;
    std::uint32_t nextBlock = 0;
    // The message being completed: its bytes so far, and its whole length
    // once the 12-byte header is in (0 before).
    std::vector<std::uint8_t> pending;
    std::uint64_t nPendingSize = 0;
    std::uint8_t byPendingState = 0;   // 0 body, 1 header
    std::vector<std::unique_ptr<CBiopObject>> objects;
    // Reassembly stopped until the next version, and why.
    bool bAbandoned = false;
    std::string szFault;
    // Module data consumed by the reassembly (after inflation).
    std::uint64_t nDataOffset = 0;
    // Messages of kinds without a class, skipped.
    std::uint32_t nSkippedMessages = 0;

private:
    void Abandon(const std::string& reason);
    void TakeMessage(std::span<const std::uint8_t> message, std::uint64_t moduleOffset);
    bool CheckHeader(std::span<const std::uint8_t> header, std::uint64_t messageStart, std::uint64_t& length);
    void Finish();
    // Size of the module's data as messages see it: original_size when
    // compressed, else moduleSize.
    std::uint64_t DataSize() const;

    // The compressed bytes of a compressed module, until it is whole.
    std::vector<std::uint8_t> m_compressed;
};

// Inflates a whole zlib stream; false when it is broken, longer than
// `limit` or shorter than its end.
bool InflateModule(std::span<const std::uint8_t> compressed, std::uint64_t limit, std::vector<std::uint8_t>& out,
                   std::string& error);
