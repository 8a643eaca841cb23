#include "views/syntax/SyntaxRecords.h"

#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "common/ByteReader.h"
#include "core/PacketReader.h"
#include "core/PidEntry.h"

const char* const kMsgScrambled = "TS包被加密，无法解析";
const char* const kMsgNoPesHeader = "无PES头，无法解析";
const char* const kMsgNoSectionHeader = "无Section头，无法解析";
const char* const kMsgPesHeaderContinues = "PES头延续到下一个TS包，无法解析";
const char* const kMsgSectionHeaderContinues = "Section头延续到下一个TS包，无法解析";
const char* const kMsgNoPesStartCode = "无PES起始码(00 00 01)，无法解析";
const char* const kMsgBadAdaptationLength = "adaptation_field_length大于183，无法解析";
const char* const kMsgPointerOutOfPacket = "pointer_field超出TS包，无法解析";
const char* const kMsgNoPcrEstimate = "无法估算PCR!";
const char* const kMsgFileTooShort = "文件太短，无法统计!";

namespace {

constexpr std::int64_t kTicksPerSecond = 27000000;

std::string HexDec(unsigned value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%x(%u)", value, value);
    return text;
}

std::string Decimal(std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIu64, value);
    return text;
}

std::string DaysToHundredths(std::int64_t seconds, std::int64_t hundredths) {
    char text[64];
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ":%02" PRId64 ":%02" PRId64,
                  seconds / 86400, seconds % 86400 / 3600, seconds % 3600 / 60, seconds % 60, hundredths);
    return text;
}

// The payload bytes of the packet (its first 188 bytes after the header and
// adaptation field); empty when there are none.
std::span<const std::uint8_t> Payload(std::span<const std::uint8_t> packet, const CTsHeaderInfo& ts) {
    const int start = ts.PayloadStart();
    const std::size_t end = std::min<std::size_t>(packet.size(), TS_PACKET_BYTES);
    if (start < 0 || static_cast<std::size_t>(start) >= end)
        return {};
    return packet.subspan(static_cast<std::size_t>(start), end - static_cast<std::size_t>(start));
}

void AddMark(std::vector<SyntaxColorMark>& marks, int end, std::uint32_t color, int limit) {
    if (end > limit)
        end = limit;
    // An empty stretch (pointer_field 0, adaptation field at the packet end) adds nothing.
    if (!marks.empty() && end <= marks.back().end)
        return;
    marks.push_back({end, color});
}

void ReadTimeStamp(CByteReader& reader, CTimeStampInfo& stamp) {
    stamp.first = reader.u8();
    stamp.middle = reader.u16();
    stamp.last = reader.u16();
}

}  // namespace

int CTsHeaderInfo::PayloadStart() const {
    const int afc = AdaptationFieldControl();
    if (!(afc & 1))
        return -1;
    if (!(afc & 2))
        return 4;
    if (!pAdaptation || !pAdaptation->LengthValid())
        return -1;
    const int start = 5 + pAdaptation->adaptation_field_length;
    return start < TS_PACKET_BYTES ? start : -1;
}

bool IsSectionKind(std::uint32_t dwKind) {
    const std::uint32_t kind = dwKind & PID_KIND_MASK;
    return kind < 12 || kind == PID_KIND_DSMCC_B;
}

TsParseResult ParseTsHeader(std::span<const std::uint8_t> packet, int packetSize, bool sectionPid) {
    TsParseResult result;
    const std::size_t tsBytes = std::min<std::size_t>(packet.size(), TS_PACKET_BYTES);
    CByteReader reader(packet.first(tsBytes));
    CTsHeaderInfo& ts = result.header;
    ts.sync_byte = reader.u8();
    ts.word = reader.u16();
    ts.byte3 = reader.u8();
    if (reader.error())
        return result;
    result.bValid = true;
    result.bScrambled = ts.byte3 >= 0x40;
    const int limit = std::min(static_cast<int>(packet.size()), packetSize);
    AddMark(result.marks, 4, kMarkTsHeader, limit);

    if (ts.AdaptationFieldControl() & 2) {
        auto af = std::make_unique<CAdaptationFieldInfo>();
        af->adaptation_field_length = reader.u8();
        if (af->LengthValid() && af->adaptation_field_length > 0) {
            CByteReader::Limit field(reader, static_cast<std::size_t>(af->adaptation_field_length));
            const std::uint8_t flags = reader.u8();
            // The PCR is there only when its flag is set and the field holds its six bytes.
            if ((flags & 0x10) && af->adaptation_field_length >= 7) {
                af->PCR_flag = 1;
                af->pcr_base_high = static_cast<std::uint16_t>(reader.bits(16));
                af->pcr_base_low = static_cast<std::uint32_t>(reader.bits(17));
                reader.bits(6);
                af->pcr_extension = static_cast<std::uint16_t>(reader.bits(9));
            }
        }
        AddMark(result.marks, 5 + af->adaptation_field_length, kMarkAdaptation, TS_PACKET_BYTES);
        ts.pAdaptation = std::move(af);
    }

    if (ts.UnitStart()) {
        result.bHeaderPresent = true;
        const int start = ts.PayloadStart();
        if (sectionPid && start >= 0 && static_cast<std::size_t>(start) < tsBytes) {
            ts.pointer_field = packet[static_cast<std::size_t>(start)];
            AddMark(result.marks, start + 1, kMarkPointer, TS_PACKET_BYTES);
            AddMark(result.marks, start + 1 + ts.pointer_field, kMarkBeforeSection, TS_PACKET_BYTES);
        }
    }

    AddMark(result.marks, TS_PACKET_BYTES, kMarkPayload, limit);
    if (packetSize > TS_PACKET_BYTES)
        AddMark(result.marks, packetSize, kMarkParity, limit);
    return result;
}

std::unique_ptr<CSectionHeaderInfo> ParseSectionHeader(std::span<const std::uint8_t> packet, const CTsHeaderInfo& ts,
                                                       std::string& message) {
    CByteReader reader(Payload(packet, ts));
    if (reader.atEnd()) {
        message = kMsgNoSectionHeader;
        return nullptr;
    }
    const int pointer = ts.pointer_field < 0 ? 0 : ts.pointer_field;
    reader.skip(static_cast<std::size_t>(ts.pointer_field < 0 ? 0 : 1) + static_cast<std::size_t>(pointer));
    if (reader.error() || reader.atEnd()) {
        message = kMsgPointerOutOfPacket;
        return nullptr;
    }
    if (!reader.canRead(8)) {
        message = kMsgSectionHeaderContinues;
        return nullptr;
    }
    auto section = std::make_unique<CSectionHeaderInfo>();
    section->table_id = reader.u8();
    section->word = static_cast<std::int16_t>(reader.u16());
    reader.skip(2);   // table_id_extension
    section->byte5 = reader.u8();
    section->section_number = reader.u8();
    section->last_section_number = reader.u8();
    return section;
}

std::unique_ptr<CPesHeaderInfo> ParsePesHeader(std::span<const std::uint8_t> packet, const CTsHeaderInfo& ts,
                                               std::string& message) {
    CByteReader reader(Payload(packet, ts));
    if (!reader.canRead(6)) {
        message = reader.atEnd() ? kMsgNoPesHeader : kMsgPesHeaderContinues;
        return nullptr;
    }
    auto pes = std::make_unique<CPesHeaderInfo>();
    pes->packet_start_code_prefix = reader.u24();
    if (pes->packet_start_code_prefix != 0x000001) {
        message = kMsgNoPesStartCode;
        return nullptr;
    }
    pes->stream_id = reader.u8();
    pes->PES_packet_length = reader.u16();
    if (!StreamIdHasOptionalHeader(pes->stream_id))
        return pes;

    auto optional = std::make_unique<CPesOptionalHeaderInfo>();
    optional->flags = reader.u16();
    optional->PES_header_data_length = reader.u8();
    const int ptsDts = (optional->flags >> 6) & 3;
    if (ptsDts >= 2) {
        auto pts = std::make_unique<CPtsInfo>();
        ReadTimeStamp(reader, *pts);
        pes->pPts = std::move(pts);
    }
    if (ptsDts == 3) {
        auto dts = std::make_unique<CDtsInfo>();
        ReadTimeStamp(reader, *dts);
        pes->pDts = std::move(dts);
    }
    if (reader.error()) {
        message = kMsgPesHeaderContinues;
        return nullptr;
    }
    pes->pOptional = std::move(optional);
    return pes;
}

std::vector<SyntaxField> FillTsHeaderList(const TsParseResult& result) {
    const CTsHeaderInfo& ts = result.header;
    char sync[16];
    std::snprintf(sync, sizeof sync, "0x%x", ts.sync_byte);
    std::vector<SyntaxField> rows = {
        {"Sync_byte", sync},
        {"transport_error_indicator", HexDec((ts.word >> 15) & 1)},
        {"payload_unit_start_indicator", HexDec((ts.word >> 14) & 1)},
        {"transport_priority", HexDec((ts.word >> 13) & 1)},
        {"PID", HexDec(ts.word & 0x1FFF)},
        {"transport_scrambling_control", HexDec((ts.byte3 >> 6) & 3)},
        {"adaptation_field_control", HexDec((ts.byte3 >> 4) & 3)},
        {"continuity_counter", HexDec(ts.byte3 & 0xF)},
    };
    if (const CAdaptationFieldInfo* af = ts.pAdaptation.get()) {
        rows.push_back({"adaptation_field_length", HexDec(static_cast<unsigned>(af->adaptation_field_length))});
        if (!af->LengthValid())
            rows.push_back({kMsgBadAdaptationLength, ""});
        if (af->PCR_flag) {
            rows.push_back({"pcr_base", Decimal(af->PcrBase())});
            rows.push_back({"pcr_extension", std::to_string(af->pcr_extension)});
            rows.push_back({"Pcr_value(d:h:m:s:c)", FormatTimeStamp(af->PcrBase())});
        }
    }
    if (result.bHeaderPresent && ts.pointer_field >= 0)
        rows.push_back({"pointer_field", HexDec(static_cast<unsigned>(ts.pointer_field))});
    return rows;
}

std::vector<SyntaxField> FillSectionList(const CSectionHeaderInfo& s) {
    const unsigned word = static_cast<std::uint16_t>(s.word);
    return {
        {"Table_id", HexDec(static_cast<unsigned>(s.table_id))},
        {"section_syntan_indicator", HexDec((word >> 15) & 1)},
        {"section_length", HexDec(word & 0xFFF)},
        {"version_number", HexDec((static_cast<unsigned>(s.byte5) >> 1) & 0x1F)},
        {"current_next_indicator", HexDec(static_cast<unsigned>(s.byte5) & 1)},
        {"section_number", HexDec(static_cast<unsigned>(s.section_number))},
        {"last_section_number", HexDec(static_cast<unsigned>(s.last_section_number))},
    };
}

std::vector<SyntaxField> FillPesList(const CPesHeaderInfo& pes, const std::string& pcrValue) {
    std::string streamId = HexDec(pes.stream_id);
    const unsigned id = pes.stream_id;
    if (id >= 0xC0 && id <= 0xDF)
        streamId += "  Audio Stream";
    else if (id >= 0xE0 && id <= 0xEF)
        streamId += "  Video Stream";
    else if (id == 0xBD)
        streamId += "  私用PES";
    else if (id == 0xF0)
        streamId += "  ECM";
    else if (id == 0xF1)
        streamId += "  EMM";
    std::vector<SyntaxField> rows = {{"stream_id", streamId}, {"PES_packet_length", HexDec(pes.PES_packet_length)}};
    if (const CPesOptionalHeaderInfo* o = pes.pOptional.get()) {
        static const std::array<std::pair<const char*, int>, 12> kFlags = {{
            {"PES_priority", 11}, {"data_alignment_indicator", 10}, {"copyright", 9}, {"original_or_copyright", 8},
            {"PTS_DTS_flag", -1}, {"ESCR_flag", 5}, {"ES_rate_flag", 4}, {"DSM_trick_mode_flag", 3},
            {"additional_copy_info_flag", 2}, {"PES_CRC_flag", 1}, {"PES_extension_flag", 0}, {nullptr, 0},
        }};
        rows.push_back({"PES_scrambling_control", HexDec((o->flags >> 12) & 3)});
        for (const auto& [name, bit] : kFlags) {
            if (!name)
                break;
            rows.push_back({name, HexDec(bit < 0 ? (o->flags >> 6) & 3 : (o->flags >> bit) & 1)});
        }
        rows.push_back({"PES_header_data_length", HexDec(o->PES_header_data_length)});
        if (pes.pPts) {
            rows.push_back({"PTS_value", Decimal(pes.pPts->Value())});
            rows.push_back({"PTS(d:h:m:s:c)", FormatTimeStamp(pes.pPts->Value())});
        }
        if (pes.pDts) {
            rows.push_back({"DTS_value", Decimal(pes.pDts->Value())});
            rows.push_back({"DTS(d:h:m:s:c)", FormatTimeStamp(pes.pDts->Value())});
        }
    }
    rows.push_back({"PCR_value", pcrValue});
    return rows;
}

std::string FormatTimeStamp(std::uint64_t value) {
    const std::uint64_t ticks = (value & ((std::uint64_t{1} << 33) - 1)) * 300;
    const std::int64_t seconds = static_cast<std::int64_t>(ticks / kTicksPerSecond);
    const std::int64_t hundredths = static_cast<std::int64_t>(ticks % kTicksPerSecond * 100 / kTicksPerSecond);
    return DaysToHundredths(seconds, hundredths);
}

std::string EstimatePacketTime(const CPidEntry& pid, int unit, std::int64_t packetOffset, int bitrate, int packetSize,
                               CPacketReader& reader) {
    const std::size_t pcrCount = pid.pcrOffsets.size();
    if (pcrCount == 0)
        return kMsgNoPcrEstimate;
    // Unit starts seen before the programme's first PCR have no reference of their own.
    const std::int64_t k = static_cast<std::int64_t>(pid.nUnitStarts) - static_cast<std::int64_t>(pcrCount);
    std::int64_t index = unit > k ? unit - k - 1 : 0;
    if (index < 0 || static_cast<std::size_t>(index) >= pcrCount)
        index = index < 0 ? 0 : static_cast<std::int64_t>(pcrCount) - 1;
    const std::int64_t reference = pid.pcrOffsets[static_cast<std::size_t>(index)];

    std::array<std::uint8_t, 15> head{};
    if (reader.ReadAt(reference, head) != PACKET_READ_OK)
        return kMsgNoPcrEstimate;
    CByteReader bytes(head);
    bytes.skip(6);
    const std::uint64_t base = bytes.bits(33);
    bytes.bits(6);
    const std::uint64_t extension = bytes.bits(9);
    const std::uint64_t pcr = base * 300 + extension;
    if (pcr == 0)
        return kMsgNoPcrEstimate;
    if (bitrate <= 0)
        return kMsgFileTooShort;
    const double t = static_cast<double>(pcr) + static_cast<double>(packetOffset - reference) * kTicksPerSecond /
                                                    bitrate * TS_PACKET_BYTES / packetSize * 8;
    const double s = static_cast<std::int64_t>(t) / static_cast<double>(kTicksPerSecond);
    const std::int64_t whole = static_cast<std::int64_t>(s);
    return DaysToHundredths(whole, static_cast<std::int64_t>((s - static_cast<double>(whole)) * 100));
}
