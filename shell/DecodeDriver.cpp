// The program's side of A/V playback and of a capture from the device.

#include "controls/UiServices.h"
#include "shell/MainFrame.h"

// Playback comes with the decoder driver; until then a request is refused
// with a notice, and stopping has nothing to stop.
void CMainFrame::StartDecode(int, int, int) {
    ShowMessageBox(this, QString::fromUtf8("视音频播放暂不可用."), QString::fromUtf8("提示"), MB_ICONEXCLAMATION);
}
void CMainFrame::StopDecode() {}
void CMainFrame::StartCapture(int, int) {}
void CMainFrame::StopCapture() {}
