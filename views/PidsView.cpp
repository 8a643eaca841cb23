/*
 * Creates the status label in OnInitialUpdate, not in the constructor, and lets later calls change
 * its text and the picture index.
 */
#include "views/PidsView.h"

#include "controls/Look.h"

CPidsView::CPidsView(QWidget* parent) : CAnalysisView(parent, 0, look::kPidsViewBack) {}

void CPidsView::OnInitialUpdate(IFrameOps* frame) {
    CAnalysisView::OnInitialUpdate(frame);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setGeometry(12, 8, 300, 20);
}

void CPidsView::SetStatusText(const QString& text) {
    Note("CPidsView::SetStatusText");
    // The label is null until OnInitialUpdate has run; a text set earlier is noted but not kept.
    if (m_status)
        m_status->setText(text);
}

void CPidsView::SetStatusBitmap(int index) {
    Note("CPidsView::SetStatusBitmap", index);
    m_nStatusBitmap = index;
}
