#pragma once
// The texts of one section's subtree in the PSI/SI tree, as plain C++: the
// formatters fill it, the tree model shows it and the XML export writes it.
// Texts are UTF-8.
//
// A node's children are appended in order; callers fill a child completely
// before they append its next sibling (a reference to a child does not
// survive the growth of its parent's list).

#include <cstdarg>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct SiDate;
struct SiTime;

struct CFieldNode {
    std::string text;
    std::vector<CFieldNode> children;

    CFieldNode& Add(std::string childText) {
        children.push_back(CFieldNode{std::move(childText), {}});
        return children.back();
    }
    // Nodes of the subtree, this one included.
    std::size_t CountNodes() const;
};

// printf into a string, numbers in the C locale whatever the program's
// locale is.
std::string Sf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string VSf(const char* format, std::va_list args);

// The first format while decimal display is off, the second while it is on.
inline const char* Pick(bool decimal, const char* hexFormat, const char* decimalFormat) {
    return decimal ? decimalFormat : hexFormat;
}

// " [原始数据:0x" + "%02x " per byte + "]" for fewer than 50 bytes; empty
// for 50 or more.
std::string FormatRawBytes(std::span<const std::uint8_t> bytes);

// Stream bytes shown as characters: anything outside 0x20..0x7E shows as
// '.', so that no control byte reaches a tree item or an XML file.
std::string PrintableBytes(std::span<const std::uint8_t> bytes);

// An SI text decoded for display (SiTextToUtf8) with its control
// characters shown as '.'.
std::string DisplaySiText(std::span<const std::uint8_t> text);

// UTC_time bytes (MJD, then BCD hh mm ss) decoded without clamps: the MJD
// by the formula of EN 300 468 Annex C, each BCD byte as high x 10 + low.
struct UtcFields {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};
UtcFields DecodeUtcTime(const std::uint8_t* fiveBytes);

// The integer whose decimal digits are the `digits` lowest 4-bit groups of
// `value` (a group above 9 counts with its own value).
std::int64_t BcdToInt(std::uint64_t value, int digits);
