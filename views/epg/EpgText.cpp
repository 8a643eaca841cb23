/*
 * Works out when an event ends and which image shows how far a schedule reaches, counted from the
 * start of a UTC day.
 */
#include "views/epg/EpgText.h"

#include <ctime>

#include "psisi/EpgEvent.h"
#include "core/ViewValues.h"

std::string EpgEndText(const CEpgEvent& e) { return LocalTimeText(e.EndUtcSeconds()); }

int CoverageImage(const CEpgEvent& first, const CEpgEvent& last, std::uint32_t streamClock, std::int64_t pcNow) {
    constexpr std::int64_t kDay = 86400;
    // Rounds down for negative times too: -1 gives -86400, where plain division would give 0.
    auto dayStart = [](std::int64_t t) { return t >= 0 ? t / kDay * kDay : (t - kDay + 1) / kDay * kDay; };
    const std::int64_t firstDay =
        first.byDurationHours > 23 ? dayStart(first.StartUtcSeconds()) : dayStart(first.EndUtcSeconds());
    const std::int64_t clock = streamClock != 0 ? static_cast<std::int64_t>(streamClock) : pcNow;
    const std::int64_t reference = dayStart(clock + 5);
    const std::int64_t base = (reference == firstDay || reference == firstDay - kDay) ? reference : firstDay;
    const std::int64_t end = last.EndUtcSeconds();
    if (end <= base)
        return 6;
    // The 1 keeps an exact end in its slot: 10800 seconds give image 8, 10801 give 9.
    const std::int64_t k = (end - base - 1) / 10800;
    return k < 64 ? static_cast<int>(8 + k) : 7;
}
