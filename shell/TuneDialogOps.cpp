// The tuning dialog of the mode controller: opened for the RF modes, fed
// by the dispatcher with the RF status, and shown again after a tuning.

#include <QScreen>

#include "shell/DialogPlacement.h"
#include "shell/MainFrame.h"
#include "shell/TuneDlg.h"
#include "views/rf/ConstView.h"

void CTuneDlgDeleter::operator()(CTuneDlg* dialog) const { delete dialog; }

void CMainFrame::OpenTuneDialog() {
    m_pTuneDlg.reset();
    m_pTuneDlg.reset(new CTuneDlg(*this, m_engine));
    m_pTuneDlg->show();
    m_pTuneDlg->move(m_pTuneDlg->pos() + QPoint(200, 250));
}

void CMainFrame::CloseTuneDialog() { m_pTuneDlg.reset(); }

void CMainFrame::OnTuneStatus() {
    if (!m_pTuneDlg)
        return;
    m_pTuneDlg->show();
    m_pTuneDlg->ShowHideButton();
    m_pTuneDlg->RefreshFromEngine();
}

void CMainFrame::OnTuneSignalStatus(std::intptr_t locked) {
    if (m_pTuneDlg)
        m_pTuneDlg->UpdateSignalStatus(locked);
}

void CMainFrame::ShowTuneDialogUnlocked() {
    if (m_pTuneDlg)
        m_pTuneDlg->show();
}

void CMainFrame::OnTuningSucceeded() {
    if (!m_pTuneDlg)
        return;
    m_pTuneDlg->HideTuneButton();
    m_pTuneDlg->hide();
    m_bTuningSucceeded = true;
    if (m_bRfRecordPending)
        return;
    m_pTuneDlg->show();
    m_pTuneDlg->ShowHideButton();
    m_pTuneDlg->RefreshFromEngine();
    PlaceTuneDialogClearOfRfFigures();
}

void CMainFrame::PlaceTuneDialogClearOfRfFigures() {
    // Locked, the user reads the RF view: the dialog keeps off its numbers
    // and, where it can, off its pictures, on the frame's part of the screen.
    QRect area = frameGeometry();
    if (const QScreen* display = screen())
        if (const QRect onScreen = area.intersected(display->availableGeometry()); !onScreen.isEmpty())
            area = onScreen;
    const CConstView::FigurePlaces figures = m_pConstView->FigureRects();
    const QRect dialog = m_pTuneDlg->frameGeometry();
    m_pTuneDlg->move(PlaceClearOf(area, dialog.size(), figures.numbers, figures.pictures, dialog.topLeft()));
}
