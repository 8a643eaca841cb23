// The record options and playout options dialogs of the mode controller,
// their share of the engine's notices, and the frame's task for device work
// that blocks.

#include <QPoint>

#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"
#include "shell/MainFrame.h"

namespace {
// Where the mode's dialogs go, from where they were made.
const QPoint kDialogOffset(200, 250);
}  // namespace

// The dialog is shown before it is moved, because the offset is added to the position it has once
// on screen.
void CMainFrame::OpenRecordOptionsDialog() {
    m_pRecordDlg = std::make_unique<CRecordOptionDlg>(*this, m_engine);
    m_pRecordDlg->show();
    m_pRecordDlg->move(m_pRecordDlg->pos() + kDialogOffset);
}

void CMainFrame::OpenPlayoutDialog() {
    m_pPlayDlg = std::make_unique<CPlayOptionDlg>(*this, m_engine);
    m_pPlayDlg->show();
    m_pPlayDlg->move(m_pPlayDlg->pos() + kDialogOffset);
}

// Destroys the dialogs of the mode being left. The record dialog serves three modes, and its open
// flag must fall with it.
void CMainFrame::CloseModeDialogs(int mode) {
    if (mode == MODE_ASI_RECORD || mode == MODE_RF_RECORD || mode == MODE_RF_ANALYSIS) {
        m_pRecordDlg.reset();
        m_bRecordDialogOpen = false;
    }
    if (mode == MODE_PLAYOUT)
        m_pPlayDlg.reset();
}

void CMainFrame::ForwardProgressToDialogs(std::uint32_t wParam, std::intptr_t lParam) {
    // The upper four bits of wParam hold the kind of notice and the lower 28 an amount: 0x20000005
    // is kind 2 with amount 5.
    const int amount = static_cast<int>(wParam & 0x0FFFFFFF);
    const int value = static_cast<int>(lParam);
    switch (wParam >> 28) {
    case PROGRESS_CAPTURE:
        if (m_pRecordDlg)
            m_pRecordDlg->SetProgress(value, QString::asprintf("%dMB", amount));
        break;
    case PROGRESS_PLAYOUT:
        if (m_pPlayDlg)
            m_pPlayDlg->SetProgress(value, QString::asprintf("%4.2f%%", value * 0.01));
        break;
    case PROGRESS_CAPTURE_START:
        if (m_pRecordDlg)
            m_pRecordDlg->OnRecordStarted();
        break;
    // The end notice does not say what has ended, so the progress flags decide which dialog is
    // told.
    case PROGRESS_DONE:
        if (m_bRecordProgressSeen && m_pRecordDlg)
            m_pRecordDlg->OnRecordEnd();
        if (m_bPlayoutProgressSeen && m_pPlayDlg)
            m_pPlayDlg->OnPlayoutEnd();
        break;
    default: break;
    }
}

// The task object is made at first use and then kept. The result is that of its Start.
bool CMainFrame::RunDeviceTask(std::function<void()> work, std::function<void()> done) {
    if (!m_pDeviceTask)
        m_pDeviceTask = std::make_unique<CBackgroundTask>(this);
    return m_pDeviceTask->Start(std::move(work), std::move(done));
}

// False as well when no device task has been created yet.
bool CMainFrame::DeviceTaskBusy() const { return m_pDeviceTask && m_pDeviceTask->Busy(); }

void CMainFrame::FinishDeviceTask() {
    if (m_pDeviceTask)
        m_pDeviceTask->Finish();
}
