// The record options and playout options dialogs of the mode controller.

#include "shell/MainFrame.h"

void CMainFrame::OpenRecordOptionsDialog() {}
void CMainFrame::OpenPlayoutDialog() {}
