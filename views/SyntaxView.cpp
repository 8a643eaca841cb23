/*
 * Builds the syntax view as page 7 on the neutral background.
 */
#include "views/SyntaxView.h"

#include "controls/Look.h"

CSyntaxView::CSyntaxView(QWidget* parent) : CAnalysisView(parent, 7, look::kNeutralViewBack) {}
