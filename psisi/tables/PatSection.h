#pragma once
// Program association section (ISO/IEC 13818-1 2.4.4.3): the program
// list of an analyser is built from the first current PAT; a later PAT
// whose PMT PIDs differ asks the file analysis for a full reset.

#include <cstdint>
#include <vector>

#include "psisi/SiSection.h"

struct PatProgram {
    std::uint16_t program_number = 0;
    std::uint16_t program_map_PID = 0;
};

class CPatSection : public CSiSection {
public:
    CPatSection(int tableType, CTsAnalyzer* owner) : CSiSection(tableType, owner) {}

    int ParseHeader(std::span<const std::uint8_t> section) override;
    int IsDifferent(const CSiSection& kept) const override;
    int Parse(std::span<const std::uint8_t> section) override;

    std::uint16_t transport_stream_id = 0;
    std::int16_t nNetworkPid = -1;
    std::int32_t nProgramCount = 0;
    std::vector<PatProgram> programs;

private:
    bool ChangesProgramList() const;
    void BuildProgramList();
};
