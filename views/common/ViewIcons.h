#pragma once
// The small images of the PSI/SI and EPG views, drawn by the program (16 x 16).

#include <QIcon>

// The PSI/SI view's image list: 0 root, 1 table type, 2 section, 3 field,
// 4 section log row, 5 timing row without statistics, 6 timing row without
// time-outs, 7 timing row with time-outs.
QIcon PsisiTreeIcon(int index);
// The EPG details view's image list: 0 transport stream, 1 service, 2 report
// row, 3 present event, 4 following event, 5 schedule event, 6 actual
// transport stream.
QIcon EpgTreeIcon(int index);
// The EPG overview's row icons: 0 normal, 3 updated by present/following,
// 4 updated by the schedule, 5 marked.
QIcon ServiceRowIcon(int index);
// The carousel syntax view's image list: 0 service, 1 PID, 2 message list,
// 3 module and object.
QIcon DcOcTreeIcon(int index);
// The carousel contents view's image list: 0 carousel, 1 supergroup, 2
// group, 4 directory, 5 file, 6 property row, 7 heading row.
QIcon DcOcDataIcon(int index);
