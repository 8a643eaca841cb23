/*
 * Parses object carousel references from a byte reader into a tree of owned objects: an IOR holds
 * profiles, a BIOP profile holds an object location and a connection binder, and the binder holds
 * taps. Each length-prefixed profile, component and selector is checked against the bytes left and
 * then read under a Limit, which confines its parser to that part. Errors are kept in the reader:
 * the helpers still return partly filled objects, the loops stop, and ParseBiopIor finally returns
 * null. ParseBiopTaps reads a plain counted tap list with the same tap parser.
 */
#include "dsmcc/BiopIor.h"

#include <algorithm>

// Lower case without separators, two digits per byte: 0x0A 0xFF becomes 0aff.
std::string FormatHexBytes(const std::uint8_t* bytes, std::size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

// The last byte decides how zeros are treated. Bytes 61 00 62 stay three characters, while 61 00
// 62 00 end at the first zero and give a single a.
std::string BytesToString(const std::uint8_t* bytes, std::size_t n) {
    if (n == 0)
        return {};
    if (bytes[n - 1] != 0)
        return std::string(reinterpret_cast<const char*>(bytes), n);
    const std::uint8_t* end = std::find(bytes, bytes + n, std::uint8_t{0});
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(end - bytes));
}

// The result is not null even when the selector is too long, so callers must look at the reader's
// error state.
std::unique_ptr<CBiopTap> ParseBiopTap(CByteReader& reader, bool deliveryPara) {
    auto tap = std::make_unique<CBiopTap>();
    tap->id = reader.u16();
    tap->use = reader.u16();
    tap->association_tag = reader.u16();
    tap->selector_length = reader.u8();
    if (tap->selector_length > reader.remaining()) {
        reader.setError();
        return tap;
    }
    CByteReader::Limit selector(reader, tap->selector_length);
    auto bytes = reader.rest();
    tap->selector.assign(bytes.begin(), bytes.end());
    // The three delivery fields take 2 + 4 + 4 = 10 bytes of the selector. A shorter selector is
    // kept as raw bytes only.
    if (deliveryPara && tap->selector_length >= 10) {
        tap->selector_type = reader.u16();
        tap->transactionId = reader.u32();
        tap->timeout = reader.u32();
    }
    return tap;
}

// Drops the closing zero of a type id such as srg plus a zero byte.
std::string CBiopIor::TypeText() const { return BytesToString(type_id.data(), type_id.size()); }

// The location belongs to this IOR and is gone with it; null when no BIOP profile carried one.
const CBiopObjectLocation* CBiopIor::FirstLocation() const {
    for (const auto& profile : biopProfiles)
        if (profile->objectLocation)
            return profile->objectLocation.get();
    return nullptr;
}

namespace {

std::unique_ptr<CBiopObjectLocation> ParseObjectLocation(CByteReader& reader, std::uint32_t tag, std::uint8_t length) {
    auto location = std::make_unique<CBiopObjectLocation>();
    location->componentId_tag = tag;
    location->component_data_length = length;
    location->carouselId = reader.u32();
    location->moduleId = reader.u16();
    const std::uint8_t major = reader.u8();
    const std::uint8_t minor = reader.u8();
    // Major in the high byte, minor in the low one: version 1.0 becomes 0x0100.
    location->version = static_cast<std::uint16_t>(major << 8 | minor);
    location->objectKey_length = reader.u8();
    auto key = reader.bytes(location->objectKey_length);
    location->objectKey.assign(key.begin(), key.end());
    location->objectKeyText = FormatHexBytes(key.data(), key.size());
    return location;
}

std::unique_ptr<CBiopConnBinder> ParseConnBinder(CByteReader& reader, std::uint32_t tag, std::uint8_t length) {
    auto binder = std::make_unique<CBiopConnBinder>();
    binder->componentId_tag = tag;
    binder->component_data_length = length;
    binder->taps_count = reader.u8();
    // A tap takes at least 7 bytes: the count cannot claim more than the component holds.
    for (int i = 0; i < binder->taps_count && reader.canRead(7) && !reader.error(); ++i)
        binder->taps.push_back(ParseBiopTap(reader, i == 0));
    // Fewer taps than claimed, say a count of 3 with room for one, is an error and makes
    // ParseBiopIor reject the whole IOR.
    if (binder->taps.size() < binder->taps_count)
        reader.setError();
    return binder;
}

std::unique_ptr<CBiopProfile> ParseBiopProfile(CByteReader& reader, std::uint32_t length) {
    auto profile = std::make_unique<CBiopProfile>();
    // The caller has already read the tag and length and compared the tag, so they are only
    // recorded here.
    profile->profileId_tag = TAG_BIOP;
    profile->profile_data_length = length;
    profile->profile_data_byte_order = reader.u8();
    profile->liteComponents_count = reader.u8();
    for (int i = 0; i < profile->liteComponents_count && !reader.error(); ++i) {
        const std::uint32_t tag = reader.u32();
        const std::uint8_t componentLength = reader.u8();
        if (reader.error() || componentLength > reader.remaining()) {
            reader.setError();
            break;
        }
        CByteReader::Limit component(reader, componentLength);
        // The first component of each kind is kept; a repeated one matches neither branch and is
        // skipped.
        if (tag == TAG_OBJECT_LOCATION && !profile->objectLocation)
            profile->objectLocation = ParseObjectLocation(reader, tag, componentLength);
        else if (tag == TAG_CONN_BINDER && !profile->connBinder)
            profile->connBinder = ParseConnBinder(reader, tag, componentLength);
        // Any other component is skipped by its length.
    }
    return profile;
}

}  // namespace

// Null means a reader error or a type id shorter than four bytes; the caller owns the result
// otherwise.
std::unique_ptr<CBiopIor> ParseBiopIor(CByteReader& reader) {
    const std::size_t start = reader.position();
    auto ior = std::make_unique<CBiopIor>();
    ior->type_id_length = reader.u32();
    if (reader.error() || ior->type_id_length > reader.remaining()) {
        reader.setError();
        return nullptr;
    }
    auto typeId = reader.bytes(ior->type_id_length);
    // Only four bytes are kept, though type_id_length keeps the full length. A 6-byte id is cut to
    // four here and followed by 2 padding bytes.
    std::copy_n(typeId.begin(), std::min<std::size_t>(4, typeId.size()), ior->type_id.begin());
    // CDR aligns the profile count on four bytes.
    if (const std::size_t gap = (4 - ior->type_id_length % 4) % 4; gap != 0)
        reader.skip(gap);
    ior->taggedProfiles_count = reader.u32();
    // A profile header takes 8 bytes: the count is bounded by what is left.
    for (std::uint32_t i = 0; i < ior->taggedProfiles_count && !reader.error(); ++i) {
        if (!reader.canRead(8)) {
            reader.setError();
            break;
        }
        const std::uint32_t tag = reader.u32();
        const std::uint32_t length = reader.u32();
        if (length > reader.remaining()) {
            reader.setError();
            break;
        }
        CByteReader::Limit profileData(reader, length);
        if (tag == TAG_BIOP) {
            ior->biopProfiles.push_back(ParseBiopProfile(reader, length));
        } else if (tag == TAG_LITE_OPTIONS) {
            auto lite = std::make_unique<CBiopLiteOptionsProfile>();
            lite->profileId_tag = tag;
            lite->profile_data_length = length;
            // Only these two header bytes are read; the components behind them are not parsed.
            lite->byteOrder = reader.u8();
            lite->componentCount = reader.u8();
            ior->liteOptionsProfiles.push_back(std::move(lite));
        } else {
            ++ior->otherProfiles;
        }
    }
    // Counts from the type id length through the last profile, padding included, and saturates at
    // 65535 because the field has 16 bits.
    ior->bytesConsumed = static_cast<std::uint16_t>(std::min<std::size_t>(reader.position() - start, 0xFFFF));
    // A short type id is refused only now, so that without a reader error the reader already
    // stands behind the whole IOR.
    if (reader.error() || ior->type_id_length < 4)
        return nullptr;
    return ior;
}

// New taps are appended to what the vector holds. The count keeps the claimed number, so after an
// error it can exceed the taps actually read.
void ParseBiopTaps(CByteReader& reader, std::uint8_t& count, std::vector<std::unique_ptr<CBiopTap>>& taps) {
    count = reader.u8();
    for (int i = 0; i < count && !reader.error(); ++i) {
        if (!reader.canRead(7)) {
            reader.setError();
            break;
        }
        taps.push_back(ParseBiopTap(reader, false));
    }
}
