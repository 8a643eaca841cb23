/*
 * Turns parsed descriptors into labelled rows under a CFieldNode. InsertDescriptorItems makes one
 * node per descriptor and passes it to InsertDescriptorFields, which writes tag and length and
 * then asks InsertTagFields for the rows of that tag; if it has none, a short payload is dumped as
 * hex. The small name functions turn coded values into words, with a fallback for values outside
 * their tables. The decimal flag travels down the whole path, but just the rows that go through
 * Pick obey it; the others have a fixed base. Nothing is kept between calls.
 */
#include "views/psisi/DescriptorFormatter.h"

#include <cstdlib>

#include "psisi/DescriptorList.h"
#include "psisi/TypeNames.h"
#include "psisi/descriptors/AnnouncementSupportDescriptor.h"
#include "psisi/descriptors/CaDescriptors.h"
#include "psisi/descriptors/CountryDescriptors.h"
#include "psisi/descriptors/DataBroadcastDescriptors.h"
#include "psisi/descriptors/DeliverySystemDescriptors.h"
#include "psisi/descriptors/DvbAudioDescriptors.h"
#include "psisi/descriptors/EventDescriptors.h"
#include "psisi/descriptors/Iso639LanguageDescriptor.h"
#include "psisi/descriptors/LinkageDescriptors.h"
#include "psisi/descriptors/MpegBufferDescriptors.h"
#include "psisi/descriptors/MpegStreamDescriptors.h"
#include "psisi/descriptors/NameDescriptors.h"
#include "psisi/descriptors/RegistrationDescriptors.h"
#include "psisi/descriptors/ServiceDescriptors.h"
#include "psisi/descriptors/ServiceReferenceDescriptors.h"
#include "psisi/descriptors/StreamIdentifierDescriptor.h"
#include "psisi/descriptors/TeletextDescriptors.h"
#include "psisi/descriptors/TransportDescriptors.h"

// The bound 5 is the length of kNames, so the index stays inside the table: 4 gives "running", 5
// and above give "reserved".
const char* RunningStatusName(unsigned status) {
    static const char* const kNames[] = {"undefined", "not running", "starts in a few seconds", "pausing", "running"};
    return status < 5 ? kNames[status] : "reserved";
}

namespace {

// Types 0 to 0x10 index the table directly and 0x80 to 0xFE share its last entry, 17. The gap
// between them, and 0xFF, go to AssignedServiceTypeName; if that knows no name, index is still 0
// and the result is "保留". Type 0x16, for example, is looked up there, while 0x90 gives "用户定义". A
// name added to the table must keep position equal to type.
const char* ServiceTypeName(unsigned type) {
    static const char* const kNames[] = {"保留",         "数字电视业务", "数字音频业务", "图文业务",    "NVOD参考节目",
                                         "NVOD时移节目", "mosaic业务",   "PAL编码信号",  "SECAM编码信号", "D/D2 MAC",
                                         "调频收音业务", "NTSC编码信号", "数据广播业务", "保留给CI用",  "RCS Map",
                                         "RCS FLS",      "DVB MHP业务",  "用户定义"};
    unsigned index = 0;
    if (type < 0x11)
        index = type;
    else if (type >= 0x80 && type <= 0xFE)
        index = 17;
    else if (const char* assigned = AssignedServiceTypeName(static_cast<std::uint8_t>(type)))
        return assigned;
    return kNames[index];
}

// Types 0 to 8 are table positions and 0x80 to 0xFE map to position 9. Any other value keeps index
// 0, so 0x09 and 0xFF both read "保留".
const char* LinkageTypeName(unsigned type) {
    static const char* const kNames[] = {"保留",       "信息业务",     "EPG业务", "CA替换业务",        "TS包含完整Network/Bouquet SI",
                                         "业务替换",   "数据广播服务", "RCS Map", "mobile hand-over", "用户定义"};
    unsigned index = 0;
    if (type < 9)
        index = type;
    else if (type >= 0x80 && type <= 0xFE)
        index = 9;
    return kNames[index];
}

// Eight names for ids 0 to 7; a larger id falls back to entry 0, which is also the reserved name.
const char* DataServiceName(unsigned id) {
    static const char* const kNames[] = {"保留", "EBU图文", "插入图文", "保留", "VPS", "WSS", "Closed Captioning", "monochrome 4:2:2 samples"};
    return kNames[id < 8 ? id : 0];
}

// Values 0 to 5 are positions in the table. 15 is a code of its own, "无" at position 6, and 6 to
// 14 share position 7: value 3 gives "3/4", value 9 gives "保留".
const char* FecInnerName(unsigned value) {
    static const char* const kNames[] = {"未定义", "1/2", "2/3", "3/4", "5/6", "7/8", "无", "保留"};
    return kNames[value < 6 ? value : (value == 15 ? 6 : 7)];
}

// From 3 upward the last entry answers, so the index never passes the table's end.
const char* FecOuterName(unsigned value) {
    static const char* const kNames[] = {"未定义", "无", "RS/(204/188)", "保留"};
    return kNames[value < 3 ? value : 3];
}

// Entries 0 to 5 are the defined codes, 3 being 64 QAM; position 6 serves everything above.
const char* CableModulationName(unsigned value) {
    static const char* const kNames[] = {"未定义", "16 QAM", "32 QAM", "64 QAM", "128 QAM", "256 QAM", "保留"};
    return kNames[value < 6 ? value : 6];
}

// The mask limits the index to the four entries, so no fallback name is needed.
const char* PolarizationName(unsigned value) {
    static const char* const kNames[] = {"水平", "垂直", "左圆", "右圆"};
    return kNames[value & 3];
}

// Used both with a bit number from the support indicator and with the type of a single
// announcement. The bit loop stays below 8; the fallback serves the types read from the entries.
const char* AnnouncementTypeName(unsigned value) {
    static const char* const kNames[] = {"紧急警报", "交通快讯", "公共运输快讯", "警告信息", "新闻快讯", "天气快讯", "事件通告", "个人电话"};
    return value < 8 ? kNames[value] : "保留";
}

// Content kinds outside 1 to 4, zero included, read "保留".
const char* StreamContentName(unsigned value) {
    switch (value) {
    case 1: return "视频";
    case 2: return "音频";
    case 3: return "字幕/图文";
    case 4: return "AC3音频/其他";
    default: return "保留";
    }
}

// Two digits and a space per byte, hence the reserve of three characters each. The bytes 0x47 0x1f
// give "47 1f " with the trailing space kept; an empty span gives an empty string.
std::string HexBytes(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::uint8_t b : bytes)
        out += Sf("%02x ", b);
    return out;
}

// Up to 32 bytes in full; from 33 on, the first 33 and "...".
std::string ShortHexDump(std::span<const std::uint8_t> bytes) {
    // A span of 32 bytes takes this branch. Past it the size is at least 33, which is what
    // first(33) requires.
    if (bytes.size() <= 32)
        return HexBytes(bytes);
    return HexBytes(bytes.first(33)) + "...";
}

// The code is printed as plain characters and not run through the SI text decoder, since it is a
// fixed code and not a text with a character table.
std::string LanguageItem(const LanguageCode& code) {
    return "ISO_639_language_code = \"" + PrintableBytes(code) + "\"";
}

std::string CountryCode(const LanguageCode& code) { return "country_code = " + PrintableBytes(code); }

// Label, the decoded text and its raw bytes.
std::string TextItem(const char* label, std::span<const std::uint8_t> text) {
    // DisplaySiText makes the text readable, and the raw bytes behind it let the reader check the
    // decoding. Callers leave the row out when the text is empty.
    return label + DisplaySiText(text) + FormatRawBytes(text);
}

// "(南纬%f度)" and its kin: the bracket text of a signed angle.
std::string Latitude(int value) {
    // The full scale of 32768 stands for 90 degrees. The sign is taken off here and comes back as
    // the word for south or north: -8192 gives 8192 * 90 / 32768 = 22.5 degrees south. Zero counts
    // as north.
    const double degrees = std::abs(value) * 90.0 / 32768.0;
    return value < 0 ? Sf("(南纬%f度)", degrees) : Sf("(北纬%f度)", degrees);
}
std::string Longitude(int value) {
    // Same scheme as Latitude, but 32768 stands for 180 degrees, so -8192 is 45 degrees west. Zero
    // counts as east.
    const double degrees = std::abs(value) * 180.0 / 32768.0;
    return value < 0 ? Sf("(西经%f度)", degrees) : Sf("(东经%f度)", degrees);
}

// Splits the type byte into its bit fields: bit 7 reserved, bit 6 full service, bits 5 to 3 the
// kind of service, bits 2 to 0 the channels. 0x42 has bit 6 set, service 0 and channels 2, which
// reads "full service,Complete Main,2 Channel Stereo". With bit 7 set the other fields are not
// interpreted at all.
std::string Ac3TypeText(unsigned type) {
    if (type & 0x80)
        return "保留";
    const bool full = (type & 0x40) != 0;
    std::string out = full ? "full service" : "non-full service";
    static const char* const kService[] = {",Complete Main", ",Music and Effect", ",Visually Impaired", ",Hearing Impaired",
                                           ",Dialogue",      ",Commentary",       ",Emergency"};
    const unsigned service = (type >> 3) & 7;
    // Service 7 has no table entry because its meaning depends on the full service bit: 0x78 is
    // Karaoke, 0x38 is Voiceover.
    out += service < 7 ? kService[service] : (full ? ",Karaoke" : ",Voiceover");
    static const char* const kChannels[] = {",Mono", ",1+1 Mode", ",2 Channel Stereo", ",2 Channel Dolby", ",MultiChannel audio"};
    const unsigned channels = type & 7;
    // Channel codes 5 to 7 are outside the five names and read as reserved.
    out += channels < 5 ? kChannels[channels] : ",reserved";
    return out;
}

template <class T>
const T* As(const CDescriptor& d) {
    // Gives null when the object is of another class, which the callers use as their test. The
    // pointer refers to d itself and lives no longer than d.
    return dynamic_cast<const T*>(&d);
}

// The rows of the table by tag; false when the tag has none (or the object
// is not of the tag's class), and the bytes are shown instead.
bool InsertTagFields(CFieldNode& node, const CDescriptor& d, bool dec) {
    // Two checks must pass: the tag picks the case, then the cast confirms the object's class.
    // Rows are added after the cast has succeeded, so a false return leaves the node as it came
    // and the caller can add the hex dump. A case returns true even if it had nothing to show;
    // otherwise the dump would appear as well. Nodes returned by Add are filled before their
    // parent gets another child, so the code does not depend on such a reference outliving a later
    // Add.
    switch (d.descriptor_tag) {
    case 0x02:
        if (auto* v = As<CVideoStreamDescriptor>(d)) {
            node.Add(Sf("multiple_frame_rate_flag = 0x%x", v->multiple_frame_rate_flag));
            node.Add(Sf("frame_rate_code = 0x%x", v->frame_rate_code));
            node.Add(Sf("MPEG_1_only_flag = 0x%x", v->MPEG_1_only_flag));
            node.Add(Sf("constrained_parameter_flag = 0x%x", v->constrained_parameter_flag));
            node.Add(Sf("still_picture_flag = 0x%x", v->still_picture_flag));
            // These three fields belong to the descriptor's MPEG-2 form; with the flag at 1 they
            // are not in the stream, so showing them would suggest values that were never sent.
            if (v->MPEG_1_only_flag == 0) {
                node.Add(Sf("profile_and_level_indication = 0x%x", v->profile_and_level_indication));
                node.Add(Sf("chroma_format = 0x%x", v->chroma_format));
                node.Add(Sf("frame_rate_extension_flag = 0x%x", v->frame_rate_extension_flag));
            }
            return true;
        }
        break;
    case 0x03:
        if (auto* a = As<CAudioStreamDescriptor>(d)) {
            node.Add(Sf("free_format_flag = 0x%x", a->free_format_flag));
            node.Add(Sf("ID = 0x%x", a->ID));
            node.Add(Sf("layer = 0x%x", a->layer));
            node.Add(Sf("variable_rate_audio_indicator = 0x%x", a->variable_rate_audio_indicator));
            return true;
        }
        break;
    case 0x04:
        if (auto* h = As<CHierarchyDescriptor>(d)) {
            node.Add(Sf("hierarchy_type = 0x%x", h->hierarchy_type));
            node.Add(Sf("hierarchy_layer_index = 0x%x", h->hierarchy_layer_index));
            node.Add(Sf("hierarchy_embedded_layer = 0x%x", h->hierarchy_embedded_layer_index));
            node.Add(Sf("hierarchy_channel = 0x%x", h->hierarchy_channel));
            return true;
        }
        break;
    case 0x05:
        if (auto* r = As<CRegistrationDescriptor>(d)) {
            node.Add(Sf("format_identifier = 0x%x", r->format_identifier));
            // The additional bytes are optional and of free length; without them the row is left
            // out instead of showing an empty value.
            if (!r->additional_identification_info.empty())
                node.Add("additonal_identifier_info = " + PrintableBytes(r->additional_identification_info));
            return true;
        }
        break;
    case 0x06:
        if (auto* a = As<CDataStreamAlignmentDescriptor>(d)) {
            node.Add(Sf("alignment_type = 0x%x", a->alignment_type));
            return true;
        }
        break;
    case 0x07:
        if (auto* g = As<CTargetBackgroundGridDescriptor>(d)) {
            node.Add(Sf("horizontal_size = %d", g->horizontal_size));
            node.Add(Sf("vertical_size = %d", g->vertical_size));
            node.Add(Sf("aspect_ratio_information = %d", g->aspect_ratio_information));
            return true;
        }
        break;
    case 0x08:
        if (auto* w = As<CVideoWindowDescriptor>(d)) {
            node.Add(Sf("horizontal_offset = 0x%x", w->horizontal_offset));
            node.Add(Sf("vertical_offset = 0x%x", w->vertical_offset));
            node.Add(Sf("window_priority = 0x%x", w->window_priority));
            return true;
        }
        break;
    case 0x09:
        if (auto* c = As<CCaDescriptor>(d)) {
            node.Add(Sf("CA_system_ID = 0x%x", c->CA_system_ID));
            node.Add(Sf("CA_PID = 0x%x", c->CA_PID));
            // The count row tells the true size, since the dump is shortened. With 40 private
            // bytes the count says 40 and the dump shows the first 33 followed by "...".
            if (!c->private_data_byte.empty()) {
                node.Add(Sf("(private_data_bytes length = %d)", static_cast<int>(c->private_data_byte.size())));
                node.Add("private_data = hex:" + ShortHexDump(c->private_data_byte));
            }
            return true;
        }
        break;
    case 0x0A:
        if (auto* l = As<CIso639LanguageDescriptor>(d)) {
            // Raised before use, so the numbering shown starts at 1. The other loops below number
            // their entries the same way.
            int i = 0;
            for (const auto& e : l->entries) {
                CFieldNode& entry = node.Add(Sf("语言节点%d", ++i));
                entry.Add(LanguageItem(e.ISO_639_language_code));
                entry.Add(Sf("audio_type = 0x%x", e.audio_type));
            }
            return true;
        }
        break;
    case 0x0B:
        if (auto* c = As<CSystemClockDescriptor>(d)) {
            node.Add(Sf("external_clock_reference_indicator = 0x%x", c->external_clock_reference_indicator));
            node.Add(Sf("clock_accuracy_integer = 0x%x", c->clock_accuracy_integer));
            node.Add(Sf("clock_accuracy_exponent = 0x%x", c->clock_accuracy_exponent));
            return true;
        }
        break;
    case 0x0C:
        if (auto* m = As<CMultiplexBufferUtilizationDescriptor>(d)) {
            // The two offset bounds are listed whatever this flag holds, so they have to be read
            // together with it.
            node.Add(Sf("bound_valid_flag = 0x%x", m->bound_valid_flag));
            node.Add(Sf("LTW_offset_lower_bound = 0x%x", m->LTW_offset_lower_bound));
            node.Add(Sf("LTW_offset_upper_bound = 0x%x", m->LTW_offset_upper_bound));
            return true;
        }
        break;
    case 0x0D:
        if (auto* c = As<CCopyrightDescriptor>(d)) {
            node.Add(Sf("copyright_identifier = 0x%x", c->copyright_identifier));
            if (!c->additional_copyright_info.empty())
                node.Add("additonal_identifier_info = " + PrintableBytes(c->additional_copyright_info));
            return true;
        }
        break;
    case 0x0E:
        if (auto* m = As<CMaximumBitrateDescriptor>(d)) {
            // Pick gets the hexadecimal format first and the decimal one second. Both formats must
            // take the same arguments, because one argument list serves either choice. The value
            // is shown unscaled, without conversion to bits per second.
            node.Add(Sf(Pick(dec, "maximum_bitrate = 0x%x", "maximum_bitrate = %d"), m->maximum_bitrate));
            return true;
        }
        break;
    case 0x0F:
        if (auto* p = As<CPrivateDataIndicatorDescriptor>(d)) {
            node.Add(Sf("private_data_indicator = 0x%x", p->private_data_indicator));
            return true;
        }
        break;
    case 0x10:
        if (auto* s = As<CSmoothingBufferDescriptor>(d)) {
            // Both values are printed in decimal whatever the display setting; the short smoothing
            // buffer descriptor, tag 0x61, prints its own in hexadecimal.
            node.Add(Sf("sb_leak_rate = %d", s->sb_leak_rate));
            node.Add(Sf("sb_size = %d", s->sb_size));
            return true;
        }
        break;
    case 0x11:
        if (auto* s = As<CStdDescriptor>(d)) {
            node.Add(Sf("leak_valid_flag = 0x%x", s->leak_valid_flag));
            return true;
        }
        break;
    case 0x12:
        if (auto* b = As<CIbpDescriptor>(d)) {
            node.Add(Sf("closed_GOP_flag = 0x%x", b->closed_gop_flag));
            node.Add(Sf("identical_GOP_flag = 0x%x", b->identical_gop_flag));
            node.Add(Sf(Pick(dec, "max_GOP-length = 0x%x", "max_GOP-length = %d"), b->max_gop_length));
            return true;
        }
        break;
    case 0x40:
        if (auto* n = As<CNetworkNameDescriptor>(d)) {
            // An empty name adds no row, yet the case still returns true: the descriptor was
            // understood, and its payload is not dumped.
            if (!n->name.empty())
                node.Add(TextItem("network name = ", n->name));
            return true;
        }
        break;
    case 0x41:
        if (auto* l = As<CServiceListDescriptor>(d)) {
            int i = 0;
            for (const auto& e : l->services) {
                CFieldNode& entry = node.Add(Sf("业务说明%d", ++i));
                // Program numbers are shown in decimal here regardless of the setting, so they can
                // be compared directly with the program tree's texts.
                entry.Add(Sf("service_id(节目号) = %d", e.service_id));
                entry.Add(Sf("service_type = 0x%x (%s)", e.service_type, ServiceTypeName(e.service_type)));
            }
            return true;
        }
        break;
    case 0x42:
        // Stuffing has no fields to explain. Returning true without a row also keeps the
        // meaningless filler bytes out of the display.
        if (As<CStuffingDescriptor>(d))
            return true;
        break;
    case 0x43:
        if (auto* s = As<CSatelliteDeliverySystemDescriptor>(d)) {
            // The frequency is eight BCD digits with five of them after the point in GHz:
            // 0x01175725 becomes 1175725, times 0.00001 is 11.75725 GHz. Reading the word as a
            // plain binary number would give a wrong frequency.
            node.Add(Sf("下行频率 = %.5f GHz", static_cast<double>(BcdToInt(s->frequency, 8)) * 0.00001));
            // Four BCD digits in tenths of a degree, so 0x1055 reads 105.5. A flag of zero means
            // west; the angle itself has no sign.
            node.Add(Sf("卫星位置 =%s %.1f 度", s->west_east_flag ? "东经" : "西经",
                        static_cast<double>(BcdToInt(s->orbital_position, 4)) * 0.1));
            node.Add(Sf("极化方向 = %s", PolarizationName(s->polarization)));
            // One modulation code is named here; the rest, zero included, read as undefined.
            node.Add(s->modulation == 1 ? "调制方式 = QPSK" : "调制方式 = 未定义");
            // Seven BCD digits, four after the point: 0x0275000 gives 27.5000 MSym/s.
            node.Add(Sf("符号率 = %.4f MSym/s", static_cast<double>(BcdToInt(s->symbol_rate, 7)) * 0.0001));
            node.Add(Sf("FEC_inner = 0x%x (%s)", s->FEC_inner, FecInnerName(s->FEC_inner)));
            return true;
        }
        break;
    case 0x44:
        if (auto* c = As<CCableDeliverySystemDescriptor>(d)) {
            // Cable uses another scale than satellite: eight BCD digits with four after the point,
            // in MHz, so 0x03120000 is 312.0000 MHz. The factor has to follow the delivery system.
            node.Add(Sf("频率 = %.4f MHz", static_cast<double>(BcdToInt(c->frequency, 8)) * 0.0001));
            node.Add(Sf("FEC_outer = 0x%x (%s)", c->FEC_outer, FecOuterName(c->FEC_outer)));
            node.Add(Sf("调制方式 = %s ", CableModulationName(c->modulation)));
            // The symbol rate is coded as for satellite: 0x0068750 gives 6.8750 MSym/s.
            node.Add(Sf("符号率 = %.4f MSym/s", static_cast<double>(BcdToInt(c->symbol_rate, 7)) * 0.0001));
            node.Add(Sf("FEC_inner = 0x%x (%s)", c->FEC_inner, FecInnerName(c->FEC_inner)));
            return true;
        }
        break;
    case 0x45:
        if (auto* v = As<CVbiDataDescriptor>(d)) {
            int i = 0;
            for (const auto& s : v->services) {
                CFieldNode& entry = node.Add(Sf("业务说明%d", ++i));
                entry.Add(Sf("data_service_id=0x%02x(%s)", s.data_service_id, DataServiceName(s.data_service_id)));
                entry.Add(Sf("data_service_descriptor_length=%d", s.data_service_descriptor_length));
                // Added even for an entry without data, where the row holds just its label; the
                // length row above it explains the blank.
                entry.Add("data = hex:" + ShortHexDump(s.data));
            }
            return true;
        }
        break;
    case 0x46:
        if (auto* t = As<CTeletextPagesDescriptor>(d)) {
            int i = 0;
            for (const auto& p : t->pages) {
                CFieldNode& entry = node.Add(Sf("图文说明%d", ++i));
                entry.Add(LanguageItem(p.ISO_639_language_code));
                entry.Add(Sf("teletext_type = 0x%02x", p.teletext_type));
                // This tag pads its numbers, unlike tag 0x56 below, which shares the class: page 5
                // reads 0x05 or 005 here, and 0x5 or 5 there.
                entry.Add(Sf(Pick(dec, "teletext_magzine_number = 0x%02x", "teletext_magzine_number = %03d"),
                             p.teletext_magazine_number));
                entry.Add(Sf(Pick(dec, "teletext_page_number = 0x%02x", "teletext_page_number = %03d"), p.teletext_page_number));
            }
            return true;
        }
        break;
    case 0x47:
        if (auto* b = As<CBouquetNameDescriptor>(d)) {
            if (!b->name.empty())
                node.Add(TextItem("bouquet_name = ", b->name));
            return true;
        }
        break;
    case 0x48:
        if (auto* s = As<CServiceDescriptor>(d)) {
            node.Add(Sf("service_type = 0x%x (%s)", s->service_type, ServiceTypeName(s->service_type)));
            // The length rows are present even at zero, so a missing name row can be told from one
            // that was overlooked.
            node.Add(Sf(Pick(dec, "service_provider_name_length = 0x%x ", "service_provider_name_length = %d "),
                        s->service_provider_name_length));
            // The test uses the length field of the descriptor, and a zero length drops the text
            // row. The event, component and multilingual cases below follow the same pattern.
            if (s->service_provider_name_length != 0)
                node.Add(TextItem("service_provider_name = ", s->service_provider_name));
            node.Add(Sf(Pick(dec, "service_name_length = 0x%x ", "service_name_length = %d "), s->service_name_length));
            if (s->service_name_length != 0)
                node.Add(TextItem("service_name = ", s->service_name));
            return true;
        }
        break;
    case 0x49:
        if (auto* c = As<CCountryAvailabilityDescriptor>(d)) {
            node.Add(Sf("country_availability_flag = 0x%x", c->country_availability_flag));
            // The count once: the node names how many codes follow it.
            CFieldNode& codes = node.Add(Sf("包含%d个国家码", static_cast<int>(c->country_code.size())));
            // The codes go below the counting node and not beside it, so the list can be folded as
            // one. With no codes the node stays, saying 0.
            for (const auto& code : c->country_code)
                codes.Add(CountryCode(code));
            return true;
        }
        break;
    case 0x4A:
        if (auto* l = As<CLinkageDescriptor>(d)) {
            node.Add(Sf(Pick(dec, "transport_stream_id = 0x%x", "transport_stream_id = %d"), l->transport_stream_id));
            node.Add(Sf(Pick(dec, "original_network_id = 0x%x", "original_network_id = %d"), l->original_network_id));
            node.Add(Sf("service_id = %d", l->service_id));
            // The number stays beside the name because many values share one name: 0x09 and 0xFF
            // are both "保留" and differ in the hex part alone.
            node.Add(Sf("linkage_type = 0x%x (%s)", l->linkage_type, LinkageTypeName(l->linkage_type)));
            // Private linkage bytes are counted but not dumped; their layout depends on the
            // linkage type, which is not taken apart here.
            if (!l->private_data_byte.empty())
                node.Add(Sf("(private_data_length = %d)", static_cast<int>(l->private_data_byte.size())));
            return true;
        }
        break;
    case 0x4B:
        if (auto* n = As<CNvodReferenceDescriptor>(d)) {
            int i = 0;
            // A reference is the triple of stream, network and service, which together point to a
            // service that may be carried in another transport stream. That is why all three are
            // shown for each entry.
            for (const auto& r : n->references) {
                CFieldNode& entry = node.Add(Sf("业务说明%d", ++i));
                entry.Add(Sf(Pick(dec, "transport_stream_id = 0x%x", "transport_stream_id = %d"), r.transport_stream_id));
                entry.Add(Sf(Pick(dec, "original_network_id = 0x%x", "original_network_id = %d"), r.original_network_id));
                entry.Add(Sf("service_id = %d", r.service_id));
            }
            return true;
        }
        break;
    case 0x4C:
        if (auto* t = As<CTimeShiftedServiceDescriptor>(d)) {
            // The reference service is the one whose NVOD descriptor lists this service; the id
            // alone is enough to find it in the service list.
            node.Add(Sf("reference_service_id = %d", t->reference_service_id));
            return true;
        }
        break;
    case 0x4D:
        if (auto* s = As<CShortEventDescriptor>(d)) {
            node.Add(LanguageItem(s->ISO_639_language_code));
            node.Add(Sf(Pick(dec, "event_name_length = 0x%x", "event_name_length = %d"), s->event_name_length));
            // Name and text are guarded separately, since an event can have one without the other.
            if (s->event_name_length != 0)
                node.Add(TextItem("event_name = ", s->event_name));
            node.Add(Sf(Pick(dec, "text_length = 0x%x", "text_length = %d"), s->text_length));
            if (s->text_length != 0)
                node.Add(TextItem("text = ", s->text));
            return true;
        }
        break;
    case 0x4E:
        if (auto* e = As<CExtendedEventDescriptor>(d)) {
            // A long event text is split over several descriptors. This number and the last one
            // show which part this is; the parts are displayed one by one and not joined.
            node.Add(Sf(Pick(dec, "descriptor_number = 0x%x", "descriptor_number = %d"), e->descriptor_number));
            node.Add(Sf(Pick(dec, "last_descriptor_number = 0x%x", "last_descriptor_number = %d"), e->last_descriptor_number));
            node.Add(LanguageItem(e->ISO_639_language_code));
            node.Add(Sf(Pick(dec, "length_of_items = 0x%x", "length_of_items = %d"), e->length_of_items));
            int i = 0;
            // Items are pairs of a description and a value, each with its own length. They are
            // nested under a numbered node so that a pair stays together even when one half is
            // empty and has no text row.
            for (const auto& item : e->items) {
                CFieldNode& entry = node.Add(Sf("项目%d", ++i));
                entry.Add(Sf(Pick(dec, "item_description_length = 0x%x", "item_description_length = %d"),
                             item.item_description_length));
                if (item.item_description_length != 0)
                    entry.Add(TextItem("item_description = ", item.item_description));
                entry.Add(Sf(Pick(dec, "item_length = 0x%x", "item_length = %d"), item.item_length));
                if (item.item_length != 0)
                    entry.Add(TextItem("item = ", item.item));
            }
            node.Add(Sf(Pick(dec, "text_length = 0x%x", "text_length = %d"), e->text_length));
            // The closing text is shown decoded, without the raw bytes that TextItem would put
            // behind it.
            if (e->text_length != 0)
                node.Add("text = " + DisplaySiText(e->text));
            return true;
        }
        break;
    case 0x4F:
        if (auto* t = As<CTimeShiftedEventDescriptor>(d)) {
            node.Add(Sf("reference_service_id = %d", t->reference_service_id));
            node.Add(Sf(Pick(dec, "reference_event_id = 0x%x", "reference_event_id = %d"), t->reference_event_id));
            return true;
        }
        break;
    case 0x50:
        if (auto* c = As<CComponentDescriptor>(d)) {
            // Sf returns a string, so the name can be appended with +. The hex value is kept
            // because unnamed contents all read "保留".
            node.Add(Sf("stream_content = 0x%x:", c->stream_content) + StreamContentName(c->stream_content));
            node.Add(Sf("component_type = 0x%x", c->component_type));
            node.Add(Sf("component_tag = 0x%x", c->component_tag));
            node.Add(LanguageItem(c->ISO_639_language_code));
            node.Add(Sf(Pick(dec, "text_length = 0x%x", "text_length = %d"), c->text_length));
            if (c->text_length != 0)
                node.Add(TextItem("text = ", c->text));
            return true;
        }
        break;
    case 0x51:
        if (auto* m = As<CMosaicDescriptor>(d)) {
            node.Add(Sf("mosaic_entry_point = 0x%x", m->mosaic_entry_point));
            node.Add(Sf("number_of_horrizontal_element_cells = %d", m->number_of_horizontal_elementary_cells));
            node.Add(Sf("number_of_vertical_element_cells = %d", m->number_of_vertical_elementary_cells));
            int i = 0;
            for (const auto& c : m->cells) {
                // Raised in a statement of its own because the number is used twice, for the outer
                // node and for the cell node inside it.
                ++i;
                CFieldNode& entry = node.Add(Sf("Cell说明%d", i));
                CFieldNode& cell = entry.Add(Sf("Cell %d", i));
                cell.Add(Sf("logical_cell_id = 0x%x", c.logical_cell_id));
                cell.Add(Sf("logic_cell_presentation_info = 0x%x", c.logical_cell_presentation_info));
                cell.Add(Sf("elementary_cell_field_length = 0x%x", c.elementary_cell_field_length));
                // The low six bits are the id and the mask drops the upper two: 0xC5 shows as 0x5.
                for (std::uint8_t id : c.elementary_cells)
                    cell.Add(Sf("elementary_cell_id = 0x%x", id & 0x3F));
                cell.Add(Sf("cell_linkage_info = 0x%x", c.cell_linkage_info));
                // The linkage value decides which ids follow it: 1 means a bouquet id, and the
                // other values show network, stream and service. An event id is added for 4 alone,
                // since that form links to a particular event.
                if (c.cell_linkage_info == 1) {
                    cell.Add(Sf(Pick(dec, "bouquet_id = 0x%x", "bouquet_id = %d"), c.bouquet_id));
                } else {
                    cell.Add(Sf(Pick(dec, "original_network_id = 0x%x", "original_network_id = %d"), c.original_network_id));
                    cell.Add(Sf(Pick(dec, "transport_stream_id = 0x%x", "transport_stream_id = %d"), c.transport_stream_id));
                    cell.Add(Sf("service_id = %d", c.service_id));
                    if (c.cell_linkage_info == 4)
                        cell.Add(Sf(Pick(dec, "event_id = 0x%x", "event_id = %d"), c.event_id));
                }
            }
            return true;
        }
        break;
    case 0x52:
        if (auto* s = As<CStreamIdentifierDescriptor>(d)) {
            node.Add(Sf("component_tag = 0x%x", s->component_tag));
            return true;
        }
        break;
    case 0x53:
        if (auto* c = As<CCaIdentifierDescriptor>(d)) {
            // A bare list of ids, so the rows hang directly on the descriptor's node without
            // numbered entries. An empty list leaves just tag and length.
            for (std::uint16_t id : c->CA_system_id)
                node.Add(Sf(Pick(dec, "CA_system_id = 0x%x", "CA_system_id = %d"), id));
            return true;
        }
        break;
    case 0x54:
        if (auto* c = As<CContentDescriptor>(d)) {
            int i = 0;
            for (const auto& e : c->entries) {
                CFieldNode& entry = node.Add(Sf("第%d个描述", ++i));
                // The two content nibbles form the genre code together, level 1 being the broad
                // class; they are shown as numbers and not translated. The user nibbles are the
                // broadcaster's own.
                entry.Add(Sf("content_nibble_level_1 = 0x%x", e.content_nibble_level_1));
                entry.Add(Sf("content_nibble_level_2 = 0x%x", e.content_nibble_level_2));
                entry.Add(Sf("user_nibble1 = 0x%x", e.user_nibble_1));
                entry.Add(Sf("user_nibble2 = 0x%x", e.user_nibble_2));
            }
            return true;
        }
        break;
    case 0x55:
        if (auto* p = As<CParentalRatingDescriptor>(d)) {
            int i = 0;
            for (const auto& e : p->entries) {
                CFieldNode& entry = node.Add(Sf("级别标志%d", ++i));
                entry.Add(CountryCode(e.country_code));
                // The rating is shown as coded and not turned into an age. It applies to the
                // country in the row before it, so both sit in one entry.
                entry.Add(Sf("rating = 0x%x", e.rating));
            }
            return true;
        }
        break;
    case 0x56:
        // The same class as for tag 0x46, because both descriptors have the same layout; the tag
        // changes the labels and number formats here.
        if (auto* t = As<CTeletextPagesDescriptor>(d)) {
            int i = 0;
            for (const auto& p : t->pages) {
                CFieldNode& entry = node.Add(Sf("第%d个描述", ++i));
                entry.Add(LanguageItem(p.ISO_639_language_code));
                entry.Add(Sf("teletext_type = 0x%x", p.teletext_type));
                entry.Add(Sf(Pick(dec, "teletext_magazine_number = 0x%x", "teletext_magazine_number = %d"),
                             p.teletext_magazine_number));
                entry.Add(Sf(Pick(dec, "teletext_page_number = 0x%x", "teletext_page_number = %d"), p.teletext_page_number));
            }
            return true;
        }
        break;
    case 0x57:
        if (auto* t = As<CTelephoneDescriptor>(d)) {
            node.Add(Sf("foreign_availability = 0x%x", t->foreign_availability));
            node.Add(Sf("connection_type = 0x%x", t->connection_type));
            // Five lengths come first and the five digit strings after them, as the descriptor
            // itself is laid out.
            node.Add(Sf(Pick(dec, "country_prefix_length = 0x%x", "country_prefix_length = %d"), t->country_prefix_length));
            node.Add(Sf(Pick(dec, "international_area_code_length = 0x%x", "international_area_code_length = %d"),
                        t->international_area_code_length));
            node.Add(Sf(Pick(dec, "oprator_code_length = 0x%x", "oprator_code_length = %d"), t->operator_code_length));
            node.Add(Sf(Pick(dec, "national_area_code_length = 0x%x", "national_area_code_length = %d"),
                        t->national_area_code_length));
            node.Add(Sf(Pick(dec, "core_number_length = 0x%x", "core_number_length = %d"), t->core_number_length));
            // Pairs each label with a pointer to its bytes, so one loop handles the five optional
            // parts in display order. The pointers refer into the descriptor and are used just
            // inside this case, so nothing is copied.
            const std::pair<const char*, const std::vector<std::uint8_t>*> parts[] = {
                {"country_prefix = ", &t->country_prefix},
                {"international_area_code = ", &t->international_area_code},
                {"oprator_code = ", &t->operator_code},
                {"national_area_code = ", &t->national_area_code},
                {"core_number = ", &t->core_number}};
            for (const auto& [label, bytes] : parts)
                if (!bytes->empty())
                    node.Add(label + PrintableBytes(*bytes));
            return true;
        }
        break;
    case 0x58:
        if (auto* l = As<CLocalTimeOffsetDescriptor>(d)) {
            int i = 0;
            for (const auto& e : l->entries) {
                CFieldNode& entry = node.Add(Sf("第%d个时间描述", ++i));
                entry.Add(CountryCode(e.country_code));
                entry.Add(Sf("country_region_id = 0x%x", e.country_region_id));
                // The polarity is a separate row: the offsets below are printed without a sign, so
                // this bit tells whether they are added to or taken from UTC.
                entry.Add(Sf("local_time_offset_polarity = 0x%x", e.local_time_offset_polarity));
                // The upper byte holds the hours and the lower one the minutes, both in BCD.
                // 0x0530 splits into 0x05 and 0x30 and reads 5 hours 30 minutes. Each part fills
                // two digits of the four requested, the upper two being zero.
                entry.Add(Sf("local_time_offset = 0x%x (%d小时%d分)", e.local_time_offset,
                             static_cast<int>(BcdToInt(e.local_time_offset >> 8, 4)),
                             static_cast<int>(BcdToInt(e.local_time_offset & 0xFF, 4))));
                std::uint8_t change[5];
                // Takes the 40-bit time apart with the most significant byte first, the order of
                // the stream, which DecodeUtcTime reads. The shifts run 32, 24, 16, 8, 0, so
                // 0xC079124500 becomes C0 79 12 45 00. By the DVB rule the first two bytes are the
                // date and the last three the BCD time: 1993/10/13, 12:45:00.
                for (int k = 0; k < 5; ++k)
                    change[k] = static_cast<std::uint8_t>(e.time_of_change >> (8 * (4 - k)));
                const UtcFields t = DecodeUtcTime(change);
                // The raw bytes follow the decoded time, so a date that looks odd can be checked
                // against what was sent.
                entry.Add(Sf("time_of_change = %d/%d/%d,%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second) +
                          FormatRawBytes(change));
                // This offset takes effect at the time of change above and is split into hours and
                // minutes like the current one. The same polarity applies to both.
                entry.Add(Sf("next_time_offset = 0x%x (%d小时%d分)", e.next_time_offset,
                             static_cast<int>(BcdToInt(e.next_time_offset >> 8, 4)),
                             static_cast<int>(BcdToInt(e.next_time_offset & 0xFF, 4))));
            }
            return true;
        }
        break;
    case 0x59:
        if (auto* s = As<CSubtitlingDescriptor>(d)) {
            int i = 0;
            for (const auto& e : s->entries) {
                CFieldNode& entry = node.Add(Sf("第%d个描述", ++i));
                entry.Add(LanguageItem(e.ISO_639_language_code));
                entry.Add(Sf("subtitling_type = 0x%x", e.subtitling_type));
                // The page ids select the subtitle pages within the stream. They stay hexadecimal
                // in either display setting.
                entry.Add(Sf("composition_page_id = 0x%x", e.composition_page_id));
                entry.Add(Sf("aucillary_page_id = 0x%x", e.ancillary_page_id));
            }
            return true;
        }
        break;
    case 0x5A:
        if (auto* t = As<CTerrestrialDeliverySystemDescriptor>(d)) {
            // The field counts in steps of 10 Hz, so a factor of 0.01 gives kHz: 50000000 reads
            // 500000 KHz, which is 500 MHz. Unlike the satellite and cable frequencies it is a
            // binary number, hence no BCD conversion.
            node.Add(Sf("centre_frequency = %f KHz", t->centre_frequency * 0.01));
            // Codes 0 and 1 are named and everything above them reads "保留". The remaining fields
            // of this descriptor are shown as their codes.
            node.Add(t->bandwidth == 0 ? "bandwidth = 8 MHz" : (t->bandwidth == 1 ? "bandwidth = 7 MHz" : "bandwidth = 保留"));
            node.Add(Sf("constellation = 0x%x", t->constellation));
            node.Add(Sf("hierarchy_infomation = 0x%x", t->hierarchy_information));
            node.Add(Sf("code_rate-HP_stream = 0x%x", t->code_rate_HP_stream));
            node.Add(Sf("code_rate_LP_stream = 0x%x", t->code_rate_LP_stream));
            node.Add(Sf("guard_interval = 0x%x", t->guard_interval));
            node.Add(Sf("transmission_mode = 0x%x", t->transmission_mode));
            node.Add(Sf("other_frequency_flag = 0x%x", t->other_frequency_flag));
            return true;
        }
        break;
    case 0x5B:
    case 0x5C:
        if (auto* m = As<CMultilingualNameDescriptor>(d)) {
            // Network and bouquet names share one class and layout, so the tag is the one thing
            // that tells which label to print.
            const bool network = d.descriptor_tag == 0x5B;
            int i = 0;
            for (const auto& n : m->names) {
                CFieldNode& entry = node.Add(Sf("语言描述%d", ++i));
                entry.Add(LanguageItem(n.ISO_639_language_code));
                if (network)
                    entry.Add(Sf(Pick(dec, "network_name_length = 0x%x", "network_name_length = %d"), n.name_length));
                else
                    entry.Add(Sf(Pick(dec, "bouquet_name_length = 0x%x", "bouquet_name_length = %d"), n.name_length));
                if (n.name_length != 0)
                    entry.Add(TextItem(network ? "network_name = " : "bouquet_name = ", n.name));
            }
            return true;
        }
        break;
    case 0x5D:
        if (auto* m = As<CMultilingualServiceNameDescriptor>(d)) {
            int i = 0;
            for (const auto& e : m->entries) {
                CFieldNode& entry = node.Add(Sf("第%d个语言描述", ++i));
                entry.Add(LanguageItem(e.ISO_639_language_code));
                // Provider and service names are guarded apart from each other, so a language
                // entry can show one, both or neither; the two length rows always appear.
                entry.Add(Sf(Pick(dec, "service_provider_name_length = 0x%x", "service_provider_name_length = %d"),
                             e.service_provider_name_length));
                if (e.service_provider_name_length != 0)
                    entry.Add(TextItem("service_provider_name = ", e.service_provider_name));
                entry.Add(Sf(Pick(dec, "service_name_length = 0x%x", "service_name_length = %d"), e.service_name_length));
                if (e.service_name_length != 0)
                    entry.Add(TextItem("service_name = ", e.service_name));
            }
            return true;
        }
        break;
    case 0x5E:
        if (auto* m = As<CMultilingualComponentDescriptor>(d)) {
            int i = 0;
            // One text per language for a single component, which the descriptor is tied to by its
            // position in the tables and not by a row here.
            for (const auto& n : m->names) {
                CFieldNode& entry = node.Add(Sf("语言描述%d", ++i));
                entry.Add(LanguageItem(n.ISO_639_language_code));
                entry.Add(Sf(Pick(dec, "text_description_length = 0x%x", "text_description_length = %d"), n.name_length));
                if (n.name_length != 0)
                    entry.Add(TextItem("text = ", n.name));
            }
            return true;
        }
        break;
    case 0x5F:
        if (auto* p = As<CPrivateDataSpecifierDescriptor>(d)) {
            // This number says whose private descriptors follow it in the same loop. It is just
            // displayed: the tags after it are not interpreted differently.
            node.Add(Sf("private_data_specifier = 0x%x", p->private_data_specifier));
            return true;
        }
        break;
    case 0x60:
        if (auto* m = As<CServiceMoveDescriptor>(d)) {
            // The three new ids together say where the service has moved to. The service id is
            // decimal in both settings, as in the linkage rows.
            node.Add(Sf(Pick(dec, "new_original_network_id = 0x%x", "new_original_network_id = %d"), m->new_original_network_id));
            node.Add(Sf(Pick(dec, "new_transport_stream_id = 0x%x", "new_transport_stream_id = %d"), m->new_transport_stream_id));
            node.Add(Sf("new_service_id = %d", m->new_service_id));
            return true;
        }
        break;
    case 0x61:
        if (auto* s = As<CShortSmoothingBufferDescriptor>(d)) {
            // Both values are codes and not sizes or rates, so they are shown in hexadecimal and
            // without a unit.
            node.Add(Sf("sb_size = 0x%x", s->sb_size));
            node.Add(Sf("sb_leak_rate = 0x%x", s->sb_leak_rate));
            return true;
        }
        break;
    case 0x62:
        if (auto* f = As<CFrequencyListDescriptor>(d)) {
            node.Add(Sf("coding_type = 0x%x", f->coding_type));
            // The frequencies are printed as stored. Their scale and coding depend on coding_type
            // in the row above, and no conversion is made here, so the two have to be read
            // together.
            for (std::uint32_t frequency : f->centre_frequency)
                node.Add(Sf("centry_frequency = 0x%x", frequency));
            return true;
        }
        break;
    case 0x63:
        if (auto* p = As<CPartialTransportStreamDescriptor>(d)) {
            node.Add(Sf("peak_rate = 0x%x", p->peak_rate));
            node.Add(Sf("minimum_overall_smoothing_rate = 0x%x", p->minimum_overall_smoothing_rate));
            node.Add(Sf("maximum_overall_smoothing_buffer = 0x%x", p->maximum_overall_smoothing_buffer));
            return true;
        }
        break;
    case 0x64:
        if (auto* b = As<CDataBroadcastDescriptor>(d)) {
            node.Add(Sf("data_broadcast_id = 0x%x", b->data_broadcast_id));
            node.Add(Sf("component_tag = 0x%x", b->component_tag));
            node.Add(Sf("selector_length = 0x%x", b->selector_length));
            // The selector's layout depends on the broadcast id, so it is dumped as bytes,
            // shortened after 33 when it is longer than 32.
            if (!b->selector_byte.empty())
                node.Add("selector_bytes = hex:" + ShortHexDump(b->selector_byte));
            // Eight is the size of the fixed fields: 2 for the id, 1 for the tag, 1 for the
            // selector length, 3 for the language and 1 for the text length. In a shorter
            // descriptor the language and text length were not all sent, so their rows are left
            // out.
            if (d.descriptor_length >= 8) {
                node.Add(LanguageItem(b->ISO_639_language_code));
                node.Add(Sf(Pick(dec, "text_length = 0x%x", "text_length = %d"), b->text_length));
                if (b->text_length != 0)
                    node.Add(TextItem("text = ", b->text));
            }
            return true;
        }
        break;
    case 0x65:
        // Recognised but without rows: the result true keeps the payload from being dumped, so
        // just tag and length are seen.
        if (As<CCaSystemDescriptor>(d))
            return true;
        break;
    case 0x66:
        if (auto* b = As<CDataBroadcastIdDescriptor>(d)) {
            node.Add(Sf("data_broadcast_id = 0x%x", b->data_broadcast_id));
            return true;
        }
        break;
    case 0x67:
        // The cast serves as a class check here, with no fields read from it; the payload comes
        // from the base class and is shown as characters.
        if (As<CTransportStreamDescriptor>(d)) {
            node.Add("data = \"" + PrintableBytes(d.Payload()) + "\"");
            return true;
        }
        break;
    case 0x68:
        if (As<CDsngDescriptor>(d)) {
            // Unlike the fallback dump, this one has no length limit, so the payload is complete
            // whatever its size.
            node.Add("data = hex:" + HexBytes(d.Payload()));
            return true;
        }
        break;
    case 0x69:
        if (auto* p = As<CPdcDescriptor>(d)) {
            const std::uint32_t label = p->programme_identification_label;
            // The label packs a date into 20 bits: day above bit 15, then 4 bits of month, 5 of
            // hour and 6 of minute. 0xC650F gives day 24, month 12, hour 20 and minute 15. The day
            // is not masked, so the label is expected to hold no bits above the 20. There is no
            // year in it.
            node.Add(Sf("programe_id_label = 0x%05x", label) +
                     Sf("(day=%d,month=%d,hour=%d,minute=%d)", label >> 15, (label >> 11) & 0xF, (label >> 6) & 0x1F, label & 0x3F));
            return true;
        }
        break;
    case 0x6A:
        if (auto* a = As<CAc3Descriptor>(d)) {
            node.Add(Sf("AC3_type_flag = %d", a->AC3_type_flag));
            node.Add(Sf("bsid_flag = %d", a->bsid_flag));
            node.Add(Sf("mainid_flag = %d", a->mainid_flag));
            node.Add(Sf("asvc_flag = %d", a->asvc_flag));
            // Each flag says whether its byte is present in the descriptor. The four flags are
            // listed first in any case; a value whose flag is 0 was not sent and gets no row.
            if (a->AC3_type_flag)
                node.Add(Sf("AC3_type = 0x%02x :", a->AC3_type) + Ac3TypeText(a->AC3_type));
            if (a->bsid_flag)
                node.Add(Sf("bsid = 0x%02x", a->bsid));
            if (a->mainid_flag)
                node.Add(Sf("mainid = 0x%02x", a->mainid));
            if (a->asvc_flag)
                node.Add(Sf("asvc = 0x%02x", a->asvc));
            // Whatever follows the flagged bytes is shown in full, without the cut that
            // ShortHexDump makes.
            if (!a->additional_info.empty())
                node.Add("Addition_Info = hex:" + HexBytes(a->additional_info));
            return true;
        }
        break;
    case 0x6B:
        if (auto* a = As<CAncillaryDataDescriptor>(d)) {
            // The position in this table is the bit number. The commas are part of the names, the
            // last one having none as nothing can follow it.
            static const char* const kBits[] = {"DVD视频辅助数据,", "扩展辅助数据,", "Announcement Switching Data,",
                                                "DAB辅助数据,", "Scale Factor Error Check"};
            std::string text = Sf("aucillary_data_identifier = 0x%02x :", a->ancillary_data_identifier);
            // Several bits can be set at once, so the names are strung together: 0x05 yields the
            // first and third. Bits 5 to 7 have no name and can be seen in the hex value alone.
            for (int bit = 0; bit < 5; ++bit)
                if (a->ancillary_data_identifier & (1u << bit))
                    text += kBits[bit];
            node.Add(text);
            return true;
        }
        break;
    case 0x6C:
        if (auto* c = As<CCellListDescriptor>(d)) {
            int i = 0;
            for (const auto& cell : c->cells) {
                CFieldNode& entry = node.Add(Sf("区域描述%d", ++i));
                entry.Add(Sf("cell_id = %d", cell.cell_id));
                // The stored number and the angle made from it share a row. The latitude and
                // longitude are signed, which is what the helper needs to choose the hemisphere.
                entry.Add(Sf("cell_latitude = %d", cell.cell_latitude) + Latitude(cell.cell_latitude));
                entry.Add(Sf("cell_longitude = %d", cell.cell_longitude) + Longitude(cell.cell_longitude));
                // An extent is a size and not a position, so it has no hemisphere and does not go
                // through Latitude. The scale is the same: 256 gives 256 * 90 / 32768 = 0.703125
                // degrees.
                entry.Add(Sf("cell_extend_of_latitude = %d", cell.cell_extent_of_latitude) +
                          Sf("(纬度范围%f)", cell.cell_extent_of_latitude * 90.0 / 32768.0));
                entry.Add(Sf("cell_extend_of_longitude = %d", cell.cell_extent_of_longitude) +
                          Sf("(经度范围%f)", cell.cell_extent_of_longitude * 180.0 / 32768.0));
                // This is the length sent in the descriptor, not the number of subcells; the nodes
                // after it come from the parsed list.
                entry.Add(Sf("subcell_info_loop_length = %d", cell.subcell_info_loop_length));
                // Declared inside the cell loop, so the subcell numbers start at 1 again for each
                // cell.
                int j = 0;
                for (const auto& sub : cell.subcells) {
                    CFieldNode& subNode = entry.Add(Sf("Subcell描述%d", ++j));
                    // The extension has meaning just within its cell, so the subcells are nested
                    // under the cell's node and not listed beside it.
                    subNode.Add(Sf("cell_id_extension = 0x%02x", sub.cell_id_extension));
                    subNode.Add(Sf("subcell_latitude = %d", sub.subcell_latitude) + Latitude(sub.subcell_latitude));
                    subNode.Add(Sf("subcell_longitude = %d", sub.subcell_longitude) + Longitude(sub.subcell_longitude));
                    subNode.Add(Sf("subcell_extend_of_latitude = %d", sub.subcell_extent_of_latitude) +
                                Sf("(纬度范围%f)", sub.subcell_extent_of_latitude * 90.0 / 32768.0));
                    subNode.Add(Sf("subcell_extend_of_longitude = %d", sub.subcell_extent_of_longitude) +
                                Sf("(经度范围%f)", sub.subcell_extent_of_longitude * 180.0 / 32768.0));
                }
            }
            return true;
        }
        break;
    case 0x6D:
        if (auto* c = As<CCellFrequencyLinkDescriptor>(d)) {
            int i = 0;
            for (const auto& cell : c->cells) {
                CFieldNode& entry = node.Add(Sf("区域频率描述%d", ++i));
                entry.Add(Sf("cell_id = %d", cell.cell_id));
                // The field counts in steps of 10 Hz. The cast comes before the multiplication, so
                // the product is formed in 64 bits and matches %lld: 0x02FAF080 is 50000000 and
                // shows as 500000000Hz.
                entry.Add(Sf("frequency = 0x%04x (%lldHz)", cell.frequency, static_cast<long long>(cell.frequency) * 10));
                entry.Add(Sf("subcell_info_loop_length = %d", cell.subcell_info_loop_length));
                int j = 0;
                for (const auto& sub : cell.subcells) {
                    CFieldNode& subNode = entry.Add(Sf("Subcell频率描述%d", ++j));
                    subNode.Add(Sf("cell_id_extension = 0x%02x", sub.cell_id_extension));
                    // The transposer's own frequency, in the same 10 Hz steps as the cell's and
                    // widened in the same way.
                    subNode.Add(Sf("transposer_frequency = 0x%04x (%lldHz)", sub.transposer_frequency,
                                   static_cast<long long>(sub.transposer_frequency) * 10));
                }
            }
            return true;
        }
        break;
    case 0x6E:
        if (auto* a = As<CAnnouncementSupportDescriptor>(d)) {
            std::string text = Sf("announcement_support_indicator = 0x%x :", a->announcement_support_indicator);
            // Runs over the low byte, whose bits are the announcement types with names. The name
            // is made a std::string first, because two C strings cannot be joined with +.
            for (unsigned bit = 0; bit < 8; ++bit)
                if (a->announcement_support_indicator & (1u << bit))
                    text += std::string(AnnouncementTypeName(bit)) + ",";
            // The upper eight bits have no names of their own and give one common word, however
            // many are set. 0x0103 therefore reads "紧急警报,交通快讯,保留".
            if (a->announcement_support_indicator & 0xFF00)
                text += "保留";
            node.Add(text);
            static const char* const kReference[] = {"通告以普通音频流播出", "通告以单独音频流播出", "通告在传输流内不同节目中播出",
                                                     "通告在不同传输流的不同节目中播出"};
            int i = 0;
            for (const auto& e : a->announcements) {
                CFieldNode& entry = node.Add(Sf("通告%d", ++i));
                entry.Add(Sf("announcement_type = %d:", e.announcement_type) + AnnouncementTypeName(e.announcement_type));
                // Four reference kinds are named; the bound keeps larger codes from indexing past
                // kReference.
                entry.Add(Sf("reference_type = %d :", e.reference_type) + (e.reference_type < 4 ? kReference[e.reference_type] : "保留"));
                // Kinds 1 to 3 point to a separate stream or service, so the ids that locate it
                // are in the descriptor. For kind 0, the service's normal audio, and for the
                // reserved kinds these fields are not sent.
                if (e.reference_type >= 1 && e.reference_type <= 3) {
                    entry.Add(Sf(Pick(dec, "original_network_id = 0x%x", "original_network_id = %d"), e.original_network_id));
                    entry.Add(Sf(Pick(dec, "transport_stream_id = 0x%x", "transport_stream_id = %d"), e.transport_stream_id));
                    entry.Add(Sf(Pick(dec, "service_id = 0x%x", "service_id = %d"), e.service_id));
                    entry.Add(Sf("component_tag = 0x%x", e.component_tag));
                }
            }
            return true;
        }
        break;
    default:
        break;
    }
    // Reached for a tag without a case and for an object whose class does not match its tag. No
    // row has been added in either event.
    return false;
}

}  // namespace

// Adds the descriptors in list order, duplicates included, since repeated tags are legal in a
// descriptor loop. An empty list leaves the parent unchanged.
void InsertDescriptorItems(CFieldNode& parent, const CDescriptorList& list, bool decimal) {
    for (const CDescriptor& d : list) {
        // Both formats take the name and then the tag, so the order of arguments holds for either
        // choice.
        CFieldNode& node = parent.Add(Sf(Pick(decimal, "%s (descriptor_tag=0x%x)", "%s (descriptor_tag=%d)"), d.szName, d.descriptor_tag));
        InsertDescriptorFields(node, d, decimal);
    }
}

// Can also be called directly for a node that the caller has made. Tag and length come first for
// any descriptor, so even one that cannot be interpreted shows what it is; the tag stays
// hexadecimal here while the heading follows the setting.
void InsertDescriptorFields(CFieldNode& node, const CDescriptor& d, bool decimal) {
    node.Add(Sf("descriptor_tag = 0x%x", d.descriptor_tag));
    node.Add(Sf(Pick(decimal, "descriptor_length = 0x%x", "descriptor_length = %d"), d.descriptor_length));
    // True means the descriptor has been dealt with, even if no rows were added, as for stuffing.
    if (InsertTagFields(node, d, decimal))
        return;
    // The dump is meant for short payloads: 49 bytes are still shown, while from 50 on the node
    // ends after the length row. A zero length gives the bare label.
    if (d.descriptor_length < 50) {
        std::string text = "data:0x";
        for (std::uint8_t b : d.Payload())
            text += Sf("%02x ", b);
        node.Add(text);
    }
}
