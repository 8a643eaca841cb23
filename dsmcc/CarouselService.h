#pragma once
// Stand-in until the carousel model exists: one data-broadcast service.

#include <cstdint>

class CTsAnalyzer;
class CDataBroadcastDescriptor;

class CCarouselService {};

// The model action of a data_broadcast_descriptor in a descriptor loop
// (serviceKey: the service_id of the SDT loop, 0 elsewhere).
void ApplyDataBroadcastDescriptor(CTsAnalyzer& analyzer, const CDataBroadcastDescriptor& descriptor,
                                  int serviceKey);
