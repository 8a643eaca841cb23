#pragma once
// What the user types into the dialogs: numbers and file paths.

#include <string>
#include <string_view>

// Decimal, negative decimal or "0x" hexadecimal text (PIDs, trigger sizes).
// A value that does not fit an int is refused, like any other character
// that is not a digit.
bool ParseNumber(std::string_view text, int& value);

// A file path that names a folder and a file in it: absolute, not ending
// in '/'. The recorder and the playout accept no other.
bool IsAbsoluteFilePath(const std::string& path);
