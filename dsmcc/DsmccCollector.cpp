/*
 * Rebuilds DSM-CC sections from the transport packets of one PID and applies them to that PID's
 * carousel. AddPacket gathers bytes in m_buffer, CompleteSection checks and sorts a whole section,
 * and ParseSection turns it into an object and hands it to the service. A DII counts only after a
 * DSI was accepted on the same PID, while DDBs that come too early or out of order wait in a
 * sorted store and are tried again after a DII or an accepted block of their module. m_service and
 * byCurrentKind carry the context from CompleteSection to ParseSection.
 */
#include "dsmcc/DsmccCollector.h"

#include <algorithm>
#include <cstring>

#include "core/PidEntry.h"
#include "core/TsAnalyzer.h"
#include "dsmcc/CarouselService.h"
#include "psisi/Crc32.h"

namespace {

constexpr int kPacketSize = 188;

}  // namespace

CDsmccCollector::CDsmccCollector(CTsAnalyzer& owner, int pid) : m_owner(owner), m_pid(pid & 0x1FFF) {}

CDsmccCollector::~CDsmccCollector() = default;

// Prefers the carousel already bound to this PID. Only a DSI may go further: it takes the first
// unbound carousel of the service, or adds one. If service 5 has a single carousel bound to
// another PID, a DSI here creates a second one with serviceId 5. With no carousel for the key at
// all, the result is null even for a DSI.
CCarouselService* CDsmccCollector::Service(bool forDsi) {
    const CPidEntry* entry = m_owner.pPid[static_cast<std::size_t>(m_pid)].get();
    const int key = entry ? entry->nServiceKey : 0;
    CCarouselService* first = nullptr;
    CCarouselService* unbound = nullptr;
    for (const auto& service : m_owner.carousels) {
        if (!service || service->serviceId != key)
            continue;
        if (service->nDsiPid == m_pid)
            return service.get();
        if (!first)
            first = service.get();
        if (!unbound && service->nDsiPid < 0)
            unbound = service.get();
    }
    if (!forDsi || !first)
        return nullptr;
    if (unbound)
        return unbound;
    auto made = std::make_unique<CCarouselService>();
    made->serviceId = first->serviceId;
    made->esPids = first->esPids;
    // Without a descriptor the kind stays unknown, so that the new carousel's own DSI decides it.
    if (first->bKindFromDescriptor) {
        made->kind = first->kind;
        made->bKindFromDescriptor = true;
        made->carousel_type_id = first->carousel_type_id;
        made->component_tag = first->component_tag;
        made->transaction_id = first->transaction_id;
        made->time_out_value_DSI = first->time_out_value_DSI;
        made->time_out_value_DII = first->time_out_value_DII;
        made->leak_rate = first->leak_rate;
    }
    m_owner.carousels.push_back(std::move(made));
    return m_owner.carousels.back().get();
}

// Does not count anything; a caller that loses a started section raises nBrokenSections itself.
void CDsmccCollector::Drop() {
    m_pending = false;
    m_have = 0;
    m_need = 0;
    m_packetOffsets.clear();
}

// Asks for 3 bytes first, since the section length lies in bytes 1 and 2; AddPacket then raises
// m_need to the full size.
void CDsmccCollector::BeginSection(int unitStarts, std::int64_t offset, int position) {
    m_pending = true;
    m_have = 0;
    m_need = 3;
    m_firstUnitStart = unitStarts;
    m_sectionStart = static_cast<std::uint8_t>(position);
    m_packetOffsets.clear();
    m_packetOffsets.push_back(offset);
}

int CDsmccCollector::AddPacket(const std::uint8_t* packet) {
    const int afc = (packet[3] >> 4) & 3;
    if ((afc & 1) == 0)
        return 0;
    int pos = 4;
    if (afc == 3) {
        // With a payload present the adaptation field can be at most 182 bytes long, which puts
        // the payload at 5 + 182 = 187, the last byte of the packet.
        if (packet[4] > 182) {
            if (m_pending)
                ++nBrokenSections;
            Drop();
            return -1;
        }
        pos = 5 + packet[4];
    }
    const bool pusi = (packet[1] & 0x40) != 0;
    const std::int64_t offset = m_owner.nCurrentPacketOffset;
    const CPidEntry* entry = m_owner.pPid[static_cast<std::size_t>(m_pid)].get();
    const int unitStarts = entry ? entry->nUnitStarts : 0;

    // Feeds bytes to the pending section; false when the section broke.
    bool broken = false;
    // Returns the position after the last byte used. CompleteSection clears m_pending, which ends
    // the loop at the section's end, so the caller can look for the next section from there.
    auto feed = [&](int from, int to) {
        while (m_pending && from < to) {
            const std::size_t take = std::min<std::size_t>(m_need - m_have, static_cast<std::size_t>(to - from));
            std::memcpy(m_buffer.data() + m_have, packet + from, take);
            m_have += take;
            from += static_cast<int>(take);
            if (m_need == 3 && m_have == 3) {
                // The 12-bit length does not include the first 3 bytes: 0xB0 0x20 gives 32 + 3 =
                // 35.
                const std::size_t total = static_cast<std::size_t>((m_buffer[1] & 0x0F) << 8 | m_buffer[2]) + 3;
                if (total > DSMCC_SECTION_MAX) {
                    ++nBrokenSections;
                    broken = true;
                    Drop();
                    return from;
                }
                m_need = total;
                // A length of 0 leaves m_need at 3; the section is then complete at once and
                // CompleteSection counts it as broken.
                if (m_need > 3)
                    continue;
            }
            if (m_have == m_need)
                CompleteSection();
        }
        return from;
    };

    if (pusi) {
        if (pos >= kPacketSize) {
            Drop();
            return -1;
        }
        const int pointer = packet[pos++];
        // A sum of exactly 188 is allowed: the pending section's tail fills the packet and no new
        // section starts in it.
        if (pos + pointer > kPacketSize) {
            if (m_pending)
                ++nBrokenSections;
            Drop();
            return -1;
        }
        if (m_pending) {
            // The bytes before the new section end the pending one.
            m_packetOffsets.push_back(offset);
            feed(pos, pos + pointer);
            // Still pending means the tail was shorter than the announced length, and no later
            // packet can supply the rest.
            if (m_pending) {
                ++nBrokenSections;
                Drop();
            }
        }
        pos += pointer;
    } else if (m_pending) {
        // The offset is recorded before feeding, because the section may complete inside feed and
        // ParseSection copies the list.
        m_packetOffsets.push_back(offset);
        pos = feed(pos, kPacketSize);
        if (broken)
            return -1;
    } else {
        return 0;   // continues a section that began before the capture
    }

    while (pos < kPacketSize && !m_pending) {
        if (packet[pos] == 0xFF)
            break;   // stuffing
        BeginSection(unitStarts, offset, pos);
        pos = feed(pos, kPacketSize);
        if (broken)
            return -1;
    }
    return 0;
}

void CDsmccCollector::CompleteSection() {
    const std::span<const std::uint8_t> section(m_buffer.data(), m_have);
    m_pending = false;
    ++nSections;
    // The message id is read from bytes 10 and 11, so 12 bytes are the least that can be sorted.
    if (section.size() < 12) {
        ++nBrokenSections;
        return;
    }
    const std::uint8_t tableId = section[0];
    // The CRC is checked only when the top bit of byte 1 is set. Size minus 3 is the section
    // length as the header states it.
    if ((section[1] & 0x80) != 0 && CheckSectionCrc(section, static_cast<int>(section.size()) - 3) != 0) {
        ++nCrcErrors;
        return;
    }
    const std::uint16_t messageId = static_cast<std::uint16_t>(section[10] << 8 | section[11]);
    const bool dsi = tableId == TABLE_ID_DSMCC_UN && messageId == MESSAGE_ID_DSI;
    const bool dii = tableId == TABLE_ID_DSMCC_UN && messageId == MESSAGE_ID_DII;
    const bool ddb = tableId == TABLE_ID_DSMCC_DDB;
    // Only a DSI may bind or create a carousel; a DII or DDB gets the one bound to this PID or
    // null, and null is acceptable for a DDB alone.
    m_service = Service(dsi);
    if (!m_service && !ddb) {
        ++nIgnored;
        return;
    }
    if (dsi) {
        byCurrentKind = DSMCC_KIND_DSI;
        if (ParseSection(section) == 0)
            m_service->bDsiSeen = true;
    } else if (dii) {
        if (!m_service->bDsiSeen) {
            ++nIgnored;
            return;
        }
        byCurrentKind = DSMCC_KIND_DII;
        if (ParseSection(section) == 0)
            m_service->bDiiSeen = true;
    } else if (ddb) {
        // Blocks before the first DII (or the DSI) are held for it.
        byCurrentKind = DSMCC_KIND_DDB;
        ParseSection(section);
    } else {
        ++nIgnored;
    }
    m_service = nullptr;
}

// Returns 0 for repeats and held blocks too; -1 means the section was refused. The service may be
// null only for a DDB.
int CDsmccCollector::ParseSection(std::span<const std::uint8_t> section) {
    CCarouselService* service = m_service;
    std::unique_ptr<CDsmccSection> made = CreateDsmccSection(m_pid, byCurrentKind);
    if (!made || made->ParseHeader(section) != 0 || (!service && byCurrentKind != DSMCC_KIND_DDB)) {
        ++nRefused;
        return -1;
    }
    made->nArrival = static_cast<std::uint32_t>(m_owner.nPacketTotal);
    made->nFirstUnitStart = m_firstUnitStart;
    made->nPacketCount = static_cast<std::int16_t>(m_packetOffsets.size());
    made->aPacketOffsets = m_packetOffsets;
    made->nSectionStart = m_sectionStart;

    if (byCurrentKind == DSMCC_KIND_DDB) {
        const std::uint16_t moduleId = static_cast<std::uint16_t>(made->table_id_extension);
        if (std::find(moduleIdsSeen.begin(), moduleIdsSeen.end(), moduleId) == moduleIdsSeen.end())
            moduleIdsSeen.push_back(moduleId);
        std::unique_ptr<CDdbSection> ddb(static_cast<CDdbSection*>(made.release()));
        if (ddb->Parse(section) != 0) {
            ++nRefused;
            return -1;
        }
        if (!service || !service->bDiiSeen) {
            Hold(std::move(ddb), section);
            return 0;
        }
        // An accepted block may be the one that held blocks wait for: with 1 and 2 of a module in
        // the store, the arrival of 0 releases both. Holding the block in the other cases relies
        // on the module taking `ddb` only when it accepts it.
        switch (service->ApplyDdb(ddb, section)) {
        case BlockResult::Accepted: ReleaseHeld(*service, moduleId); break;
        case BlockResult::Repeat: ++nRepeats; break;
        case BlockResult::OutOfOrder:
        case BlockResult::NotAnnounced: Hold(std::move(ddb), section); break;
        case BlockResult::Ignored: ++nIgnored; break;
        }
        return 0;
    }

    if (made->Parse(section) != 0) {
        ++nRefused;
        return -1;
    }
    auto sameAs = [&](const auto& kept) { return kept->IsSame(*made) == 0; };
    auto sameExtension = [&](const auto& kept) { return kept->table_id_extension == made->table_id_extension; };
    const CPidEntry* entry = m_owner.pPid[static_cast<std::size_t>(m_pid)].get();
    if (byCurrentKind == DSMCC_KIND_DSI) {
        if (std::any_of(dsiList.begin(), dsiList.end(), sameAs)) {
            ++nRepeats;
            return 0;
        }
        auto& dsi = static_cast<CDsiSection&>(*made);
        // A refused DSI is not added to dsiList, so its next copy is tried again instead of
        // counting as a repeat.
        if (service->ApplyDsi(dsi, entry ? entry->nComponentTag : -1) != 0) {
            ++nRefused;
            return -1;
        }
        service->nDsiPid = m_pid;
        // Keeps one DSI per table_id_extension. The erase has to precede the release, since
        // sameExtension reads through `made`.
        std::erase_if(dsiList, sameExtension);
        dsiList.emplace_back(static_cast<CDsiSection*>(made.release()));
        return 0;
    }
    if (std::any_of(diiList.begin(), diiList.end(), sameAs)) {
        ++nRepeats;
        return 0;
    }
    auto& dii = static_cast<CDiiSection&>(*made);
    auto replaced = std::find_if(diiList.begin(), diiList.end(), sameExtension);
    // The replaced DII must stay in the list during this call, which reads its transactionId to
    // find dropped modules.
    if (service->ApplyDii(dii, replaced != diiList.end() ? replaced->get() : nullptr) != 0) {
        ++nRefused;
        return -1;
    }
    if (replaced != diiList.end())
        diiList.erase(replaced);
    diiList.emplace_back(static_cast<CDiiSection*>(made.release()));
    // Set here and not left to CompleteSection, because ReleaseHeld returns at once while the flag
    // is false.
    service->bDiiSeen = true;
    ReleaseHeld(*service, -1);
    return 0;
}

namespace {

// Orders by module, version and block number, so that one pass over the store offers a module its
// blocks in ascending order.
bool HeldBefore(const CDdbSection& a, const CDdbSection& b) {
    if (a.moduleId != b.moduleId)
        return a.moduleId < b.moduleId;
    if (a.moduleVersion != b.moduleVersion)
        return a.moduleVersion < b.moduleVersion;
    return a.blockNumber < b.blockNumber;
}

}  // namespace

void CDsmccCollector::Hold(std::unique_ptr<CDdbSection> ddb, std::span<const std::uint8_t> section) {
    auto at = std::lower_bound(heldBlocks.begin(), heldBlocks.end(), *ddb,
                               [](const CHeldBlock& held, const CDdbSection& key) { return HeldBefore(*held.ddb, key); });
    // lower_bound gives the first entry not before the new block; if the block is not before that
    // entry either, the two are equal. The store thus stays sorted and free of duplicates.
    if (at != heldBlocks.end() && !HeldBefore(*ddb, *at->ddb)) {
        ++nRepeats;   // held already
        return;
    }
    // When the store is full the new block is dropped and those already held stay.
    if (nHeldBytes + section.size() > DSMCC_HELD_BYTES_MAX) {
        ++nHeldDropped;
        return;
    }
    nHeldBytes += section.size();
    // The bytes are copied because `section` points into m_buffer, which the next section
    // overwrites.
    heldBlocks.insert(at, CHeldBlock{std::move(ddb), std::vector<std::uint8_t>(section.begin(), section.end())});
}

// A moduleId of -1 tries the blocks of every module and then clears out stale ones.
void CDsmccCollector::ReleaseHeld(CCarouselService& service, int moduleId) {
    if (!service.bDiiSeen)
        return;
    bool progress = true;
    // Another pass follows only if a block was accepted. Each accepted block leaves the store, so
    // the loop ends.
    while (progress) {
        progress = false;
        for (std::size_t i = 0; i < heldBlocks.size();) {
            CHeldBlock& held = heldBlocks[i];
            if (moduleId >= 0 && held.ddb->moduleId != moduleId) {
                ++i;
                continue;
            }
            // On acceptance held.ddb has been moved away, so the entry must be erased below before
            // anything compares it again.
            const BlockResult result = service.ApplyDdb(held.ddb, held.section);
            if (result == BlockResult::OutOfOrder || result == BlockResult::NotAnnounced) {
                ++i;
                continue;
            }
            if (result == BlockResult::Accepted)
                progress = true;
            else if (result == BlockResult::Repeat)
                ++nRepeats;
            // The size is subtracted first, since the erase invalidates `held`. The index stays
            // put, as the next block moves into its place.
            nHeldBytes -= held.section.size();
            heldBlocks.erase(heldBlocks.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    if (moduleId >= 0)
        return;
    // After a DII: blocks of another version than the one it announces are
    // stale (or come round again after their own DII); they leave the store.
    std::erase_if(heldBlocks, [&](const CHeldBlock& held) {
        // Blocks of a module that no DII has announced stay, as do blocks of the current version
        // still waiting for their turn. With version 4 announced, a held block of version 3 goes.
        const CDcModule* module = service.FindModule(held.ddb->moduleId);
        if (!module || module->moduleVersion == held.ddb->moduleVersion)
            return false;
        nHeldBytes -= held.section.size();
        ++nHeldDropped;
        return true;
    });
}
