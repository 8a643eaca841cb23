#pragma once
// What the EPG overview computes beyond the shared EPG texts of
// core/ViewValues.h: the schedule's end and its coverage image. Plain C++.

#include <cstdint>
#include <string>

class CEpgEvent;

// The end (start + duration) in local time.
std::string EpgEndText(const CEpgEvent& event);

// The coverage image of a schedule (6 none, 7 beyond eight days, 8 + k for
// k + 1 slots of three hours) from its first and last events, the stream
// clock (0: none) and the PC's clock, both in UTC seconds.
int CoverageImage(const CEpgEvent& first, const CEpgEvent& last, std::uint32_t streamClock, std::int64_t pcNow);
