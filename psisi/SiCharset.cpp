/*
 * Builds a byte-to-UTF-8 lookup table by probing iconv with each single byte and, where iconv asks
 * for more input, with all 256 second bytes. Build gives up with null as soon as a probe shows
 * behaviour that such a table can't reproduce. AppendUtf8 then translates by lookup alone, without
 * calling iconv or changing the table.
 */
#include "psisi/SiCharset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

enum class Outcome { Converted, Invalid, Incomplete, Other };

// One conversion of `in` from the initial state, as the converters that
// these tables stand in for run it; `out` receives what it wrote.
Outcome ConvertOnce(iconv_t cd, const std::uint8_t* in, std::size_t size, std::string& out) {
    // The descriptor is shared by all probes, so each one starts with a reset; otherwise state
    // left by the last probe could alter this result.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Room for two bytes only: `size` must be 1 or 2. The copy also gives iconv the non-const
    // pointer it asks for.
    std::uint8_t copy[2] = {};
    std::memcpy(copy, in, size);
    char* src = reinterpret_cast<char*>(copy);
    std::size_t srcLeft = size;
    char buffer[64];
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    errno = 0;
    const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // Saved at once, since later library calls may overwrite errno.
    const int error = errno;
    out.assign(buffer, sizeof buffer - dstLeft);
    if (rc != static_cast<std::size_t>(-1)) {
        // A set with shift states writes on the final flush; a table cannot
        // stand in for it.
        const std::size_t before = dstLeft;
        iconv(cd, nullptr, nullptr, &dst, &dstLeft);
        if (dstLeft != before)
            return Outcome::Other;
        return srcLeft == 0 ? Outcome::Converted : Outcome::Other;
    }
    // A failure fits the table only if iconv consumed and wrote nothing. A pair whose first byte
    // was already converted, for example, ends here as Other.
    if (srcLeft != size || !out.empty())
        return Outcome::Other;
    if (error == EILSEQ)
        return Outcome::Invalid;
    if (error == EINVAL)
        return Outcome::Incomplete;
    return Outcome::Other;
}

class CIconv {
public:
    explicit CIconv(const char* from) : m_cd(iconv_open("UTF-8", from)) {}
    ~CIconv() {
        // iconv_open reports failure as -1, not as null, and that value must not reach
        // iconv_close.
        if (Valid())
            iconv_close(m_cd);
    }
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;
    bool Valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_cd; }

private:
    iconv_t m_cd;
};

constexpr char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

std::unique_ptr<CSiCharset> CSiCharset::Build(const char* iconvName) {
    CIconv cd(iconvName);
    if (!cd.Valid())
        return nullptr;
    std::unique_ptr<CSiCharset> table(new CSiCharset());
    std::string out;
    // Stores the last probe's output in an entry. Empty output is refused because size 0 already
    // means "does not convert", and more than 7 bytes would not fit.
    auto fill = [&table, &out](Entry& entry) {
        if (out.empty() || out.size() > entry.bytes.size())
            return false;
        entry.size = static_cast<std::uint8_t>(out.size());
        std::memcpy(entry.bytes.data(), out.data(), out.size());
        table->m_maxSize = std::max(table->m_maxSize, out.size());
        return true;
    };
    table->m_pairIndex.fill(-1);
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        switch (ConvertOnce(cd.Get(), &byte, 1, out)) {
        case Outcome::Converted:
            if (!fill(table->m_single[byte]))
                return nullptr;
            table->m_kind[byte] = ByteKind::Single;
            break;
        case Outcome::Invalid:
            table->m_kind[byte] = ByteKind::Invalid;
            break;
        case Outcome::Incomplete: {
            table->m_kind[byte] = ByteKind::Lead;
            // Taken before the row is added, so the current size is the index of the new row. The
            // reference to that row stays valid because the inner loop adds no rows.
            table->m_pairIndex[byte] = static_cast<std::int16_t>(table->m_pairs.size());
            std::array<Entry, 256>& pairs = table->m_pairs.emplace_back();
            for (int t = 0; t < 256; ++t) {
                const std::uint8_t pair[2] = {byte, static_cast<std::uint8_t>(t)};
                const Outcome outcome = ConvertOnce(cd.Get(), pair, 2, out);
                // A pair that iconv rejects keeps its default size 0, which AppendUtf8 reads as
                // not convertible.
                if (outcome == Outcome::Converted) {
                    if (!fill(pairs[static_cast<std::size_t>(t)]))
                        return nullptr;
                } else if (outcome != Outcome::Invalid) {
                    // Characters of three bytes and more are not for this table.
                    return nullptr;
                }
            }
            break;
        }
        case Outcome::Other:
            return nullptr;
        }
    }
    // One byte below 0x80 that is invalid, a lead or mapped to something else turns the shortcut
    // off for the whole table.
    table->m_asciiSame = true;
    for (int b = 0; b < 0x80; ++b) {
        const Entry& entry = table->m_single[static_cast<std::size_t>(b)];
        if (table->m_kind[static_cast<std::size_t>(b)] != ByteKind::Single || entry.size != 1 ||
            entry.bytes[0] != static_cast<char>(b))
            table->m_asciiSame = false;
    }
    return table;
}

void CSiCharset::AppendUtf8(std::string& out, std::span<const std::uint8_t> bytes) const {
    const std::size_t n = bytes.size();
    // Room for the largest entry per byte, and for the whole entry that is
    // copied before its size is known. Texts of descriptors fit on the
    // stack, and the result then grows `out` by its own size only.
    const std::size_t room = n * m_maxSize + sizeof(Entry::bytes);
    std::array<char, 2048> local;
    std::string heap;
    // The resize must come before data(), as the comma operator ensures. With 10 bytes and a
    // largest entry of 3, room is 10 * 3 + 7 = 37, so the stack buffer is used.
    char* const begin = room <= local.size() ? local.data() : (heap.resize(room), heap.data());
    char* dst = begin;
    for (std::size_t i = 0; i < n;) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80 && m_asciiSame) {
            *dst++ = static_cast<char>(b);
            ++i;
            continue;
        }
        const Entry* entry = nullptr;
        switch (m_kind[b]) {
        case ByteKind::Single:
            entry = &m_single[b];
            ++i;
            break;
        case ByteKind::Lead:
            // A lead byte at the very end has no partner; `entry` stays null and the byte becomes
            // U+FFFD.
            if (i + 1 < n) {
                // In GBK, for example, 0xD6 selects the row and 0xD0 the entry with E4 B8 AD.
                entry = &m_pairs[static_cast<std::size_t>(m_pairIndex[b])][bytes[i + 1]];
                // A pair that does not convert loses only its first byte.
                i += entry->size ? 2 : 1;
            } else {
                ++i;
            }
            break;
        case ByteKind::Invalid:
            ++i;
            break;
        }
        if (entry && entry->size) {
            // Copies all 7 bytes whatever the size, but advances by the real size only, so the
            // next character overwrites the surplus. The extra entry in `room` keeps the last copy
            // inside the buffer.
            std::memcpy(dst, entry->bytes.data(), entry->bytes.size());
            dst += entry->size;
        } else {
            // Exactly 3 bytes, without the literal's terminator. m_maxSize starts at 3, so this
            // always fits the room counted per byte.
            std::memcpy(dst, kReplacement, 3);
            dst += 3;
        }
    }
    out.append(begin, static_cast<std::size_t>(dst - begin));
}
