/*
 * Gathers the payload of successive TS packets into one buffer until a section is whole, then
 * passes it on by table_id. OnTsPacket finds the payload and checks continuity; at a unit start
 * Complete finishes the pending section from the bytes ahead of the pointer_field's target, and
 * Consume takes what follows, which may be several sections. Both end in Dispatch, whose span
 * points into the shared buffer and so holds good only until the next section bytes are written.
 */
#include "psisi/SectionAssembler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/TsAnalyzer.h"
#include "psisi/EitStore.h"

namespace {
constexpr std::size_t kPacketBytes = 188;
constexpr std::uint8_t kStuffing = 0xFF;
constexpr std::uint8_t kStuffingTable = 0x72;
constexpr int kEitPid = 0x0012;
// Beyond these the packet holds no room for a section start.
constexpr int kMaxAdaptationLength = 181;
// Without an adaptation field the pointer_field is byte 4, so 182 puts the section start at 5 +
// 182 = 187, the packet's last byte.
constexpr int kMaxPointerField = 182;

// The lists stand in the order of the constructor's table types, so that order decides which type
// receives these table_ids.
bool GoesToSecondList(std::uint8_t tableId) { return tableId == 0x41 || tableId == 0x46 || tableId == 0x73; }
bool GoesToThirdList(std::uint8_t tableId) { return tableId == 0x4A; }
}  // namespace

CSectionAssembler::CSectionAssembler(CTsAnalyzer& owner, int pid, std::initializer_list<int> tableTypes,
                                     bool feedsEitStore)
    : m_owner(owner), m_pid(pid), m_feedsEitStore(feedsEitStore) {
    if (feedsEitStore)
        return;
    for (int type : tableTypes) {
        if (ListCount() >= kMaxLists)
            break;
        m_lists.push_back(std::make_unique<CSectionList>(type, pid, &owner));
    }
}

CSectionAssembler::~CSectionAssembler() = default;

CSectionList* CSectionAssembler::ListOfType(int tableType) const {
    for (const auto& list : m_lists)
        if (list->nTableType == tableType)
            return list.get();
    return nullptr;
}

void CSectionAssembler::DropPending() {
    m_written = 0;
    m_needed = 0;
}

int CSectionAssembler::Reset() {
    DropPending();
    return -1;
}

int CSectionAssembler::OnTsPacket(const std::uint8_t* packet) {
    const std::uint8_t afc = (packet[3] >> 4) & 0x3;
    if (afc == 2)
        return 0;
    std::size_t pos = 4;
    if (afc == 3) {
        if (packet[4] > kMaxAdaptationLength)
            return Reset();
        pos = 5 + packet[4];
    }

    // A lost packet leaves a hole in the pending section; a repeated one
    // (ISO/IEC 13818-1 allows one duplicate) must not be appended again.
    const std::uint8_t cc = packet[3] & 0x0F;
    if (m_haveLast) {
        const std::uint8_t lastCc = m_last[3] & 0x0F;
        if (cc == lastCc && std::memcmp(packet, m_last.data(), kPacketBytes) == 0)
            return 0;
        // The counter wraps at 16, so 0 follows 15. An equal counter with different bytes is no
        // duplicate and counts as a gap too.
        if (cc != ((lastCc + 1) & 0x0F))
            DropPending();
    }
    std::memcpy(m_last.data(), packet, kPacketBytes);
    m_haveLast = true;

    const bool pusi = (packet[1] & 0x40) != 0;
    if (!pusi) {
        // With nothing pending, these bytes belong to a section whose start was not seen. A gap
        // found above ends here as well, since it has just cleared m_written.
        if (m_written == 0)
            return Reset();
        Consume(packet + pos, kPacketBytes - pos);
        return 0;
    }

    const int pointerField = packet[pos];
    ++pos;
    if (pointerField > kMaxPointerField) {
        std::fputs("a bad ptr_fld.\n", stdout);
        return Reset();
    }
    // The limit on pointer_field alone is not enough: after an adaptation field of 100 bytes pos
    // is 106, and a pointer_field of 82 would already point past the packet.
    if (pos + static_cast<std::size_t>(pointerField) >= kPacketBytes)
        return Reset();
    if (m_written > 0)
        Complete(packet + pos, static_cast<std::size_t>(pointerField));
    pos += static_cast<std::size_t>(pointerField);
    Consume(packet + pos, kPacketBytes - pos);
    return 0;
}

void CSectionAssembler::Complete(const std::uint8_t* bytes, std::size_t count) {
    // A header split over packets is finished from these bytes before the
    // pointer_field is compared with what the section still needs.
    while (m_written < 3 && count > 0) {
        m_buffer[m_written++] = *bytes++;
        --count;
    }
    if (m_written >= 3 && m_needed == 0)
        m_needed = static_cast<std::size_t>(((m_buffer[1] & 0x0F) << 8) | m_buffer[2]) + 3;
    // The subtraction cannot wrap, as a full header makes m_needed at least 3. With section_length
    // 29 the section needs 32 bytes; if 20 are held, at least 12 must come before the target, and
    // bytes beyond those 12 are ignored.
    if (m_written < 3 || count < m_needed - m_written) {
        DropPending();
        return;
    }
    const std::size_t missing = m_needed - m_written;
    std::memcpy(m_buffer.data() + m_written, bytes, missing);
    m_written += missing;
    const std::size_t total = m_needed;
    // This clears only the two counters. The section's bytes stay in m_buffer for Dispatch, which
    // is why the size is saved first.
    DropPending();
    Dispatch(std::span<const std::uint8_t>(m_buffer.data(), total));
}

void CSectionAssembler::Consume(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        // 0xFF means stuffing only where a table_id is expected; inside a section it is ordinary
        // data.
        if (m_written == 0 && *bytes == kStuffing)
            return;
        while (m_written < 3 && count > 0) {
            m_buffer[m_written++] = *bytes++;
            --count;
        }
        // The packet ended inside the header, before the length is known. The one or two bytes
        // wait in m_buffer for the next packet.
        if (m_written < 3)
            return;
        if (m_needed == 0)
            m_needed = static_cast<std::size_t>(((m_buffer[1] & 0x0F) << 8) | m_buffer[2]) + 3;
        const std::size_t take = std::min(count, m_needed - m_written);
        std::memcpy(m_buffer.data() + m_written, bytes, take);
        m_written += take;
        bytes += take;
        count -= take;
        if (m_written < m_needed)
            return;
        const std::size_t total = m_needed;
        DropPending();
        Dispatch(std::span<const std::uint8_t>(m_buffer.data(), total));
    }
}

void CSectionAssembler::Dispatch(std::span<const std::uint8_t> section) {
    const std::uint8_t tableId = section[0];
    if (tableId == kStuffingTable)
        return;
    const std::int32_t arrival = m_owner.nPacketTotal;
    // Sections of the EIT PID never reach the lists, even when the constructor made some.
    if (m_pid == kEitPid || m_feedsEitStore) {
        if (m_owner.pEitStore)
            m_owner.pEitStore->AddSection(section, arrival);
        return;
    }
    CSectionList* list = nullptr;
    if (GoesToSecondList(tableId))
        list = List(1);
    else if (GoesToThirdList(tableId))
        list = List(2);
    // A table_id whose own list was not made falls back to the first list; with one list, 0x46
    // lands there like the rest.
    if (!list)
        list = List(0);
    if (list)
        list->AddSection(section, arrival);
}
