#pragma once
// The syntax view's decoding of one TS packet read back from the analysed
// file: the TS header with its adaptation field and PCR and, at the start of
// a unit, the PES header with PTS and DTS or the section header (fields as
// ISO/IEC 13818-1 names them). Each record keeps the raw words it was read
// from; the field lists and the hex view's colour marks are made from the
// records. Every offset that comes from the packet is bounded by the packet:
// a header that does not fit is reported by a message row, never read past.
//
// Plain C++, no Qt: the view and the tests call it alike.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CPidEntry;
class CPacketReader;

inline constexpr int TS_PACKET_BYTES = 188;
inline constexpr int ADAPTATION_FIELD_LENGTH_MAX = 183;

struct CAdaptationFieldInfo {
    std::int16_t adaptation_field_length = 0;
    std::int16_t PCR_flag = 0;            // set only when the field is long enough to hold the PCR
    std::uint16_t pcr_base_high = 0;      // PCR base bits 32 to 17
    std::uint32_t pcr_base_low = 0;       // PCR base bits 16 to 0
    std::uint16_t pcr_extension = 0;

    bool LengthValid() const { return adaptation_field_length <= ADAPTATION_FIELD_LENGTH_MAX; }
    std::uint64_t PcrBase() const { return std::uint64_t{pcr_base_high} << 17 | pcr_base_low; }
};

struct CTsHeaderInfo {
    std::uint8_t sync_byte = 0;
    std::uint16_t word = 0;               // bytes 1 and 2: TEI, PUSI, priority, PID
    std::uint8_t byte3 = 0;               // scrambling, adaptation_field_control, continuity_counter
    std::unique_ptr<CAdaptationFieldInfo> pAdaptation;
    std::int16_t pointer_field = -1;      // -1: none

    int Pid() const { return word & 0x1FFF; }
    bool UnitStart() const { return (word & 0x4000) != 0; }
    int AdaptationFieldControl() const { return (byte3 >> 4) & 3; }
    // Offset of the first payload byte; -1 when the packet has no payload
    // or its adaptation field is longer than a packet can hold.
    int PayloadStart() const;
};

struct CSectionHeaderInfo {
    std::int16_t table_id = 0;
    std::int16_t word = 0;                // section bytes 1 and 2: syntax indicator, section_length
    std::int16_t byte5 = 0;               // version_number, current_next_indicator
    std::int16_t section_number = 0;
    std::int16_t last_section_number = 0;
};

struct CPesOptionalHeaderInfo {
    std::uint16_t flags = 0;              // header bytes 6 and 7
    std::uint8_t PES_header_data_length = 0;
};

// A time stamp as its five bytes carry it: prefix, bits 32..30 and marker;
// bits 29..15 and marker; bits 14..0 and marker.
struct CTimeStampInfo {
    std::uint8_t first = 0;
    std::uint16_t middle = 0;
    std::uint16_t last = 0;

    std::uint64_t Value() const {
        return std::uint64_t{(first >> 1) & 0x7u} << 30 | std::uint64_t{(middle >> 1) & 0x7FFFu} << 15 |
               ((last >> 1) & 0x7FFFu);
    }
};
struct CPtsInfo : CTimeStampInfo {};
struct CDtsInfo : CTimeStampInfo {};

struct CPesHeaderInfo {
    std::uint32_t packet_start_code_prefix = 0;
    std::uint8_t stream_id = 0;
    std::uint16_t PES_packet_length = 0;
    std::unique_ptr<CPesOptionalHeaderInfo> pOptional;   // none for stream_ids without it
    std::unique_ptr<CPtsInfo> pPts;
    std::unique_ptr<CDtsInfo> pDts;
};

// One row of a field list; a message row has only a name.
struct SyntaxField {
    std::string name;
    std::string value;
};

// A coloured stretch of the hex view: the bytes from the previous mark's
// end up to `end` (exclusive), in a COLORREF (0x00BBGGRR).
struct SyntaxColorMark {
    int end;
    std::uint32_t color;
};

inline constexpr std::uint32_t kMarkTsHeader = 0x005151FF;       // RGB(255, 81, 81)
inline constexpr std::uint32_t kMarkAdaptation = 0x00FF3333;     // RGB(51, 51, 255)
inline constexpr std::uint32_t kMarkPointer = 0x0000F078;        // RGB(120, 240, 0)
inline constexpr std::uint32_t kMarkBeforeSection = 0x00DFD796;  // RGB(150, 215, 223)
inline constexpr std::uint32_t kMarkPayload = 0x00DF73FA;        // RGB(250, 115, 223)
inline constexpr std::uint32_t kMarkParity = 0x00969696;         // RGB(150, 150, 150)

// What the TS header parse gives the view.
struct TsParseResult {
    CTsHeaderInfo header;
    bool bHeaderPresent = false;   // payload_unit_start_indicator
    bool bScrambled = false;       // transport_scrambling_control not 0
    bool bValid = false;           // the packet held a whole TS header
    std::vector<SyntaxColorMark> marks;
};

// Message rows.
extern const char* const kMsgScrambled;            // "TS包被加密，无法解析"
extern const char* const kMsgNoPesHeader;          // "无PES头，无法解析"
extern const char* const kMsgNoSectionHeader;      // "无Section头，无法解析"
extern const char* const kMsgPesHeaderContinues;
extern const char* const kMsgSectionHeaderContinues;
extern const char* const kMsgNoPesStartCode;
extern const char* const kMsgBadAdaptationLength;
extern const char* const kMsgPointerOutOfPacket;
extern const char* const kMsgNoPcrEstimate;        // "无法估算PCR!"
extern const char* const kMsgFileTooShort;         // "文件太短，无法统计!"

// The kinds whose payload is sections (PSI/SI tables, DSM-CC); the kind is
// bits 0-7 of dwKind, the bits above are flags.
bool IsSectionKind(std::uint32_t dwKind);

// `packet` holds one packet of `packetSize` (188 or 204) bytes.
TsParseResult ParseTsHeader(std::span<const std::uint8_t> packet, int packetSize, bool sectionPid);

// Null and a message row in `message` when the header is not in the packet.
std::unique_ptr<CSectionHeaderInfo> ParseSectionHeader(std::span<const std::uint8_t> packet, const CTsHeaderInfo& ts,
                                                       std::string& message);
std::unique_ptr<CPesHeaderInfo> ParsePesHeader(std::span<const std::uint8_t> packet, const CTsHeaderInfo& ts,
                                               std::string& message);

std::vector<SyntaxField> FillTsHeaderList(const TsParseResult& ts);
std::vector<SyntaxField> FillSectionList(const CSectionHeaderInfo& section);
// `pcrValue` is the text of the closing "PCR_value" row.
std::vector<SyntaxField> FillPesList(const CPesHeaderInfo& pes, const std::string& pcrValue);

// A 33-bit 90 kHz value as "dd:hh:mm:ss:cc" (days to hundredths).
std::string FormatTimeStamp(std::uint64_t value);

// The time of a PES packet estimated from the PCR recorded before its unit
// start and the stream's bit rate, read through `reader`.
std::string EstimatePacketTime(const CPidEntry& pid, int unit, std::int64_t packetOffset, int bitrate, int packetSize,
                               CPacketReader& reader);
