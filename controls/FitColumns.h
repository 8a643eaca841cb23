#pragma once
// Trees whose long item texts scroll rather than being cut: each column
// takes the width of its contents. A header that resizes to contents
// measures every shown row at every change of the model, which a tree that
// changes with each part of an analysed stream cannot afford; these columns
// are measured once after a run of changes instead (the first change starts
// the wait, later ones within it ride along).

class QTreeView;

// The tree's model must be set already.
void FitColumnsToContents(QTreeView* tree, int delayMs = 100);
