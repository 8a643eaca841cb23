/*
 * Turns an event's stored MJD date, BCD time and duration into UTC seconds, and frees a schedule
 * chain in a loop.
 */
#include "psisi/EpgEvent.h"

#include "psisi/SiTime.h"

CEpgEvent::~CEpgEvent() {
    // A schedule holds hundreds of events: unlink them one by one.
    std::unique_ptr<CEpgEvent> next = std::move(pNext);
    // The move empties pNext before the old node is deleted, so that node's own destructor finds
    // nothing left to unlink.
    while (next)
        next = std::move(next->pNext);
}

std::int64_t CEpgEvent::StartUtcSeconds() const {
    SiDate date;
    SiTime time;
    MjdToDate(static_cast<std::uint16_t>(nStartDate), date);
    BcdToTime(static_cast<std::uint8_t>(nStartTime >> 16), static_cast<std::uint8_t>(nStartTime >> 8),
              static_cast<std::uint8_t>(nStartTime), time);
    return SiUtcSeconds(date, time);
}

std::int64_t CEpgEvent::EndUtcSeconds() const {
    return StartUtcSeconds() + byDurationHours * 3600 + byDurationMinutes * 60 + byDurationSeconds;
}
