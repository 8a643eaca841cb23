#include "Extensions.h"

void PrintPsiSiLines(CAnalyzerEngine& /*engine*/, CTsAnalyzer& /*analyzer*/) {}
