#pragma once
// The one place where text crosses between UTF-8 (inside the program) and
// GB2312/GBK, code page 936 (SI text with the Chinese conventions, and the
// files the program writes in GB2312).

#include <cstddef>
#include <string>
#include <string_view>

// GBK bytes to UTF-8. Bytes that are not valid GBK become U+FFFD, so the
// result is always valid UTF-8.
std::string GbkToUtf8(std::string_view gbk);
// UTF-8 to GBK. Characters GBK lacks become '?'.
std::string Utf8ToGbk(std::string_view utf8);
// UTF-8 to GB18030, which encodes every character and is byte for byte
// GB2312 (and GBK) wherever those encode the text. Only bytes that are not
// UTF-8 become '?'.
std::string Utf8ToGb18030(std::string_view utf8);
// Width of a UTF-8 text in GBK bytes (one per ASCII character, two per
// Chinese one), for printf-style column widths.
std::size_t GbkWidth(std::string_view utf8);
// Pads (or not) a UTF-8 text on the right to `width` GBK bytes, as
// "%-Ns" does on GBK text.
std::string PadGbkRight(std::string_view utf8, std::size_t width);
