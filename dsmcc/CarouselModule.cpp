/*
 * Collects the DDB blocks of one carousel module and, for an object carousel, cuts the joined data
 * into BIOP messages and turns these into objects. CDcModule accepts blocks in any order, while
 * COcModule needs them in sequence because it appends their bytes. Plain data is scanned for
 * message bounds as blocks arrive; compressed data is gathered and inflated after the last one.
 * Parsing waits for Build(), which the const getters run first, so even they change cached state.
 * A fault stops the intake until ResetBlocks(), but messages found before it still yield objects.
 */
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
    // The zlib state belongs to this one z_stream; a copy would end it twice.
    CInflater(const CInflater&) = delete;
    CInflater& operator=(const CInflater&) = delete;

    // Inflates `input`, handing each chunk of output to `sink`. Returns
    // Z_OK while more input is wanted, Z_STREAM_END at the end of the
    // stream, or a zlib error.
    template <typename Sink>
    int Feed(std::span<const std::uint8_t> input, Sink&& sink) {
        if (!m_ok)
            return Z_STREAM_ERROR;
        // Bytes after the end of the stream count as broken data, here and when they trail in the
        // same input.
        if (m_ended)
            return input.empty() ? Z_STREAM_END : Z_DATA_ERROR;
        // zlib declares next_in without const, but inflate only reads from it.
        m_stream.next_in = const_cast<Bytef*>(input.data());
        m_stream.avail_in = static_cast<uInt>(input.size());
        std::array<std::uint8_t, 16384> out;
        while (true) {
            m_stream.next_out = out.data();
            m_stream.avail_out = static_cast<uInt>(out.size());
            const int result = inflate(&m_stream, Z_NO_FLUSH);
            const std::size_t produced = out.size() - m_stream.avail_out;
            // A refusing sink also ends in Z_BUF_ERROR, so the caller must remember its own
            // refusal to tell the two apart.
            if (produced > 0 && !sink(std::span<const std::uint8_t>(out.data(), produced)))
                return Z_BUF_ERROR;
            if (result == Z_STREAM_END) {
                m_ended = true;
                return m_stream.avail_in == 0 ? Z_STREAM_END : Z_DATA_ERROR;
            }
            // Used-up input alone is not enough to stop: a full output buffer may mean that zlib
            // still holds output, so the loop runs again. If nothing was left, that extra call
            // gives Z_BUF_ERROR, which here only means that more input is wanted.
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

// Inflates the whole module with a single Feed(), so Z_OK, "more input wanted", means the data was
// cut short. Output shorter than `limit` is accepted. On failure `out` may hold the part inflated
// so far.
bool InflateModule(std::span<const std::uint8_t> compressed, std::uint64_t limit, std::vector<std::uint8_t>& out,
                   std::string& error) {
    out.clear();
    CInflater inflater;
    bool tooLong = false;
    const int result = inflater.Feed(compressed, [&](std::span<const std::uint8_t> chunk) {
        // Tested before the append, so `out` never grows past the limit. With a limit of 20000, a
        // first chunk of 16384 bytes fits and a second one of that size is refused.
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

// Rounds up: 10000 bytes in blocks of 4066 give (10000 + 4065) / 4066 = 3. The sum is made in 64
// bits so that it cannot wrap for sizes near the 32-bit limit. Without a block size, all data
// counts as one block.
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

// Takes ownership of `ddb` only when the result is Accepted; otherwise the caller still holds it.
// An empty module has a block count of 0 but still accepts block 0, which completes it at once.
BlockResult CDcModule::AddBlock(std::unique_ptr<CDdbSection>& ddb, std::span<const std::uint8_t> /*section*/) {
    // A data carousel takes its blocks in any order, each once.
    if (ddb->blockNumber >= std::max<std::uint32_t>(BlockCount(), 1))
        return BlockResult::Ignored;
    // The flags grow to the highest block number seen, so block 5 arriving first makes six flags.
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

// Clears all that came from blocks, including a fault, so that intake can start again at block 0.
// The gateway key text stays.
void COcModule::ResetBlocks() {
    CDcModule::ResetBlocks();
    bStarted = false;
    nextBlock = 0;
    ReleaseData();
    ReleaseCompressed();
    m_scanOffset = 0;
    m_scanLength = 0;
    m_messages.clear();
    m_messages.shrink_to_fit();
    m_inflatePending = false;
    m_inflateLimit = 0;
    m_objects.clear();
    m_abandoned = false;
    m_fault.clear();
    m_skippedMessages = 0;
}

void COcModule::ReleaseData() const {
    m_data.clear();
    m_data.shrink_to_fit();
    m_dataBase = 0;
}

void COcModule::ReleaseCompressed() const {
    m_compressed.clear();
    m_compressed.shrink_to_fit();
}

// Later blocks are ignored from here on. When messages are still waiting, m_data must outlive this
// call, since they are only offsets into it; Build() then frees it.
void COcModule::Abandon(const std::string& reason) const {
    m_abandoned = true;
    m_fault = reason;
    ReleaseCompressed();
    // The messages found before the fault still become objects.
    if (m_messages.empty())
        ReleaseData();
}

// Build() has to run before the new text is stored. A message still incomplete at this point will
// be parsed with the new text.
void COcModule::SetGatewayKeyText(const std::string& keyText) {
    if (keyText == m_gatewayKeyText)
        return;
    // Messages already whole are parsed with the text they arrived under.
    if (m_inflatePending || !m_messages.empty())
        Build();
    m_gatewayKeyText = keyText;
}

const std::vector<std::unique_ptr<CBiopObject>>& COcModule::Objects() const {
    Build();
    return m_objects;
}

// Needs Build() first, because a fault in compressed data shows only when it is inflated.
bool COcModule::IsAbandoned() const {
    Build();
    return m_abandoned;
}

const std::string& COcModule::Fault() const {
    Build();
    return m_fault;
}

std::uint32_t COcModule::SkippedMessages() const {
    Build();
    return m_skippedMessages;
}

// The first match wins. The pointer stays valid while further objects are added, as each is held
// by its own unique_ptr, and ends with ResetBlocks().
const CBiopObject* COcModule::FindObject(const std::string& keyText) const {
    for (const auto& object : Objects())
        if (object->objectKeyText == keyText)
            return object.get();
    return nullptr;
}

// With nextBlock at 3, block 1 is a Repeat and block 5 is OutOfOrder; before the start anything
// but block 0 is OutOfOrder. As in the base class, `ddb` is moved from only on Accepted.
BlockResult COcModule::AddBlock(std::unique_ptr<CDdbSection>& ddb, std::span<const std::uint8_t> section) {
    if (bComplete || m_abandoned)
        return BlockResult::Ignored;
    // Strictly in order, by the 16-bit block number.
    if (!bStarted ? ddb->blockNumber != 0 : ddb->blockNumber != nextBlock)
        return bStarted && ddb->blockNumber < nextBlock ? BlockResult::Repeat : BlockResult::OutOfOrder;
    bStarted = true;
    ++nextBlock;

    std::span<const std::uint8_t> data = ddb->BlockData(section);
    // Bytes past the announced module size belong to no message.
    const std::uint64_t room = moduleSize > nBytesReceived ? moduleSize - nBytesReceived : 0;
    // With 900 of 1000 bytes received, a block of 200 gives only its first 100. Only these are
    // counted, so nBytesReceived never passes moduleSize.
    if (data.size() > room)
        data = data.first(static_cast<std::size_t>(room));
    CountBlock(*ddb, data.size());
    ddbSections.push_back(std::move(ddb));

    if (Compression()) {
        m_compressed.insert(m_compressed.end(), data.begin(), data.end());
    } else {
        m_data.insert(m_data.end(), data.begin(), data.end());
        ScanHeaders();
    }
    // Completion goes by bytes, not by block count. The scan above must come first, because
    // Finish() takes whatever lies past m_scanOffset as a cut message.
    if (nBytesReceived >= moduleSize)
        Finish();
    return BlockResult::Accepted;
}

// Resumes where the last block left off; m_scanLength is 0 until the header at m_scanOffset has
// been read. For messages of 100 and 50 bytes with 120 received, the first is recorded, the second
// has its length noted, and the scan waits for byte 150.
void COcModule::ScanHeaders() {
    while (!m_abandoned) {
        const std::uint64_t end = m_dataBase + m_data.size();
        const auto at = static_cast<std::size_t>(m_scanOffset - m_dataBase);
        if (m_scanLength == 0) {
            if (end - m_scanOffset < 12)
                return;
            std::uint64_t length = 0;
            if (!CheckHeader(std::span<const std::uint8_t>(m_data).subspan(at, 12), m_scanOffset, moduleSize, length))
                return;
            m_scanLength = length;
        }
        if (end - m_scanOffset < m_scanLength)
            return;
        // Kept as module offsets rather than pointers, since m_data moves when it grows and loses
        // its front in Build().
        m_messages.push_back({m_scanOffset, m_scanLength});
        m_scanOffset += m_scanLength;
        m_scanLength = 0;
    }
}

// Also marks an abandoned module complete, but leaves its first fault in place.
void COcModule::Finish() {
    bComplete = true;
    if (m_abandoned)
        return;
    if (const CCompressedModuleDescriptor* compressed = Compression()) {
        // Inflated when the objects are first wanted.
        m_inflatePending = true;
        m_inflateLimit = compressed->original_size;
        return;
    }
    const std::uint64_t rest = m_dataBase + m_data.size() - m_scanOffset;
    if (rest > 0) {
        char text[96];
        std::snprintf(text, sizeof text, "message cut short at the module end (%llu bytes)",
                      static_cast<unsigned long long>(rest));
        Abandon(text);
    }
}

void COcModule::Build() const {
    if (m_inflatePending)
        BuildCompressed();
    if (m_messages.empty())
        return;
    for (const CMessageSpan& message : m_messages)
        TakeMessage(std::span<const std::uint8_t>(m_data).subspan(static_cast<std::size_t>(message.offset - m_dataBase),
                                                                  static_cast<std::size_t>(message.length)),
                    message.offset);
    // Emptied so that the next Build() does not create the same objects again.
    m_messages.clear();
    if (bComplete || m_abandoned) {
        // A whole module keeps its objects only.
        ReleaseData();
        m_messages.shrink_to_fit();
        return;
    }
    // Only the message still being completed stays.
    m_data.erase(m_data.begin(), m_data.begin() + static_cast<std::ptrdiff_t>(m_scanOffset - m_dataBase));
    // Offsets keep counting from the module start: with 350 bytes held from 0 and m_scanOffset at
    // 300, the last 50 stay and m_dataBase becomes 300.
    m_dataBase = m_scanOffset;
}

void COcModule::BuildCompressed() const {
    // Cleared before the attempt, so inflation runs once even when it fails.
    m_inflatePending = false;
    std::vector<std::uint8_t> inflated;
    std::string error;
    const bool ok = InflateModule(m_compressed, m_inflateLimit, inflated, error);
    ReleaseCompressed();
    if (!ok) {
        Abandon(error);
        return;
    }
    const std::span<const std::uint8_t> data(inflated);
    std::uint64_t offset = 0;
    while (data.size() - offset >= 12) {
        const auto rest = data.subspan(static_cast<std::size_t>(offset));
        std::uint64_t length = 0;
        // The header check has already set the fault; returning here keeps the cut-short text
        // below from replacing it.
        if (!CheckHeader(rest.first(12), offset, m_inflateLimit, length))
            return;
        // Possible although the header passed, because that check uses the announced size and the
        // inflated data may be shorter.
        if (length > rest.size())
            break;
        TakeMessage(rest.first(static_cast<std::size_t>(length)), offset);
        offset += length;
    }
    if (offset < data.size()) {
        char text[96];
        std::snprintf(text, sizeof text, "message cut short at the module end (%llu bytes)",
                      static_cast<unsigned long long>(data.size() - offset));
        Abandon(text);
    }
}

bool COcModule::CheckHeader(std::span<const std::uint8_t> header, std::uint64_t messageStart, std::uint64_t dataSize,
                            std::uint64_t& length) const {
    if (CheckBiopHeader(header, length) != BiopFrame::Ok) {
        char text[64];
        std::snprintf(text, sizeof text, "no BIOP magic at module offset %llu",
                      static_cast<unsigned long long>(messageStart));
        Abandon(text);
        return false;
    }
    // Compared by subtraction, which cannot overflow once messageStart is known to be in range. At
    // offset 900 of 1000, a length of 200 exceeds the 100 left and abandons the module.
    if (messageStart > dataSize || length > dataSize - messageStart) {
        char text[96];
        std::snprintf(text, sizeof text, "message of %llu bytes larger than the rest of its module",
                      static_cast<unsigned long long>(length));
        Abandon(text);
        return false;
    }
    return true;
}

// A message that yields no object is only counted; it is no fault, and the messages after it are
// still taken.
void COcModule::TakeMessage(std::span<const std::uint8_t> message, std::uint64_t moduleOffset) const {
    auto object = CreateBiopObject(message, m_gatewayKeyText);
    if (!object) {
        ++m_skippedMessages;
        return;
    }
    object->nModuleOffset = moduleOffset;
    m_objects.push_back(std::move(object));
}
