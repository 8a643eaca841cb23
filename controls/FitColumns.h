#pragma once
// Trees whose long item texts scroll rather than being cut: each column
// takes the width of its contents. A header that resizes to contents
// measures every shown row at every change of the model, which a tree that
// changes with each part of an analysed stream cannot afford; these columns
// are measured once after a run of changes instead (the first change starts
// the wait, later ones within it ride along).

#include <QList>

class QTreeView;

// The tree's model must be set already.
void FitColumnsToContents(QTreeView* tree, int delayMs = 100);

class QTableView;

// Lists whose numbers are never cut: each of `columns` widens to the widest
// cell it shows (and its title), and never falls below the width it has
// now. Rows that change are measured after a run of changes, only they; a
// reset of the model measures every row. Columns only widen, so a figure
// that moves from one value to the next does not make the list jump.
void FitListColumns(QTableView* list, const QList<int>& columns, int delayMs = 100);
