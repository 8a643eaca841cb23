#pragma once
// One EPG event as the EPG views and the reports show it: the present, the
// following or a schedule event of a service of the EIT store, built from an
// event of an EIT section (EN 300 468 5.2.4) and its short_event,
// extended_event, content and parental_rating descriptors.
//
// Threads: made and linked by the thread that feeds the EIT store, under the
// mutex of its service; read by the views under the same mutex.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

enum EpgEventKind : std::uint8_t {
    EPG_EVENT_PRESENT = 0,
    EPG_EVENT_FOLLOWING = 1,
    EPG_EVENT_SCHEDULE = 2,
};

class CEpgEvent {
public:
    CEpgEvent() = default;
    // Deletes the rest of the schedule chain without recursion.
    ~CEpgEvent();
    CEpgEvent(const CEpgEvent&) = delete;
    CEpgEvent& operator=(const CEpgEvent&) = delete;

    // (start date, start time) as one number that orders events in time.
    std::uint64_t StartKey() const {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(nStartDate)) << 32 |
               static_cast<std::uint32_t>(nStartTime);
    }
    // The start as seconds since 1970 (UTC), with the clamps of the model's
    // date and time conversion; the end adds the duration.
    std::int64_t StartUtcSeconds() const;
    std::int64_t EndUtcSeconds() const;

    std::int32_t nStartDate = 0;          // MJD
    std::int32_t nStartTime = 0;          // BCD 0x00hhmmss
    std::uint8_t byDurationHours = 0;     // decoded; above 24 became 4
    std::uint8_t byDurationMinutes = 0;   // decoded; above 60 became 4
    std::uint8_t byDurationSeconds = 0;   // decoded; above 60 became 4
    std::uint16_t event_id = 0;
    std::uint8_t byContent = 0;           // content_nibble_level_1 << 4 | content_nibble_level_2
    std::uint8_t byUser = 0;              // user_nibble_1 << 4 | user_nibble_2
    std::uint8_t byRating = 0;
    std::array<char, 4> szCountry{};      // three letters and a NUL
    std::uint8_t byKind = EPG_EVENT_SCHEDULE;
    std::string strTitle;                 // UTF-8
    std::string strShortText;             // UTF-8
    std::string strExtendedText;          // UTF-8
    std::unique_ptr<CEpgEvent> pNext;     // schedule list only
};
