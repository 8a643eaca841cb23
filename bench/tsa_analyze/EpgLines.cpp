#include "Extensions.h"

void PrintEpgLines(CAnalyzerEngine& /*engine*/, CTsAnalyzer& /*analyzer*/) {}
