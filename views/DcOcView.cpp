/*
 * Hands tab number 9 and the neutral background to the base.
 */
#include "views/DcOcView.h"

#include "controls/Look.h"

CDcOcView::CDcOcView(QWidget* parent) : CAnalysisView(parent, 9, look::kNeutralViewBack) {}
