#pragma once
// What the PMT and the SDT tell the carousel model: the program's DSM-CC
// type B streams and the service_id of a data-broadcast service. Kept in
// one place so that the tables depend on two operations of the carousel
// service only.

#include <cstdint>

class CTsAnalyzer;

// Appends `pid` to the ES PIDs of the carousel service of `programNumber`
// (the first service with that id; a new one is appended when none has it).
void AddCarouselStream(CTsAnalyzer& analyzer, std::uint16_t programNumber, std::uint16_t pid);

// An actual SDT service with a data_broadcast_descriptor: every carousel
// service of id 0 before the first one that carries `serviceId` takes it.
void GiveCarouselsServiceId(CTsAnalyzer& analyzer, std::uint16_t serviceId);
