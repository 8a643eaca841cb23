/*
 * Turns a decoded PSI/SI section into text: one title line for its tree node and, separately, a
 * subtree of field lines. A node type, settled from the stored table type and table_id, selects a
 * branch in two parallel switches, one for the title and one for the fields, and each branch that
 * needs table-specific data checks the section's real class before reading it. The field writers
 * share small helpers for the header, descriptor loops and CRC, and add lines in display order, so
 * the order of calls is the order on screen. No state is kept between calls. The stream clock
 * value derives from the same date decoding as the displayed TDT.
 */
#include "views/psisi/SectionFormatter.h"

#include "psisi/SiSection.h"
#include "psisi/SiTime.h"
#include "psisi/TypeNames.h"
#include "psisi/tables/CatSection.h"
#include "psisi/tables/DitSection.h"
#include "psisi/tables/EitSection.h"
#include "psisi/tables/NitSection.h"
#include "psisi/tables/PatSection.h"
#include "psisi/tables/PmtSection.h"
#include "psisi/tables/RstSection.h"
#include "psisi/tables/SdtSection.h"
#include "psisi/tables/SitSection.h"
#include "psisi/tables/TdtSection.h"
#include "views/psisi/DescriptorFormatter.h"

namespace {

// Gives the display name of a PMT stream_type. The table holds direct names for 0x00 to 0x0E,
// followed by three shared slots: 15 for AC3, 16 for reserved and 17 for user private.
const char* StreamTypeName(unsigned type) {
    static const char* const kNames[] = {"保留类型",      "MPEG1 视频",    "MPEG2 视频",    "MPEG1 音频",    "MPEG2 音频",
                                         "MPEG2 私用分段", "MPEG2私用PES",  "MHEG",          "DSMCC",         "MPEG SYS",
                                         "13818-6 类型A", "13818-6 类型B", "13818-6 类型C", "13818-6 类型D", "MPEG 辅助流",
                                         "AC3音频",       "保留类型",      "用户私用"};
    // Specifically assigned types win over the ranges below, so a value such as one between 0x0F
    // and 0x7F is named here if the lookup knows it and called reserved only otherwise.
    if (const AssignedStreamType* assigned = FindAssignedStreamType(static_cast<std::uint8_t>(type)))
        return assigned->name;
    // Folds the value into the 18 names. 0x02 stays 2, 0x81 becomes 15, 0x90 becomes 17 and 0x40
    // becomes 16. The test for 0x81 has to precede the one for 0x80 and above, or AC3 would show
    // as user private.
    unsigned index = type;
    if (type == 0x81)
        index = 15;
    else if (type >= 0x80)
        index = 17;
    else if (type >= 0x0F)
        index = 16;
    // The index is at most 17 here, because anything from 0x0F up has been replaced by a fixed
    // slot.
    return kNames[index];
}

// The value stays hexadecimal whatever the number base chosen for the tree, which is why there is
// no dec parameter; the name follows in brackets.
std::string RunningStatus(unsigned status) { return Sf("running_status = 0x%x (%s)", status, RunningStatusName(status)); }

// The three fields that open every section, used alone by the tables shown without version and
// section numbers (RST, TDT, TOT, DIT) and as the start of HeaderBlock. Pick receives the
// hexadecimal format first and the decimal one second; both must consume the same arguments in the
// same order.
void ShortHeader(CFieldNode& node, const CSiSection& s, bool dec) {
    node.Add(Sf(Pick(dec, "table_id = 0x%x", "table_id = %d"), s.byTableId));
    node.Add(Sf(Pick(dec, "secton_syntax_indicator = 0x%x", "secton_syntax_indicator = %d"), s.bySyntaxIndicator));
    node.Add(Sf(Pick(dec, "section_length = 0x%x", "section_length = %d"), s.nSectionLength));
}

// The header block; `idLine` empty for the tables without one.
void HeaderBlock(CFieldNode& node, const CSiSection& s, bool dec, const std::string& idLine) {
    ShortHeader(node, s, dec);
    // The table's own identifier belongs between section_length and version_number, so callers
    // hand it in ready formatted instead of adding it before or after the block.
    if (!idLine.empty())
        node.Add(idLine);
    node.Add(Sf(Pick(dec, "version_number = 0x%x", "version_number = %d"), s.byVersion));
    node.Add(Sf(Pick(dec, "current_next_indicator = 0x%x", "current_next_indicator = %d"), s.byCurrentNext));
    node.Add(Sf(Pick(dec, "section_number = 0x%x", "section_number = %d"), s.bySectionNumber));
    node.Add(Sf(Pick(dec, "last_section_number = 0x%x", "last_section_number = %d"), s.byLastSectionNumber));
}

// Adds a labelled child and fills it with the descriptors. A null list adds no child at all, while
// a list that exists but is empty still gets its label.
void DescriptorLoop(CFieldNode& parent, const CDescriptorList* list, bool dec, const char* label = "描述子") {
    if (!list)
        return;
    CFieldNode& node = parent.Add(label);
    InsertDescriptorItems(node, *list, dec);
}

void CrcItem(CFieldNode& node, const CSiSection& s) {
    const std::uint32_t c = s.dwCrc;
    // Prints the four bytes from the most significant down with two digits each, so leading zeros
    // survive: 0x0A1B2C3D shows as 0x0a1b2c3d. The CRC has no decimal form.
    node.Add(Sf("CRC_32 = 0x%02x%02x%02x%02x", c >> 24 & 0xFF, c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF));
}

// Shows a five-byte UTC field as date and time, then appends the raw bytes so the coded value can
// be compared with the decoded one.
std::string UtcItem(const char* label, const std::array<std::uint8_t, 5>& bytes) {
    const UtcFields t = DecodeUtcTime(bytes.data());
    return Sf("%s = %d/%d/%d,%02d:%02d:%02d", label, t.year, t.month, t.day, t.hour, t.minute, t.second) + FormatRawBytes(bytes);
}

void PatItems(CFieldNode& node, const CPatSection& pat, bool dec) {
    HeaderBlock(node, pat, dec, Sf(Pick(dec, "transport_stream_id = 0x%x", "transport_stream_id = %d"), pat.transport_stream_id));
    // The count covers the programs only; the network entry added below is not part of it.
    CFieldNode& programs = node.Add(Sf("PMT PID信息 (包含%d路PMT)", static_cast<int>(pat.programs.size())));
    // A negative network PID means the PAT carried no network entry. Zero or above adds one line,
    // with program_number written as the constant 0.
    if (pat.nNetworkPid >= 0)
        programs.Add(Sf(Pick(dec, "网络信息表 (program_number=0x%x, NIT_PID=0x%x)", "网络信息表 (program_number=%d, NIT_PID=%d)"), 0,
                        pat.nNetworkPid));
    // Numbers shown to the user start at 1 and follow the stored order; they are positions in the
    // list, not ids. The other loops below count the same way.
    int i = 0;
    for (const PatProgram& p : pat.programs)
        programs.Add(Sf(Pick(dec, "节目%d (program_number=%03d, PMT_PID=0x%x)", "节目%d (program_number=%03d, PMT_PID=%d)"), ++i,
                        p.program_number, p.program_map_PID));
    CrcItem(node, pat);
}

// Writes the program-level fields, then one child per elementary stream. Each child is filled
// completely before the next sibling is added, a pattern kept throughout this code, so no
// reference to an earlier child is used after its parent has grown.
void PmtItems(CFieldNode& node, const CPmtSection& pmt, bool dec) {
    HeaderBlock(node, pmt, dec, Sf(Pick(dec, "program_number = 0x%x", "program_number = %d"), pmt.program_number));
    // A negative PCR_PID marks the field as absent, and its line is then left out.
    if (pmt.PCR_PID >= 0)
        node.Add(Sf(Pick(dec, "PCR_PID = 0x%x", "PCR_PID = %d"), pmt.PCR_PID));
    node.Add(Sf(Pick(dec, "program_info_length = 0x%x", "program_info_length = %d"), pmt.program_info_length));
    // Both the length and the list pointer decide whether the label appears: a length of 0 skips
    // it here, and DescriptorLoop skips a null list.
    if (pmt.program_info_length > 0)
        DescriptorLoop(node, pmt.descriptors.get(), dec);
    int i = 0;
    for (const CPmtStream* es = pmt.FirstStream(); es; es = es->pNext.get()) {
        CFieldNode& stream = node.Add(Sf("单元流%d", ++i));
        // Only the PID follows the chosen base. stream_type stays hexadecimal and the length
        // decimal in both formats.
        stream.Add(Sf(Pick(dec, "ES PID = 0x%x ,stream_type=0x%02x(%s) ,Es_Info_Len=%d", "ES PID = %d ,stream_type=0x%02x(%s) ,Es_Info_Len=%d"),
                      es->elementary_PID, es->stream_type, StreamTypeName(es->stream_type), es->ES_info_length));
        if (es->ES_info_length > 0)
            DescriptorLoop(stream, es->descriptors.get(), dec, "ES相关描述子");
    }
    CrcItem(node, pmt);
}

// NIT and BAT share one layout and differ in their identifier and some wording. The flag must
// match the real class, since the casts below are unchecked; InsertSectionItems passes true only
// after a successful cast to CNitSection and false only after one to CBatSection.
void NetworkLoopItems(CFieldNode& node, const CNetworkLoopSection& s, bool dec, bool nit) {
    if (nit) {
        const auto& n = static_cast<const CNitSection&>(s);
        HeaderBlock(node, s, dec, Sf(Pick(dec, "network_id = 0x%x", "network_id = %d"), n.network_id));
        node.Add(Sf(Pick(dec, "network_descriptors_length = 0x%x", "network_descriptors_length = %d"), s.nFirstLoopLength));
    } else {
        const auto& b = static_cast<const CBatSection&>(s);
        HeaderBlock(node, s, dec, Sf(Pick(dec, "bouquet_id = 0x%x", "bouquet_id = %d"), b.bouquet_id));
        node.Add(Sf(Pick(dec, "bouquet_descriptors_length = 0x%x", "bouquet_descriptors_length = %d"), s.nFirstLoopLength));
    }
    DescriptorLoop(node, s.descriptors.get(), dec);
    node.Add(Sf(Pick(dec, "transport_stream_loop_length = 0x%x", "transport_stream_loop_length = %d"), s.transport_stream_loop_length));
    int i = 0;
    for (const CTsLoopEntry* e = s.FirstEntry(); e; e = e->pNext.get()) {
        // The labels and the spacing of the next line differ between NIT and BAT. Merging the two
        // branches would change the displayed text.
        CFieldNode& ts = node.Add(Sf(nit ? "TS流描述%d" : "TS描述%d", ++i));
        if (nit)
            ts.Add(Sf(Pick(dec, "transport_stream_id =0x%x", "transport_stream_id = %d"), e->transport_stream_id));
        else
            ts.Add(Sf(Pick(dec, "transport_stream_id = 0x%x", "transport_stream_id = %d"), e->transport_stream_id));
        ts.Add(Sf(Pick(dec, "original_network_id = 0x%x", "original_network_id = %d"), e->original_network_id));
        ts.Add(Sf(Pick(dec, "transport_descriptor_length = 0x%x", "transport_descriptor_length = %d"), e->transport_descriptors_length));
        DescriptorLoop(ts, e->descriptors.get(), dec);
    }
    CrcItem(node, s);
}

// Writes the SDT header and then one child per service with its flags, status and descriptors.
void SdtItems(CFieldNode& node, const CSdtSection& sdt, bool dec) {
    HeaderBlock(node, sdt, dec, Sf(Pick(dec, "transport_stream_id = 0x%x", "transport_stream_id = %d"), sdt.transport_stream_id));
    node.Add(Sf(Pick(dec, "original_network_id = 0x%x", "original_network_id = %d"), sdt.original_network_id));
    int i = 0;
    for (const CSdtServiceEntry* e = sdt.FirstService(); e; e = e->pNext.get()) {
        CFieldNode& service = node.Add(Sf("业务描述%d", ++i));
        // service_id is decimal and free_CA_mode hexadecimal in either mode, so neither goes
        // through Pick.
        service.Add(Sf("service_id = %d", e->service_id));
        service.Add(Sf(Pick(dec, "EIT_schedule_flag = 0x%x", "EIT_schedule_flag = %d"), e->EIT_schedule_flag));
        service.Add(Sf(Pick(dec, "EIT_present_following_flag = 0x%x", "EIT_present_following_flag = %d"), e->EIT_present_following_flag));
        service.Add(RunningStatus(e->running_status));
        service.Add(Sf("free_CA_mode = 0x%x", e->free_CA_mode));
        service.Add(Sf(Pick(dec, "descriptor_loop_length = 0x%x", "descriptor_loop_length = %d"), e->descriptors_loop_length));
        DescriptorLoop(service, e->descriptors.get(), dec);
    }
    CrcItem(node, sdt);
}

// An RST has just the short header followed by its entries, each shown as a numbered child.
void RstItems(CFieldNode& node, const CRstSection& rst, bool dec) {
    ShortHeader(node, rst, dec);
    int i = 0;
    for (const RstEntry& e : rst.entries) {
        CFieldNode& entry = node.Add(Sf("事件%d", ++i));
        entry.Add(Sf(Pick(dec, "transport_stream_id = 0x%x", "transport_stream_id = %d"), e.transport_stream_id));
        entry.Add(Sf(Pick(dec, "original_network_id = 0x%x", "original_network_id = %d"), e.original_network_id));
        entry.Add(Sf("service_id = %d", e.service_id));
        entry.Add(Sf(Pick(dec, "event_id = 0x%x", "event_id = %d"), e.event_id));
        entry.Add(RunningStatus(e.running_status));
    }
}

// The TDT's date and time with the model's clamps and the year held to
// 1980..2035, as the tree shows them and the stream clock takes them.
void TdtDateTime(const CTdtSection& tdt, SiDate& date, SiTime& time) {
    // The first two bytes are the day number, high byte first: 0xC0 and 0x79 make 0xC079, or
    // 49273. The other three are hour, minute and second in BCD.
    MjdToDate(static_cast<std::uint16_t>(tdt.UTC_time[0] << 8 | tdt.UTC_time[1]), date);
    BcdToTime(tdt.UTC_time[2], tdt.UTC_time[3], tdt.UTC_time[4], time);
    // Only the year is held; month and day stay as decoded, so a date in 2038 shows the same month
    // and day in 2035.
    if (date.year < 1980)
        date.year = 1980;
    else if (date.year > 2035)
        date.year = 2035;
}

void TdtItems(CFieldNode& node, const CTdtSection& tdt, bool dec) {
    ShortHeader(node, tdt, dec);
    SiDate date;
    SiTime time;
    // Goes through TdtDateTime rather than DecodeUtcTime so that the tree shows the same moment
    // TdtStreamClock returns.
    TdtDateTime(tdt, date, time);
    node.Add(Sf("UTC_time = %d/%d/%d,%02d:%02d:%02d ", date.year, date.month, date.day, time.hour, time.minute, time.second) +
             FormatRawBytes(tdt.UTC_time));
}

void TotItems(CFieldNode& node, const CTotSection& tot, bool dec) {
    ShortHeader(node, tot, dec);
    // The TOT takes its time straight from DecodeUtcTime, so the year limits of TdtDateTime are
    // not applied here.
    const UtcFields t = DecodeUtcTime(tot.UTC_time.data());
    node.Add(Sf("UTC_time = %d/%d/%d,%02d:%02d:%02d ", t.year, t.month, t.day, t.hour, t.minute, t.second) +
             FormatRawBytes(tot.UTC_time));
    node.Add(Sf(Pick(dec, "descriptor_loop_length = 0x%x", "descriptor_loop_length = %d"), tot.descriptors_loop_length));
    DescriptorLoop(node, tot.descriptors.get(), dec);
}

void SitItems(CFieldNode& node, const CSitSection& sit, bool dec) {
    // A SIT has no identifier line, hence the empty argument.
    HeaderBlock(node, sit, dec, {});
    node.Add(Sf(Pick(dec, "transmission_info_loop_length = 0x%x", "transmission_info_loop_length = %d"), sit.transmission_info_loop_length));
    DescriptorLoop(node, sit.descriptors.get(), dec);
    // All services go into one shared child: the lines of the second follow those of the first,
    // and each service_id line marks where a new one begins. With a count of 0 the child is
    // omitted.
    if (sit.nServiceCount > 0) {
        CFieldNode& services = node.Add(Sf("包含%d个业务", sit.nServiceCount));
        for (const CSitService* e = sit.FirstService(); e; e = e->pNext.get()) {
            services.Add(Sf("service_id = %d", e->service_id));
            services.Add(RunningStatus(e->running_status));
            services.Add(Sf(Pick(dec, "service_loop_length = 0x%x", "service_loop_length = %d"), e->service_loop_length));
            DescriptorLoop(services, e->descriptors.get(), dec);
        }
    }
    CrcItem(node, sit);
}

// An hour above 24, a minute or second above 60 shows as 4.
std::string Duration(const std::array<std::uint8_t, 3>& d) {
    // Each nibble is one decimal digit, so 0x45 gives 45 and not 69.
    auto bcd = [](std::uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); };
    int h = bcd(d[0]), m = bcd(d[1]), s = bcd(d[2]);
    // The limits themselves pass: 24 hours, 60 minutes and 60 seconds are shown unchanged. The
    // bytes 0x25, 0x30, 0x61 decode to 25, 30 and 61 and come out as 04:30:04.
    if (h > 24)
        h = 4;
    if (m > 60)
        m = 4;
    if (s > 60)
        s = 4;
    return Sf("duration = %02d:%02d:%02d", h, m, s);
}

// Writes the EIT header and its extra table fields, then one child per event. The descriptor lines
// sit one level deeper, under the event's own child.
void EitItems(CFieldNode& node, const CEitSection& eit, bool dec) {
    HeaderBlock(node, eit, dec, Sf("service_id = %d", eit.service_id));
    node.Add(Sf(Pick(dec, "transport_stream_id = 0x%x", "transport_stream_id = %d"), eit.transport_stream_id));
    node.Add(Sf(Pick(dec, "original_network_id = 0x%x", "original_network_id = %d"), eit.original_network_id));
    node.Add(Sf(Pick(dec, "segment_last_section_number = 0x%x", "segment_last_section_number = %d"), eit.segment_last_section_number));
    node.Add(Sf(Pick(dec, "last_table_id = 0x%x", "last_table_id = %d"), eit.last_table_id));
    int i = 0;
    for (const CEitEvent* e = eit.FirstEvent(); e; e = e->pNext.get()) {
        CFieldNode& event = node.Add(Sf("事件描述%d", ++i));
        event.Add(Sf(Pick(dec, "event_id = 0x%x", "event_id = %d"), e->event_id));
        event.Add(UtcItem("start_time", e->start_time));
        event.Add(Duration(e->duration));
        event.Add(RunningStatus(e->running_status));
        event.Add(Sf("free_CA_mode = 0x%x", e->free_CA_mode));
        event.Add(Sf(Pick(dec, "descriptor_loop_length = 0x%x", "descriptor_loop_length = %d"), e->descriptors_loop_length));
        // An event holds its descriptor list directly rather than through a pointer that may be
        // null, so this label is added even when there are no descriptors.
        CFieldNode& loop = event.Add("描述子");
        InsertDescriptorItems(loop, e->descriptors, dec);
    }
    CrcItem(node, eit);
}

// Checked downcast that gives null when the section is of another class. The callers test the
// result, so a node type that does not fit the section produces no text or fields instead of a bad
// read.
template <class T>
const T* As(const CSiSection& s) {
    return dynamic_cast<const T*>(&s);
}

}  // namespace

// Settles the type under which a section is filed. A table type outside 1 to TABLE_TYPE_COUNT
// gives 0, which the two switches below treat as nothing to show.
int SectionNodeType(const CSiSection& section) {
    const int type = section.nTableType;
    if (type < 1 || type > TABLE_TYPE_COUNT)
        return 0;
    // For EIT schedules the table_id decides, not the stored type: 0x5F is filed as near and 0x60
    // as far, even if the section was tagged the other way round.
    if (type == TABLE_TYPE_EIT_SCHEDULE_NEAR || type == TABLE_TYPE_EIT_SCHEDULE_FAR)
        return section.byTableId < 0x60 ? TABLE_TYPE_EIT_SCHEDULE_NEAR : TABLE_TYPE_EIT_SCHEDULE_FAR;
    return type;
}

// TSDT is a valid type but has no case in either switch below. A new case there has to be matched
// by a change here.
bool HasSectionFormatter(int nodeType) { return nodeType >= 1 && nodeType <= TABLE_TYPE_COUNT && nodeType != TABLE_TYPE_TSDT; }

// Builds the title of a section node. The result is empty when the type has no case or the
// section's class does not fit it.
std::string SectionNodeText(const CSiSection& s, int nodeType, bool dec, bool deviceSource) {
    std::string text;
    switch (nodeType) {
    case TABLE_TYPE_PAT:
        if (auto* pat = As<CPatSection>(s))
            text = Sf(Pick(dec, "Section:(transport_stream_id=0x%x, version_number=0x%x, section_number=0x%x)",
                           "Section:(transport_stream_id=%d, version_number=%d, section_number=%d)"),
                      pat->transport_stream_id, s.byVersion, s.bySectionNumber);
        break;
    case TABLE_TYPE_CAT:
        // The CAT title needs only fields of the base class, so no cast is made and any section
        // given this type gets a title. The short titles for RST, TDT, TOT and DIT, and the SIT
        // title, work the same way.
        text = Sf(Pick(dec, "Section:(version_number=0x%x, section_number=0x%x, current_next_indic=0x%x)",
                       "Section:(version_number=%d, section_number=%d, current_next_indic=%d)"),
                  s.byVersion, s.bySectionNumber, s.byCurrentNext);
        break;
    case TABLE_TYPE_PMT:
        // The program number is decimal with at least three digits in both formats, so program 7
        // reads 007.
        if (auto* pmt = As<CPmtSection>(s))
            text = Sf(Pick(dec, "Section:(节目号=%03d, version_number=0x%x, section_number=0x%x)",
                           "Section:(节目号=%03d, version_number=%d, section_number=%d)"),
                      pmt->program_number, s.byVersion, s.bySectionNumber);
        break;
    case TABLE_TYPE_NIT_ACTUAL:
    case TABLE_TYPE_NIT_OTHER:
        if (auto* nit = As<CNitSection>(s))
            text = Sf(Pick(dec, "Section:(table_id=0x%x,network_id=0x%x,version_number=0x%x, section_number=0x%x)",
                           "Section:(table_id=%d,network_id=%d,version_number=%d, section_number=%d)"),
                      s.byTableId, nit->network_id, s.byVersion, s.bySectionNumber);
        break;
    case TABLE_TYPE_SDT_ACTUAL:
    case TABLE_TYPE_SDT_OTHER:
        if (auto* sdt = As<CSdtSection>(s))
            text = Sf(Pick(dec, "Section:(table_id=0x%x, original_network_id=%x, transport_stream_id=%x,version_number=0x%x, section_number=0x%x)",
                           "Section:(table_id=%d, original_network_id=%d, transport_stream_id=%d,version_number=%d, section_number=%d)"),
                      s.byTableId, sdt->original_network_id, sdt->transport_stream_id, s.byVersion, s.bySectionNumber);
        break;
    case TABLE_TYPE_BAT:
        if (auto* bat = As<CBatSection>(s))
            text = Sf(Pick(dec, "Section:(bouquet_id=0x%x,version_number=0x%x, section_number=0x%x)",
                           "Section:(bouquet_id=%d,version_number=%d, section_number=%d)"),
                      bat->bouquet_id, s.byVersion, s.bySectionNumber);
        break;
    case TABLE_TYPE_RST:
    case TABLE_TYPE_TDT:
    case TABLE_TYPE_TOT:
    case TABLE_TYPE_DIT:
        text = Sf(Pick(dec, "Section:(table_id=0x%x)", "Section:(table_id=%d)"), s.byTableId);
        break;
    case TABLE_TYPE_SIT:
        text = Sf(Pick(dec, "Section:(version_number=0x%x, section_number=0x%x)", "Section:(version_number=%d, section_number=%d)"),
                  s.byVersion, s.bySectionNumber);
        break;
    case TABLE_TYPE_EIT_PF_ACTUAL:
    case TABLE_TYPE_EIT_PF_OTHER:
    case TABLE_TYPE_EIT_SCHEDULE_NEAR:
    case TABLE_TYPE_EIT_SCHEDULE_FAR:
        // Padding keeps these titles aligned. In the hexadecimal format, table_id 0x4E, stream 1,
        // service 5, section 2 and version 3 give
        // table_id=0x4e,ts_id=0x0001,serv_id=005,sect_numb=0x02,ver_num=0x3.
        if (auto* eit = As<CEitSection>(s))
            text = Sf(Pick(dec, "Section:(table_id=0x%x,ts_id=0x%04x,serv_id=%03d,sect_numb=0x%02x,ver_num=0x%x)",
                           "Section:(table_id=%d,ts_id=%05d,serv_id=%03d,sect_numb=%03d,ver_num=%d)"),
                      s.byTableId, eit->transport_stream_id, eit->service_id, s.bySectionNumber, s.byVersion);
        break;
    default:
        break;
    }
    // Returning before the suffixes keeps an empty result empty, so a caller can tell that there
    // is no title even when the section has a record id or a failed CRC.
    if (text.empty())
        return text;
    // The cast matches the argument to %x, which takes an unsigned int; of a wider id only the low
    // part would be shown.
    if (deviceSource)
        text += Sf("[Id:0x%x]", static_cast<unsigned>(s.nRecordId));
    if (s.bCrcFailed)
        text += "(!CRC错)";
    return text;
}

// Adds the field lines below the given node. Existing children are neither removed nor checked, so
// a second call on the same node would list the fields twice. A type without a case, or one that
// does not fit the section's class, leaves the node untouched.
void InsertSectionItems(CFieldNode& node, const CSiSection& s, int nodeType, bool dec) {
    switch (nodeType) {
    case TABLE_TYPE_PAT:
        if (auto* pat = As<CPatSection>(s))
            PatItems(node, *pat, dec);
        break;
    case TABLE_TYPE_CAT:
        // Unlike the CAT title, the fields need the descriptor list, which belongs to CCatSection,
        // so the class is checked here.
        if (auto* cat = As<CCatSection>(s)) {
            HeaderBlock(node, s, dec, {});
            DescriptorLoop(node, cat->descriptors.get(), dec);
            CrcItem(node, s);
        }
        break;
    case TABLE_TYPE_PMT:
        if (auto* pmt = As<CPmtSection>(s))
            PmtItems(node, *pmt, dec);
        break;
    case TABLE_TYPE_NIT_ACTUAL:
    case TABLE_TYPE_NIT_OTHER:
        if (auto* nit = As<CNitSection>(s))
            NetworkLoopItems(node, *nit, dec, true);
        break;
    case TABLE_TYPE_SDT_ACTUAL:
    case TABLE_TYPE_SDT_OTHER:
        if (auto* sdt = As<CSdtSection>(s))
            SdtItems(node, *sdt, dec);
        break;
    case TABLE_TYPE_BAT:
        if (auto* bat = As<CBatSection>(s))
            NetworkLoopItems(node, *bat, dec, false);
        break;
    case TABLE_TYPE_RST:
        if (auto* rst = As<CRstSection>(s))
            RstItems(node, *rst, dec);
        break;
    case TABLE_TYPE_TDT:
        if (auto* tdt = As<CTdtSection>(s))
            TdtItems(node, *tdt, dec);
        break;
    case TABLE_TYPE_TOT:
        if (auto* tot = As<CTotSection>(s))
            TotItems(node, *tot, dec);
        break;
    case TABLE_TYPE_DIT:
        // A DIT has one field beyond the short header, so it is written in place without a
        // function of its own.
        if (auto* dit = As<CDitSection>(s)) {
            ShortHeader(node, s, dec);
            node.Add(Sf(Pick(dec, "transition_flag = 0x%x", "transition_flag = %d"), dit->transition_flag));
        }
        break;
    case TABLE_TYPE_SIT:
        if (auto* sit = As<CSitSection>(s))
            SitItems(node, *sit, dec);
        break;
    case TABLE_TYPE_EIT_PF_ACTUAL:
    case TABLE_TYPE_EIT_PF_OTHER:
    case TABLE_TYPE_EIT_SCHEDULE_NEAR:
    case TABLE_TYPE_EIT_SCHEDULE_FAR:
        // All four EIT types share one layout; the difference between present/following and
        // schedule shows in the table_id line and in where the node is filed.
        if (auto* eit = As<CEitSection>(s))
            EitItems(node, *eit, dec);
        break;
    default:
        break;
    }
}

// Converts the TDT's time to seconds for the stream clock. The year limits apply before the
// conversion, so a TDT with an implausible year cannot move the clock outside 1980 to 2035.
std::uint32_t TdtStreamClock(const CTdtSection& tdt) {
    SiDate date;
    SiTime time;
    TdtDateTime(tdt, date, time);
    return static_cast<std::uint32_t>(SiUtcSeconds(date, time));
}
