#pragma once
// What the alarm view shows, as plain data: the indicator rows of the
// priority and event lists, the enable presets, the per-cause breakdown,
// the trigger reasons, the trigger capture records and the SI trigger
// capture file. No Qt here: tests call it directly.

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "core/AlarmItem.h"
#include "views/common/ListRows.h"

class CAnalyzerEngine;

// Icons of the indicator lists.
enum AlarmIcon : int {
    ALARM_ICON_ENABLED = 0,
    ALARM_ICON_PRIORITY_ALARM = 1,
    ALARM_ICON_EVENT_ALARM = 2,
    ALARM_ICON_DISABLED = 3,
    ALARM_ICON_GROUP = 4,
};

inline constexpr int kPriorityListRows = 3 + 6 + 7 + 11;
inline constexpr int kEventListRows = 10;

// The list (0 priority, 1 event) and row of indicator (row, item); list -1
// for an indicator that does not exist.
struct AlarmListPlace {
    int list = -1;
    int row = -1;
};
AlarmListPlace AlarmPlace(int row, int item);
// The indicator (row, item) shown on a list row; row -1 for a group header.
struct AlarmIndicator {
    int row = -1;
    int item = -1;
};
AlarmIndicator IndicatorAt(int list, int listRow);

// The enable choice of the presets: which of the 48 (row, item) places are
// enabled. customSet holds 0 for an indicator the custom set enables.
struct AlarmPresetChoice {
    bool all = true;
    bool tr101290 = false;
    bool broadcast = false;
    bool epg = false;
    bool custom = false;
};
using AlarmEnableMask = std::array<bool, ALARM_ROWS * ALARM_MAX_ITEMS>;
using AlarmCustomSet = std::array<std::uint8_t, ALARM_ROWS * ALARM_MAX_ITEMS>;
AlarmEnableMask EnabledByPresets(const AlarmPresetChoice& choice, const AlarmCustomSet& customSet);

class CAlarmRows {
public:
    CAlarmRows();

    const CListRows& List(int list) const { return m_lists[list == 0 ? 0 : 1]; }
    // The total of an alarm word: count and alarm icon. Returns the place changed.
    AlarmListPlace SetTotal(int row, int item, std::int32_t total);
    // Enabled ("是") with the alarm icon when total > 0, or disabled ("否").
    AlarmListPlace SetEnabled(int row, int item, bool enabled, std::int32_t total);
    // Every count "0"; enabled or not by the engine's items (all enabled without one).
    void Reset(const CAnalyzerEngine* engine);

private:
    ListRow& RowOf(const AlarmListPlace& place) { return m_lists[place.list == 0 ? 0 : 1].at(place.row); }
    std::array<CListRows, 2> m_lists;   // priority list, event list
};

// The counts of one indicator as the view last copied them, during the
// alarm word's event (the detecting thread writes them at any other time).
struct AlarmCounts {
    std::int32_t total = 0;
    std::array<std::int32_t, ALARM_MAX_CAUSES> causes{};
};
AlarmCounts CountsOf(const CAlarmItem& item);
// "报警:%s,共%d次.\n   其中:\n" then one line per cause of the item.
std::string AlarmCausesText(const CAlarmItem& item, const AlarmCounts& counts);

// "TS:" with the names of the hit bits that the mask keeps; empty without one.
std::string TsTriggerReason(std::uint32_t hits, std::uint32_t mask);
// "SI:手动采集" for the manual flag, else "SI:" with the names of the flag
// bits the mask keeps; empty without one.
std::string SiTriggerReason(std::uint32_t flags, std::uint32_t mask);

// "%04d年%02d月%02d日,%02d:%02d:%02d".
std::string TriggerRecordTime(const std::tm& t);
// The folder with "/PsiSi_%02d%02d%02d_%02d%02d%02d.ts" of the time.
std::string SiCaptureFileName(const std::string& folder, const std::tm& t);
// The pattern handed to the recorder for a TS trigger: folder + "/TS_%02d"
// of the two-digit year, followed by the recorder's "DATE_TIME" token.
std::string TsTriggerPattern(const std::string& folder, const std::tm& t);

// The trigger capture records, newest at the top of the list.
// The trigger capture records, newest last. A monitor runs for weeks: the
// list keeps its newest `Bound()` records; each one names a capture file
// that stays on disk with its time in the name, so the oldest may leave.
class CTriggerRecords : public CListRows {
public:
    static constexpr int kMaxRecords = 100'000;
    // The number of oldest records that left to make room.
    int Add(const std::string& reason, const std::string& time, const std::string& file) {
        Append({-1, {reason, time, file}});
        const int excess = count() - m_bound;
        if (excess <= 0)
            return 0;
        DropOldest(excess);
        return excess;
    }
    int Bound() const { return m_bound; }
    void SetBound(int records) { m_bound = records < 1 ? 1 : records; }

private:
    int m_bound = kMaxRecords;
};

enum SiCaptureResult : int {
    SI_CAPTURE_WRITTEN = 0,
    SI_CAPTURE_OPEN_FAILED = 1,
    SI_CAPTURE_WRITE_FAILED = 2,
};
// The reason packet (a null packet carrying the reason in GB2312, at most
// 99 bytes) and then the buffer. A failed write removes the partial file.
// With `taken`, `path` is a name the program made (SiCaptureFileName): a
// file that exists is never overwritten, the first free name with "_1",
// "_2", ... is written instead and goes to *taken.
SiCaptureResult WriteSiCapture(const std::string& path, const std::string& reasonUtf8,
                               const std::vector<std::uint8_t>& buffer, std::string* taken = nullptr);
