// The tuning dialog of the mode controller.

#include "shell/MainFrame.h"

void CMainFrame::OpenTuneDialog() {}
