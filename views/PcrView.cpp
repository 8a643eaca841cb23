/*
 * Builds the PCR view as page 3 on the neutral background.
 */
#include "views/PcrView.h"

#include "controls/Look.h"

CPcrView::CPcrView(QWidget* parent) : CAnalysisView(parent, 3, look::kNeutralViewBack) {}
