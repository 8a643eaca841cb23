#include <cstdio>

#include "Extensions.h"

int RunDeviceMode(CAnalyzerEngine& /*engine*/, const DeviceModeOptions& /*device*/, const DriverOptions& /*options*/) {
    std::fprintf(stderr, "tsa_analyze: the device mode is not available in this build\n");
    return 1;
}
