#pragma once
// Stand-in until carousel collection exists: DSM-CC sections of one PID.

#include <cstdint>

class CTsAnalyzer;

class CDsmccCollector {
public:
    CDsmccCollector(CTsAnalyzer& /*owner*/, int pid) : m_pid(pid) {}
    void AddPacket(const std::uint8_t* /*packet*/) {}
    int Pid() const { return m_pid; }

private:
    int m_pid;
};
