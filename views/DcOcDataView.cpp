/*
 * Hands tab number 10 and the neutral background to the base.
 */
#include "views/DcOcDataView.h"

#include "controls/Look.h"

CDcOcDataView::CDcOcDataView(QWidget* parent) : CAnalysisView(parent, 10, look::kNeutralViewBack) {}
