/*
 * Turns UTF-8 report text into the bytes of the file: GB18030 in Text mode, GB2312 with character
 * references in Xml mode. Printf formats and Text escapes, and both end in Write, the one place
 * that converts and outputs. Output goes to the buffer if there is one, otherwise to the file,
 * where the first failed write sets m_error and silences later ones.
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

bool InGb2312(std::uint8_t lead, std::uint8_t trail) {
    if (lead < 0xA1 || lead > 0xF7 || trail < 0xA1 || trail > 0xFE)
        return false;
    // GB2312 assigns nothing in these rows; without this test they would pass as complete, since
    // kPartialRows does not list them.
    if (lead >= 0xAA && lead <= 0xAF)
        return false;
    bool partial = false;
    for (const TrailRange& range : kPartialRows) {
        // A lead byte can have several ranges, so a miss moves on to the next. 0xD7 0xFA misses
        // its only range and is refused; 0xB0 0xFA has no listed row and is accepted.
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
        static const CCLocale cLocale;
        // uselocale changes the calling thread only and returns its previous locale for the
        // destructor. If the C locale could not be made, m_old stays null and nothing is switched.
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
    // The ampersand must come first: replaced later, it would also hit the entities just inserted
    // and turn &lt; into &amp;lt;. The result has one bit per entity in this order, so "a<b>"
    // returns 2 + 4 = 6.
    static constexpr Entity kEntities[] = {
        {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&apos;"}};
    int replaced = 0;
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

std::string Utf8ToGb2312(std::string_view utf8, bool characterReferences) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<std::uint8_t>(utf8[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // One UTF-8 sequence at a time: its GBK bytes, if GB2312 has them.
        std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // Takes the payload bits of the lead byte; each continuation byte adds six. E4 B8 AD goes
        // 0x4, 0x138, 0x4E2D.
        std::uint32_t code = length == 4 ? lead & 0x07u : length == 3 ? lead & 0x0Fu : lead & 0x1Fu;
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= utf8.size() || (static_cast<std::uint8_t>(utf8[i + k]) & 0xC0) != 0x80) {
                // Only the bytes that fitted are consumed, as one question mark; the byte that
                // broke the sequence is then read as a new start.
                length = k;
                code = 0;   // a broken sequence: no character to refer to
                break;
            }
            code = code << 6 | (static_cast<std::uint8_t>(utf8[i + k]) & 0x3Fu);
        }
        if (length == 1)
            code = 0;
        const std::string gbk = code != 0 ? Utf8ToGbk(utf8.substr(i, length)) : std::string();
        i += length;
        if (gbk.size() == 2 && InGb2312(static_cast<std::uint8_t>(gbk[0]), static_cast<std::uint8_t>(gbk[1]))) {
            out += gbk;
        } else if (characterReferences && code != 0) {
            char reference[16];
            // Six hex digits are the most that code can need, so the reference fits in 16 bytes.
            // The euro sign, absent from GB2312, becomes &#x20AC;.
            std::snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned>(code));
            out += reference;
        } else {
            out += '?';
        }
    }
    return out;
}

void CReportWriter::Write(std::string_view utf8) {
    const std::string bytes = m_mode == Mode::Xml ? Utf8ToGb2312(utf8, true) : Utf8ToGb18030(utf8);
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
    // The first vsnprintf uses up args, so a second pass needs its own copy, and each return path
    // must end it.
    va_copy(again, args);
    char small[512];
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (needed < 0) {
        va_end(again);
        return;
    }
    // needed excludes the terminating zero: 511 characters still fit the small buffer, while 512
    // take the second pass.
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
        // XML 1.0 forbids these control characters even as references. Bytes of multi-byte UTF-8
        // characters are 0x80 or above and pass unchanged.
        text += byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' ? '?' : c;
    }
    // Escaping comes before Write, because Write may add character references whose ampersands
    // must stay as they are.
    EscapeXmlText(text);
    Write(text);
}
