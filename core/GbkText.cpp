/*
 * Converts text between UTF-8 and GBK or GB18030 through iconv, with one shared converter per
 * direction, built on first use. Pure ASCII returns unchanged before a converter or its lock is
 * touched; other text goes through Convert, which puts a marker in place of what iconv rejects and
 * carries on. The width and padding helpers measure the UTF-8 to GBK result, so a character
 * replaced by '?' counts as one column.
 */
#include "core/GbkText.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace {

// iconv descriptors are not thread-safe; each direction has its own lock.
class CConverter {
public:
    CConverter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~CConverter() {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    CConverter(const CConverter&) = delete;
    CConverter& operator=(const CConverter&) = delete;

    // Converts `in`; an input character that cannot be converted is replaced
    // by `replacement` and skipped (a whole UTF-8 sequence when utf8Input).
    std::string Convert(std::string_view in, std::string_view replacement, bool utf8Input) {
        std::string out;
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            return std::string(in);
        std::lock_guard lock(m_mutex);
        // The descriptor outlives the call, so state left by an earlier text is cleared first.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        char buffer[1024];
        while (srcLeft > 0) {
            char* dst = buffer;
            std::size_t dstLeft = sizeof buffer;
            const std::size_t rc = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer, sizeof buffer - dstLeft);
            if (rc == static_cast<std::size_t>(-1)) {
                // The buffer was full: its bytes are already appended and src has advanced, so the
                // loop resumes with an empty buffer.
                if (errno == E2BIG)
                    continue;
                // EILSEQ or EINVAL (an incomplete sequence at the end): skip the character.
                out.append(replacement);
                std::size_t skip = 1;
                if (utf8Input) {
                    const unsigned char lead = static_cast<unsigned char>(*src);
                    skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                    // Stops at the first byte that is no continuation: E4 B8 41 starts with skip 3
                    // but ends with 2, so the 'A' is still converted. The srcLeft test keeps a
                    // cut-off sequence from skipping past the end.
                    for (std::size_t k = 1; k < skip; ++k)
                        if (k >= srcLeft || (static_cast<unsigned char>(src[k]) & 0xC0) != 0x80) {
                            skip = k;
                            break;
                        }
                }
                src += skip;
                srcLeft -= skip;
                iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
            }
        }
        // A call without input makes iconv write out anything it still holds back.
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        iconv(m_cd, nullptr, nullptr, &dst, &dstLeft);
        out.append(buffer, sizeof buffer - dstLeft);
        return out;
    }

private:
    iconv_t m_cd;
    std::mutex m_mutex;
};

CConverter& GbkToUtf8Converter() {
    static CConverter converter("UTF-8", "GBK");
    return converter;
}
CConverter& Utf8ToGbkConverter() {
    static CConverter converter("GBK", "UTF-8");
    return converter;
}
CConverter& Utf8ToGb18030Converter() {
    static CConverter converter("GB18030", "UTF-8");
    return converter;
}

bool IsAscii(std::string_view text) {
    // Unsigned, because bytes from 0x80 up would be negative in a signed char and pass as ASCII.
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
    if (IsAscii(gbk))
        return std::string(gbk);
    return GbkToUtf8Converter().Convert(gbk, "\xEF\xBF\xBD", false);
}

std::string Utf8ToGbk(std::string_view utf8) {
    if (IsAscii(utf8))
        return std::string(utf8);
    return Utf8ToGbkConverter().Convert(utf8, "?", true);
}

std::string Utf8ToGb18030(std::string_view utf8) {
    if (IsAscii(utf8))
        return std::string(utf8);
    return Utf8ToGb18030Converter().Convert(utf8, "?", true);
}

std::size_t GbkWidth(std::string_view utf8) {
    if (IsAscii(utf8))
        return utf8.size();
    return Utf8ToGbk(utf8).size();
}

std::string PadGbkRight(std::string_view utf8, std::size_t width) {
    std::string out(utf8);
    const std::size_t have = GbkWidth(utf8);
    // Two Chinese characters have width 4, so width 10 adds 6 spaces; wider text is never cut.
    if (have < width)
        out.append(width - have, ' ');
    return out;
}
