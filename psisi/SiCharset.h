#pragma once
// A character set of at most two bytes per character (ISO/IEC 6937 with its
// diacritic pairs, the ISO/IEC 8859 parts, GBK) as a table from bytes to
// UTF-8. The table is filled once from iconv, so it gives exactly what an
// iconv conversion gives that turns every byte it cannot convert into U+FFFD
// and goes on after that one byte; but it needs neither a descriptor, a lock
// nor a state reset per text.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CSiCharset {
public:
    // The table of an iconv character set name; null when iconv does not
    // know the name or the set is not of the form this table can hold.
    static std::unique_ptr<CSiCharset> Build(const char* iconvName);

    // Appends the UTF-8 form of `bytes` to `out`.
    void AppendUtf8(std::string& out, std::span<const std::uint8_t> bytes) const;

private:
    // The UTF-8 bytes of one character; size 0 marks a byte (or pair) that
    // does not convert.
    struct Entry {
        std::uint8_t size = 0;
        std::array<char, 7> bytes{};
    };
    enum class ByteKind : std::uint8_t { Invalid, Single, Lead };

    CSiCharset() = default;

    std::array<ByteKind, 256> m_kind{};
    std::array<Entry, 256> m_single{};
    std::array<std::int16_t, 256> m_pairIndex{};   // index into m_pairs for a lead byte
    std::vector<std::array<Entry, 256>> m_pairs;    // by trail byte
    std::size_t m_maxSize = 3;                      // the largest entry (at least U+FFFD's three bytes)
    bool m_asciiSame = false;                       // 0x00..0x7F stand for themselves
};
