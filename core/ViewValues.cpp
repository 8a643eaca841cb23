/*
 * Turns the analyzer's model into the figures, names and texts that views show. Rate texts and
 * category shares rest on AverageBitrate and on whether packets were counted, so that an unknown
 * value is not shown as a measured one. Service names come from the EIT service itself or, failing
 * that, from the service directory through FindRecord. The EPG functions convert an event's packed
 * date, time, rating and genre. The model is only read, except that CopyServiceName stores a found
 * name in the service passed to it.
 */
#include "core/ViewValues.h"

#include <algorithm>
#include <cstdio>

#include "core/TsAnalyzer.h"
#include "psisi/EitStore.h"
#include "psisi/SectionAssembler.h"
#include "psisi/SectionList.h"
#include "psisi/ServiceDirectory.h"
#include "psisi/SiSection.h"
#include "psisi/SiTime.h"
#include "psisi/tables/PmtSection.h"

namespace {

// `format` must hold exactly the conversions for six ints, as the compiler cannot check a format
// passed at run time. Text beyond 63 characters is cut, still terminated.
std::string Format(const char* format, int a, int b, int c, int d, int e, int f) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b, c, d, e, f);
    return text;
}

// Digits above 9 are not rejected: 0x59 gives 59, but 0x1F gives 1 * 10 + 15 = 25.
int FromBcdUnclamped(int bcd) { return (bcd >> 4 & 0x0F) * 10 + (bcd & 0x0F); }

// The returned record belongs to the service directory and must not be kept beyond a reset, which
// frees the directory.
const CServiceRecord* FindRecord(const CTsAnalyzer& analyzer, std::uint16_t onid, std::uint16_t tsid,
                                 std::uint16_t sid) {
    if (!analyzer.pServiceDir)
        return nullptr;
    for (const auto& list : analyzer.pServiceDir->lists) {
        if (!list || list->original_network_id != onid || list->transport_stream_id != tsid)
            continue;
        for (const auto& record : list->services)
            if (record && record->service_id == sid)
                return record.get();
        // The first list with the right network and stream decides; later lists with the same pair
        // are not searched.
        return nullptr;
    }
    return nullptr;
}

struct GenreRow {
    // Number of names in use, including names[0], the title of the row. The remaining pointers are
    // null, so an index must be checked against this first.
    int count;
    const char* names[12];
};
// EN 300 468 content_nibble_level_1 rows, named as the EPG details view shows them.
constexpr GenreRow kGenreRows[16] = {
    {1, {"未定义"}},
    {9, {"电影和电视剧类", "侦探/恐怖片", "冒险片/西部片/战争片", "科幻/荒诞/恐怖", "喜剧", "肥皂剧/伤感剧/民俗剧",
         "浪漫剧", "严肃/古典/宗教/历史电影/戏剧", "成人电影/剧"}},
    {5, {"新闻时事类", "新闻/天气预报", "新闻杂志", "资料", "讨论/聊天/辩论"}},
    {4, {"表演/比赛类", "比赛/智力测验/竞赛", "各种各样的表演", "对话表演"}},
    {12, {"体育类", "特别节目(奥运会/世界杯等)", "体育杂志", "足球", "网球/壁球", "团队运动(非足球)", "田径", "赛车",
          "水上运动", "冬季运动", "马术", "拳击/武术"}},
    {6, {"儿童/青少节目类", "幼儿园节目", "6-14岁的娱乐节目", "10-16岁的娱乐节目", "信息/教育/学校节目",
         "卡通/木偶戏"}},
    {7, {"音乐/芭蕾舞/舞蹈类", "摇滚/流行", "严肃音乐/古典音乐", "民间音乐/传统音乐", "爵士乐", "音乐/戏曲", "芭蕾舞"}},
    {12, {"艺术/文化类(非音乐)", "表演艺术", "高雅艺术", "宗教", "大众文化/传统艺术", "文艺", "摄影", "实验摄影/摄像",
          "广播/出版", "新媒体", "艺术/文化杂志", "时尚"}},
    {4, {"社会/政治/经济类", "杂志/报道/资料", "经济/社会报道", "名人"}},
    {8, {"教育/科学/专题类", "自然/动物/环境", "技术/自然科学", "医疗/生理/心理", "外国/旅游", "社会/精神科学",
         "继续教育", "语言"}},
    {8, {"娱乐类", "旅游", "手工", "汽车", "减肥与健康", "烹饪", "广告/购物", "园艺"}},
    {4, {"特殊类型或方言", "黑白", "未发布的", "实时直播"}},
    {1, {"保留"}},
    {1, {"保留"}},
    {1, {"保留"}},
    {1, {"用户定义"}},
};

}  // namespace

// Sums the shares by category and gives audio/video/data the remainder. With null packets at 0.05,
// ECM/EMM at 0.01 and PSI/SI at 0.04, it gets 0.90.
CategoryShares ComputeCategoryShares(const CTsAnalyzer& analyzer) {
    CategoryShares shares;
    for (int pid = 0; pid < PID_COUNT; ++pid) {
        const CPidEntry* entry = analyzer.pPid[static_cast<std::size_t>(pid)].get();
        // Entries made without a slot, such as those EntryFor creates, are left out.
        if (!entry || entry->nSlot < 0)
            continue;
        const std::uint32_t kind = entry->Kind();
        int category;
        // The kinds are compared as ranges, so their numeric order matters here. The null PID is
        // tested last and counts as null only if its kind lies in neither range.
        if (kind <= PID_KIND_NETSYN)
            category = PACKET_CATEGORY_PSI_SI;
        else if (kind >= PID_KIND_EMM && kind <= PID_KIND_ECM_ES)
            category = PACKET_CATEGORY_ECM_EMM;
        else if (pid == NULL_PID)
            category = PACKET_CATEGORY_NULL;
        else
            continue;
        shares.avg[static_cast<std::size_t>(category)] += entry->fShare;
        shares.now[static_cast<std::size_t>(category)] += entry->fShareNow;
    }
    shares.ratesKnown = analyzer.AverageBitrate() > 0;
    // Audio/video/data is what the others leave: with nothing counted it
    // would read 100%, which nobody measured.
    shares.sharesKnown = shares.ratesKnown || (analyzer.nIndex >= 1 && analyzer.nPacketTotal > 0);
    for (auto* values : {&shares.avg, &shares.now}) {
        auto& v = *values;
        if (!shares.sharesKnown) {
            // Clears the sums gathered above too, so that no category shows a share while the
            // shares are unknown.
            v.fill(0.0f);
            continue;
        }
        // The clamp catches float rounding and shares taken at different moments, either of which
        // can bring the sum of the others slightly above 1.
        v[PACKET_CATEGORY_AV_DATA] =
            std::clamp(1.0f - v[PACKET_CATEGORY_NULL] - v[PACKET_CATEGORY_ECM_EMM] - v[PACKET_CATEGORY_PSI_SI], 0.0f,
                       1.0f);
    }
    return shares;
}

// True only for a file source with packets but no rate yet. A device source without a rate counts
// as having no input instead, see InputHasData.
bool RateUnknown(const CTsAnalyzer& analyzer) {
    return analyzer.nIndex >= 1 && analyzer.nPacketTotal > 0 && analyzer.AverageBitrate() <= 0;
}

bool InputHasData(const CTsAnalyzer& analyzer) {
    return analyzer.nBitrate > 0 || (analyzer.nIndex >= 1 && analyzer.nPacketTotal > 0);
}

std::string StreamBitrateText(const CTsAnalyzer& analyzer) {
    if (RateUnknown(analyzer))
        return "未知";
    char text[48];
    // Six decimals of a megabit resolve single bits per second: 38014706 reads "38.014706 Mbps".
    std::snprintf(text, sizeof text, "%f Mbps", analyzer.AverageBitrate() * 0.000001);
    return text;
}

const char* InputStatusText(const CTsAnalyzer& analyzer) {
    // Tested before bSynced, so a source without data reports that rather than a lost
    // synchronisation.
    if (!InputHasData(analyzer))
        return "没有输入数据!";
    return analyzer.bSynced ? "输入数据已同步." : "输入未同步!";
}

// Collects PMTs for display, so unlike the lookup in the analyzer it does not ask MayChangeModel.
// Programs without a PMT are skipped, so positions in the result need not match program positions.
// The pointers belong to the section lists and last only as long as their sections.
std::vector<const CPmtSection*> ProgramPmtSections(const CTsAnalyzer& analyzer, bool fallBackToLast) {
    std::vector<const CPmtSection*> sections;
    const int programs = std::min<int>({analyzer.nPmtCount, static_cast<int>(analyzer.pPmtPids.size()),
                                        static_cast<int>(analyzer.pProgramNumbers.size())});
    if (analyzer.nIndex == 0) {
        const CSectionList* list = analyzer.pSectionList[TABLE_TYPE_PMT - 1].get();
        const CSiSection* section = list ? list->Head() : nullptr;
        // The device's list is taken in its own order, up to the number of programs; program
        // numbers are not compared and fallBackToLast has no effect.
        for (int i = 0; i < programs && section; ++i, section = section->pNext.get())
            if (auto* pmt = dynamic_cast<const CPmtSection*>(section))
                sections.push_back(pmt);
        return sections;
    }
    for (int i = 0; i < programs; ++i) {
        const int pid = analyzer.pPmtPids[static_cast<std::size_t>(i)] & (PID_COUNT - 1);
        const CPidEntry* entry = analyzer.pPid[static_cast<std::size_t>(pid)].get();
        const CSectionList* list = entry && entry->pAssembler ? entry->pAssembler->ListOfType(TABLE_TYPE_PMT) : nullptr;
        if (!list)
            continue;
        const CPmtSection* match = nullptr;
        const CPmtSection* last = nullptr;
        for (const CSiSection* section = list->Head(); section; section = section->pNext.get()) {
            auto* pmt = dynamic_cast<const CPmtSection*>(section);
            if (!pmt)
                continue;
            last = pmt;
            // The first section with the program's number wins, while `last` moves on to the end
            // of the list. With the fallback, a PMT of another program on the same PID can
            // therefore be returned.
            if (!match && pmt->program_number == analyzer.pProgramNumbers[static_cast<std::size_t>(i)])
                match = pmt;
        }
        if (!match && fallBackToLast)
            match = last;
        if (match)
            sections.push_back(match);
    }
    return sections;
}

std::string DirectoryServiceName(const CTsAnalyzer& analyzer, const CEitTransportStream& transportStream,
                                 const CEitService& service, bool& found) {
    const CServiceRecord* record = FindRecord(analyzer, transportStream.original_network_id,
                                              transportStream.transport_stream_id, service.service_id);
    // `found` tells an unknown service from a known one without a name. The latter yields a single
    // space, so the text is empty only when there is no record.
    found = record != nullptr;
    if (!record)
        return {};
    return record->szServiceName.empty() ? std::string(" ") : record->szServiceName;
}

// A name already present is kept and no lookup is made. Since a nameless record yields a space,
// the stored text is then not empty and the result is true.
bool CopyServiceName(const CTsAnalyzer& analyzer, const CEitTransportStream& transportStream, CEitService& service) {
    if (service.szName.empty()) {
        bool found = false;
        std::string name = DirectoryServiceName(analyzer, transportStream, service, found);
        if (found)
            service.szName = std::move(name);
    }
    return !service.szName.empty();
}

// Same choice of name as CopyServiceName but without storing it; empty when the service is
// unknown.
std::string EpgServiceName(const CTsAnalyzer& analyzer, const CEitTransportStream& transportStream,
                           const CEitService& service) {
    if (!service.szName.empty())
        return service.szName;
    bool found = false;
    return DirectoryServiceName(analyzer, transportStream, service, found);
}

// The Modified Julian Date formula of EN 300 468, with no limit on the result. For 45218,
// yearPrime is 82, yearDays 29950 and monthPrime 10, which gives day 6, month 9, year 1982. The
// truncation at each step is part of the formula.
void MjdToDateUnclamped(std::uint16_t mjd, int& year, int& month, int& day) {
    const double value = mjd;
    const int yearPrime = static_cast<int>((value - 15078.2) / 365.25);
    const int yearDays = static_cast<int>(yearPrime * 365.25);
    const int monthPrime = static_cast<int>((value - 14956.1 - yearDays) / 30.6001);
    day = static_cast<int>(mjd) - 14956 - yearDays - static_cast<int>(monthPrime * 30.6001);
    // The formula counts January and February as months 14 and 15 of the year before: 14 becomes
    // month 14 - 1 - 12 = 1 and the year goes up by one.
    const int k = monthPrime == 14 || monthPrime == 15 ? 1 : 0;
    year = yearPrime + k + 1900;
    month = monthPrime - 1 - k * 12;
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own structure, where localtime would share a static one
    // between threads.
    localtime_r(&now, &local);
    return local;
}

// Empty when the instant cannot be converted. Month and day are not padded, the time is:
// "2024/3/5,08:00:00".
std::string LocalTimeText(std::int64_t utcSeconds) {
    const std::time_t instant = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    if (!localtime_r(&instant, &local))
        return {};
    return Format("%d/%d/%d,%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec);
}

// Years 1980 to 2036 are shown in local time; other dates stay in UTC and are marked so, with
// `fallback` choosing how out-of-range fields are read.
std::string EpgStartText(const CEpgEvent& event, UtcFallback fallback) {
    SiDate date;
    MjdToDate(static_cast<std::uint16_t>(event.nStartDate), date);
    if (date.year >= 1980 && date.year <= 2036)
        return LocalTimeText(event.StartUtcSeconds());
    // The start time packs three BCD bytes: 0x123456 splits into 0x12, 0x34 and 0x56.
    const int hh = event.nStartTime >> 16 & 0xFF, mm = event.nStartTime >> 8 & 0xFF, ss = event.nStartTime & 0xFF;
    if (fallback == UtcFallback::Clamped) {
        SiTime time;
        BcdToTime(static_cast<std::uint8_t>(hh), static_cast<std::uint8_t>(mm), static_cast<std::uint8_t>(ss), time);
        return Format("%d/%d/%d,%02d:%02d:%02d(UTC)", date.year, date.month, date.day, time.hour, time.minute,
                      time.second);
    }
    int year = 0, month = 0, day = 0;
    // Shows the fields as sent, even when they are no real time: date 0xFFFF reads 2038/4/22 and
    // time 0xFFFFFF reads 165:165:165.
    MjdToDateUnclamped(static_cast<std::uint16_t>(event.nStartDate), year, month, day);
    return Format("%d/%d/%d,%02d:%02d:%02d(UTC)", year, month, day, FromBcdUnclamped(hh), FromBcdUnclamped(mm),
                  FromBcdUnclamped(ss));
}

std::string EpgDurationText(const CEpgEvent& event) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", event.byDurationHours, event.byDurationMinutes,
                  event.byDurationSeconds);
    return text;
}

std::string EpgRatingText(const CEpgEvent& event) {
    if (event.byRating == 0)
        return {};
    char text[32];
    // The coded rating is the minimum age less 3, so 15 reads as 18. szCountry has to be
    // zero-terminated, as it is appended as a C string.
    std::snprintf(text, sizeof text, "%d岁", event.byRating + 3);
    return std::string(text) + "(" + event.szCountry.data() + ")";
}

std::string EpgGenreText(std::uint8_t content) {
    if (content == 0)
        return {};
    // The upper four bits pick one of the 16 rows, the lower four a name in it: 0x43 is row 4,
    // name 3, football. A lower value at or past the row's count gets the user-defined text below.
    const GenreRow& row = kGenreRows[content >> 4];
    const int level2 = content & 0x0F;
    if (level2 < row.count)
        return row.names[level2];
    return std::string(row.names[0]) + "类,用户定义";
}
