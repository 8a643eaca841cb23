#pragma once
// Modules of a carousel and the rebuilding of object-carousel modules from
// their DDB blocks: blocks are taken strictly in order from block 0, a
// compressed module is gathered until it is whole, and the data is cut into
// BIOP messages, a message being allowed to span any number of blocks.
//
// Most modules of a capture are never looked at before the model is reset
// (a new PAT, a new version), so an object-carousel module keeps its bytes
// as they arrive and builds its BIOP objects only on first use: inflating a
// compressed module, parsing its messages into objects and destroying them
// again would otherwise be paid for every module on every reset. What
// decides which blocks a module takes (the order of blocks, the message
// headers of an uncompressed module) is still checked as the blocks arrive.
// A module holds at most its own bytes (a repeated carousel brings no new
// ones, its blocks being ignored once the module is whole) and drops them
// once its objects are built; files keep where their content lies, and
// extraction reads the blocks again.
//
// Threading: the module is changed by the analysis thread only. The views
// read it during synchronous engine events while that thread waits, so the
// build done from the const accessors below never races with a change.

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
    // The objects rebuilt so far, in module order.
    const std::vector<std::unique_ptr<CBiopObject>>& Objects() const;
    // Reassembly stopped until the next version, and why.
    bool IsAbandoned() const;
    const std::string& Fault() const;
    // Messages of kinds without a class, skipped.
    std::uint32_t SkippedMessages() const;
    // Bytes the module holds for messages not yet turned into objects.
    std::size_t HeldBytes() const { return m_data.capacity() + m_compressed.capacity(); }

    // The gateway key text of the carousel, for the objects of this module.
    const std::string& GatewayKeyText() const { return m_gatewayKeyText; }
    void SetGatewayKeyText(const std::string& keyText);

    bool bStarted = false;
    std::uint32_t nextBlock = 0;

private:
    // A whole message of an uncompressed module, not yet parsed.
    struct CMessageSpan {
        std::uint64_t offset;   // in the module data
        std::uint64_t length;
    };

    void Abandon(const std::string& reason) const;
    bool CheckHeader(std::span<const std::uint8_t> header, std::uint64_t messageStart, std::uint64_t dataSize,
                     std::uint64_t& length) const;
    void TakeMessage(std::span<const std::uint8_t> message, std::uint64_t moduleOffset) const;
    // Finds the messages of the uncompressed bytes that arrived since.
    void ScanHeaders();
    void Finish();
    // Turns what is held into objects (inflating a compressed module).
    void Build() const;
    void BuildCompressed() const;
    void ReleaseData() const;
    void ReleaseCompressed() const;

    std::string m_gatewayKeyText;
    // The uncompressed module data from module offset m_dataBase on.
    mutable std::vector<std::uint8_t> m_data;
    mutable std::uint64_t m_dataBase = 0;
    // Uncompressed: where the next message starts, and its length once its
    // 12-byte header is in (0 before).
    std::uint64_t m_scanOffset = 0;
    std::uint64_t m_scanLength = 0;
    // Whole messages found and not yet parsed.
    mutable std::vector<CMessageSpan> m_messages;
    // The compressed bytes of a compressed module, until it is inflated;
    // once whole, it waits for the build with the original_size it had.
    mutable std::vector<std::uint8_t> m_compressed;
    mutable bool m_inflatePending = false;
    std::uint64_t m_inflateLimit = 0;
    mutable std::vector<std::unique_ptr<CBiopObject>> m_objects;
    mutable bool m_abandoned = false;
    mutable std::string m_fault;
    mutable std::uint32_t m_skippedMessages = 0;
};

// Inflates a whole zlib stream; false when it is broken, longer than
// `limit` or shorter than its end.
bool InflateModule(std::span<const std::uint8_t> compressed, std::uint64_t limit, std::vector<std::uint8_t>& out,
                   std::string& error);
