/*
 * Hands tab number 8 and the neutral background to the base.
 */
#include "views/ConstView.h"

#include "controls/Look.h"

CConstView::CConstView(QWidget* parent) : CAnalysisView(parent, 8, look::kNeutralViewBack) {}
