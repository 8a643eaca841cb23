/*
 * Takes the transition flag from the top bit of the byte after the length field.
 */
#include "psisi/tables/DitSection.h"

int CDitSection::ParseHeader(std::span<const std::uint8_t> section) {
    if (ParseCommonHeader(section) < 0 || nSectionLength < 1)
        return -1;
    transition_flag = (section[3] >> 7) & 0x1;
    return 0;
}

int CDitSection::Parse(std::span<const std::uint8_t> section) { return ParseCommon(section) < 0 ? 1 : 0; }
