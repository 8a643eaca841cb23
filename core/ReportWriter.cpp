/*
 * Turns the program's UTF-8 page text into GB2312 bytes and sends them to a file or appends them
 * to a memory buffer. Printf formats its arguments and Text escapes its input, then both hand the
 * result to Write, where conversion and output happen. The conversion goes through GBK and keeps a
 * two-byte character only if it lies in the GB2312 ranges below. A failed file write is remembered
 * in m_error, and later file writes are then skipped.
 */
#include "core/ReportWriter.h"

#include <clocale>
#include <cstdarg>
#include <locale.h>
#include <vector>

#include "core/GbkText.h"

namespace {

// The trail-byte ranges that GB2312 assigns in each lead byte 0xA1..0xF7;
// rows not listed are complete (0xA1..0xFE).
struct TrailRange {
    std::uint8_t lead, first, last;
};
constexpr TrailRange kPartialRows[] = {
    {0xA2, 0xB1, 0xE2}, {0xA2, 0xE5, 0xEE}, {0xA2, 0xF1, 0xFC}, {0xA4, 0xA1, 0xF3}, {0xA5, 0xA1, 0xF6},
    {0xA6, 0xA1, 0xB8}, {0xA6, 0xC1, 0xD8}, {0xA7, 0xA1, 0xC1}, {0xA7, 0xD1, 0xF1}, {0xA8, 0xA1, 0xBA},
    {0xA8, 0xC5, 0xE9}, {0xA9, 0xA4, 0xEF}, {0xD7, 0xA1, 0xF9},
};

// A lead byte with rows in kPartialRows is accepted only inside one of their ranges. 0xA2 0xE3
// falls between the ranges that end at 0xE2 and start at 0xE5, so it is refused; 0xB0 0xE3 has no
// row for its lead and is accepted.
bool InGb2312(std::uint8_t lead, std::uint8_t trail) {
    if (lead < 0xA1 || lead > 0xF7 || trail < 0xA1 || trail > 0xFE)
        return false;
    // These lead bytes have no rows in the table, so without this test they would pass as
    // complete.
    if (lead >= 0xAA && lead <= 0xAF)
        return false;
    bool partial = false;
    for (const TrailRange& range : kPartialRows) {
        if (range.lead != lead)
            continue;
        partial = true;
        if (trail >= range.first && trail <= range.last)
            return true;
    }
    return !partial;
}

// The C locale, made once for the life of the program.
class CCLocale {
public:
    CCLocale() : m_locale(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))) {}
    ~CCLocale() {
        if (m_locale)
            freelocale(m_locale);
    }
    CCLocale(const CCLocale&) = delete;
    CCLocale& operator=(const CCLocale&) = delete;
    locale_t Get() const { return m_locale; }

private:
    locale_t m_locale;
};

// The C locale for the formatting of this thread while it lives.
class CCLocaleScope {
public:
    CCLocaleScope() {
        // Made on first use and shared by the threads. If newlocale failed, m_old stays null,
        // formatting goes on in the thread's current locale and the destructor restores nothing.
        static const CCLocale cLocale;
        if (cLocale.Get())
            m_old = uselocale(cLocale.Get());
    }
    ~CCLocaleScope() {
        if (m_old)
            uselocale(m_old);
    }
    CCLocaleScope(const CCLocaleScope&) = delete;
    CCLocaleScope& operator=(const CCLocaleScope&) = delete;

private:
    locale_t m_old = static_cast<locale_t>(0);
};

}  // namespace

int EscapeXmlText(std::string& text) {
    struct Entity {
        char c;
        const char* replacement;
    };
    static constexpr Entity kEntities[] = {
        {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&apos;"}};
    int replaced = 0;
    // The ampersand must go first, because the other entities contain one that a later ampersand
    // pass would escape again. A text with one "<" and one "&" gives the result 1 + 2 = 3.
    for (int bit = 0; bit < 5; ++bit) {
        const Entity& entity = kEntities[bit];
        std::string out;
        bool any = false;
        for (char c : text) {
            if (c == entity.c) {
                out += entity.replacement;
                any = true;
            } else {
                out += c;
            }
        }
        if (any) {
            text = std::move(out);
            replaced |= 1 << bit;
        }
    }
    return replaced;
}

std::string Utf8ToGb2312(std::string_view utf8) {
    const std::string gbk = Utf8ToGbk(utf8);
    std::string out;
    out.reserve(gbk.size());
    for (std::size_t i = 0; i < gbk.size(); ++i) {
        const auto lead = static_cast<std::uint8_t>(gbk[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            continue;
        }
        // GBK has no single bytes of 0x80 and above except 0x80 itself.
        if (i + 1 < gbk.size() && lead != 0x80 && lead != 0xFF) {
            const auto trail = static_cast<std::uint8_t>(gbk[i + 1]);
            // The trail byte is consumed even when the pair is refused, so one character gives one
            // '?' and its trail is not read as a new lead.
            ++i;
            if (InGb2312(lead, trail)) {
                out += static_cast<char>(lead);
                out += static_cast<char>(trail);
                continue;
            }
        }
        out += '?';
    }
    return out;
}

// Each call converts on its own, so a UTF-8 character must not be split between two calls.
void CReportWriter::Write(std::string_view utf8) {
    const std::string bytes = Utf8ToGb2312(utf8);
    if (m_buffer) {
        m_buffer->append(bytes);
        return;
    }
    if (!m_file || m_error)
        return;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size())
        m_error = -1;
}

void CReportWriter::Printf(const char* format, ...) {
    CCLocaleScope cLocale;
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    // The first vsnprintf uses up args, so the second pass for long text needs its own copy.
    va_copy(again, args);
    char small[512];
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (needed < 0) {
        va_end(again);
        return;
    }
    // The count leaves out the closing zero: 511 characters still fit in small, 512 take the
    // second pass with a buffer of 513.
    if (static_cast<std::size_t>(needed) < sizeof small) {
        va_end(again);
        Write(std::string_view(small, static_cast<std::size_t>(needed)));
        return;
    }
    std::vector<char> large(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(large.data(), large.size(), format, again);
    va_end(again);
    Write(std::string_view(large.data(), static_cast<std::size_t>(needed)));
}

void CReportWriter::Text(std::string_view utf8) {
    if (m_mode == Mode::Text) {
        Write(utf8);
        return;
    }
    std::string text;
    text.reserve(utf8.size());
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // Done before escaping and on the unsigned value, so that the bytes of multi-byte
        // characters, 0x80 and above, are not taken for control characters.
        text += byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' ? '?' : c;
    }
    EscapeXmlText(text);
    Write(text);
}
