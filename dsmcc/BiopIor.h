#pragma once
// IOP::IOR of ISO/IEC 13818-6 (11.3) as profiled for DVB object carousels
// (TR 101 202): the BIOP profile with its object location and connection
// binder, the Lite options profile, and the taps. Also the two text helpers
// that the carousel model and its views share.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/ByteReader.h"

inline constexpr std::uint32_t TAG_BIOP = 0x49534F06;
inline constexpr std::uint32_t TAG_LITE_OPTIONS = 0x49534F05;
inline constexpr std::uint32_t TAG_OBJECT_LOCATION = 0x49534F50;
inline constexpr std::uint32_t TAG_CONN_BINDER = 0x49534F40;

// Lower-case hex, two digits per byte, no separators.
std::string FormatHexBytes(const std::uint8_t* bytes, std::size_t n);
// The bytes as text: whole when the last byte is not 0, else up to the
// first zero byte.
std::string BytesToString(const std::uint8_t* bytes, std::size_t n);

struct CBiopTap {
    virtual ~CBiopTap() = default;
    std::uint16_t id = 0;
    std::uint16_t use = 0;
    std::uint16_t association_tag = 0;
    std::uint8_t selector_length = 0;
    // BIOP_DELIVERY_PARA_USE selector of the first tap of a connection binder.
    std::uint16_t selector_type = 0;
    std::uint32_t transactionId = 0;
    std::uint32_t timeout = 0;
    std::vector<std::uint8_t> selector;
};

// One tap: id, use, association_tag, selector_length and the selector,
// never read past the selector's length. `deliveryPara` reads the selector
// as selector_type, transactionId and timeout when it is long enough.
std::unique_ptr<CBiopTap> ParseBiopTap(CByteReader& reader, bool deliveryPara);
// A taps_count byte and that many taps (7 bytes at least each); a short
// list sets the reader's error and keeps the taps read so far.
void ParseBiopTaps(CByteReader& reader, std::uint8_t& count, std::vector<std::unique_ptr<CBiopTap>>& taps);

struct CBiopObjectLocation {
    virtual ~CBiopObjectLocation() = default;
    std::uint32_t componentId_tag = 0;
    std::uint8_t component_data_length = 0;
    std::uint32_t carouselId = 0;
    std::uint16_t moduleId = 0;
    std::uint16_t version = 0;   // major << 8 | minor
    std::uint8_t objectKey_length = 0;
    std::vector<std::uint8_t> objectKey;   // at its real length
    std::string objectKeyText;
};

struct CBiopConnBinder {
    virtual ~CBiopConnBinder() = default;
    std::uint32_t componentId_tag = 0;
    std::uint8_t component_data_length = 0;
    std::uint8_t taps_count = 0;
    std::vector<std::unique_ptr<CBiopTap>> taps;
};

struct CBiopProfile {
    virtual ~CBiopProfile() = default;
    std::uint32_t profileId_tag = 0;
    std::uint32_t profile_data_length = 0;
    std::uint8_t profile_data_byte_order = 0;
    std::uint8_t liteComponents_count = 0;
    std::unique_ptr<CBiopObjectLocation> objectLocation;
    std::unique_ptr<CBiopConnBinder> connBinder;
};

struct CBiopLiteOptionsProfile {
    virtual ~CBiopLiteOptionsProfile() = default;
    std::uint32_t profileId_tag = 0;
    std::uint32_t profile_data_length = 0;
    std::uint8_t byteOrder = 0;
    std::uint8_t componentCount = 0;
};

struct CBiopIor {
    virtual ~CBiopIor() = default;
    std::uint32_t type_id_length = 0;
    std::array<std::uint8_t, 4> type_id{};
    std::uint32_t taggedProfiles_count = 0;
    std::uint16_t bytesConsumed = 0;
    std::vector<std::unique_ptr<CBiopProfile>> biopProfiles;
    std::vector<std::unique_ptr<CBiopLiteOptionsProfile>> liteOptionsProfiles;
    // Profiles of other tags, skipped by their length.
    std::uint32_t otherProfiles = 0;

    // The type_id as text ("dir", "fil", "srg", ...).
    std::string TypeText() const;
    // The object location of the first BIOP profile, or none.
    const CBiopObjectLocation* FirstLocation() const;
};

// Reads an IOR at the reader's position; the reader moves behind it. No
// IOR when type_id_length is below 4 or the IOR is cut short.
std::unique_ptr<CBiopIor> ParseBiopIor(CByteReader& reader);
