/*
 * Builds the EPG view as page 5 on the neutral background.
 */
#include "views/ServiceView.h"

#include "controls/Look.h"

CServiceView::CServiceView(QWidget* parent) : CAnalysisView(parent, 5, look::kNeutralViewBack) {}
