// Constructors of the views whose own contents come with their own code.

#include "controls/Look.h"
#include "views/ConstView.h"
#include "views/DcOcDataView.h"
#include "views/DcOcView.h"
#include "views/EpgView.h"
#include "views/LogView.h"
#include "views/PcrView.h"
#include "views/PsisiView.h"
#include "views/ServiceView.h"
#include "views/SyntaxView.h"
#include "views/WarnView.h"

namespace {
// Shared by the seven views here that take no colour from look; changing it changes what all of
// them pass to CAnalysisView.
const QColor kNeutral(214, 219, 226);
}

CWarnView::CWarnView(QWidget* parent) : CAnalysisView(parent, 1, look::kWarnViewBack) {}
// Each view gives CAnalysisView a number of its own, 1 to 10 in the order of these lines. A new
// view needs a number not used here, or the two would carry the same one.
CLogView::CLogView(QWidget* parent) : CAnalysisView(parent, 2, look::kLogViewBack) {}
CPcrView::CPcrView(QWidget* parent) : CAnalysisView(parent, 3, kNeutral) {}
CPsisiView::CPsisiView(QWidget* parent) : CAnalysisView(parent, 4, kNeutral) {}
CServiceView::CServiceView(QWidget* parent) : CAnalysisView(parent, 5, kNeutral) {}
CEpgView::CEpgView(QWidget* parent) : CAnalysisView(parent, 6, look::kEpgViewBack) {}
CSyntaxView::CSyntaxView(QWidget* parent) : CAnalysisView(parent, 7, kNeutral) {}
CConstView::CConstView(QWidget* parent) : CAnalysisView(parent, 8, kNeutral) {}
CDcOcView::CDcOcView(QWidget* parent) : CAnalysisView(parent, 9, kNeutral) {}
CDcOcDataView::CDcOcDataView(QWidget* parent) : CAnalysisView(parent, 10, kNeutral) {}
