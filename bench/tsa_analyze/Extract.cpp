#include <cstdio>

#include "Extensions.h"

int ExtractCarousels(CAnalyzerEngine& /*engine*/, CTsAnalyzer& /*analyzer*/, const std::string& /*dir*/) {
    std::fprintf(stderr, "tsa_analyze: carousel extraction is not available in this build\n");
    return 1;
}
