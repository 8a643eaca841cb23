#pragma once
// The 40-bit UTC_time of TDT, TOT and EIT (EN 300 468 Annex C): a 16-bit
// Modified Julian Date and three BCD bytes. The decoded values are clamped
// into the range that the time functions of the program accept.

#include <cstdint>

struct SiDate {
    std::int16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
};

struct SiTime {
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
};

// Year clamped to 1971..2037, month to 1..12; day 0 becomes 1, above 31 becomes 28.
void MjdToDate(std::uint16_t mjd, SiDate& date);
// An hour above 24, a minute or second above 60 becomes 4.
void BcdToTime(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds, SiTime& time);

// Seconds since 1970-01-01 00:00 UTC of a UTC date and time, computed
// directly: no local calendar and no time zone takes part, so the result is
// the same under any TZ and across daylight saving.
std::int64_t SiUtcSeconds(const SiDate& date, const SiTime& time);
