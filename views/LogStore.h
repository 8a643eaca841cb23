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
#include <string>
#include <vector>

#include "views/ListRows.h"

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

// The list a log row went to.
enum LogList : int { LOG_LIST_NONE = -1, LOG_LIST_ALARMS = 0, LOG_LIST_EVENTS = 1 };

class CLogStore {
public:
    explicit CLogStore(int listBound = kLogListMaxRows);

    // One alarm word (flag bit removed) with its value: a row in one of the
    // lists and a line in the export store.
    LogList Add(std::uint32_t word, std::intptr_t value, const LogEntryContext& context);
    void Clear();

    const CListRows& List(int list) const { return m_lists[list == 0 ? 0 : 1]; }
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
    std::array<CListRows, 2> m_lists;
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
