#include "psisi/SiText.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/AnalyzerEngine.h"
#include "core/GbkText.h"
#include "psisi/SiCharset.h"

namespace {

bool ChineseSiText() { return g_pEngine && g_pEngine->bChinaSiText.load() != 0; }

bool IsC1(std::uint8_t b) { return b >= 0x80 && b <= 0x9F; }

void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// One 16-bit character as exactly two GBK bytes: a double-byte character
// as it is, a single-byte one followed by a space, a zero byte as a space.
// A character that GBK lacks (and a lone surrogate) becomes "? ".
void UcsToGbkPair(std::uint16_t c, char* out) {
    std::string gbk;
    if (c < 0xD800 || c > 0xDFFF) {
        std::string utf8;
        AppendUtf8(utf8, c);
        gbk = Utf8ToGbk(utf8);
    }
    if (gbk.size() == 1) {
        out[0] = gbk[0];
        out[1] = ' ';
    } else if (gbk.size() == 2 && gbk != "??") {
        out[0] = gbk[0];
        out[1] = gbk[1];
    } else {
        out[0] = '?';
        out[1] = ' ';
    }
    for (int i = 0; i < 2; ++i)
        if (out[i] == '\0')
            out[i] = ' ';
}

int DecodeChinese(char* dest, const std::uint8_t* src, int len) {
    int count = 0;
    for (int i = 0; i < len; ++i) {
        const std::uint8_t b = src[i];
        if (IsC1(b))
            continue;
        if (b == 0xE0 && i + 1 < len && IsC1(src[i + 1])) {
            ++i;
            continue;
        }
        if (i == 0) {
            if (b >= 0x20) {
                std::copy(src, src + len, dest);
                return len;
            }
            if (((b >= 0x01 && b <= 0x05) || b == 0x13) && len > 1) {
                std::copy(src + 1, src + len, dest);
                return len - 1;
            }
            if (b == 0x14 && len > 2) {
                std::copy(src + 2, src + len, dest);
                return len - 2;
            }
            if (b == 0x11) {
                if (len <= 1)
                    return 0;
                if (len >= 3) {
                    const int characters = (len - 1) / 2;
                    for (int k = 0; k < characters; ++k) {
                        const auto c = static_cast<std::uint16_t>(src[1 + 2 * k] << 8 | src[2 + 2 * k]);
                        UcsToGbkPair(c, dest + 2 * k);
                    }
                    return 2 * characters;
                }
            }
        }
        dest[count++] = static_cast<char>(b);
    }
    return count;
}

// iconv to UTF-8 from one source character set, guarded (a descriptor is
// not thread-safe); bytes that do not convert become U+FFFD.
class CToUtf8 {
public:
    explicit CToUtf8(const char* from) : m_cd(iconv_open("UTF-8", from)) {}
    ~CToUtf8() {
        if (Valid())
            iconv_close(m_cd);
    }
    CToUtf8(const CToUtf8&) = delete;
    CToUtf8& operator=(const CToUtf8&) = delete;
    bool Valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    std::string Convert(std::string_view in) {
        std::string out;
        std::lock_guard lock(m_mutex);
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        char buffer[512];
        while (srcLeft > 0) {
            char* dst = buffer;
            std::size_t dstLeft = sizeof buffer;
            const std::size_t rc = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer, sizeof buffer - dstLeft);
            if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
                out += "\xEF\xBF\xBD";
                ++src;
                --srcLeft;
                iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

private:
    iconv_t m_cd;
    std::mutex m_mutex;
};

CToUtf8* ConverterFor(const SiTextTable& table) {
    static CToUtf8 iso6937("ISO6937");
    static std::array<std::unique_ptr<CToUtf8>, 16> iso8859;
    static std::once_flag once;
    std::call_once(once, [] {
        for (int part = 1; part < 16; ++part) {
            char name[32];
            std::snprintf(name, sizeof name, "ISO-8859-%d", part);
            auto converter = std::make_unique<CToUtf8>(name);
            if (converter->Valid())
                iso8859[part] = std::move(converter);
        }
    });
    if (table.table == SiCharTable::Iso6937)
        return iso6937.Valid() ? &iso6937 : nullptr;
    if (table.table == SiCharTable::Iso8859 && table.part > 0 && table.part < 16)
        return iso8859[table.part].get();
    return nullptr;
}

// The tables that replace the iconv descriptors on the hot road; a set
// that iconv lacks (or that a table cannot hold) has none, and then the
// converters above decide as before.
const CSiCharset* TableFor(const SiTextTable& table) {
    struct CTables {
        std::unique_ptr<CSiCharset> iso6937 = CSiCharset::Build("ISO6937");
        std::array<std::unique_ptr<CSiCharset>, 16> iso8859;
        CTables() {
            for (int part = 1; part < 16; ++part) {
                char name[32];
                std::snprintf(name, sizeof name, "ISO-8859-%d", part);
                iso8859[static_cast<std::size_t>(part)] = CSiCharset::Build(name);
            }
        }
    };
    static const CTables tables;
    if (table.table == SiCharTable::Iso6937)
        return tables.iso6937.get();
    if (table.table == SiCharTable::Iso8859 && table.part > 0 && table.part < 16)
        return tables.iso8859[static_cast<std::size_t>(table.part)].get();
    return nullptr;
}

// Built apart from the others: only Chinese text needs its 32K entries.
const CSiCharset* GbkTable() {
    static const std::unique_ptr<CSiCharset> gbk = CSiCharset::Build("GBK");
    return gbk.get();
}

bool IsAscii(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes)
        if (b >= 0x80)
            return false;
    return true;
}

// A byte buffer on the stack for the texts of descriptors (at most 255
// bytes), on the heap for longer ones.
template <typename T>
class CScratch {
public:
    explicit CScratch(std::size_t size) {
        if (size > m_local.size()) {
            m_heap.resize(size);
            m_data = m_heap.data();
        } else {
            m_data = m_local.data();
        }
    }
    CScratch(const CScratch&) = delete;
    CScratch& operator=(const CScratch&) = delete;
    T* data() { return m_data; }

private:
    std::array<T, 512> m_local;
    std::vector<T> m_heap;
    T* m_data = nullptr;
};

// Raw GB2312 text (the Chinese convention without a selector): every byte
// of 0x80 and above is part of a double-byte character of two bytes in
// 0xA1..0xFE.
bool LooksLikeGb2312(std::span<const std::uint8_t> text) {
    bool any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] < 0x80)
            continue;
        if (i + 1 >= text.size() || text[i] < 0xA1 || text[i] > 0xFE || text[i + 1] < 0xA1 || text[i + 1] > 0xFE)
            return false;
        any = true;
        ++i;
    }
    return any;
}

// Valid GBK: every byte of 0x80 and above leads a pair with a trail byte
// in 0x40..0xFE other than 0x7F.
bool IsValidGbk(std::span<const std::uint8_t> text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] < 0x80)
            continue;
        if (text[i] == 0x80 || text[i] == 0xFF || i + 1 >= text.size() || text[i + 1] < 0x40 ||
            text[i + 1] == 0x7F || text[i + 1] == 0xFF)
            return false;
        ++i;
    }
    return true;
}

}  // namespace

int DecodeSiText(char* dest, const std::uint8_t* src, int len) {
    if (len <= 0 || !dest || !src)
        return 0;
    if (ChineseSiText())
        return DecodeChinese(dest, src, len);
    std::copy(src, src + len, dest);
    return src[len - 1] >= 0x80 ? len - 1 : len;
}

SiTextTable SelectSiTextTable(std::span<const std::uint8_t> text) {
    SiTextTable result;
    if (text.empty())
        return result;
    const std::uint8_t first = text[0];
    if (first >= 0x20) {
        bool high = false;
        for (std::uint8_t b : text)
            high = high || b >= 0x80;
        // Pure ASCII reads the same in every table; keep it on the GBK road
        // so that it is exactly DecodeSiText's result. With the Chinese
        // option on, any text that is valid GBK is taken as GBK.
        const bool gbk = ChineseSiText() ? IsValidGbk(text) : LooksLikeGb2312(text);
        if (!high || gbk)
            result.table = SiCharTable::Gbk;
        return result;
    }
    if (first >= 0x01 && first <= 0x0B) {
        result.table = SiCharTable::Iso8859;
        result.part = first + 4;
        result.skip = 1;
    } else if (first == 0x10 && text.size() >= 3 && text[1] == 0 && text[2] >= 1 && text[2] <= 15) {
        result.table = SiCharTable::Iso8859;
        result.part = text[2];
        result.skip = 3;
    } else if (first == 0x15) {
        result.table = SiCharTable::Utf8;
        result.skip = 1;
    } else {
        result.table = SiCharTable::Gbk;
    }
    return result;
}

void AppendSiTextToUtf8(std::string& out, std::span<const std::uint8_t> text) {
    if (text.empty())
        return;
    SiTextTable table;
    if (text[0] >= 0x20) {
        // Pure ASCII that starts with a printable byte takes the GBK road
        // and comes out of DecodeSiText and the GBK conversion as it went
        // in. Otherwise this is SelectSiTextTable's choice for a text
        // without selector, knowing already that it has a high byte.
        if (IsAscii(text)) {
            out.append(reinterpret_cast<const char*>(text.data()), text.size());
            return;
        }
        const bool gbk = ChineseSiText() ? IsValidGbk(text) : LooksLikeGb2312(text);
        table.table = gbk ? SiCharTable::Gbk : SiCharTable::Iso6937;
    } else {
        table = SelectSiTextTable(text);
    }
    if (table.table != SiCharTable::Gbk) {
        CScratch<std::uint8_t> scratch(text.size());
        std::uint8_t* bytes = scratch.data();
        std::size_t count = 0;
        for (std::size_t i = table.skip; i < text.size(); ++i) {
            const std::uint8_t b = text[i];
            if (table.table != SiCharTable::Utf8 && IsC1(b)) {
                if (b == 0x8A)
                    bytes[count++] = '\n';
                continue;
            }
            bytes[count++] = b;
        }
        const std::span<const std::uint8_t> filtered(bytes, count);
        const std::string_view view(reinterpret_cast<const char*>(bytes), count);
        if (table.table == SiCharTable::Utf8) {
            static CToUtf8 utf8("UTF-8");
            if (!utf8.Valid() || IsAscii(filtered))
                out.append(view);
            else
                out += utf8.Convert(view);
            return;
        }
        if (const CSiCharset* charset = TableFor(table)) {
            charset->AppendUtf8(out, filtered);
            return;
        }
        if (CToUtf8* converter = ConverterFor(table)) {
            out += converter->Convert(view);
            return;
        }
        // No converter for this part: fall back to the GBK road.
    }
    CScratch<char> scratch(text.size());
    const int count = DecodeSiText(scratch.data(), text.data(), static_cast<int>(text.size()));
    const std::span<const std::uint8_t> gbk(reinterpret_cast<const std::uint8_t*>(scratch.data()),
                                            static_cast<std::size_t>(count));
    if (IsAscii(gbk))
        out.append(scratch.data(), gbk.size());
    else if (const CSiCharset* charset = GbkTable())
        charset->AppendUtf8(out, gbk);
    else
        out += GbkToUtf8(std::string_view(scratch.data(), gbk.size()));
}

std::string SiTextToUtf8(std::span<const std::uint8_t> text) {
    std::string out;
    AppendSiTextToUtf8(out, text);
    return out;
}
