/*
 * Builds the alarm view as page 1, with its own background colour.
 */
#include "views/WarnView.h"

#include "controls/Look.h"

CWarnView::CWarnView(QWidget* parent) : CAnalysisView(parent, 1, look::kWarnViewBack) {}
