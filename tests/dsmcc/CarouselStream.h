/*
 * Turns module contents into a packet stream that a collector can be fed. A module's bytes are
 * deflated if asked, cut into blocks and wrapped in sections, which follow the DSI and DII that
 * announce them. Announced sizes and blocks both come from Stored(), so they agree. The id
 * constants are shared with the tests, which build single sections that must belong together.
 */
#pragma once
// Whole object carousels as TS streams: a DSI, a DII and the DDB blocks of
// each module, built from module contents given as BIOP messages.

#include <map>
#include <string>
#include <vector>

#include "CarouselFixtures.h"

inline const Bytes kGatewayKey = {0, 0, 0, 1};
inline constexpr std::uint32_t kDownloadId = 0x00000007;
inline constexpr std::uint32_t kDsiTransaction = 0x80000000;
inline constexpr std::uint32_t kDiiTransaction = 0x80000002;

struct FixtureModule {
    int id;
    int version;
    Bytes data;          // the module as its messages see it
    bool compressed = false;

    Bytes Stored() const { return compressed ? Deflate(data) : data; }
    ModuleEntry Entry() const {
        // The first size is that of the bytes sent; the last is the size before deflating, or 0
        // for a module sent plain.
        return {id, static_cast<std::uint32_t>(Stored().size()), version,
                compressed ? static_cast<std::uint32_t>(data.size()) : 0u};
    }
};

// The DDB sections of a module, blockSize bytes each.
inline std::vector<Bytes> ModuleBlocks(const FixtureModule& module, int blockSize) {
    const Bytes stored = module.Stored();
    // Rounds up: 450 bytes at 200 give blocks of 200, 200 and 50. An empty module gives none.
    const int count = static_cast<int>((stored.size() + blockSize - 1) / blockSize);
    std::vector<Bytes> blocks;
    for (int i = 0; i < count; ++i) {
        const std::size_t from = static_cast<std::size_t>(i) * blockSize;
        const Bytes chunk(stored.begin() + static_cast<std::ptrdiff_t>(from),
                          stored.begin() + static_cast<std::ptrdiff_t>(std::min(stored.size(), from + blockSize)));
        blocks.push_back(MakeDdbSection(kDownloadId, module.id, module.version, i, chunk, (count - 1) & 0xFF));
    }
    return blocks;
}

inline std::vector<ModuleEntry> Entries(const std::vector<FixtureModule>& modules) {
    std::vector<ModuleEntry> entries;
    for (const auto& m : modules)
        entries.push_back(m.Entry());
    return entries;
}

// DSI, DII, then every module's blocks in order, as packets of `pid`.
inline Bytes CarouselStream(const std::vector<FixtureModule>& modules, int blockSize, int pid = 0x7D3,
                            int gatewayModule = 1, const Bytes& gatewayKey = kGatewayKey) {
    std::vector<Bytes> sections = {MakeDsiSection(kDsiTransaction, gatewayKey, gatewayModule),
                                   MakeDiiSection(kDiiTransaction, kDownloadId, blockSize, Entries(modules))};
    for (const auto& module : modules)
        for (Bytes& block : ModuleBlocks(module, blockSize))
            sections.push_back(std::move(block));
    int cc = 0;
    return Packetize(pid, sections, cc);
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        PutBytes(out, part);
    return out;
}

// Repeatable, so a test can compare with a second call. The i >> 8 term keeps one run of 256 bytes
// from equalling the next.
inline Bytes Filled(std::size_t size, unsigned seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return b;
}

// Low byte last, so Key(1) equals kGatewayKey. Past 4 bytes the number repeats: Key(2, 8) is 0 0 0
// 2 0 0 0 2.
inline Bytes Key(unsigned n, std::size_t length = 4) {
    Bytes k(length, 0);
    for (std::size_t i = 0; i < length; ++i)
        k[length - 1 - i] = static_cast<std::uint8_t>(n >> (8 * (i % 4)));
    return k;
}
