#pragma once
// Small field types shared by the descriptor classes.

#include <array>
#include <cstdint>

#include "common/ByteReader.h"

// ISO_639_language_code and country_code: three characters as stored.
using LanguageCode = std::array<std::uint8_t, 3>;

inline LanguageCode ReadLanguageCode(CByteReader& reader) {
    LanguageCode code{};
    for (std::uint8_t& c : code)
        c = reader.u8();
    return code;
}
