/*
 * Builds the PSI/SI view as page 4 on the neutral background.
 */
#include "views/PsisiView.h"

#include "controls/Look.h"

CPsisiView::CPsisiView(QWidget* parent) : CAnalysisView(parent, 4, look::kNeutralViewBack) {}
