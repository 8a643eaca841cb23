#pragma once
// The 16 x 16 row icons of the alarm, log and PCR lists, drawn by the
// program (the order of each set is the image list order the rows name).

#include <QIcon>
#include <vector>

// 0 enabled, 1 alarm of priority 1 to 3, 2 alarm of an other event, 3 disabled, 4 group header.
std::vector<QIcon> AlarmListIcons();
// 1 other event, 3, 4 and 5 priorities 1, 2 and 3 (0 and 2 unused).
std::vector<QIcon> LogListIcons();
// 9 normal, 10 warning (the others unused).
std::vector<QIcon> PcrListIcons();
