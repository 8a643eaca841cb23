#pragma once
// The 16 x 16 images of the basic information view's tree and lists, drawn
// by the program (indexes as PidsImage in views/pids/PidRows.h).

#include <QIcon>

QIcon PidsImageIcon(int index);
