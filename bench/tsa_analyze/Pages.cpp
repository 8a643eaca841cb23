#include <cstdio>

#include "Extensions.h"

int WritePages(CAnalyzerEngine& /*engine*/, CTsAnalyzer& /*analyzer*/, const std::string& /*dir*/) {
    std::fprintf(stderr, "tsa_analyze: report pages are not available in this build\n");
    return 1;
}
