#pragma once
// The base of every kept PSI/SI section (ISO/IEC 13818-1 2.4.4, EN 300 468
// clause 5), the table types and the factory by table type.
//
// A section object is made by CreateSection, read by ParseHeader, compared
// with the kept sections of its list by IsDifferent and, when it is new,
// decoded by Parse (which keeps its own copy of the bytes and tests the
// CRC). A repetition only feeds UpdateIntervalStats and is deleted.
//
// A section whose CRC fails is decoded and kept for display, but it never
// changes the model: the classes apply their model effects only when
// MayChangeModel() is true.
//
// Threads: made, parsed and linked by the feeding thread of its analyser
// (file analysis or device control); views read the objects while that
// thread waits in a synchronous engine event. No locks.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CTsAnalyzer;

// Table types: the rows of the PSI/SI timing list (1..18) and the index
// (type - 1) of the per-type counters and interval arrays of the analyser.
enum TableType : int {
    TABLE_TYPE_PAT = 1,
    TABLE_TYPE_CAT = 2,
    TABLE_TYPE_PMT = 3,
    TABLE_TYPE_TSDT = 4,
    TABLE_TYPE_NIT_ACTUAL = 5,
    TABLE_TYPE_NIT_OTHER = 6,
    TABLE_TYPE_SDT_ACTUAL = 7,
    TABLE_TYPE_SDT_OTHER = 8,
    TABLE_TYPE_BAT = 9,
    TABLE_TYPE_RST = 10,
    TABLE_TYPE_TDT = 11,
    TABLE_TYPE_TOT = 12,
    TABLE_TYPE_DIT = 13,
    TABLE_TYPE_SIT = 14,
    TABLE_TYPE_EIT_PF_ACTUAL = 15,
    TABLE_TYPE_EIT_PF_OTHER = 16,
    TABLE_TYPE_EIT_SCHEDULE_NEAR = 17,
    TABLE_TYPE_EIT_SCHEDULE_FAR = 18,
};
inline constexpr int TABLE_TYPE_COUNT = 18;

// Cause of alarm item "CRC错误" counted by a failed CRC of a table type;
// -1 for the types whose CRC is not tested (or that have no class).
int TableTypeCrcCause(int tableType);
// Row name of a table type in the PSI/SI timing list ("" outside 1..18).
const char* TableTypeRowName(int tableType);

// The largest section: section_length is 12 bits, but ISO/IEC 13818-1 and
// EN 300 468 allow at most 4093 bytes after the length field.
inline constexpr int SECTION_MAX_BYTES = 4096;
// The smallest section_length of a long-form section: the five bytes after
// the length field up to last_section_number plus the CRC_32.
inline constexpr int LONG_SECTION_MIN_LENGTH = 9;

class CSiSection {
public:
    CSiSection(int tableType, CTsAnalyzer* owner);
    // Deletes the rest of the chain without recursion.
    virtual ~CSiSection();
    CSiSection(const CSiSection&) = delete;
    CSiSection& operator=(const CSiSection&) = delete;

    // Reads the header: 0, or -1 when the bytes are no valid section header
    // or the table_id does not belong to the class (counted on the
    // analyser's aTableIdErrors of the type).
    virtual int ParseHeader(std::span<const std::uint8_t> section) = 0;
    // 0 when this section is a repetition of `kept`, 1 otherwise.
    virtual int IsDifferent(const CSiSection& kept) const = 0;
    // Keeps a copy, tests the CRC and decodes the body: 0 accepted,
    // non-zero refused (the caller deletes the object).
    virtual int Parse(std::span<const std::uint8_t> section) = 0;

    // Called on a repetition: the interval since `kept` arrived feeds the
    // statistics of the type; 1 when it counted as a time-out.
    int UpdateIntervalStats(CSiSection& kept);

    // The kept copy of the section (section_length + 3 bytes).
    std::span<const std::uint8_t> Bytes() const { return data; }
    CTsAnalyzer* Owner() const { return m_owner; }
    // False for a section whose CRC failed: its body is shown, not used.
    bool MayChangeModel() const { return !bCrcFailed; }
    // The CRC of these bytes passes (or the type is not CRC-tested); used
    // to tell a good repetition of a kept section with a failed CRC.
    bool CrcPasses(std::span<const std::uint8_t> section) const;
    // The CRC alarm of this section's type with its trigger captures: for a
    // failed section and for each failed repetition of one.
    void CountCrcFailure();
    // The same bytes as the kept copy of `kept` (so the same CRC result).
    bool SameBytesAs(const CSiSection& kept, std::span<const std::uint8_t> section) const;

    std::int16_t nTableType;
    std::uint8_t bChanged = 0;          // the parse completed the program list
    std::int16_t nPid = -1;
    std::int32_t nRecordId = -1;        // device record id; the value of its CRC alarm
    std::uint8_t byTableId = 255;
    std::uint8_t bySyntaxIndicator = 1;
    std::uint16_t nSectionLength = 0;
    std::vector<std::uint8_t> data;     // copy made by Parse
    std::uint8_t byVersion = 0;
    std::uint8_t byCurrentNext = 1;
    std::uint8_t bySectionNumber = 0;
    std::uint8_t byLastSectionNumber = 0;
    std::uint32_t dwCrc = 0;            // the stored CRC_32
    std::int32_t nArrival = -1;         // analyser packet count when complete (file source)
    std::uint8_t bCrcTest = 1;
    std::uint8_t bCrcFailed = 0;
    std::uintptr_t nViewNode = 0;       // the PSI/SI view's tree item
    std::unique_ptr<CSiSection> pNext;  // the following section of its list

protected:
    // The common header fields; -1 when the buffer is shorter than the
    // section it announces, or a long-form section is shorter than its
    // fixed fields (section_length below 9).
    int ParseCommonHeader(std::span<const std::uint8_t> section);
    // Counts a wrong table_id on `countedType` (the object's type unless
    // given) and returns -1.
    int RefuseTableId(int countedType = 0);
    // The common part of Parse: the copy and the CRC test with its alarm
    // and triggers. -1 when the bytes do not hold the whole section.
    int ParseCommon(std::span<const std::uint8_t> section);
    // The kept bytes from `offset` up to the CRC_32 (empty when the section
    // ends before `offset`).
    std::span<const std::uint8_t> BodyBeforeCrc(std::size_t offset) const;

    CTsAnalyzer* m_owner;
};

// A new section object for a table type, with its PID and type set; null
// for TABLE_TYPE_TSDT and every type outside 1..18 (the EIT types come
// from CreateEitSection).
std::unique_ptr<CSiSection> CreateSection(int tableType, CTsAnalyzer* owner, int pid = -1);

// The EIT class of the types 15..18 (defined with CEitSection).
std::unique_ptr<CSiSection> CreateEitSection(int tableType, CTsAnalyzer* owner);

// The table types that CreateSection can make, for tests and the views.
std::vector<int> RegisteredTableTypes();
