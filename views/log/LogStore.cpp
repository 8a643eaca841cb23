/*
 * Turns alarm words into list rows and export lines, and bounds the memory of both. Add splits a
 * word, stores a compact row in one of two CLogRows and, while its part has room, a finished
 * export line; a row's own texts are built only when it is read. Once the text from ExportText is
 * written, ClearExported empties the lines and releases the rows present, and DropWrittenRows may
 * then remove the oldest. The row number ties a row to its cached texts and its kept value. The
 * rest serves the export's file name, its period and its countdown.
 */
#include "views/log/LogStore.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "core/AlarmItem.h"
#include "psisi/EitStore.h"

namespace {

// Indexed by alarm row; the last entry belongs to the events, which Add sends to a list of their
// own.
constexpr int kRowIcons[ALARM_ROWS] = {3, 4, 5, 1};
constexpr const char* kEitSectionLabel = "Table_id/Ts_id/Service_id/Sect_Num分别";

// Cuts the text at 255 bytes, so it is used for short pieces built from numbers; names are
// appended to the strings directly.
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

// The total goes on the last line only, and only when events went uncounted in the lines: 1500
// events give 1000 lines, the last ending in the number 1500.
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
    // Only the low 32 bits count. For the pair label, 0x00010002 reads as 1 and 2.
    const auto v = static_cast<std::uint32_t>(value);
    if (label == "ts_id和service_id")
        return Format("%d和%d", static_cast<int>(v >> 16), static_cast<int>(v & 0xFFFF));
    if (label == kEitSectionLabel) {
        // From the top byte down, the value holds the stream index, service index, subtable slot
        // and section number. The indexes are looked up in the store as it is now; an id that
        // cannot be found is printed as 0.
        int tableId = 0, tsId = 0, serviceId = 0;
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
        return Format(decimal ? "%d/%d/%d/%d" : "0x%x/%d/%d/%d", tableId, tsId, serviceId, static_cast<int>(v & 0xFF));
    }
    // "%d" (a new bit rate is always decimal), else "0x%x".
    char text[16] = "0x";
    const bool hex = !decimal && label != "new bps";
    // Hexadecimal digits go behind the "0x", decimal ones overwrite it: 31 gives "0x1f" or "31".
    // to_chars writes no terminator, so the length comes from the end pointer. Decimal is signed,
    // so 0xFFFFFFFF gives "-1".
    char* const from = hex ? text + 2 : text;
    char* const end = hex ? std::to_chars(from, text + sizeof text, v, 16).ptr
                          : std::to_chars(from, text + sizeof text, static_cast<int>(v)).ptr;
    return std::string(text, static_cast<std::size_t>(end - text));
}

namespace {

// A local time in one number: the year in the high half, then month, day,
// hour, minute and second.
std::int64_t PackTime(const std::tm& t) {
    // Each field is masked to its width so that it cannot spill into its neighbour; 6 bits also
    // hold a leap second's 60. For 5 March, 14:07:09, the low half is 2<<22 | 5<<17 | 14<<12 |
    // 7<<6 | 9. UnpackTime must use the same shifts.
    const auto field = [](int v, int bits) { return static_cast<std::uint64_t>(v) & ((1u << bits) - 1); };
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(t.tm_year)) << 32 |
                                     field(t.tm_mon, 4) << 22 | field(t.tm_mday, 5) << 17 |
                                     field(t.tm_hour, 5) << 12 | field(t.tm_min, 6) << 6 | field(t.tm_sec, 6));
}

std::tm UnpackTime(std::int64_t packed) {
    const auto v = static_cast<std::uint64_t>(packed);
    // Weekday, day of the year and the daylight flag are not packed and come back as 0.
    std::tm t{};
    t.tm_year = static_cast<std::int32_t>(static_cast<std::uint32_t>(v >> 32));
    t.tm_mon = static_cast<int>(v >> 22 & 0xF);
    t.tm_mday = static_cast<int>(v >> 17 & 0x1F);
    t.tm_hour = static_cast<int>(v >> 12 & 0x1F);
    t.tm_min = static_cast<int>(v >> 6 & 0x3F);
    t.tm_sec = static_cast<int>(v & 0x3F);
    return t;
}

std::string DeviceTimeText(const std::tm& t) {
    return Format("%d/%d/%d,%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

// 24 characters hold any 64-bit number with its sign, so the conversion cannot run out of room.
std::string PositionDigits(std::int64_t position) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, position).ptr;
    return std::string(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

// Searches from the newest entry back. Rows store the index, so entries must keep their places:
// DropOldest leaves the table alone, and only Clear, which removes the rows too, empties it.
std::uint16_t CLogRows::NamesIndex(const std::string& item, const std::string& cause, const std::string& label) {
    for (std::size_t i = m_names.size(); i-- > 0;)
        if (m_names[i].cause == cause && m_names[i].item == item && m_names[i].label == label)
            return static_cast<std::uint16_t>(i);
    m_names.push_back({item, cause, label});
    return static_cast<std::uint16_t>(m_names.size() - 1);
}

// Row numbers must rise from call to call: the binary search in Make and the trimming in
// DropOldest rely on the kept values being sorted by number.
void CLogRows::Append(const Row& row, std::string keptValue) {
    m_rows.push_back(row);
    if (row.flags & kKeptValue)
        m_keptValues.emplace_back(row.number, std::move(keptValue));
}

void CLogRows::Clear() {
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_keptValues.clear();
    m_names.clear();
    // Numbering may start again after a clear, so an old cache entry would pass for the new row of
    // the same number. 0 marks an empty slot, as CLogStore numbers rows from 1.
    m_cachedNumber = {};
}

void CLogRows::DropOldest(int n) {
    const auto drop = static_cast<std::size_t>(std::clamp(n, 0, count()));
    m_rows.erase(m_rows.begin(), m_rows.begin() + static_cast<std::ptrdiff_t>(drop));
    // Kept values older than the first remaining row go as well; with no row left, the largest
    // number lets them all go. The cache may stay, because a number is not used again before
    // Clear.
    const std::int32_t first = m_rows.empty() ? INT32_MAX : m_rows.front().number;
    while (!m_keptValues.empty() && m_keptValues.front().first < first)
        m_keptValues.pop_front();
}

const ListRow& CLogRows::row(int i) const {
    const Row& values = m_rows[static_cast<std::size_t>(i)];
    // The cache is keyed by row number, not by index, so it stays right when DropOldest shifts the
    // indexes. Slots are refilled in turn: a returned reference is overwritten after four further
    // misses.
    for (std::size_t c = 0; c < kCached; ++c)
        if (m_cachedNumber[c] == values.number)
            return m_cache[c];
    const std::size_t slot = m_nextCache;
    m_nextCache = (m_nextCache + 1) % kCached;
    m_cachedNumber[slot] = values.number;
    m_cache[slot] = Make(values);
    return m_cache[slot];
}

ListRow CLogRows::Make(const Row& values) const {
    const Names& names = m_names[values.names];
    std::string timeText;
    if (values.flags & kDevice) {
        timeText = DeviceTimeText(UnpackTime(values.when));
    } else {
        timeText.reserve(32);
        timeText.append("位置:第").append(PositionDigits(values.when)).append("字节");
    }
    ListRow row{kRowIcons[values.alarmRow], {"", std::to_string(values.number), std::move(timeText), names.item, names.cause, ""}};
    if (values.flags & kValueCell) {
        std::string& cell = row.cells[5];
        cell = names.label;
        cell.append(" 为 ");
        if (values.flags & kKeptValue) {
            // A kept text replaces the conversion, since the EIT store may hold other services by
            // the time the row is read.
            const auto kept = std::lower_bound(m_keptValues.begin(), m_keptValues.end(), values.number,
                                               [](const auto& entry, std::int32_t number) { return entry.first < number; });
            if (kept != m_keptValues.end() && kept->first == values.number)
                cell.append(kept->second);
        } else {
            // No store is needed here: Add sets kKeptValue for each shown EIT section value that
            // had one.
            cell.append(LogValueText(names.label, static_cast<std::intptr_t>(values.value), (values.flags & kDecimal) != 0, nullptr));
        }
    }
    return row;
}

CLogStore::CLogStore(int listBound) { SetListBound(listBound); }

// Returns LOG_LIST_NONE, with no row and no line, when the word is out of range or its item or
// cause is absent.
LogList CLogStore::Add(std::uint32_t word, std::intptr_t value, const LogEntryContext& context) {
    const AlarmWordParts parts = SplitAlarmWord(word);
    const int r = parts.row, i = parts.item, c = parts.cause;
    if (r < 0 || r >= ALARM_ROWS || i >= ALARM_MAX_ITEMS)
        return LOG_LIST_NONE;
    const bool other = r == 3;
    // Without the split option events share part 0 with the alarms, in lines and in count, though
    // their rows still go to the events list.
    const int part = other && context.split ? 1 : 0;
    const LogList list = other ? LOG_LIST_EVENTS : LOG_LIST_ALARMS;
    // Taken before the cause is checked, so numbers rise but need not be consecutive; an index
    // cannot be derived from one.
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
    // The line number is the part's event count plus one. Alarm rows 0..2 are written as levels
    // 1..3.
    if (kept)
        line = other ? Format("%04d: 重要事件, ", m_events[static_cast<std::size_t>(part)] + 1)
                     : Format("%04d: 第%d级错误, ", m_events[0] + 1, r + 1);
    CLogRows& rows = m_lists[static_cast<std::size_t>(list)];
    CLogRows::Row row;
    row.number = number;
    row.alarmRow = static_cast<std::uint8_t>(r);
    row.value = static_cast<std::int64_t>(value);
    if (context.decimal)
        row.flags |= CLogRows::kDecimal;
    if (context.deviceSource) {
        row.flags |= CLogRows::kDevice;
        row.when = PackTime(context.now);
        if (kept)
            line.append("时间- ").append(DeviceTimeText(context.now)).append(",  ");
    } else {
        row.when = context.filePosition;
        if (kept)
            line.append("第").append(PositionDigits(context.filePosition)).append("字节位置,");
    }
    // Copies the names into the list's table, so the row does not depend on the item after this
    // call.
    row.names = rows.NamesIndex(item->strName, cause.strName, cause.strValueLabel);
    if (kept)
        line.append("描述-").append(cause.strName);
    std::string keptValue;
    if (!cause.strValueLabel.empty()) {
        // For a file source the list leaves out the Section_ID value, but the export line still
        // carries it.
        const bool shown = context.deviceSource || cause.strValueLabel != "Section_ID";
        // Only the EIT sections' value names what the EIT store holds now.
        const bool keep = shown && context.eitStore && cause.strValueLabel == kEitSectionLabel;
        if (kept || keep) {
            std::string valueText = LogValueText(cause.strValueLabel, value, context.decimal, context.eitStore);
            if (kept)
                line.append(", 发生在").append(cause.strValueLabel).append(" 为 ").append(valueText);
            // Comes after the line has used the text, because the move empties it.
            if (keep) {
                keptValue = std::move(valueText);
                row.flags |= CLogRows::kKeptValue;
            }
        }
        if (shown)
            row.flags |= CLogRows::kValueCell;
    }
    rows.Append(row, std::move(keptValue));
    m_bRowsShown = true;
    // Counts events beyond the last kept line too; the export prints this total.
    ++m_events[static_cast<std::size_t>(part)];
    if (kept) {
        line += ".";
        lines.push_back(std::move(line));
    }
    return list;
}

void CLogStore::Clear() {
    // The lists go first: ClearExported ends by recording their row counts as written, and these
    // must be 0 by then.
    for (auto& list : m_lists)
        list.Clear();
    m_rowCounters = {};
    ClearExported();
    m_bRowsShown = false;
}

// The listed rows, their numbering and the mark that rows were shown are left as they are.
void CLogStore::ClearExported() {
    m_events = {};
    for (auto& lines : m_lines)
        lines.clear();
    ReleaseRows();
}

void CLogStore::ReleaseRows() {
    // Every row present now may leave; rows added later are not covered until the next call.
    for (std::size_t list = 0; list < m_lists.size(); ++list)
        m_written[list] = m_lists[list].count();
}

bool CLogStore::ExportDue() const {
    // Rows already written can make room by themselves, so an export is due only when a list is
    // over its bound and has none of these left.
    for (std::size_t list = 0; list < m_lists.size(); ++list)
        if (m_lists[list].count() > m_bound && m_written[list] == 0)
            return true;
    return false;
}

std::array<int, 2> CLogStore::DropWrittenRows() {
    std::array<int, 2> dropped{};
    // A tenth of the bound is freed at once. With a bound of 100000 and 100001 rows, all written,
    // keep is 90000 and 10001 rows leave. Bounds below 10 free no extra room.
    const int keep = m_bound - m_bound / 10;
    for (std::size_t list = 0; list < m_lists.size(); ++list) {
        CLogRows& rows = m_lists[list];
        if (rows.count() <= m_bound)
            continue;
        // Never more than the written rows, which are the oldest; the rest wait for their export.
        // The written count falls with them, as it counts from the front of the list.
        const int n = std::min(rows.count() - keep, m_written[list]);
        rows.DropOldest(n);
        m_written[list] -= n;
        dropped[list] = n;
    }
    return dropped;
}

std::string CLogStore::ExportText(const std::tm& from, const std::tm& to) const {
    std::string text = "从 " + Stamp(from) + "   到   " + Stamp(to) + " \n";
    AppendPart(text, m_lines[0], m_events[0]);
    // The second part appears only when split events were counted.
    if (m_events[1] > 0) {
        const std::string rule(70, '+');
        text += '\n';
        text += rule + '\n';
        // A wide character takes two columns in a fixed-width font: 26 + 13 + 31 makes the 70 of
        // the rules around it.
        text += std::string(26, '+') + " 其他重要事件" + std::string(31, '+') + '\n';
        text += rule + '\n';
        AppendPart(text, m_lines[1], m_events[1]);
    }
    return text;
}

std::string ExportPathFromChoice(const std::string& chosen, const std::string& current) {
    const std::size_t slash = LastSlash(chosen);
    if (slash == std::string::npos)
        return current;
    // The search starts after the last slash, so an underscore or dot in a folder name does not
    // count. "/logs/ts_a.txt" and "/logs/ts.log" both give "/logs/ts_DATE_TIME.txt"; with neither
    // character the whole name is the stem.
    std::size_t cut = chosen.find('_', slash + 1);
    if (cut == std::string::npos)
        cut = chosen.find('.', slash + 1);
    return chosen.substr(0, cut) + "_DATE_TIME.txt";
}

// Replaces everything from the first '_' of the file name: "/logs/ts_DATE_TIME.txt" on 5 March
// 2026 at 14:07:09 becomes "/logs/ts_260305_140709.txt".
std::string DatedLogFileName(const std::string& exportPath, const std::tm& t) {
    const std::size_t slash = LastSlash(exportPath);
    if (slash == std::string::npos)
        return {};
    const std::size_t cut = exportPath.find('_', slash + 1);
    if (cut == std::string::npos)
        return {};
    return exportPath.substr(0, cut) + Format("_%02d%02d%02d_%02d%02d%02d.txt", (t.tm_year + 1900) % 100, t.tm_mon + 1,
                                              t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

// Digits only, at most two, so signs and spaces fail and the sum cannot overflow. "05" gives 5,
// "0" and "25" fail; hours is written on success only.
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

// One hour loads 3599. The period is not checked here; ParseExportPeriod limits typed text to
// 1..24.
void CLogCountdown::Start(int periodHours) {
    m_period = periodHours;
    m_remaining = periodHours * 3600 - 1;
}

bool CLogCountdown::Tick(bool rowsSinceClear) {
    // Rows that arrive during the second spent at zero do not trigger an export here; they wait
    // for the end of the new period.
    if (m_remaining <= 0) {
        // An empty period ends at 00:00:00; the next one is as long as the
        // chosen period, not a day.
        m_remaining = m_period * 3600 - 1;
        return false;
    }
    --m_remaining;
    // With rows to export, the countdown reloads in the same call, so true is returned once per
    // period. Without them it rests at 0 until the next tick.
    if (m_remaining == 0 && rowsSinceClear) {
        m_remaining = m_period * 3600 - 1;
        return true;
    }
    return false;
}
