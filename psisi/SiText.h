#pragma once
// SI text (names, event titles and texts of descriptors).
//
// DecodeSiText produces the GBK bytes that the program has always shown:
// with the Chinese-SI-text option off the bytes stay as they are; with it
// on the EN 300 468 character-table selector is honoured and the C1 control
// codes are removed. SiTextToUtf8 is what the rest of the program uses: it
// turns those bytes into UTF-8 once, and decodes the DVB tables that are not
// GBK in any convention (the default table ISO/IEC 6937 and the ISO/IEC 8859
// tables) by their own character set.

#include <cstdint>
#include <span>
#include <string>

// Decodes `len` text bytes into `dest` (which holds at least `len` bytes) and
// returns the number of bytes written. No terminating NUL is written. A
// negative or zero length writes nothing and returns 0.
int DecodeSiText(char* dest, const std::uint8_t* src, int len);

// The character table of a text as EN 300 468 Annex A selects it, reduced to
// what the decoding needs.
enum class SiCharTable {
    Gbk,         // GB2312 / GBK: selector 0x13, 0x14, 0x11 (through GBK) and raw GB2312 text
    Iso6937,     // the default table
    Iso8859,     // one of ISO/IEC 8859-1..15 (see SiTextTable's part)
    Utf8,        // selector 0x15
};

struct SiTextTable {
    SiCharTable table = SiCharTable::Iso6937;
    int part = 0;           // the ISO/IEC 8859 part for SiCharTable::Iso8859
    std::size_t skip = 0;   // selector bytes in front of the text
};

// The table of a text: the selector when there is one. Text in the default
// table is GBK when it is raw Chinese text (with the Chinese-SI-text option
// on: any valid GBK; with it off: every byte of 0x80 and above is part of a
// GB2312 double-byte character), else ISO/IEC 6937.
SiTextTable SelectSiTextTable(std::span<const std::uint8_t> text);

// The text as UTF-8. GBK texts go through DecodeSiText (so the option and
// its rules apply exactly) and then from GBK to UTF-8; texts of the other
// tables are decoded from their own character set after the selector, with
// the C1 control codes 0x80..0x9F removed (0x8A, the DVB line break, becomes
// a line feed). The result is always valid UTF-8.
std::string SiTextToUtf8(std::span<const std::uint8_t> text);
// The same, appended to `out` (no temporary string per text).
void AppendSiTextToUtf8(std::string& out, std::span<const std::uint8_t> text);
