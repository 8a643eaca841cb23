/*
 * Holds the alarm texts as constant tables and keeps the running counts of each indicator. A
 * CAlarmItem copies its texts from the tables when it is made; after that AddCount and RaiseCount
 * change a cause and the item's total under m_countMutex, then call Report with the lock released.
 * Report packs row, item, cause and total into one word and sends it through the engine's sink.
 * The total stops at ALARM_COUNT_CAP, and from then on the item sends nothing until ClearCounts.
 */
#include "core/AlarmItem.h"

#include "core/AnalyzerEngine.h"

namespace {

struct CauseDef {
    const char* name;
    const char* label;
};
// causeCount must match the causes filled in. Unused entries hold null pointers, and a count set
// too high would make the constructor assign null to a std::string.
struct ItemDef {
    const char* name;
    int causeCount;
    CauseDef causes[ALARM_MAX_CAUSES];
};

const char* const kCrcLabel = "Section_ID";

// clang-format off
const ItemDef kRow0[] = {
    {"同步丢失错误", 1, {{"同步丢失错误", ""}}},
    {"同步字节错误", 1, {{"同步字节不等于0x47", ""}}},
    {"PAT错误", 3, {{"PAT间隔时间大于0.5秒", ""}, {"PID=0但是Table_Id不等于0", ""}, {"PID=0的TS包加扰指示不等于0", ""}}},
    {"连续计数错误", 1, {{"TS包连续计数错误", "PID"}}},
    {"PMT错误", 2, {{"PMT间隔时间大于0.5秒", ""}, {"PMT的TS包加扰指示不等于0", ""}}},
    {"PMT指定PID错误", 1, {{"PMT关联的PID没有及时到来", "PID"}}},
};
// The order of entries is the item number used by AlarmId: the CRC entry is item 1 of row 1, so 12
// × 1 + 1 = 13, which is ALARM_CRC.
const ItemDef kRow1[] = {
    {"传输错误", 1, {{"TS包的传输错误指示为1", "PID"}}},
    {"CRC错误", 8, {{"CRC错误出现在PAT表中", kCrcLabel}, {"CRC错误出现在CAT表中", kCrcLabel},
                   {"CRC错误出现在PMT表中", kCrcLabel}, {"CRC错误出现在NIT表中", kCrcLabel},
                   {"CRC错误出现在SDT表中", kCrcLabel}, {"CRC错误出现在BAT表中", kCrcLabel},
                   {"CRC错误出现在TOT表中", kCrcLabel}, {"CRC错误出现在EIT表中", kCrcLabel}}},
    {"PCR间隔错误", 1, {{"PCR间隔超过40ms", "PCR_PID"}}},
    {"PCR不连续错误", 1, {{"未设置不连续标志情况下前后PCR差值大于100ms", "PCR_PID"}}},
    {"PCR精度错误", 1, {{"PCR精度误差超过正负500ns", "PCR_PID"}}},
    {"PTS错误", 1, {{"PTS间隔超过700ms", "PTS_PID"}}},
    {"CAT错误", 2, {{"有加扰包但是没有CAT", ""}, {"PID=1的TS包的Table_Id不等于1", ""}}},
};
// The number of entries must equal kAlarmRowSizes[2], here 11, because FindItem checks against
// that size and not against the array itself.
const ItemDef kRow2[] = {
    {"NIT_act错误", 3, {{"Table_Id不等于0x40或0x41", ""}, {"NIT act间隔超时", ""}, {"NIT_act间隔短于25ms", ""}}},
    {"NIT_other错误", 2, {{"NIT_other间隔超时", ""}, {"NIT_other间隔短于25ms", ""}}},
    {"SI表间隔错误", 11, {{"SI section间隔短于25ms", ""}, {"NIT section间隔超时", ""}, {"BAT section间隔超时", ""},
                        {"SDT_act section间隔超时", ""}, {"SDT_other section间隔超时", ""},
                        {"EIT_PF_act section间隔超时", ""}, {"EIT_PF_other section间隔超时", ""},
                        {"EIT安排表(8天内) section间隔超时", ""}, {"EIT安排表(8天后) section间隔超时", ""},
                        {"TDT section间隔超时", ""}, {"TOT section间隔超时", ""}}},
    {"关联PID错误", 1, {{"有PID在0.5秒还未被PMT和CAT关联", "PID"}}},
    {"SDT_act错误", 3, {{"SDT_act间隔超时", ""}, {"PID为0x11的Table_Id不等于0x42或0x46或0x4a或0x72", ""}, {"SDT_act间隔短于25ms", ""}}},
    {"SDT_other错误", 2, {{"SDT_other间隔超时", ""}, {"SDT_other间隔短于25ms", ""}}},
    {"EIT_act错误", 3, {{"EIT_PF_act间隔超时", ""}, {"Table_Id错误", ""}, {"EIT_PF_act间隔短于25ms", ""}}},
    {"EIT_other错误", 2, {{"EIT_PF_other间隔超时", ""}, {"EIT_PF_other间隔短于25ms", ""}}},
    {"EIT_PF错误", 1, {{"EIT_P或F仅仅出现一个", ""}}},
    {"RST错误", 2, {{"Table_Id错误", ""}, {"RST section间隔短于25ms", ""}}},
    {"TDT错误", 3, {{"TDT间隔超时", ""}, {"Table_Id错误", ""}, {"TDT section间隔短于25ms", ""}}},
};
const ItemDef kRow3[] = {
    {"EIT码率剧变", 1, {{"EIT码率剧变20%以上,可能导致EPG信息错误", ""}}},
    {"EPG当前时间错误", 1, {{"EPG当前段落的时间与计算机时间显著差异", "ts_id和service_id"}}},
    {"EPG安排表过时", 1, {{"EPG安排表过时24小时以上未及时更新", "ts_id和service_id"}}},
    {"EPG内容剧变", 1, {{"EPG段落数目显著变化", "ts_id和service_id"}}},
    {"TDT时间错误", 1, {{"TDT时间错误或与计算机时间显著差异", ""}}},
    {"部分EPG停发", 1, {{"部分EIT section停发", "Table_id/Ts_id/Service_id/Sect_Num分别"}}},
    {"部分PID码率剧变", 2, {{"部分PSI/SI的码率发生剧变", "PID"}, {"部分PID停发", "PID"}}},
    {"PMT不全", 1, {{"PMT未全部获取", ""}}},
    {"PCR PID设置错误", 1, {{"PCR PID设置错误", "PCR PID被设置为"}}},
    {"传输流码率突变", 1, {{"传输流码率突变", "new bps"}}},
};
// clang-format on

const ItemDef* FindItem(int row, int item) {
    static const ItemDef* const rows[ALARM_ROWS] = {kRow0, kRow1, kRow2, kRow3};
    // The row is tested before it indexes kAlarmRowSizes. Row 2 has items 0 to 10, so (2, 11)
    // gives null.
    if (row < 0 || row >= ALARM_ROWS || item < 0 || item >= kAlarmRowSizes[row])
        return nullptr;
    return &rows[row][item];
}

}  // namespace

const char* AlarmItemName(int row, int item) {
    const ItemDef* def = FindItem(row, item);
    return def ? def->name : "";
}

CAlarmItem::CAlarmItem(int row, int item) : nRow(static_cast<std::int16_t>(row)), nItem(static_cast<std::int16_t>(item)) {
    const ItemDef* def = FindItem(row, item);
    // An unknown position leaves nCauses at 0, so AddCount and RaiseCount then turn down every
    // cause.
    if (!def)
        return;
    strName = def->name;
    nCauses = static_cast<std::int16_t>(def->causeCount);
    for (int c = 0; c < def->causeCount; ++c) {
        auto cause = std::make_unique<CAlarmCause>();
        cause->nIndex = static_cast<std::int16_t>(c);
        cause->strName = def->causes[c].name;
        cause->strValueLabel = def->causes[c].label;
        pCause[c] = std::move(cause);
    }
}

std::int16_t CAlarmItem::Report(int cause, std::int32_t total, std::intptr_t value) {
    // For the file source the position is copied before the event goes out, so a receiver that
    // reads it during the event finds the place of this alarm.
    if (g_nCurSource.load(std::memory_order_relaxed) == 1)
        g_nAlarmFilePosition.store(g_nFilePosition.load(std::memory_order_relaxed), std::memory_order_relaxed);
    // Row 1, item 1, cause 0 with a total of 5 is sent as 0x11100005. The cap of 3000 keeps the
    // total within its 16 bits.
    return static_cast<std::int16_t>(EngineSendEvent(AlarmWord(nRow, nItem, cause, total), value));
}

std::int16_t CAlarmItem::AddCount(int cause, std::int32_t n, std::intptr_t value) {
    std::int32_t reported = 0;
    {
        std::lock_guard lock(m_countMutex);
        if (cause < 0 || cause >= nCauses || bDisabled.load(std::memory_order_relaxed) || nTotal >= ALARM_COUNT_CAP)
            return static_cast<std::int16_t>(cause);
        pCause[cause]->nCount += n;
        // The sum is made in 64 bits so that a large n cannot overflow before clipping. With a
        // total of 2990 and n = 20, the cause grows by 20, the total stops at 3000 and that is
        // reported; the next call returns early.
        std::int64_t total = static_cast<std::int64_t>(nTotal) + n;
        nTotal = static_cast<std::int32_t>(total > ALARM_COUNT_CAP ? ALARM_COUNT_CAP : (total < 0 ? 0 : total));
        reported = nTotal;
    }
    // The lock must be free by now: the event is synchronous, and a receiver calling Total or
    // CauseCount would otherwise block on the mutex while this thread waits for it.
    return Report(cause, reported, value);
}

std::int16_t CAlarmItem::RaiseCount(int cause, std::int32_t count, std::intptr_t value) {
    std::int32_t reported = 0;
    {
        std::lock_guard lock(m_countMutex);
        if (cause < 0 || cause >= nCauses || bDisabled.load(std::memory_order_relaxed))
            return static_cast<std::int16_t>(cause);
        CAlarmCause& c = *pCause[cause];
        if (c.nCount >= count || nTotal >= ALARM_COUNT_CAP)
            return static_cast<std::int16_t>(c.nCount);
        // Only the growth is added to the total. A cause at 4 raised to 10 takes a total of 20 to
        // 26, and the same counter value read again sends no event.
        std::int64_t total = static_cast<std::int64_t>(nTotal) + (count - c.nCount);
        c.nCount = count;
        nTotal = static_cast<std::int32_t>(total > ALARM_COUNT_CAP ? ALARM_COUNT_CAP : total);
        reported = nTotal;
    }
    return Report(cause, reported, value);
}

void CAlarmItem::ClearCounts() {
    std::lock_guard lock(m_countMutex);
    nTotal = 0;
    // Slots from nCauses onwards are null and are skipped. bDisabled stays as it is, and no event
    // is sent.
    for (auto& cause : pCause)
        if (cause)
            cause->nCount = 0;
}

std::int32_t CAlarmItem::Total() const {
    std::lock_guard lock(m_countMutex);
    return nTotal;
}

std::int32_t CAlarmItem::CauseCount(int cause) const {
    std::lock_guard lock(m_countMutex);
    return cause >= 0 && cause < nCauses && pCause[cause] ? pCause[cause]->nCount : 0;
}
