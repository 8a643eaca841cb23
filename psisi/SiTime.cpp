/*
 * Turns the date and BCD time fields of an SI timestamp into clamped calendar values, then into
 * seconds since 1970. MjdToDate and BcdToTime each fill one struct, and SiUtcSeconds combines the
 * two by pure integer arithmetic.
 */
#include "psisi/SiTime.h"

void MjdToDate(std::uint16_t mjd, SiDate& date) {
    // EN 300 468 Annex C, with the divisions written as multiplications.
    const double value = mjd;
    const int yearPrime = static_cast<int>((value - 15078.2) * (1.0 / 365.25));
    const int yearDays = static_cast<int>(yearPrime * 365.25);
    const int monthPrime = static_cast<int>((value - 14956.1 - yearDays) * (1.0 / 30.6001));
    const int dayValue = static_cast<int>(mjd) - 14956 - yearDays - static_cast<int>(monthPrime * 30.6001);
    // Months count from March, so 14 and 15 are January and February of the next year. MJD 60000
    // gives yearPrime 122, monthPrime 15 and day 25, hence 2023-02-25.
    const int k = (monthPrime == 14 || monthPrime == 15) ? 1 : 0;

    int year = yearPrime + k + 1900;
    auto month = static_cast<std::uint8_t>(monthPrime - 1 - 12 * k);
    auto day = static_cast<std::uint8_t>(dayValue & 0xFF);
    // Each field is clamped on its own: MJD 65535 is 2038-04-22 and is stored as 2037-04-22.
    if (year < 1971)
        year = 1971;
    else if (year > 2037)
        year = 2037;
    if (month == 0)
        month = 1;
    else if (month > 12)
        month = 12;
    if (day == 0)
        day = 1;
    else if (day > 31)
        day = 28;
    date.year = static_cast<std::int16_t>(year);
    date.month = month;
    date.day = day;
}

namespace {
// Nibbles are not checked; 0xFF gives 165, which still fits the byte and is then caught by the
// limits in BcdToTime.
std::uint8_t FromBcd(std::uint8_t b) { return static_cast<std::uint8_t>((b >> 4) * 10 + (b & 0x0F)); }
}

void BcdToTime(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds, SiTime& time) {
    time.hour = FromBcd(hours);
    time.minute = FromBcd(minutes);
    time.second = FromBcd(seconds);
    if (time.hour > 24)
        time.hour = 4;
    if (time.minute > 60)
        time.minute = 4;
    if (time.second > 60)
        time.second = 4;
}

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Starting the year in March puts the leap day last, so January and February belong to the
    // year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 gives era 4 and doe 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::int64_t SiUtcSeconds(const SiDate& date, const SiTime& time) {
    return DaysFromCivil(date.year, date.month, date.day) * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
}
