/*
 * Keeps the rows of the two alarm lists and produces the texts, file names and file of a trigger
 * capture. Indicators are addressed as (row, item): rows 0 to 2 share the priority list under
 * group headers, and row 3 has the event list to itself. AlarmPlace and IndicatorAt convert
 * between that address and a list position, and the CAlarmRows methods reach their rows through
 * AlarmPlace. For an SI capture, the reason text and the file name are built first and then handed
 * to WriteSiCapture with the buffered packets.
 */
#include "views/alarms/AlarmRows.h"

#include <cstdio>
#include <memory>

#include "core/AnalyzerEngine.h"
#include "core/CaptureWriter.h"
#include "core/GbkText.h"

namespace {

// Rows of the group headers in the priority list.
constexpr int kGroupHeaderRows[3] = {0, 7, 15};

const char* const kTsReasonNames[8] = {"同步丢失错误", "同步字节错误", "连续计数错误", "PCR精度错误",
                                       "Table_Id错误", "CRC错误",     "EIT码率剧变",  "传输流码率剧变"};
const char* const kSiReasonNames[8] = {"连续计数错误",  "Table_Id错误",  "CRC错误",     "EIT码率剧变",
                                       "EPG当前时间错", "EPG安排表过时", "EPG内容剧变", "TDT时间错"};

constexpr std::size_t kPacketBytes = 188;
constexpr std::size_t kReasonMaxBytes = 99;

// Bit n selects names[n], so the order of the name tables is part of the trigger flags' meaning.
// Bits 0 and 2 give the prefix, the first and third names, and a comma after each, the last
// included. With none of the low eight bits set the result is empty, without even the prefix.
std::string BitNames(const char* prefix, std::uint32_t bits, const char* const (&names)[8]) {
    std::string text = prefix;
    bool any = false;
    for (int bit = 0; bit < 8; ++bit)
        if (bits & (1u << bit)) {
            text += names[bit];
            text += ",";
            any = true;
        }
    return any ? text : std::string();
}

ListRow IndicatorRow(int row, int item, bool enabled, std::int32_t total) {
    // Disabled wins over any total; an enabled indicator shows the alarm icon only once its total
    // is above 0.
    const int icon = !enabled ? ALARM_ICON_DISABLED
                     : total > 0 ? (row < 3 ? ALARM_ICON_PRIORITY_ALARM : ALARM_ICON_EVENT_ALARM)
                                 : ALARM_ICON_ENABLED;
    return {icon, {"", AlarmItemName(row, item), std::to_string(total), enabled ? "是" : "否"}};
}

// The GBK bytes of a text cut to at most `limit` bytes on a character boundary.
std::string GbkPrefix(const std::string& utf8, std::size_t limit) {
    const std::string gbk = Utf8ToGbk(utf8);
    std::size_t end = 0;
    while (end < gbk.size()) {
        // A byte from 0x81 up starts a two-byte GBK character. Fifty such characters cut to 99
        // bytes end at 98, as the next one would need bytes 99 and 100.
        const std::size_t step = static_cast<unsigned char>(gbk[end]) >= 0x81 ? 2 : 1;
        if (end + step > limit || end + step > gbk.size())
            break;
        end += step;
    }
    return gbk.substr(0, end);
}

// The format must take exactly six ints. The remainders keep each field to two digits: a tm_year
// of 124 is 2024 and prints as 24.
std::string Stamp(const char* format, const std::tm& t) {
    char text[64];
    std::snprintf(text, sizeof text, format, (t.tm_year + 1900) % 100, (t.tm_mon + 1) % 100, t.tm_mday % 100,
                  t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100);
    return text;
}

std::string FolderPrefix(const std::string& folder) {
    if (folder.empty())
        return ".";
    // Callers add their own slash, so one trailing slash is removed here. The root "/" becomes
    // empty and still yields a path at the root, while an empty folder means the current
    // directory.
    return folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
}

}  // namespace

// Item 2 of row 1 lands at 7 + 2 + 1 = 10 in the priority list. An address outside the table gives
// the default place, whose negative list number the callers test before they touch a row.
AlarmListPlace AlarmPlace(int row, int item) {
    if (row < 0 || row >= ALARM_ROWS || item < 0 || item >= kAlarmRowSizes[static_cast<std::size_t>(row)])
        return {};
    if (row == 3)
        return {1, item};
    return {0, kGroupHeaderRows[row] + item + 1};
}

AlarmIndicator IndicatorAt(int list, int listRow) {
    if (list == 1)
        return listRow >= 0 && listRow < kEventListRows ? AlarmIndicator{3, listRow} : AlarmIndicator{};
    if (list != 0)
        return {};
    // Undoes AlarmPlace: row 10 lies above header 7 and not past 7 + 7, so it is item 10 - 7 - 1 =
    // 2 of row 1. Header rows match no group and fall through to the empty result.
    for (int row = 2; row >= 0; --row) {
        const int header = kGroupHeaderRows[row];
        if (listRow > header && listRow <= header + kAlarmRowSizes[static_cast<std::size_t>(row)])
            return {row, listRow - header - 1};
    }
    return {};
}

// "All" overrides everything, and the custom set overrides the three named presets, which add up
// when several are chosen. Broadcast alone enables 5 + 6 + 1 = 12 indicators. Slots that belong to
// no indicator stay false.
AlarmEnableMask EnabledByPresets(const AlarmPresetChoice& choice, const AlarmCustomSet& customSet) {
    AlarmEnableMask mask{};
    for (int row = 0; row < ALARM_ROWS; ++row)
        for (int item = 0; item < kAlarmRowSizes[static_cast<std::size_t>(row)]; ++item) {
            const std::size_t at = static_cast<std::size_t>(row * ALARM_MAX_ITEMS + item);
            bool on;
            if (choice.all)
                on = true;
            else if (choice.custom)
                on = customSet[at] == 0;
            else
                on = (choice.tr101290 && row < 3) || (choice.epg && row == 3) ||
                     (choice.broadcast && ((row == 0 && item <= 4) || (row == 1 && item <= 5) || (row == 3 && item == 6)));
            mask[at] = on;
        }
    return mask;
}

CAlarmRows::CAlarmRows() {
    m_lists[0].Resize(kPriorityListRows);
    m_lists[1].Resize(kEventListRows);
    for (int level = 0; level < 3; ++level) {
        char text[32];
        std::snprintf(text, sizeof text, "-----第%d级-----", level + 1);
        m_lists[0].Set(kGroupHeaderRows[level], {ALARM_ICON_GROUP, {"", text, "", ""}});
    }
    // Without an engine every indicator starts as enabled with a count of 0; the headers set above
    // are not touched.
    Reset(nullptr);
}

AlarmListPlace CAlarmRows::SetTotal(int row, int item, std::int32_t total) {
    const AlarmListPlace place = AlarmPlace(row, item);
    if (place.list < 0)
        return place;
    ListRow& r = RowOf(place);
    r.cells[2] = std::to_string(total);
    // The icon turns to alarm whatever the total and whether or not the indicator is enabled,
    // unlike in IndicatorRow.
    r.icon = row < 3 ? ALARM_ICON_PRIORITY_ALARM : ALARM_ICON_EVENT_ALARM;
    return place;
}

AlarmListPlace CAlarmRows::SetEnabled(int row, int item, bool enabled, std::int32_t total) {
    const AlarmListPlace place = AlarmPlace(row, item);
    if (place.list < 0)
        return place;
    ListRow& r = RowOf(place);
    // Copied before the row is replaced, because the count shown has to survive. The total passed
    // in only helps to choose the icon.
    const std::string count = r.cells[2];
    r = IndicatorRow(row, item, enabled, total);
    r.cells[2] = count;
    return place;
}

// Takes just the enabled state from the engine and restarts the counts shown at 0. An item the
// engine does not have counts as enabled. The places need no check, as both loops stay within the
// table.
void CAlarmRows::Reset(const CAnalyzerEngine* engine) {
    for (int row = 0; row < ALARM_ROWS; ++row)
        for (int item = 0; item < kAlarmRowSizes[static_cast<std::size_t>(row)]; ++item) {
            const CAlarmItem* alarm = engine ? engine->pAlarm[static_cast<std::size_t>(row)][static_cast<std::size_t>(item)].get() : nullptr;
            const bool enabled = !alarm || alarm->bDisabled.load() == 0;
            RowOf(AlarmPlace(row, item)) = IndicatorRow(row, item, enabled, 0);
        }
}

// Copies the numbers out of the item so that a text can be made from one set of values; an empty
// cause slot counts as 0.
AlarmCounts CountsOf(const CAlarmItem& item) {
    AlarmCounts counts;
    counts.total = item.nTotal;
    for (std::size_t c = 0; c < counts.causes.size(); ++c)
        counts.causes[c] = item.pCause[c] ? item.pCause[c]->nCount : 0;
    return counts;
}

// The name and causes come from the item but the numbers from the counts passed in, so the two
// must belong to the same item. Empty cause slots are skipped.
std::string AlarmCausesText(const CAlarmItem& item, const AlarmCounts& counts) {
    char head[256];
    std::snprintf(head, sizeof head, "报警:%s,共%d次.\n   其中:\n", item.strName.c_str(), counts.total);
    std::string text = head;
    for (int c = 0; c < item.nCauses && c < ALARM_MAX_CAUSES; ++c) {
        const CAlarmCause* cause = item.pCause[static_cast<std::size_t>(c)].get();
        if (!cause)
            continue;
        text += cause->strName + ",有" + std::to_string(counts.causes[static_cast<std::size_t>(c)]) + "次.\n";
    }
    return text;
}

// Names only the hits that the mask selects; the result is empty when none is left.
std::string TsTriggerReason(std::uint32_t hits, std::uint32_t mask) { return BitNames("TS:", hits & mask, kTsReasonNames); }

std::string SiTriggerReason(std::uint32_t flags, std::uint32_t mask) {
    // A manual capture ignores the mask and the other flags, so it always has a reason text.
    if (flags & SI_TRIGGER_NOW)
        return "SI:手动采集";
    return BitNames("SI:", flags & mask, kSiReasonNames);
}

std::string TriggerRecordTime(const std::tm& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d年%02d月%02d日,%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

std::string SiCaptureFileName(const std::string& folder, const std::tm& t) {
    return FolderPrefix(folder) + Stamp("/PsiSi_%02d%02d%02d_%02d%02d%02d.ts", t);
}

// Only the two-digit year is filled in; the DATE_TIME token stays in the pattern for the recorder.
// A tm_year of 124 gives "TS_24DATE_TIME.ts".
std::string TsTriggerPattern(const std::string& folder, const std::tm& t) {
    char year[8];
    std::snprintf(year, sizeof year, "%02d", (t.tm_year + 1900) % 100);
    return FolderPrefix(folder) + "/TS_" + year + "DATE_TIME.ts";
}

// Writes one leading packet that carries the reason, then the buffer as it is. An empty buffer
// still counts as success and leaves a file of 188 bytes. A file that could not be written in full
// is removed.
SiCaptureResult WriteSiCapture(const std::string& asked, const std::string& reasonUtf8,
                               const std::vector<std::uint8_t>& buffer, std::string* taken) {
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::string path = asked;
    // With `taken`, CreateNewFile opens the file and sets the path used; without it, an existing
    // file at the asked path is overwritten.
    std::unique_ptr<std::FILE, Closer> file(taken ? CreateNewFile(asked, path) : std::fopen(path.c_str(), "wb"));
    if (!file)
        return SI_CAPTURE_OPEN_FAILED;
    if (taken)
        *taken = path;
    // The header of a transport stream null packet (PID 0x1FFF), which demultiplexers discard, so
    // the reason does not disturb the stream. The bytes not listed are zero, and 4 + 99 bytes fit
    // well within 188, so a zero follows the text.
    std::uint8_t packet[kPacketBytes] = {0x47, 0x1F, 0xFF, 0x10};
    const std::string reason = GbkPrefix(reasonUtf8, kReasonMaxBytes);
    std::copy(reason.begin(), reason.end(), packet + 4);
    bool ok = std::fwrite(packet, 1, sizeof packet, file.get()) == sizeof packet;
    ok = ok && std::fwrite(buffer.data(), 1, buffer.size(), file.get()) == buffer.size();
    // fclose stands first so that it runs even after a failed write, and its result counts because
    // buffered data may fail only at this point. release() keeps the deleter from closing the file
    // again, and the file is closed before it is removed.
    ok = std::fclose(file.release()) == 0 && ok;
    if (!ok) {
        std::remove(path.c_str());
        return SI_CAPTURE_WRITE_FAILED;
    }
    return SI_CAPTURE_WRITTEN;
}
