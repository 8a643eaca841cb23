/*
 * Builds DSM-CC streams from the inside out and feeds them to a collector without running a file
 * analysis. Byte helpers write the fields, the BIOP builders make messages from them, and the
 * section builders wrap DSI, DII and DDB bodies in a message header and a CRC. Packetize then cuts
 * the sections into TS packets. CarouselHarness owns an engine and routes packets to the collector
 * of their PID, recording each packet's offset first. TempFolder and ReadWholeFile serve the
 * checks on what extraction writes.
 */
#pragma once
// Carousel test helpers: a harness that feeds the packets of one PID
// straight into a CDsmccCollector with a carousel service of its own, and
// builders of DSM-CC sections and BIOP messages, field by field.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "TsFixtures.h"
#include "core/AnalyzerEngine.h"
#include "core/PidEntry.h"
#include "core/TsAnalyzer.h"
#include "dsmcc/CarouselService.h"
#include "dsmcc/DsmccCollector.h"
#include "psisi/Crc32.h"

// --- byte building ---

inline void Put8(Bytes& b, unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
// Big-endian, as in all DSM-CC fields built here: 0x1234 gives 12 34. Put8 keeps only the low
// byte, so a value too large for its field is cut without notice.
inline void Put16(Bytes& b, unsigned v) {
    Put8(b, v >> 8);
    Put8(b, v);
}
inline void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
}
inline void PutBytes(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
// The terminating zero belongs to the result and its size. "fil" gives 4 bytes, which is why the
// builders write a fixed 4 before a kind, and why kinds must have three letters.
inline Bytes Text0(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

// A long-form section with its CRC_32 (or a wrong one).
inline Bytes MakeSection(int tableId, int extension, int version, int sectionNumber, int lastSection, const Bytes& payload,
                         bool badCrc = false) {
    Bytes s;
    Put8(s, tableId);
    // The length counts what follows it: 5 header bytes, the payload and 4 CRC bytes, hence + 9. A
    // payload of 100 gives 109, written as 0xB06D. With a 4066-byte block the payload is 12 + 6 +
    // 4066 = 4084 and the length 4093, which still fits the 12 bits.
    Put16(s, 0xB000 | ((payload.size() + 9) & 0x0FFF));
    Put16(s, extension);
    // Two reserved bits, five version bits and current_next_indicator set to 1; version 1 gives
    // 0xC3.
    Put8(s, 0xC0 | (version & 0x1F) << 1 | 1);
    Put8(s, sectionNumber);
    Put8(s, lastSection);
    PutBytes(s, payload);
    // The CRC covers everything from table_id on, so it can only be computed once the payload is
    // in place. A wrong one differs in a single bit and leaves the rest of the section valid.
    std::uint32_t crc = Crc32Mpeg2(s.data(), s.size());
    if (badCrc)
        crc ^= 0x00010000;
    Put32(s, crc);
    return s;
}

// dsmccMessageHeader and the message body.
inline Bytes MakeMessage(int messageId, std::uint32_t transactionId, const Bytes& body) {
    // The header is 12 bytes long. With no adaptation header, messageLength is simply the size of
    // the body.
    Bytes m;
    Put8(m, 0x11);
    Put8(m, 0x03);
    Put16(m, messageId);
    Put32(m, transactionId);
    Put8(m, 0xFF);
    Put8(m, 0);   // adaptationLength
    Put16(m, body.size());
    PutBytes(m, body);
    return m;
}

// An IOR of `type` with one BIOP profile (object location and a connection binder).
inline Bytes MakeIor(const std::string& type, std::uint32_t carouselId, int moduleId, const Bytes& key) {
    Bytes ior;
    Put32(ior, 4);
    PutBytes(ior, Text0(type));
    Put32(ior, 1);   // taggedProfiles_count
    // The profile is built on its own because its length has to be written before it.
    Bytes profile;
    Put8(profile, 0);   // byte order
    Put8(profile, 2);   // lite components
    Put32(profile, TAG_OBJECT_LOCATION);
    // Carousel id 4, module id 2, version 2 and key length 1 make 9 bytes, plus the key: 13 for a
    // 4-byte key.
    Put8(profile, 9 + key.size());
    Put32(profile, carouselId);
    Put16(profile, moduleId);
    Put8(profile, 1);
    Put8(profile, 0);
    Put8(profile, key.size());
    PutBytes(profile, key);
    Put32(profile, TAG_CONN_BINDER);
    // One byte for the count and 17 for the tap: id, use and association tag take 6, the selector
    // length 1 and the selector 10. A change to the tap below must be carried into both 18 and 10.
    Put8(profile, 18);
    Put8(profile, 1);   // taps_count
    Put16(profile, 0);
    Put16(profile, 0x16);   // BIOP_DELIVERY_PARA_USE
    Put16(profile, 1);
    Put8(profile, 10);
    Put16(profile, 1);
    Put32(profile, 0x80000002);
    Put32(profile, 0xFFFFFFFF);
    Put32(ior, TAG_BIOP);
    Put32(ior, profile.size());
    PutBytes(ior, profile);
    return ior;
}

inline Bytes MakeDsiSection(std::uint32_t transactionId, const Bytes& gatewayKey, int gatewayModule, int version = 0,
                            std::size_t userInfoLength = 0) {
    Bytes body(20, 0xFF);   // serverId
    Put16(body, 0);         // compatibilityDescriptor
    // The private data starts with the IOR of the gateway, which tells a receiver the module and
    // key where the directory tree begins.
    Bytes priv = MakeIor("srg", 1, gatewayModule, gatewayKey);
    Put8(priv, 0);   // downloadTaps_count
    Put8(priv, 0);   // serviceContextList_count
    Put16(priv, userInfoLength);
    // Filler bytes make the DSI longer on demand; the default length adds none.
    PutBytes(priv, Bytes(userInfoLength, 0x55));
    Put16(body, priv.size());
    PutBytes(body, priv);
    return MakeSection(0x3B, transactionId & 0xFFFF, version, 0, 0, MakeMessage(0x1006, transactionId, body));
}

// The size goes into the DII as given and is not checked against the blocks sent, so the caller
// has to keep the two in step.
struct ModuleEntry {
    int id;
    std::uint32_t size;
    int version;
    std::uint32_t compressedOriginalSize = 0;   // not 0: a compressed_module_descriptor
};

inline Bytes MakeDiiSection(std::uint32_t transactionId, std::uint32_t downloadId, int blockSize,
                            const std::vector<ModuleEntry>& modules, bool objectCarousel = true, int version = 0) {
    Bytes body;
    Put32(body, downloadId);
    Put16(body, blockSize);
    Put8(body, 0);
    Put8(body, 0);
    Put32(body, 0);
    Put32(body, 0);
    Put16(body, 0);   // compatibilityDescriptor
    Put16(body, modules.size());
    for (const ModuleEntry& m : modules) {
        Put16(body, m.id);
        Put32(body, m.size);
        Put8(body, m.version);
        Bytes info;
        Bytes descriptors;
        // The descriptor's length of 5 covers one method byte and the 4-byte original size. A
        // module without an original size gets no descriptor at all.
        if (m.compressedOriginalSize) {
            Put8(descriptors, 0x09);
            Put8(descriptors, 5);
            Put8(descriptors, 0x08);
            Put32(descriptors, m.compressedOriginalSize);
        }
        // In an object carousel the descriptors sit behind timeouts and a tap, as userInfo with a
        // length of its own, making 21 bytes of info without descriptors and 28 with the one
        // above. In a plain data carousel they are the whole info.
        if (objectCarousel) {
            Put32(info, 0xFFFFFFFF);
            Put32(info, 0xFFFFFFFF);
            Put32(info, 0);
            Put8(info, 1);   // taps_count
            Put16(info, 0);
            Put16(info, 0x17);   // BIOP_OBJECT_USE
            Put16(info, 1);
            Put8(info, 0);
            Put8(info, descriptors.size());
            PutBytes(info, descriptors);
        } else {
            PutBytes(info, descriptors);
        }
        Put8(body, info.size());
        PutBytes(body, info);
    }
    Put16(body, 0);   // privateDataLength
    return MakeSection(0x3B, transactionId & 0xFFFF, version, 0, 0, MakeMessage(0x1002, transactionId, body));
}

// The download id takes the place of the transaction id in the message header. The body keeps the
// full 16-bit block number and 8-bit module version, while the section header has room for only 8
// and 5 bits of them: block 300 goes out as section 44.
inline Bytes MakeDdbSection(std::uint32_t downloadId, int moduleId, int moduleVersion, int blockNumber,
                            const Bytes& data, int lastSection = 0, bool badCrc = false) {
    Bytes body;
    Put16(body, moduleId);
    Put8(body, moduleVersion);
    Put8(body, 0xFF);
    Put16(body, blockNumber);
    PutBytes(body, data);
    return MakeSection(0x3C, moduleId, moduleVersion & 0x1F, blockNumber & 0xFF, lastSection,
                       MakeMessage(0x1003, downloadId, body), badCrc);
}

// --- BIOP messages ---

inline Bytes MakeBiopMessage(const Bytes& key, const std::string& kind, const Bytes& objectInfo, const Bytes& body) {
    // Everything behind the 12-byte message header is collected first, since message_size counts
    // exactly these bytes.
    Bytes rest;
    Put8(rest, key.size());
    PutBytes(rest, key);
    Put32(rest, 4);
    PutBytes(rest, Text0(kind));
    Put16(rest, objectInfo.size());
    PutBytes(rest, objectInfo);
    Put8(rest, 0);   // serviceContextList_count
    Put32(rest, body.size());
    PutBytes(rest, body);
    // Magic, version 1.0, byte order 0 for big-endian and message type 0. The size follows at
    // offset 8, and scenarios that damage a message rely on these positions.
    Bytes m = {'B', 'I', 'O', 'P', 1, 0, 0, 0};
    Put32(m, rest.size());
    PutBytes(m, rest);
    return m;
}

// The message takes 40 bytes plus key and content, so 151 bytes under a 4-byte key give 195. The
// content size appears twice, as 64 bits in the object info and as 32 bits ahead of the content.
inline Bytes MakeFileMessage(const Bytes& key, const Bytes& content) {
    Bytes info;
    Put32(info, 0);
    Put32(info, content.size());
    Bytes body;
    Put32(body, content.size());
    PutBytes(body, content);
    return MakeBiopMessage(key, "fil", info, body);
}

// The name is written unchanged, with or without a terminating zero and even when empty, so that
// tests can send names a normal encoder would not.
struct BindingEntry {
    Bytes name;        // id bytes as they go on the wire
    std::string kind;  // "fil" or "dir"
    int moduleId;
    Bytes key;
};

inline Bytes MakeDirectoryMessage(const Bytes& key, const std::string& kind, const std::vector<BindingEntry>& bindings) {
    Bytes body;
    Put16(body, bindings.size());
    for (const BindingEntry& b : bindings) {
        Put8(body, 1);   // nameComponents_count
        Put8(body, b.name.size());
        PutBytes(body, b.name);
        Put8(body, 4);
        PutBytes(body, Text0(b.kind));
        // Binding type 2 marks a directory to descend into, 1 a plain object. The kind is also
        // written twice, in the name and as the type of the IOR.
        Put8(body, b.kind == "dir" ? 2 : 1);
        PutBytes(body, MakeIor(b.kind, 1, b.moduleId, b.key));
        Put16(body, 0);   // objectInfo_length
    }
    return MakeBiopMessage(key, kind, {}, body);
}

// compressBound gives the largest size the output can need, so the buffer can't run short.
// compress2 then sets size to the bytes really used, and the rest is cut off.
inline Bytes Deflate(const Bytes& data) {
    uLongf size = compressBound(data.size());
    Bytes out(size);
    compress2(out.data(), &size, data.data(), data.size(), 9);
    out.resize(size);
    return out;
}

// --- packets ---

// Sections packed into TS packets of one PID, back to back: a packet that
// starts a section has payload_unit_start_indicator and a pointer_field.
inline Bytes Packetize(int pid, const std::vector<Bytes>& sections, int& cc) {
    Bytes stream;
    for (const Bytes& section : sections) {
        std::size_t pos = 0;
        bool first = true;
        while (pos < section.size()) {
            // Each section starts in a packet of its own. The bytes behind its end keep the value
            // 0xFF, which is stuffing in a section stream.
            Bytes p(188, 0xFF);
            p[0] = 0x47;
            p[1] = static_cast<std::uint8_t>((first ? 0x40 : 0) | (pid >> 8));
            p[2] = static_cast<std::uint8_t>(pid);
            // Payload only, with the 4-bit continuity counter. The caller owns the counter, so
            // several calls for one PID continue without a jump.
            p[3] = static_cast<std::uint8_t>(0x10 | (cc++ & 0xF));
            std::size_t at = 4;
            if (first)
                p[at++] = 0;
            // The first packet carries 183 bytes because of the pointer_field, later ones 184: a
            // 400-byte section is split into 183, 184 and 33.
            const std::size_t take = std::min(section.size() - pos, 188 - at);
            std::copy_n(section.begin() + static_cast<std::ptrdiff_t>(pos), take, p.begin() + static_cast<std::ptrdiff_t>(at));
            pos += take;
            first = false;
            PutBytes(stream, p);
        }
    }
    return stream;
}

// An analyser with one DSM-CC PID whose collector is fed packet by packet.
class CarouselHarness {
public:
    explicit CarouselHarness(int pid = 0x7D3, int serviceKey = 1)
        : m_pid(pid), m_serviceKey(serviceKey), analyzer(engine.Analyzer(1)) {
        // The service has to exist before AddPid, which reaches it through service() to register
        // the PID.
        analyzer.carousels.push_back(std::make_unique<CCarouselService>());
        service().serviceId = static_cast<std::uint16_t>(serviceKey);
        AddPid(pid);
    }

    // Another DSM-CC PID of the same program.
    void AddPid(int pid) {
        CPidEntry& entry = analyzer.EntryFor(pid, PID_KIND_DSMCC_B);
        entry.nServiceKey = static_cast<std::int16_t>(m_serviceKey);
        // Having a collector is what makes Feed accept a PID, so this entry must be complete
        // before packets are fed.
        entry.pDsmcc = std::make_unique<CDsmccCollector>(analyzer, pid);
        service().esPids.push_back(static_cast<std::uint16_t>(pid));
    }

    CCarouselService& service() { return *analyzer.carousels.front(); }
    // Without an argument this is the collector of the constructor's PID. Any other PID must have
    // been added first, since the entry is dereferenced unchecked.
    CDsmccCollector& collector(int pid = -1) { return *analyzer.pPid[pid < 0 ? m_pid : pid]->pDsmcc; }
    // The carousel service bound to a PID by its DSI, or none.
    CCarouselService* serviceOf(int pid) {
        for (const auto& s : analyzer.carousels)
            if (s->nDsiPid == pid)
                return s.get();
        return nullptr;
    }

    // Feeds every packet of the harness's PIDs in `content`, whose packets
    // lie at file offset 0 on.
    void Feed(const Bytes& content) {
        // An incomplete packet at the end is ignored. Offsets start at 0 on every call, so content
        // fed twice reports the same positions again.
        for (std::size_t at = 0; at + 188 <= content.size(); at += 188) {
            const std::uint8_t* packet = content.data() + at;
            const int pid = ((packet[1] & 0x1F) << 8) | packet[2];
            // Skips packets without the sync byte, PIDs that have no collector, and packets
            // flagged with transport_error_indicator.
            if (packet[0] != 0x47 || !analyzer.pPid[pid] || !analyzer.pPid[pid]->pDsmcc || (packet[1] & 0x80))
                continue;
            // The offset is set before AddPacket, so that whatever the collector records for this
            // packet refers to its place in the file, where extraction reads it again.
            analyzer.nCurrentPacketOffset = static_cast<std::int64_t>(at);
            ++analyzer.nPacketTotal;
            if (packet[1] & 0x40)
                ++analyzer.pPid[pid]->nUnitStarts;
            analyzer.pPid[pid]->pDsmcc->AddPacket(packet);
        }
    }

    // Feeds a whole file of 188-byte packets.
    void FeedFile(const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        // A fatal assertion leaves only this function, so a test continues after a failed open
        // with nothing fed.
        ASSERT_NE(f, nullptr) << path;
        Bytes content;
        std::uint8_t chunk[65536];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            content.insert(content.end(), chunk, chunk + n);
        std::fclose(f);
        Feed(content);
    }

    // Declared ahead of the analyzer reference, because members are initialised in order of
    // declaration and the reference is taken from this engine.
    CAnalyzerEngine engine;

private:
    int m_pid;
    int m_serviceKey;

public:
    CTsAnalyzer& analyzer;
};

// A folder in the temporary directory, removed with the object.
class TempFolder {
public:
    // Process id and counter keep folders of parallel runs and of one run apart. A folder left
    // behind by an earlier process with the same id is emptied first, so each test starts without
    // files.
    TempFolder() {
        static int counter = 0;
        m_path = std::filesystem::temp_directory_path() /
                 ("tsa-extract-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder() {
        // The overload with an error code does not throw on a file system error, which matters in
        // a destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

// A file that can't be opened gives the same empty result as an empty file, so callers that care
// about the difference must check for the file themselves.
inline Bytes ReadWholeFile(const std::filesystem::path& path) {
    Bytes content;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return content;
    std::uint8_t chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        content.insert(content.end(), chunk, chunk + n);
    std::fclose(f);
    return content;
}
