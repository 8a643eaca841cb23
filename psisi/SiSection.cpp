/*
 * Creates section objects by table type and supplies the steps they share: header decoding, the
 * owned copy, the CRC test, the comparison with a kept section and the repetition intervals.
 * ParseCommonHeader has to come first, because ParseCommon and SameBytesAs take the section's size
 * from the nSectionLength it stores. A failed CRC marks and counts a section but does not refuse
 * it. Error counts and interval statistics go to the owning analyser and its engine, and are
 * skipped when there is no owner.
 */
#include "psisi/SiSection.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"
#include "psisi/Crc32.h"
#include "psisi/tables/CatSection.h"
#include "psisi/tables/DitSection.h"
#include "psisi/tables/NitSection.h"
#include "psisi/tables/PatSection.h"
#include "psisi/tables/PmtSection.h"
#include "psisi/tables/RstSection.h"
#include "psisi/tables/SdtSection.h"
#include "psisi/tables/SitSection.h"
#include "psisi/tables/TdtSection.h"

namespace {

using SectionMaker = std::unique_ptr<CSiSection> (*)(int tableType, CTsAnalyzer* owner);

// Gives every section class the same function signature, so that the table can hold plain pointers
// to the makers.
template <class T>
std::unique_ptr<CSiSection> Make(int tableType, CTsAnalyzer* owner) {
    return std::make_unique<T>(tableType, owner);
}

// Related types may share a CRC cause: both NIT rows count under 3, and SIT and the four EIT rows
// under 7.
struct TableTypeRow {
    int type;
    const char* rowName;
    int crcCause;          // -1: the CRC is not tested
    SectionMaker make;     // null: no class, every section is dropped
};

// Indexed by table type - 1.
constexpr std::array<TableTypeRow, TABLE_TYPE_COUNT> kTableTypes = {{
    {TABLE_TYPE_PAT, "PAT", 0, &Make<CPatSection>},
    {TABLE_TYPE_CAT, "CAT", 1, &Make<CCatSection>},
    {TABLE_TYPE_PMT, "PMT", 2, &Make<CPmtSection>},
    {TABLE_TYPE_TSDT, "TSDT", -1, nullptr},
    {TABLE_TYPE_NIT_ACTUAL, "NIT(act)", 3, &Make<CNitSection>},
    {TABLE_TYPE_NIT_OTHER, "NIT(other)", 3, &Make<CNitSection>},
    {TABLE_TYPE_SDT_ACTUAL, "SDT(act)", 4, &Make<CSdtSection>},
    {TABLE_TYPE_SDT_OTHER, "SDT(other)", 4, &Make<CSdtSection>},
    {TABLE_TYPE_BAT, "BAT", 5, &Make<CBatSection>},
    {TABLE_TYPE_RST, "RST", -1, &Make<CRstSection>},
    {TABLE_TYPE_TDT, "TDT", -1, &Make<CTdtSection>},
    {TABLE_TYPE_TOT, "TOT", 6, &Make<CTotSection>},
    {TABLE_TYPE_DIT, "DIT", -1, &Make<CDitSection>},
    {TABLE_TYPE_SIT, "SIT", 7, &Make<CSitSection>},
    // The EIT class lives with the EIT store.
    {TABLE_TYPE_EIT_PF_ACTUAL, "EIT(act-PF)", 7, &CreateEitSection},
    {TABLE_TYPE_EIT_PF_OTHER, "EIT(other-PF)", 7, &CreateEitSection},
    {TABLE_TYPE_EIT_SCHEDULE_NEAR, "EIT(in8Day)", 7, &CreateEitSection},
    {TABLE_TYPE_EIT_SCHEDULE_FAR, "Eit(out8Day)", 7, &CreateEitSection},
}};

// The range test guards the direct index, which works only while the rows stay in the order of the
// type numbers. A new type needs its row at position type - 1.
const TableTypeRow* RowOf(int tableType) {
    if (tableType < 1 || tableType > TABLE_TYPE_COUNT)
        return nullptr;
    return &kTableTypes[static_cast<std::size_t>(tableType - 1)];
}

}  // namespace

int TableTypeCrcCause(int tableType) {
    const TableTypeRow* row = RowOf(tableType);
    return row ? row->crcCause : -1;
}

const char* TableTypeRowName(int tableType) {
    const TableTypeRow* row = RowOf(tableType);
    return row ? row->rowName : "";
}

// Null for a type outside the table or a row without a maker, such as TSDT; callers have to test
// the result.
std::unique_ptr<CSiSection> CreateSection(int tableType, CTsAnalyzer* owner, int pid) {
    const TableTypeRow* row = RowOf(tableType);
    if (!row || !row->make)
        return nullptr;
    std::unique_ptr<CSiSection> section = row->make(tableType, owner);
    if (section)
        section->nPid = static_cast<std::int16_t>(pid);
    return section;
}

std::vector<int> RegisteredTableTypes() {
    std::vector<int> types;
    for (const TableTypeRow& row : kTableTypes)
        if (row.make)
            types.push_back(row.type);
    return types;
}

// Cause 0 is a real cause (PAT), so the test is for 0 or more, not for non-zero.
CSiSection::CSiSection(int tableType, CTsAnalyzer* owner)
    : nTableType(static_cast<std::int16_t>(tableType)), m_owner(owner) {
    bCrcTest = TableTypeCrcCause(tableType) >= 0 ? 1 : 0;
}

CSiSection::~CSiSection() {
    // A device list can hold thousands of sections: unlink them one by one.
    std::unique_ptr<CSiSection> next = std::move(pNext);
    // The move takes the successor out of a node before that node is deleted, so each destructor
    // finds an empty pNext and the stack depth stays constant.
    while (next)
        next = std::move(next->pNext);
}

int CSiSection::ParseCommonHeader(std::span<const std::uint8_t> section) {
    // Template objects read many headers: nothing of the last one may stay.
    byVersion = 0;
    // A short-form section carries no current_next_indicator and keeps this default, so it counts
    // as current.
    byCurrentNext = 1;
    bySectionNumber = 0;
    byLastSectionNumber = 0;
    dwCrc = 0;
    if (section.size() < 3)
        return -1;
    byTableId = section[0];
    bySyntaxIndicator = (section[1] >> 7) & 0x1;
    // The length has 12 bits and counts the bytes after itself: 0xB0 0x0D gives 13, a section of
    // 16 bytes in all. Bytes beyond that are accepted here and ignored.
    nSectionLength = static_cast<std::uint16_t>(((section[1] & 0x0F) << 8) | section[2]);
    if (section.size() < static_cast<std::size_t>(nSectionLength) + 3)
        return -1;
    if (!bySyntaxIndicator)
        return 0;
    // The long form needs its five header bytes and the CRC inside the length.
    if (nSectionLength < LONG_SECTION_MIN_LENGTH)
        return -1;
    // The byte packs two reserved bits, five version bits and the current_next bit: 0xC3 gives
    // version 1, current.
    byVersion = (section[5] >> 1) & 0x1F;
    byCurrentNext = section[5] & 0x1;
    bySectionNumber = section[6];
    byLastSectionNumber = section[7];
    // The last four of nSectionLength + 3 bytes start at nSectionLength - 1; for length 13 they
    // are bytes 12 to 15. The minimum length tested above keeps this from going below zero.
    const std::size_t crcAt = static_cast<std::size_t>(nSectionLength) - 1;
    dwCrc = static_cast<std::uint32_t>(section[crcAt]) << 24 | static_cast<std::uint32_t>(section[crcAt + 1]) << 16 |
            static_cast<std::uint32_t>(section[crcAt + 2]) << 8 | section[crcAt + 3];
    return 0;
}

// Counts a table_id error under countedType, or under the section's own type when that is 0 or
// less. The result is -1 in every case, so a parser can return the call directly. The counter
// stops at ALARM_COUNT_CAP instead of wrapping.
int CSiSection::RefuseTableId(int countedType) {
    const int type = countedType > 0 ? countedType : nTableType;
    if (m_owner && type >= 1 && type <= TABLE_ID_ERROR_TYPES) {
        std::int32_t& errors = m_owner->aTableIdErrors[static_cast<std::size_t>(type - 1)];
        if (errors < ALARM_COUNT_CAP)
            ++errors;
    }
    return -1;
}

// Tests the bytes without storing, marking or counting anything. A type without a CRC test passes,
// and so does a buffer too short to hold a length.
bool CSiSection::CrcPasses(std::span<const std::uint8_t> section) const {
    if (!bCrcTest || section.size() < 3)
        return true;
    const int length = ((section[1] & 0x0F) << 8) | section[2];
    return CheckSectionCrc(section, length) == 0;
}

int CSiSection::ParseCommon(std::span<const std::uint8_t> section) {
    const std::size_t total = static_cast<std::size_t>(nSectionLength) + 3;
    if (section.size() < total)
        return -1;
    // The copy is cut to the section's own size, without trailing bytes of the buffer;
    // BodyBeforeCrc relies on this to find the CRC at the end of data.
    data.assign(section.begin(), section.begin() + static_cast<std::ptrdiff_t>(total));
    bCrcFailed = 0;
    if (!bCrcTest)
        return 0;
    bCrcFailed = CheckSectionCrc(data, nSectionLength);
    if (bCrcFailed)
        CountCrcFailure();
    // A CRC failure also ends here with 0, so callers must look at bCrcFailed to tell a damaged
    // section.
    return 0;
}

// This object supplies only the length from its header; its own data need not be filled. The size
// tests come first so that memcmp reads within both buffers.
bool CSiSection::SameBytesAs(const CSiSection& kept, std::span<const std::uint8_t> section) const {
    const std::size_t total = static_cast<std::size_t>(nSectionLength) + 3;
    return section.size() >= total && kept.data.size() == total &&
           std::memcmp(section.data(), kept.data.data(), total) == 0;
}

void CSiSection::CountCrcFailure() {
    if (!m_owner || !bCrcTest)
        return;
    CAnalyzerEngine& engine = m_owner->Engine();
    engine.Alarm(ALARM_CRC).AddCount(TableTypeCrcCause(nTableType), 1, nRecordId);
    if (engine.dwSiTriggerMask & SI_TRIGGER_CRC) {
        // The flag is set before the command is queued, so the cause is already recorded when the
        // command is handled.
        engine.dwSiTriggerFlags |= SI_TRIGGER_CRC;
        engine.QueueCommand(CMD_SI_CAPTURE);
    }
    if (engine.dwTsTriggerMask & TS_TRIGGER_CRC) {
        engine.dwTsTriggerHits |= TS_TRIGGER_CRC;
        engine.QueueCommand(CMD_TS_TRIGGER);
    }
}

// With 16 bytes stored and offset 8 the result is bytes 8 to 11. It is empty when the offset
// reaches the CRC, and it points into data, so it ends with the next ParseCommon.
std::span<const std::uint8_t> CSiSection::BodyBeforeCrc(std::size_t offset) const {
    const std::size_t end = data.size() >= 4 ? data.size() - 4 : 0;
    if (offset >= end)
        return {};
    return std::span<const std::uint8_t>(data).subspan(offset, end - offset);
}

// This object is the new arrival and kept the stored copy of the same section. Returns 1 when the
// gap between them exceeded the type's timeout, otherwise 0.
int CSiSection::UpdateIntervalStats(CSiSection& kept) {
    if (!m_owner || nTableType < 1 || nTableType > TIMEOUT_TYPES)
        return 0;
    CTsAnalyzer& owner = *m_owner;
    const std::size_t t = static_cast<std::size_t>(nTableType - 1);
    int timedOut = 0;
    if (kept.nArrival > 0 && owner.nBitrate >= 1 && owner.nBitrate < 200000000 && nArrival > kept.nArrival) {
        // nBitrate counts 188-byte packets; 64 bits keep long gaps exact.
        const std::int64_t packets = static_cast<std::int64_t>(nArrival) - kept.nArrival;
        // Packets become bits and then seconds: 1000 packets at 1504000 bit/s are 1504000 bits, or
        // 1 s.
        const float s = static_cast<float>(static_cast<double>(188 * packets * 8) / owner.nBitrate);
        owner.aIntervalCur[t] = s;
        // A maximum of 0 means no interval has been measured yet, so the first one sets both
        // extremes; otherwise the minimum would stay at 0.
        if (owner.aIntervalMax[t] == 0) {
            owner.aIntervalMax[t] = owner.aIntervalMin[t] = s;
        } else {
            owner.aIntervalMax[t] = std::max(owner.aIntervalMax[t], s);
            owner.aIntervalMin[t] = std::min(owner.aIntervalMin[t], s);
        }
        std::int16_t& count = owner.aIntervalRingCount[t];
        std::int16_t& index = owner.aIntervalRingIndex[t];
        if (count < INTERVAL_RING_SIZE)
            ++count;
        float& slot = owner.aIntervalRing[t][static_cast<std::size_t>(index)];
        // The sum swaps the slot's old value for the new one, so the average needs no pass over
        // the ring. The slot must be overwritten only after this.
        owner.aIntervalSum[t] += s - slot;
        slot = s;
        index = static_cast<std::int16_t>((index + 1) % INTERVAL_RING_SIZE);
        owner.aIntervalAvg[t] = owner.aIntervalSum[t] / count;
        const float limit = owner.aTimeout[t] + 0.05f;
        if (owner.aTimeout[t] > 0 && s > limit) {
            // The first packet past the limit, counted back from this one.
            const std::int64_t withinLimit = static_cast<std::int64_t>(static_cast<double>(limit) * owner.nBitrate / (188 * 8));
            // With a limit of 0.55 s at 1504000 bit/s, 550 packets fit; a gap of 1000 packets
            // therefore passed the limit 449 packets ago.
            owner.CountTimeout(nTableType, std::max<std::int64_t>(0, packets - withinLimit - 1));
            timedOut = 1;
        }
    }
    // Moves on even when no interval could be measured, so the next gap starts at this arrival.
    kept.nArrival = nArrival;
    return timedOut;
}
