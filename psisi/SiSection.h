#pragma once
// Stand-in until the section classes exist: the base of the table objects
// and the factory by table type.

#include <cstdint>
#include <memory>

class CTsAnalyzer;

// Table types: the rows of the PSI/SI timing list (1..18).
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

class CSiSection {
public:
    virtual ~CSiSection() = default;
};

std::unique_ptr<CSiSection> CreateSection(int tableType, CTsAnalyzer* owner);
