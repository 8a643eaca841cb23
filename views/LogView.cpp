/*
 * Builds the log view as page 2 of the analysis views, with its own background colour.
 */
#include "views/LogView.h"

#include "controls/Look.h"

CLogView::CLogView(QWidget* parent) : CAnalysisView(parent, 2, look::kLogViewBack) {}
