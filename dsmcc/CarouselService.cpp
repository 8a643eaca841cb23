#include "dsmcc/CarouselService.h"

void ApplyDataBroadcastDescriptor(CTsAnalyzer& /*analyzer*/, const CDataBroadcastDescriptor& /*descriptor*/,
                                  int /*serviceKey*/) {}
