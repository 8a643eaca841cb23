#pragma once
// The alarm catalogue: 34 indicators in four rows (TR 101 290 priorities
// 1, 2 and 3, then other important events), each with up to 12 causes.
// Every detector counts here; each count goes at once to the user
// interface as a packed alarm word.
//
// Threads: counts are added by the thread that detects the fault (file
// analysis or device control); the alarm view only flips bDisabled.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

inline constexpr int ALARM_ROWS = 4;
inline constexpr int ALARM_MAX_ITEMS = 12;
inline constexpr int ALARM_MAX_CAUSES = 12;
inline constexpr std::int32_t ALARM_COUNT_CAP = 3000;
inline constexpr std::array<int, ALARM_ROWS> kAlarmRowSizes = {6, 7, 11, 10};

// Global item numbers: 12 × row + item.
enum AlarmId : int {
    ALARM_SYNC_LOSS = 0,
    ALARM_SYNC_BYTE = 1,
    ALARM_PAT = 2,
    ALARM_CONTINUITY = 3,
    ALARM_PMT = 4,
    ALARM_PMT_PID = 5,
    ALARM_TRANSPORT = 12,
    ALARM_CRC = 13,
    ALARM_PCR_INTERVAL = 14,
    ALARM_PCR_DISCONTINUITY = 15,
    ALARM_PCR_ACCURACY = 16,
    ALARM_PTS = 17,
    ALARM_CAT = 18,
    ALARM_NIT_ACTUAL = 24,
    ALARM_NIT_OTHER = 25,
    ALARM_SI_INTERVAL = 26,
    ALARM_UNREFERENCED_PID = 27,
    ALARM_SDT_ACTUAL = 28,
    ALARM_SDT_OTHER = 29,
    ALARM_EIT_ACTUAL = 30,
    ALARM_EIT_OTHER = 31,
    ALARM_EIT_PF = 32,
    ALARM_RST = 33,
    ALARM_TDT = 34,
    ALARM_EIT_RATE = 36,
    ALARM_EPG_TIME = 37,
    ALARM_EPG_SCHEDULE_OLD = 38,
    ALARM_EPG_CONTENT = 39,
    ALARM_TDT_TIME = 40,
    ALARM_EPG_STOPPED = 41,
    ALARM_PID_RATE = 42,
    ALARM_PMT_INCOMPLETE = 43,
    ALARM_PCR_PID = 44,
    ALARM_TS_RATE = 45,
};

class IEngineSink;

// The packed alarm word: (0x1000 | row << 8 | item << 4 | cause) << 16 | total.
inline constexpr std::uint32_t AlarmWord(int row, int item, int cause, std::int32_t total) {
    return (static_cast<std::uint32_t>(0x1000 | row << 8 | item << 4 | cause) << 16) |
           (static_cast<std::uint32_t>(total) & 0xFFFF);
}
struct AlarmWordParts {
    int row, item, cause;
    std::int32_t total;
};
inline constexpr AlarmWordParts SplitAlarmWord(std::uint32_t word) {
    return {static_cast<int>((word >> 24) & 0xF), static_cast<int>((word >> 20) & 0xF),
            static_cast<int>((word >> 16) & 0xF), static_cast<std::int32_t>(word & 0xFFFF)};
}

struct CAlarmCause {
    std::int16_t nIndex = 0;
    std::string strName;
    std::int32_t nCount = 0;
    std::string strValueLabel;  // label of the event value sent with each count; may be empty
};

class CAlarmItem {
public:
    CAlarmItem(int row, int item);

    // Adds n to a cause and reports the new total. Ignored (returns the cause
    // index) for an unknown cause, a disabled item, or a total at the cap.
    std::int16_t AddCount(int cause, std::int32_t n, std::intptr_t value);
    // Raises a cause to an absolute count taken from a counter; reports only
    // when the count grows. Returns the old count when it does not.
    std::int16_t RaiseCount(int cause, std::int32_t count, std::intptr_t value);
    void ClearCounts();
    // The counts read under the lock the counting thread takes, for readers
    // on other threads (the fields themselves are read during synchronous
    // events, while the counting thread waits).
    std::int32_t Total() const;
    std::int32_t CauseCount(int cause) const;

    std::atomic<std::uint8_t> bDisabled{0};
    std::int16_t nRow = 0;
    std::int16_t nItem = 0;
    std::int16_t nCauses = 0;
    std::array<std::unique_ptr<CAlarmCause>, ALARM_MAX_CAUSES> pCause;
    std::int32_t nTotal = 0;
    std::string strName;

private:
    std::int16_t Report(int cause, std::int32_t total, std::intptr_t value);
    mutable std::mutex m_countMutex;
};

// The catalogue's texts, for views and reports.
const char* AlarmItemName(int row, int item);
