/*
 * Renders an analyser's state as report pages, four in plain text and one as XML. WriteReport
 * checks the file and page number, picks the writer's mode and takes the time once;
 * WriteReportPage then hands over to one page function, which reads the analyser and sends
 * everything through the CReportWriter. Fixed wording and markup go through Write or Printf, while
 * names and texts taken from the stream go through Text, which escapes them in XML mode. EPG data
 * is read under each service's own mutex.
 */
#include "core/ReportPages.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "core/AnalyzerEngine.h"
#include "core/GbkText.h"
#include "core/ReportWriter.h"
#include "core/TsAnalyzer.h"
#include "core/ViewValues.h"
#include "psisi/EitStore.h"
#include "psisi/ServiceDirectory.h"
#include "psisi/TypeNames.h"
#include "psisi/tables/PmtSection.h"

namespace {

const std::string kRule = std::string(69, '=') + "\n";
// The leading line break ends an unfinished line; after a finished one it leaves a blank line.
const std::string kDashes = "\n" + std::string(53, '-') + "\n";

std::string DateText(std::time_t now) {
    std::tm local{};
    // localtime_r fills the caller's struct, so no static buffer is shared with other threads.
    localtime_r(&now, &local);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as year 2024, month 01.
    std::snprintf(text, sizeof text, "%04d年%02d月%02d日, %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// The title must end with its own line break, since the date is written straight after it.
void WriteHeader(CReportWriter& w, const char* title, std::time_t now) {
    w.Write(kRule);
    w.Write(title);
    w.Write(DateText(now));
    w.Write("\n");
    w.Write(kRule);
    w.Write("\n");
}

void WriteBasicPage(const CTsAnalyzer& a, CReportWriter& w, std::time_t now) {
    WriteHeader(w, "传输流基本信息           \n", now);
    // Average figures are the whole stream's; the current rates the recent estimate's.
    const double bitrate = a.AverageBitrate();
    const double bitrateNow = a.nBitrate;
    // Computed once for the whole PID table: when the rate is unknown both Kbps columns say so,
    // while the share, packet and error columns are still printed.
    const bool rateUnknown = RateUnknown(a);
    w.Write("当前码率: ");
    w.Write(StreamBitrateText(a));
    w.Write("\n");
    w.Printf("包长度: %d 字节\n", a.nPacketSize);
    w.Write("网络名: ");
    w.Text(a.szNetworkName);
    w.Write("\n");
    w.Printf("TS ID: 0x%x\n", a.nTsId);

    w.Write("\n各种类型码率和占用比例:\n");
    static constexpr const char* kLabels[4] = {"空包      ", "视/音/数据", "ECM/EMM   ", "EPG/SI    "};
    const CategoryShares shares = ComputeCategoryShares(a);
    for (int c = 0; c < 4; ++c) {
        // Shares are fractions of 1: with a bit rate of 40,000,000 a share of 0.05 prints as
        // 2000.0 Kbps and 5.000 %. Rate and share have separate known flags, so one can be shown
        // without the other.
        const double share = shares.now[static_cast<std::size_t>(c)];
        w.Write(kLabels[c]);
        // What cannot be known is said so, not shown as a number.
        if (shares.ratesKnown)
            w.Printf("--  %7.1f Kbps", bitrate * share * 0.001);
        else
            w.Write("--     未知 Kbps");
        if (shares.sharesKnown) {
            w.Printf("   %6.3f", share * 100);
            // Kept out of the Printf format, where a bare percent sign would begin a conversion.
            w.Write("%\n");
        } else {
            w.Write("     未知\n");
        }
    }

    w.Write(kDashes);
    w.Write("本TS的节目复用结构:\n");
    for (const CPmtSection* pmt : ProgramPmtSections(a, false)) {
        w.Printf("  节目%d:", pmt->program_number);
        // A PMT carries the null packet PID as PCR_PID when its program has no PCR, so that value
        // is not printed as a real PID.
        if (pmt->PCR_PID < NULL_PID)
            w.Printf("  PCR=0x%x\n", pmt->PCR_PID);
        for (const CPmtStream* stream = pmt->FirstStream(); stream; stream = stream->pNext.get()) {
            w.Printf("   PID=0x%x", stream->elementary_PID);
            w.Write("ES类型");
            w.Write(ProgramStreamTypeText(stream->stream_type));
            w.Write("\n");
        }
    }

    w.Write(kDashes);
    w.Write("所有业务的信息:\n");
    if (a.pServiceDir) {
        for (const auto& list : a.pServiceDir->lists) {
            // Empty places in the list table and in a list's services are passed over, so neither
            // has to be densely filled.
            if (!list)
                continue;
            w.Write(list->bActual ? "本路" : "其他");
            w.Printf(" (NetID)TsID为(%d)%04d:(节目数量为%d)\n", list->original_network_id, list->transport_stream_id,
                     list->Count());
            for (const auto& record : list->services) {
                if (!record)
                    continue;
                w.Printf("  节目号=%d, 节目名=", record->service_id);
                w.Text(record->szServiceName);
                w.Write(", 节目提供者=");
                w.Text(record->szProviderName);
                w.Write(", 业务类型=");
                w.Write(record->szTypeName);
                w.Write("\n");
            }
        }
    }

    w.Write(kDashes);
    w.Write("\nPID信息列表:\n");
    w.Write("PID   加密 平均Kbps   占用比例    当前Kbps   包数量 连续计数错 类型描述 索引号\n");
    int index = 0;
    for (int pid = 0; pid < PID_COUNT; ++pid) {
        const CPidEntry* entry = a.pPid[static_cast<std::size_t>(pid)].get();
        // Skipped PIDs do not raise index, so the last column numbers the printed rows from 1
        // without gaps; it is not nSlot.
        if (!entry || entry->nSlot < 0)
            continue;
        ++index;
        w.Printf("0x%04x,%c, ", pid, entry->dwKind & PID_FLAG_SCRAMBLED ? 'Y' : 'n');
        if (rateUnknown)
            w.Write("    未知,   ");
        else
            w.Printf("%8.3f,   ", bitrate * entry->fShare * 0.001);
        w.Printf("%7.5f", static_cast<double>(entry->fShare) * 100);
        w.Write("%,  ");
        if (rateUnknown)
            w.Write("    未知, ");
        else
            w.Printf("%8.3f, ", bitrateNow * entry->fShareNow * 0.001);
        w.Printf("%8d,   %d,   ", entry->nPackets, entry->nCcErrors);
        // The column width counts GB2312 bytes, as the file holds them.
        w.Write(PadGbkRight(entry->szType, 16));
        w.Printf(",   %d\n", index);
    }
}

void WriteAlarmPage(const CTsAnalyzer& a, CReportWriter& w, std::time_t now) {
    WriteHeader(w, "报警信息 \n", now);
    // The alarm table is reached through the engine, so a.pEngine must be set before this page is
    // written.
    const CAnalyzerEngine& engine = *a.pEngine;
    for (int row = 0; row < ALARM_ROWS; ++row) {
        w.Write(kDashes);
        w.Write("\n");
        // Rows 0 to 2 are headed as TR 101 290 priorities 1 to 3; a row from 3 on gets the heading
        // for other events.
        if (row < 3)
            w.Printf("TR101290第%d级错误:\n", row + 1);
        else
            w.Write("其他重要事件:\n");
        // Rows differ in length, so the bound comes from kAlarmRowSizes for this row; a place
        // without an alarm item prints nothing.
        for (int item = 0; item < kAlarmRowSizes[static_cast<std::size_t>(row)]; ++item) {
            const CAlarmItem* alarm = engine.pAlarm[static_cast<std::size_t>(row)][static_cast<std::size_t>(item)].get();
            if (!alarm)
                continue;
            w.Write(PadGbkRight(alarm->strName, 20));
            w.Write(":");
            w.Write(alarm->bDisabled.load() ? "禁止, " : "使能, ");
            w.Printf("%d次\n", alarm->nTotal);
        }
    }
}

void WritePcrPage(const CTsAnalyzer& a, CReportWriter& w, std::time_t now) {
    WriteHeader(w, "PCR信息列表\n", now);
    w.Write("PCR_PID|   平均抖动    当前抖动 抖动越界|平均间隔 当前间隔 间隔越界|PCR总点数\n");
    // a.nPcrCount is the number of table entries and is capped to keep the index inside pPcr. The
    // nPcrCount of an entry, printed in the last column, is that entry's own count of PCR points.
    const int count = std::min<int>(a.nPcrCount, PCR_ENTRY_MAX);
    for (int slot = 0; slot < count; ++slot) {
        const CPcrEntry* pcr = a.pPcr[static_cast<std::size_t>(slot)].get();
        if (!pcr)
            continue;
        w.Printf("0x%04x,   %4d ns,   %5d ns,   %3d,   %3d ms,   %3d ms,   %3d,   %d \n", pcr->nPid, pcr->nJitterAvg,
                 pcr->nJitter, pcr->nJitterErrors, pcr->nIntervalAvg, pcr->nInterval, pcr->nIntervalErrors,
                 pcr->nPcrCount);
    }
}

void WriteEpgOverviewPage(const CTsAnalyzer& a, CReportWriter& w, std::time_t now) {
    WriteHeader(w, "EPG全览信息 \n", now);
    const CEitStore* store = a.pEitStore.get();
    // Without a store the count is 0 and the page consists of its header alone. The caps bound the
    // loops by the store's limits whatever the counts say.
    const int transportStreams = store ? std::min(store->TransportStreamCount(), EIT_STORE_MAX_TRANSPORT_STREAMS) : 0;
    for (int t = 0; t < transportStreams; ++t) {
        const CEitTransportStream& ts = *store->TransportStream(t);
        if (ts.bActual.load())
            w.Write("[本]");
        w.Printf("(NetId)TsId = (%d)%04d: \n", ts.original_network_id, ts.transport_stream_id);
        const int services = std::min(ts.ServiceCount(), EIT_STORE_MAX_SERVICES);
        for (int s = 0; s < services; ++s) {
            const CEitService& service = *ts.Service(s);
            w.Printf("索引号=%02d-%02d: ", t, s);
            w.Printf("节目号=%04d, 节目名=", service.service_id);
            w.Text(EpgServiceName(a, ts, service));
            // Held to the end of this loop pass, so the count, the present and following events
            // and the schedule are read as one state, provided writers take the same mutex. The
            // service name is resolved before locking.
            std::lock_guard lock(*service.pMutex);
            w.Printf(", 段落数=%d, ", service.nScheduleCount);
            if (service.pPresent) {
                w.Write("当前段落=");
                w.Text(service.pPresent->strTitle);
                w.Write(", \n     ");
            } else {
                w.Write("无当前段落, \n     ");
            }
            w.Write(service.pPresent ? "P=Y, " : "P=n, ");
            w.Write(service.pFollowing ? "F=Y, " : "F=n, ");
            w.Write("起始时间(本地):");
            // The start time comes from the first event of the schedule chain and the end time
            // from the last one. With an empty schedule both labels are still written, with no
            // time after them.
            const CEpgEvent* first = service.pSchedule.get();
            if (first) {
                w.Write(EpgStartText(*first, UtcFallback::Clamped));
                w.Write(",");
            } else {
                w.Write(", ");
            }
            w.Write("结束时间(本地):");
            if (const CEpgEvent* last = service.LastScheduleEvent()) {
                w.Write(LocalTimeText(last->EndUtcSeconds()));
                w.Write(" \n\n");
            } else {
                w.Write("\n\n");
            }
        }
        w.Write("\n");
    }
}

// The genre texts of the EPG details page (rows by content_nibble_level_1).
std::string ReportGenreText(std::uint8_t content) {
    // count says how many of the 12 places hold a text. The others are null pointers, which must
    // not reach std::string, so count has to be raised along with an added name.
    struct Row {
        int count;
        const char* names[12];
    };
    static constexpr Row kRows[16] = {
        {1, {"未定义"}},
        {4, {"电影和电视剧类", "侦探/恐怖片", "冒险片/西部片/战争片", "科幻/荒诞/恐怖"}},
        {5, {"新闻时事类", "新闻/天气预报", "新闻杂志", "资料", "讨论/聊天/辩论"}},
        {4, {"表演/比赛类", "比赛/智力测验/竞赛", "各种各样的表演", "对话表演"}},
        {12, {"体育类", "特别节目(奥运会/世界杯等)", "体育杂志", "足球", "网球/壁球", "团队运动(非足球)", "田径", "赛车",
              "水上运动", "冬季运动", "马术", "拳击/武术"}},
        {6, {"儿童/青少节目类", "幼儿园节目", "6-14岁的娱乐节目", "10-16岁的娱乐节目", "信息/教育/学校节目",
             "卡通/木偶戏"}},
        {7, {"音乐/芭蕾舞/舞蹈类", "摇滚/流行", "严肃音乐/古典音乐", "民间音乐/传统音乐", "爵士乐", "音乐/戏曲",
             "芭蕾舞"}},
        {12, {"艺术/文化类(非音乐)", "表演艺术", "高雅艺术", "宗教", "大众文化/传统艺术", "文艺", "摄影",
              "实验摄影/摄像", "广播/出版", "新媒体", "艺术/文化杂志", "时尚"}},
        {4, {"社会/政治/经济类", "杂志/报道/资料", "经济/社会报道", "名人"}},
        {4, {"教育/科学/专题类", "自然/动物/环境", "技术/自然科学", "医疗/生理/心理"}},
        {8, {"娱乐类", "旅游", "手工", "汽车", "减肥与健康", "烹饪", "广告/购物", "园艺"}},
        {4, {"特殊类型或方言", "黑白", "未发布的", "实时直播"}},
        {1, {"保留"}},
        {1, {"保留"}},
        {1, {"保留"}},
        {1, {"用户定义"}},
    };
    // Zero is answered before the table is used, so row 0 is reached only by 0x01 to 0x0F. Its
    // single name then serves just as the prefix of the fallback text.
    if (content == 0)
        return "无";
    // The high nibble picks the row and the low one the entry: 0x43 gives row 4, entry 3,
    // football. 0x4C lies past that row's 12 entries, so it gets the row's first name plus the
    // user-defined suffix. The shift yields 0 to 15, which fits the 16 rows.
    const Row& row = kRows[content >> 4];
    const int level2 = content & 0x0F;
    if (level2 < row.count)
        return row.names[level2];
    return std::string(row.names[0]) + "类,用户定义";
}

// The heading becomes an element name and is written unescaped, so it must be a valid XML name
// without spaces or markup characters. The caller must hold the service's mutex, because the event
// is read here without locking.
void WriteEvent(CReportWriter& w, const std::string& heading, const CEpgEvent& event) {
    w.Write("<" + heading + ">\n");
    w.Write("<基本信息>\n");
    w.Printf("<事件ID>%d</事件ID>\n", event.event_id);
    w.Write("<时间>开始时间(本地)=" + EpgStartText(event, UtcFallback::Clamped) + ",持续时间=" +
            EpgDurationText(event) + "</时间>\n");
    w.Write("<标题>");
    w.Text(event.strTitle);
    w.Write("</标题>\n");
    w.Write("<类型>" + ReportGenreText(event.byContent) + "</类型>\n");
    w.Write("<分级>");
    if (event.byRating == 0) {
        w.Write("无");
    } else {
        // The DVB parental rating stores the minimum age less 3, so a value of 9 prints as 12
        // years. Zero means that no rating is given and is handled above.
        w.Printf("%d岁(", event.byRating + 3);
        w.Text(event.szCountry.data());
        w.Write(")");
    }
    w.Write("</分级>\n");
    w.Write("</基本信息>\n");
    w.Write("<简介>");
    w.Text(event.strShortText);
    w.Write("</简介>\n");
    w.Write("<详介>");
    w.Text(event.strExtendedText);
    w.Write("</详介>\n");
    w.Write("</" + heading + ">\n");
}

void WriteEpgDetailsPage(const CTsAnalyzer& a, CReportWriter& w, std::time_t now) {
    // The declared encoding is true only for a writer in Xml mode, which limits its output to
    // GB2312 and character references; Text mode would write GB18030.
    w.Write("<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n");
    w.Write("<EPG详情>\n");
    w.Write("<当前时间>\n" + DateText(now) + "\n</当前时间>\n");
    const CEitStore* store = a.pEitStore.get();
    const int transportStreams = store ? std::min(store->TransportStreamCount(), EIT_STORE_MAX_TRANSPORT_STREAMS) : 0;
    for (int t = 0; t < transportStreams; ++t) {
        const CEitTransportStream& ts = *store->TransportStream(t);
        // The number follows a word because an XML element name cannot start with a digit. The
        // same string closes the element, which keeps the tags paired.
        const std::string tsName = "传输流" + std::to_string(ts.transport_stream_id);
        w.Write("  <" + tsName + ">\n");
        if (ts.bActual.load())
            w.Write("[本]");
        w.Printf("(NetId)TsId=(%d)%04d\n", ts.original_network_id, ts.transport_stream_id);
        const int services = std::min(ts.ServiceCount(), EIT_STORE_MAX_SERVICES);
        for (int s = 0; s < services; ++s) {
            const CEitService& service = *ts.Service(s);
            const std::string serviceName = "节目" + std::to_string(service.service_id);
            w.Write("    <" + serviceName + ">\n");
            w.Printf("节目%d,", service.service_id);
            w.Text(EpgServiceName(a, ts, service));
            w.Write("\n");
            {
                // The inner block releases the mutex once the events are written, before the
                // closing tag. Present, following and schedule events thus come from one locked
                // pass.
                std::lock_guard lock(*service.pMutex);
                if (service.pPresent)
                    WriteEvent(w, "当前段落", *service.pPresent);
                if (service.pFollowing)
                    WriteEvent(w, "下一段落", *service.pFollowing);
                int n = 0;
                // Stops at the end of the chain or after nScheduleCount events, whichever comes
                // first. The increment in the heading numbers the events from 1 and also advances
                // the bound.
                for (const CEpgEvent* event = service.pSchedule.get(); event && n < service.nScheduleCount;
                     event = event->pNext.get())
                    WriteEvent(w, "安排表段落" + std::to_string(++n), *event);
            }
            w.Write("    </" + serviceName + ">\n");
        }
        w.Write("  </" + tsName + ">\n");
    }
    w.Write("</EPG详情>\n");
}

}  // namespace

// Must name the same pages as the switch in WriteReportPage: a page added only there would be
// refused by WriteReport, and one added only here would produce an empty report.
bool IsReportPage(int page) { return page == 0 || page == 1 || page == 3 || page == 5 || page == 6; }

void WriteReportPage(const CTsAnalyzer& analyzer, CReportWriter& writer, int page, std::time_t now) {
    switch (page) {
    case 0:
        WriteBasicPage(analyzer, writer, now);
        break;
    case 1:
        WriteAlarmPage(analyzer, writer, now);
        break;
    case 3:
        WritePcrPage(analyzer, writer, now);
        break;
    case 5:
        WriteEpgOverviewPage(analyzer, writer, now);
        break;
    case 6:
        WriteEpgDetailsPage(analyzer, writer, now);
        break;
    default:
        break;
    }
}

void CTsAnalyzer::WriteReport(std::FILE* file, int page) {
    // Tested before a writer exists, so a null file or a page without a report leaves the file
    // untouched.
    if (!file || !IsReportPage(page))
        return;
    CReportWriter writer(file, page == 6 ? CReportWriter::Mode::Xml : CReportWriter::Mode::Text);
    WriteReportPage(*this, writer, page, std::time(nullptr));
}
