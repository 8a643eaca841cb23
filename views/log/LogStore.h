#pragma once
// The log of the alarm words: the rows of the alarm and event lists and the
// export store (main part and, with the split option, a part of the other
// important events), the export file's name and text, and the countdown of
// the periodic export. No Qt here: tests call it directly.
//
// Threads: the log view's only, on the GUI thread.

#include <array>
#include <cstdint>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "views/common/ListRows.h"

class CAlarmItem;
class CEitStore;

inline constexpr int kLogPartMaxLines = 1000;
// Rows a log list keeps: a monitor runs for weeks, and a damaged stream
// lists an alarm every few seconds. The oldest rows leave only after an
// export has written their lines.
inline constexpr int kLogListMaxRows = 100'000;

// What a log line needs besides the alarm word.
struct LogEntryContext {
    bool deviceSource = false;        // time of day; else the file position
    std::tm now{};                    // local time, for the device source
    std::int64_t filePosition = 0;    // byte position of the alarm, for the file source
    bool decimal = false;             // the decimal-display option
    bool split = false;               // other events in a part of their own
    const CAlarmItem* item = nullptr; // the engine's item of the word
    const CEitStore* eitStore = nullptr;   // of the current source, for the EIT section values
};

// The rows of one log list. A monitor lists an alarm every second or so for
// weeks: a row keeps its values only (some 24 bytes, in a container that
// grows block by block), and its texts are made when the row is read. The
// names of items and causes are copied once into the list's own table, so
// that rows never point into the engine's alarm catalogue, which a model
// reset rebuilds on another thread before the log is cleared. Readers see
// a CListRows, as for any other list.
class CLogRows : public CListRows {
public:
    struct Names {
        std::string item, cause, label;
    };
    // One row's values; `when` is the packed local time (device source) or
    // the file position.
    struct Row {
        std::int64_t when = 0;
        std::int64_t value = 0;
        std::int32_t number = 0;
        std::uint16_t names = 0;      // index into the names table
        std::uint8_t alarmRow = 0;    // 0..3, gives the icon
        std::uint8_t flags = 0;
    };
    enum : std::uint8_t { kDevice = 1, kDecimal = 2, kValueCell = 4, kKeptValue = 8 };

    int count() const override { return static_cast<int>(m_rows.size()); }
    // The row made from its values. The reference holds until a few other
    // rows have been read (a list model reads one row at a time).
    const ListRow& row(int i) const override;

    // Index of the names in the table, added when new.
    std::uint16_t NamesIndex(const std::string& item, const std::string& cause, const std::string& label);
    // A row; `keptValue` is the value text of a row whose text may not be
    // made again later (kKeptValue set).
    void Append(const Row& row, std::string keptValue);
    void Clear();
    void DropOldest(int n);

private:
    // The rows are made, not stored: no row of the base may be written.
    using CListRows::at;
    using CListRows::Resize;
    using CListRows::Set;
    using CListRows::SetCell;
    using CListRows::SetIcon;

    ListRow Make(const Row& row) const;

    std::deque<Row> m_rows;
    std::vector<Names> m_names;
    // Value texts kept, by row number (rising).
    std::deque<std::pair<std::int32_t, std::string>> m_keptValues;
    static constexpr std::size_t kCached = 4;
    mutable std::array<ListRow, kCached> m_cache;
    mutable std::array<std::int32_t, kCached> m_cachedNumber{};
    mutable std::size_t m_nextCache = 0;
};

// The list a log row went to.
enum LogList : int { LOG_LIST_NONE = -1, LOG_LIST_ALARMS = 0, LOG_LIST_EVENTS = 1 };

class CLogStore {
public:
    explicit CLogStore(int listBound = kLogListMaxRows);

    // One alarm word (flag bit removed) with its value: a row in one of the
    // lists and a line in the export store.
    LogList Add(std::uint32_t word, std::intptr_t value, const LogEntryContext& context);
    void Clear();

    const CLogRows& List(int list) const { return m_lists[list == 0 ? 0 : 1]; }
    bool HasRowsSinceClear() const { return m_bRowsShown; }
    // Lines stored in a part (0 main, 1 split) and the events it counted.
    const std::vector<std::string>& Lines(int part) const { return m_lines[part == 0 ? 0 : 1]; }
    int EventCount(int part) const { return m_events[part == 0 ? 0 : 1]; }
    bool HoldsEvents() const { return m_events[0] > 0 || m_events[1] > 0; }
    // The export file's text (UTF-8) from `from` to `to`.
    std::string ExportText(const std::tm& from, const std::tm& to) const;
    // After a written export: both parts and their counters start again,
    // and the rows listed so far may leave.
    void ClearExported();
    // A list holds more rows than its bound that no export has written yet:
    // an export is due before they may leave.
    bool ExportDue() const;
    // Written rows beyond a list's bound leave, oldest first, down to a
    // little below the bound (so that rows do not leave one by one); the
    // number that left each list.
    std::array<int, 2> DropWrittenRows();
    // When an export cannot be written, the rows may leave all the same (the
    // lines stay for the next export): memory stays bounded.
    void ReleaseRows();
    int ListBound() const { return m_bound; }
    void SetListBound(int rows) { m_bound = rows < 1 ? 1 : rows; }

private:
    std::array<CLogRows, 2> m_lists;
    std::array<int, 2> m_rowCounters{};
    std::array<int, 2> m_events{};
    std::array<std::vector<std::string>, 2> m_lines;
    // Of each list, the oldest rows that an export has written.
    std::array<int, 2> m_written{};
    int m_bound = kLogListMaxRows;
    bool m_bRowsShown = false;
};

// The value text of a cause with a value label, as the log writes it.
std::string LogValueText(const std::string& label, std::intptr_t value, bool decimal, const CEitStore* eitStore);

// The export path after a choice in the save dialog: the chosen stem (cut
// before the first '_' of the file name, else before its first '.') with
// "_DATE_TIME.txt"; the current path when the choice has no folder.
std::string ExportPathFromChoice(const std::string& chosen, const std::string& current);
// The dated file of an export path ("..._%02d%02d%02d_%02d%02d%02d.txt");
// empty when the file name has no '_' (or the path no folder).
std::string DatedLogFileName(const std::string& exportPath, const std::tm& t);
// The period edit's text: a whole number of hours 1..24.
bool ParseExportPeriod(const std::string& text, int& hours);

// The countdown to the next periodic export, in seconds.
class CLogCountdown {
public:
    void Start(int periodHours);
    // One second later; true when the export is due now.
    bool Tick(bool rowsSinceClear);
    int Remaining() const { return m_remaining; }
    int PeriodHours() const { return m_period; }

private:
    int m_period = 24;
    int m_remaining = 24 * 3600 - 1;
};
