/*
 * Hands tab number 6 and the EPG background to the base.
 */
#include "views/EpgView.h"

#include "controls/Look.h"

CEpgView::CEpgView(QWidget* parent) : CAnalysisView(parent, 6, look::kEpgViewBack) {}
