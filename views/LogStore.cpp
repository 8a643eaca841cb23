/*
 * Turns alarm words into rows for two on-screen lists and into text lines for the export file, and
 * times the periodic export. Add fills both sides. The lists are bounded, but a row may be dropped
 * only once it counts as written: after an export, ClearExported or ReleaseRows marks the present
 * rows, and DropWrittenRows then trims them. The path functions build a template name and put the
 * date into it, while CLogCountdown tells when a period has run out.
 */
#include "views/LogStore.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "core/AlarmItem.h"
#include "psisi/EitStore.h"

namespace {

// Indexed by alarm row, so it needs one icon for each of the ALARM_ROWS rows.
constexpr int kRowIcons[ALARM_ROWS] = {3, 4, 5, 1};

// The result is cut at 255 bytes, and the arguments must match the printf format.
template <typename... Args>
std::string Format(const char* format, Args... args) {
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

std::string Stamp(const std::tm& t) {
    return Format("%d年%02d月%02d日 %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                  t.tm_sec);
}

// Once more events were counted than lines are kept, the total is added to the last kept line,
// before its line break.
void AppendPart(std::string& text, const std::vector<std::string>& lines, int events) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i + 1 == lines.size() && events > kLogPartMaxLines)
            text += Format("....总共报警数目:%d.", events);
        text += '\n';
    }
}

std::size_t LastSlash(const std::string& path) { return path.rfind('/'); }

}  // namespace

std::string LogValueText(const std::string& label, std::intptr_t value, bool decimal, const CEitStore* eitStore) {
    const auto v = static_cast<std::uint32_t>(value);
    // Two 16-bit ids share the value: 0x00010002 gives "1和2".
    if (label == "ts_id和service_id")
        return Format("%d和%d", static_cast<int>(v >> 16), static_cast<int>(v & 0xFFFF));
    if (label == "Table_id/Ts_id/Service_id/Sect_Num分别") {
        int tableId = 0, tsId = 0, serviceId = 0;
        // The bytes are stream index, service index, subtable slot and section number: 0x01020305
        // means stream 1, service 2, slot 3, section 5. The indexes are looked up in the store,
        // and an id that is not found stays 0.
        const int t = static_cast<int>(v >> 24), s = static_cast<int>((v >> 16) & 0xFF), slot = static_cast<int>((v >> 8) & 0xFF);
        if (eitStore && t < eitStore->TransportStreamCount()) {
            if (const CEitTransportStream* ts = eitStore->TransportStream(t))
                tsId = ts->transport_stream_id;
            if (const CEitService* service = eitStore->Service(t, s)) {
                serviceId = service->service_id;
                if (slot < EIT_SLOT_COUNT && service->pSubtable[static_cast<std::size_t>(slot)])
                    tableId = service->pSubtable[static_cast<std::size_t>(slot)]->byTableId;
            }
        }
        // The decimal setting changes the table id alone; the other three are decimal either way.
        return Format(decimal ? "%d/%d/%d/%d" : "0x%x/%d/%d/%d", tableId, tsId, serviceId, static_cast<int>(v & 0xFF));
    }
    // "%d" (a new bit rate is always decimal), else "0x%x".
    char text[16] = "0x";
    const bool hex = !decimal && label != "new bps";
    char* const from = hex ? text + 2 : text;
    // Decimal digits start at text and overwrite the "0x". to_chars writes no terminating zero, so
    // the length comes from end. 16 bytes suffice: hex needs at most 10, a signed decimal 11.
    char* const end = hex ? std::to_chars(from, text + sizeof text, v, 16).ptr
                          : std::to_chars(from, text + sizeof text, static_cast<int>(v)).ptr;
    return std::string(text, static_cast<std::size_t>(end - text));
}

CLogStore::CLogStore(int listBound) { SetListBound(listBound); }

// Returns the list that got a row, or LOG_LIST_NONE if the word has no known row, item or cause.
LogList CLogStore::Add(std::uint32_t word, std::intptr_t value, const LogEntryContext& context) {
    const AlarmWordParts parts = SplitAlarmWord(word);
    const int r = parts.row, i = parts.item, c = parts.cause;
    if (r < 0 || r >= ALARM_ROWS || i >= ALARM_MAX_ITEMS)
        return LOG_LIST_NONE;
    const bool other = r == 3;
    // Without split, important events share part 0 and its line numbering with the alarms.
    const int part = other && context.split ? 1 : 0;
    const LogList list = other ? LOG_LIST_EVENTS : LOG_LIST_ALARMS;
    // Counted before the cause is looked up, so a word without a known cause still uses up a
    // number.
    const int number = ++m_rowCounters[static_cast<std::size_t>(list)];
    const CAlarmItem* item = context.item;
    if (!item || c >= item->nCauses || !item->pCause[static_cast<std::size_t>(c)])
        return LOG_LIST_NONE;
    const CAlarmCause& cause = *item->pCause[static_cast<std::size_t>(c)];
    // The export keeps the first lines of each part only; a damaged stream
    // raises far more alarms than that, and their lines are not made.
    auto& lines = m_lines[static_cast<std::size_t>(part)];
    const bool kept = static_cast<int>(lines.size()) < kLogPartMaxLines;
    // A damaged file raises an alarm every few packets: the texts are put
    // together piece by piece, without printf where digits will do.
    std::string line;
    if (kept)
        line = other ? Format("%04d: 重要事件, ", m_events[static_cast<std::size_t>(part)] + 1)
                     : Format("%04d: 第%d级错误, ", m_events[0] + 1, r + 1);
    std::string timeText;
    if (context.deviceSource) {
        const std::tm& t = context.now;
        timeText = Format("%d/%d/%d,%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                          t.tm_sec);
        if (kept)
            line.append("时间- ").append(timeText).append(",  ");
    } else {
        char digits[24];
        const char* end = std::to_chars(digits, digits + sizeof digits, context.filePosition).ptr;
        const std::string_view position(digits, static_cast<std::size_t>(end - digits));
        timeText.reserve(32);
        timeText.append("位置:第").append(position).append("字节");
        if (kept)
            line.append("第").append(position).append("字节位置,");
    }
    // timeText is moved from here, so the export line had to take its copy earlier. The last cell
    // stays empty unless the cause has a value label.
    ListRow row{kRowIcons[r], {"", std::to_string(number), std::move(timeText), item->strName, cause.strName, ""}};
    if (kept)
        line.append("描述-").append(cause.strName);
    if (!cause.strValueLabel.empty()) {
        std::string cell = cause.strValueLabel;
        cell.append(" 为 ").append(LogValueText(cause.strValueLabel, value, context.decimal, context.eitStore));
        if (kept)
            line.append(", 发生在").append(cell);
        // For a file source the Section_ID value appears in the export line but not in the row.
        if (context.deviceSource || cause.strValueLabel != "Section_ID")
            row.cells[5] = std::move(cell);
    }
    m_lists[static_cast<std::size_t>(list)].Append(std::move(row));
    m_bRowsShown = true;
    // Counts lines that were not kept too; AppendPart needs this full total.
    ++m_events[static_cast<std::size_t>(part)];
    if (kept) {
        line += ".";
        lines.push_back(std::move(line));
    }
    return list;
}

// The lists are emptied before ClearExported, because that takes the written marks from their
// current counts.
void CLogStore::Clear() {
    for (auto& list : m_lists)
        list.Clear();
    m_rowCounters = {};
    ClearExported();
    m_bRowsShown = false;
}

// Starts the export text and its numbering afresh. The rows stay on screen and their own numbers
// run on.
void CLogStore::ClearExported() {
    m_events = {};
    for (auto& lines : m_lines)
        lines.clear();
    ReleaseRows();
}

// Marks all present rows as written, which allows DropWrittenRows to remove them.
void CLogStore::ReleaseRows() {
    for (std::size_t list = 0; list < m_lists.size(); ++list)
        m_written[list] = m_lists[list].count();
}

// True when a list has outgrown its bound and holds no written rows, so nothing could be dropped
// before an export.
bool CLogStore::ExportDue() const {
    for (std::size_t list = 0; list < m_lists.size(); ++list)
        if (m_lists[list].count() > m_bound && m_written[list] == 0)
            return true;
    return false;
}

std::array<int, 2> CLogStore::DropWrittenRows() {
    std::array<int, 2> dropped{};
    // Trimming goes a tenth below the bound, so that it is not repeated for each new row. With a
    // bound of 1000, 1001 written rows lose 101 and 900 remain.
    const int keep = m_bound - m_bound / 10;
    for (std::size_t list = 0; list < m_lists.size(); ++list) {
        CListRows& rows = m_lists[list];
        if (rows.count() <= m_bound)
            continue;
        // Rows not yet written are never dropped, so a list may stay above its bound.
        const int n = std::min(rows.count() - keep, m_written[list]);
        rows.DropOldest(n);
        // The mark counts from the oldest row, so it shrinks with the rows removed there.
        m_written[list] -= n;
        dropped[list] = n;
    }
    return dropped;
}

std::string CLogStore::ExportText(const std::tm& from, const std::tm& to) const {
    std::string text = "从 " + Stamp(from) + "   到   " + Stamp(to) + " \n";
    AppendPart(text, m_lines[0], m_events[0]);
    // The second part and its heading appear only if split events were counted.
    if (m_events[1] > 0) {
        const std::string rule(70, '+');
        text += '\n';
        text += rule + '\n';
        text += std::string(26, '+') + " 其他重要事件" + std::string(31, '+') + '\n';
        text += rule + '\n';
        AppendPart(text, m_lines[1], m_events[1]);
    }
    return text;
}

// Makes the template that DatedLogFileName fills: "/logs/run_a.txt" and "/logs/run.txt" both give
// "/logs/run_DATE_TIME.txt". A choice without a slash leaves the current path in force.
std::string ExportPathFromChoice(const std::string& chosen, const std::string& current) {
    const std::size_t slash = LastSlash(chosen);
    if (slash == std::string::npos)
        return current;
    std::size_t cut = chosen.find('_', slash + 1);
    if (cut == std::string::npos)
        cut = chosen.find('.', slash + 1);
    return chosen.substr(0, cut) + "_DATE_TIME.txt";
}

std::string DatedLogFileName(const std::string& exportPath, const std::tm& t) {
    const std::size_t slash = LastSlash(exportPath);
    if (slash == std::string::npos)
        return {};
    // The search starts after the last slash, so underscores in folder names do not count.
    // "/logs/run_DATE_TIME.txt" becomes "/logs/run_240305_070809.txt" for 5 March 2024, 07:08:09.
    // Without a slash or underscore the result is empty.
    const std::size_t cut = exportPath.find('_', slash + 1);
    if (cut == std::string::npos)
        return {};
    return exportPath.substr(0, cut) + Format("_%02d%02d%02d_%02d%02d%02d.txt", (t.tm_year + 1900) % 100, t.tm_mon + 1,
                                              t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

// Accepts 1 to 24, also as "07"; signs and spaces fail. hours is left untouched on failure.
bool ParseExportPeriod(const std::string& text, int& hours) {
    if (text.empty() || text.size() > 2)
        return false;
    int value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return false;
        value = value * 10 + (ch - '0');
    }
    if (value < 1 || value > 24)
        return false;
    hours = value;
    return true;
}

// One hour gives 3599, so with one Tick a second the display starts at 00:59:59.
void CLogCountdown::Start(int periodHours) {
    m_period = periodHours;
    m_remaining = periodHours * 3600 - 1;
}

// Returns true when the period ends with rows to export, and restarts at once. Without rows it
// rests at 0 for one tick, and the next tick restarts it.
bool CLogCountdown::Tick(bool rowsSinceClear) {
    if (m_remaining <= 0) {
        // An empty period ends at 00:00:00; the next one is as long as the
        // chosen period, not a day.
        m_remaining = m_period * 3600 - 1;
        return false;
    }
    --m_remaining;
    if (m_remaining == 0 && rowsSinceClear) {
        m_remaining = m_period * 3600 - 1;
        return true;
    }
    return false;
}
