#include "dsmcc/CarouselModule.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include <zlib.h>

// One zlib stream, fed block by block.
class CInflater {
public:
    CInflater() { m_ok = inflateInit(&m_stream) == Z_OK; }
    ~CInflater() {
        if (m_ok)
            inflateEnd(&m_stream);
    }
    CInflater(const CInflater&) = delete;
    CInflater& operator=(const CInflater&) = delete;

    // Inflates `input`, handing each chunk of output to `sink`. Returns
    // Z_OK while more input is wanted, Z_STREAM_END at the end of the
    // stream, or a zlib error.
    template <typename Sink>
    int Feed(std::span<const std::uint8_t> input, Sink&& sink) {
        if (!m_ok)
            return Z_STREAM_ERROR;
        if (m_ended)
            return input.empty() ? Z_STREAM_END : Z_DATA_ERROR;
        m_stream.next_in = const_cast<Bytef*>(input.data());
        m_stream.avail_in = static_cast<uInt>(input.size());
        std::array<std::uint8_t, 16384> out;
        while (true) {
            m_stream.next_out = out.data();
            m_stream.avail_out = static_cast<uInt>(out.size());
            const int result = inflate(&m_stream, Z_NO_FLUSH);
            const std::size_t produced = out.size() - m_stream.avail_out;
            if (produced > 0 && !sink(std::span<const std::uint8_t>(out.data(), produced)))
                return Z_BUF_ERROR;
            if (result == Z_STREAM_END) {
                m_ended = true;
                return m_stream.avail_in == 0 ? Z_STREAM_END : Z_DATA_ERROR;
            }
            if (result == Z_BUF_ERROR || (result == Z_OK && m_stream.avail_in == 0 && m_stream.avail_out != 0))
                return Z_OK;
            if (result != Z_OK)
                return result;
        }
    }

private:
    z_stream m_stream{};
    bool m_ok = false;
    bool m_ended = false;
};

bool InflateModule(std::span<const std::uint8_t> compressed, std::uint64_t limit, std::vector<std::uint8_t>& out,
                   std::string& error) {
    out.clear();
    CInflater inflater;
    bool tooLong = false;
    const int result = inflater.Feed(compressed, [&](std::span<const std::uint8_t> chunk) {
        if (out.size() + chunk.size() > limit) {
            tooLong = true;
            return false;
        }
        out.insert(out.end(), chunk.begin(), chunk.end());
        return true;
    });
    if (tooLong) {
        error = "inflated data larger than original_size";
        return false;
    }
    if (result != Z_STREAM_END) {
        error = result == Z_OK ? "compressed data cut short" : "compressed data broken";
        return false;
    }
    return true;
}

// --- CDcModule ---

CDcModule::CDcModule(std::uint16_t id) : moduleId(id) {}
CDcModule::~CDcModule() = default;

std::uint32_t CDcModule::BlockCount() const {
    if (blockSize == 0)
        return moduleSize == 0 ? 0 : 1;
    return static_cast<std::uint32_t>((std::uint64_t{moduleSize} + blockSize - 1) / blockSize);
}

void CDcModule::ResetBlocks() {
    ddbSections.clear();
    m_blocksSeen.clear();
    blocksAnalysed = 0;
    lastSectionNumber = 0;
    nBytesReceived = 0;
    bComplete = false;
}

void CDcModule::CountBlock(const CDdbSection& ddb, std::size_t dataLength) {
    ++blocksAnalysed;
    lastSectionNumber = ddb.last_section_number;
    nBytesReceived += dataLength;
}

BlockResult CDcModule::AddBlock(std::unique_ptr<CDdbSection>& ddb, std::span<const std::uint8_t> /*section*/) {
    // A data carousel takes its blocks in any order, each once.
    if (ddb->blockNumber >= std::max<std::uint32_t>(BlockCount(), 1))
        return BlockResult::Ignored;
    if (m_blocksSeen.size() <= ddb->blockNumber)
        m_blocksSeen.resize(ddb->blockNumber + 1u, false);
    if (m_blocksSeen[ddb->blockNumber])
        return BlockResult::Repeat;
    m_blocksSeen[ddb->blockNumber] = true;
    CountBlock(*ddb, ddb->nBlockDataLength);
    if (blocksAnalysed >= BlockCount())
        bComplete = true;
    ddbSections.push_back(std::move(ddb));
    return BlockResult::Accepted;
}

// --- COcModule ---

COcModule::COcModule(std::uint16_t id) : CDcModule(id) {}
COcModule::~COcModule() = default;

void COcModule::ResetBlocks() {
    CDcModule::ResetBlocks();
    bStarted = false;
    nextBlock = 0;
    pending.clear();
    pending.shrink_to_fit();
    nPendingSize = 0;
    byPendingState = 0;
    objects.clear();
    bAbandoned = false;
    szFault.clear();
    nDataOffset = 0;
    nSkippedMessages = 0;
    m_compressed.clear();
    m_compressed.shrink_to_fit();
}

std::uint64_t COcModule::DataSize() const {
    if (const CCompressedModuleDescriptor* compressed = Compression())
        return compressed->original_size;
    return moduleSize;
}

void COcModule::Abandon(const std::string& reason) {
    bAbandoned = true;
    szFault = reason;
    pending.clear();
    pending.shrink_to_fit();
    nPendingSize = 0;
    byPendingState = 0;
    m_compressed.clear();
    m_compressed.shrink_to_fit();
}

const CBiopObject* COcModule::FindObject(const std::string& keyText) const {
    for (const auto& object : objects)
        if (object->objectKeyText == keyText)
            return object.get();
    return nullptr;
}

BlockResult COcModule::AddBlock(std::unique_ptr<CDdbSection>& ddb, std::span<const std::uint8_t> section) {
    if (bComplete || bAbandoned)
        return BlockResult::Ignored;
    // Strictly in order, by the 16-bit block number.
    if (!bStarted ? ddb->blockNumber != 0 : ddb->blockNumber != nextBlock)
        return bStarted && ddb->blockNumber < nextBlock ? BlockResult::Repeat : BlockResult::OutOfOrder;
    bStarted = true;
    ++nextBlock;

    std::span<const std::uint8_t> data = ddb->BlockData(section);
    // Bytes past the announced module size belong to no message.
    const std::uint64_t room = moduleSize > nBytesReceived ? moduleSize - nBytesReceived : 0;
    if (data.size() > room)
        data = data.first(static_cast<std::size_t>(room));
    CountBlock(*ddb, data.size());
    ddbSections.push_back(std::move(ddb));

    if (Compression())
        m_compressed.insert(m_compressed.end(), data.begin(), data.end());
    else
        FeedData(data);
    if (nBytesReceived >= moduleSize)
        Finish();
    return BlockResult::Accepted;
}

void COcModule::Finish() {
    bComplete = true;
    if (bAbandoned)
        return;
    if (const CCompressedModuleDescriptor* compressed = Compression()) {
        std::vector<std::uint8_t> inflated;
        std::string error;
        const bool ok = InflateModule(m_compressed, compressed->original_size, inflated, error);
        m_compressed.clear();
        m_compressed.shrink_to_fit();
        if (!ok) {
            Abandon(error);
            return;
        }
        FeedData(inflated);
        if (bAbandoned)
            return;
    }
    if (!pending.empty()) {
        char text[96];
        std::snprintf(text, sizeof text, "message cut short at the module end (%zu bytes)", pending.size());
        Abandon(text);
    }
    // A whole module keeps its objects only.
    pending.clear();
    pending.shrink_to_fit();
}

bool COcModule::CheckHeader(std::span<const std::uint8_t> header, std::uint64_t messageStart, std::uint64_t& length) {
    if (CheckBiopHeader(header, length) != BiopFrame::Ok) {
        char text[64];
        std::snprintf(text, sizeof text, "no BIOP magic at module offset %llu",
                      static_cast<unsigned long long>(messageStart));
        Abandon(text);
        return false;
    }
    const std::uint64_t size = DataSize();
    if (messageStart > size || length > size - messageStart) {
        char text[96];
        std::snprintf(text, sizeof text, "message of %llu bytes larger than the rest of its module",
                      static_cast<unsigned long long>(length));
        Abandon(text);
        return false;
    }
    return true;
}

void COcModule::TakeMessage(std::span<const std::uint8_t> message, std::uint64_t moduleOffset) {
    auto object = CreateBiopObject(message, gatewayKeyText);
    if (!object) {
        ++nSkippedMessages;
        return;
    }
    object->nModuleOffset = moduleOffset;
    objects.push_back(std::move(object));
}

void COcModule::FeedData(std::span<const std::uint8_t> data) {
    while (!data.empty() && !bAbandoned) {
        if (pending.empty() && data.size() >= 12) {
            // A message that lies whole in this chunk is parsed in place.
            std::uint64_t length = 0;
            if (!CheckHeader(data.first(12), nDataOffset, length))
                return;
            if (length <= data.size()) {
                TakeMessage(data.first(static_cast<std::size_t>(length)), nDataOffset);
                nDataOffset += length;
                data = data.subspan(static_cast<std::size_t>(length));
                continue;
            }
        }
        const std::uint64_t target = nPendingSize ? nPendingSize : 12;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(target - pending.size(), data.size()));
        pending.insert(pending.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
        data = data.subspan(take);
        nDataOffset += take;
        byPendingState = nPendingSize ? 0 : 1;
        if (nPendingSize == 0 && pending.size() == 12) {
            std::uint64_t length = 0;
            if (!CheckHeader(pending, nDataOffset - 12, length))
                return;
            nPendingSize = length;
            byPendingState = 0;
        }
        if (nPendingSize != 0 && pending.size() == nPendingSize) {
            TakeMessage(pending, nDataOffset - nPendingSize);
            pending.clear();
            nPendingSize = 0;
            byPendingState = 0;
        }
    }
}
