/*
 * Checks typed text strictly: one foreign character refuses the whole number, and the path test
 * looks at the text alone, not at the disk.
 */
#include "controls/UserInput.h"

#include <cstdint>
#include <limits>

namespace {

int DigitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v;
}

}  // namespace

bool ParseNumber(std::string_view text, int& value) {
    int base = 10;
    bool negative = false;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty())
        return false;
    // A negative int reaches one further than a positive one, so -2147483648 passes and 2147483648
    // does not. Checking after each digit also keeps the 64-bit sum from overflowing on long
    // input.
    const std::int64_t limit = std::int64_t{std::numeric_limits<int>::max()} + (negative ? 1 : 0);
    std::int64_t v = 0;
    for (const char c : text) {
        const int d = DigitValue(c, base);
        if (d < 0)
            return false;
        v = v * base + d;
        if (v > limit)
            return false;
    }
    if (negative)
        v = -v;
    // Written only on success; a refused text leaves the caller's value untouched.
    value = static_cast<int>(v);
    return true;
}

bool IsAbsoluteFilePath(const std::string& path) {
    return path.size() > 1 && path[0] == '/' && path.back() != '/';
}
