#pragma once
// Stand-in until carousel collection exists: DSM-CC sections of one PID.

#include <cstdint>

class CDsmccCollector {
public:
    void AddPacket(const std::uint8_t* /*packet*/) {}
};
