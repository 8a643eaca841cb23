#pragma once
// Which alarm items a grown repetition time-out counter of a table type
// raises, for the file source and the device source alike.

#include "core/AlarmItem.h"
#include "psisi/SiSection.h"

struct TimeoutAlarmRule {
    int type;
    int alarm;    // -1: none
    int cause;
    int siCause;  // cause of "SI表间隔错误", -1: none
};

inline constexpr TimeoutAlarmRule kTimeoutAlarmRules[] = {
    {TABLE_TYPE_PAT, ALARM_PAT, 0, -1},
    {TABLE_TYPE_PMT, ALARM_PMT, 0, -1},
    {TABLE_TYPE_NIT_ACTUAL, ALARM_NIT_ACTUAL, 1, 1},
    {TABLE_TYPE_NIT_OTHER, ALARM_NIT_OTHER, 0, 1},
    {TABLE_TYPE_SDT_ACTUAL, ALARM_SDT_ACTUAL, 0, 3},
    {TABLE_TYPE_SDT_OTHER, ALARM_SDT_OTHER, 0, 4},
    {TABLE_TYPE_BAT, -1, 0, 2},
    {TABLE_TYPE_TDT, ALARM_TDT, 0, 9},
    {TABLE_TYPE_TOT, -1, 0, 10},
    {TABLE_TYPE_EIT_PF_ACTUAL, ALARM_EIT_ACTUAL, 0, 5},
    {TABLE_TYPE_EIT_PF_OTHER, ALARM_EIT_OTHER, 0, 6},
    {TABLE_TYPE_EIT_SCHEDULE_NEAR, -1, 0, 7},
    {TABLE_TYPE_EIT_SCHEDULE_FAR, -1, 0, 8},
};
