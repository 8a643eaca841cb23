#include "psisi/SiSection.h"

std::unique_ptr<CSiSection> CreateSection(int /*tableType*/, CTsAnalyzer* /*owner*/) {
    return std::make_unique<CSiSection>();
}
