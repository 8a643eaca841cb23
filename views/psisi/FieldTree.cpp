/*
 * Turns printf formats, raw stream bytes, SI texts and BCD or MJD values into what the tree nodes
 * show. Sf gathers its arguments and hands them to VSf, which does the formatting; the byte, text
 * and time helpers do not use it. The C locale object is made on the first VSf call and kept for
 * later ones.
 */
#include "views/psisi/FieldTree.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

#include "psisi/SiText.h"

std::size_t CFieldNode::CountNodes() const {
    // Iterative, so that a deep tree cannot exhaust the stack.
    std::size_t count = 0;
    std::vector<const CFieldNode*> pending{this};
    while (!pending.empty()) {
        const CFieldNode* node = pending.back();
        pending.pop_back();
        ++count;
        for (const CFieldNode& child : node->children)
            pending.push_back(&child);
    }
    return count;
}

namespace {

class CLocaleC {
public:
    CLocaleC() : m_locale(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))) {}
    ~CLocaleC() {
        if (m_locale)
            freelocale(m_locale);
    }
    CLocaleC(const CLocaleC&) = delete;
    CLocaleC& operator=(const CLocaleC&) = delete;
    locale_t Get() const { return m_locale; }

private:
    locale_t m_locale;
};

}  // namespace

// The locale switch holds for the calling thread and is undone before returning. Up to 255
// characters fit the stack buffer; a longer text is formatted again at its exact size, so n = 300
// takes 301 bytes with the terminator and is cut back to 300. A negative n gives an empty string.
std::string VSf(const char* format, std::va_list args) {
    static const CLocaleC cLocale;
    locale_t old = cLocale.Get() ? uselocale(cLocale.Get()) : static_cast<locale_t>(0);
    char small[256];
    std::va_list copy;
    // A pass uses up its argument list, so the first one runs on a copy and args stays fresh for
    // the second.
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string out;
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(n));
    } else if (n >= 0) {
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<std::size_t>(n));
    }
    if (old)
        uselocale(old);
    return out;
}

std::string Sf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string out = VSf(format, args);
    va_end(args);
    return out;
}

std::string FormatRawBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 50)
        return {};
    static const char kHex[] = "0123456789abcdef";
    std::string out = " [原始数据:0x";
    for (std::uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
        out += ' ';
    }
    out += ']';
    return out;
}

std::string PrintableBytes(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::uint8_t b : bytes)
        out += (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
    return out;
}

std::string DisplaySiText(std::span<const std::uint8_t> text) {
    std::string out = SiTextToUtf8(text);
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and be
    // replaced as well.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '.';
    return out;
}

UtcFields DecodeUtcTime(const std::uint8_t* b) {
    UtcFields f;
    const int mjd = b[0] << 8 | b[1];
    // Example: MJD 51544 gives yp 99, yearDays 36159 and mp 14, so day 429 - 428 = 1. As mp is 14,
    // k moves the date into the next year: 2000, month 14 - 1 - 12 = 1.
    const int yp = static_cast<int>((mjd - 15078.2) / 365.25);
    const int yearDays = static_cast<int>(yp * 365.25);
    const int mp = static_cast<int>((mjd - 14956.1 - yearDays) / 30.6001);
    f.day = mjd - 14956 - yearDays - static_cast<int>(mp * 30.6001);
    const int k = (mp == 14 || mp == 15) ? 1 : 0;
    f.year = 1900 + yp + k;
    f.month = mp - 1 - 12 * k;
    auto bcd = [](std::uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); };
    f.hour = bcd(b[2]);
    f.minute = bcd(b[3]);
    f.second = bcd(b[4]);
    return f;
}

std::int64_t BcdToInt(std::uint64_t value, int digits) {
    std::int64_t result = 0;
    std::int64_t scale = 1;
    // Starts at the lowest group: 0x1234 with 4 digits gives 1234, with 2 digits 34.
    for (int i = 0; i < digits; ++i) {
        result += static_cast<std::int64_t>((value >> (4 * i)) & 0x0F) * scale;
        scale *= 10;
    }
    return result;
}
