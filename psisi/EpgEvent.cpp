#include "psisi/EpgEvent.h"

#include "psisi/SiTime.h"

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

CEpgEvent::~CEpgEvent() {
    // A schedule holds hundreds of events: unlink them one by one.
    std::unique_ptr<CEpgEvent> next = std::move(pNext);
    while (next)
        next = std::move(next->pNext);
}

std::int64_t CEpgEvent::StartUtcSeconds() const {
    SiDate date;
    SiTime time;
    MjdToDate(static_cast<std::uint16_t>(nStartDate), date);
    BcdToTime(static_cast<std::uint8_t>(nStartTime >> 16), static_cast<std::uint8_t>(nStartTime >> 8),
              static_cast<std::uint8_t>(nStartTime), time);
    return DaysFromCivil(date.year, date.month, date.day) * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
}

std::int64_t CEpgEvent::EndUtcSeconds() const {
    return StartUtcSeconds() + byDurationHours * 3600 + byDurationMinutes * 60 + byDurationSeconds;
}
