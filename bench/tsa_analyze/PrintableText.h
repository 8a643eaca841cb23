#pragma once
// Names taken from a stream (carousel paths, skip reasons) carry whatever
// bytes the broadcaster put there; the driver's lines must stay valid UTF-8
// text, so every byte outside printable ASCII is written as \xNN.

#include <cstdio>
#include <string>

inline std::string PrintableText(const std::string& raw) {
    std::string out;
    out.reserve(raw.size());
    for (const char ch : raw) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 0x20 && byte <= 0x7E) {
            out.push_back(ch);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        }
    }
    return out;
}
