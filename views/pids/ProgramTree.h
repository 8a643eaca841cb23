#pragma once
// The program structure of the basic information view in plain C++: one
// root item per program of the PMTs with its streams and PCR below it, and
// the per-program bandwidth records made beside it. Items keep the
// program_number and the PIDs they show; names are matched by the
// program_number kept in the item, whatever its text says.

#include <cstdint>
#include <string>
#include <vector>

class CTsAnalyzer;
class CServiceRecord;

// Item data words.
inline constexpr std::uint32_t TREE_DATA_PROGRAM = 0xFFFF;
inline constexpr std::uint32_t TREE_DATA_PID_MASK = 0x1FFF;
inline constexpr std::uint32_t TREE_DATA_SCRAMBLED = 0x8000;
inline constexpr std::uint32_t TREE_DATA_MPEG1_VIDEO = 0x10000;
inline constexpr std::uint32_t TREE_DATA_MPEG2_VIDEO = 0x20000;
inline constexpr std::uint32_t TREE_DATA_MPEG1_AUDIO = 0x40000;
inline constexpr std::uint32_t TREE_DATA_MPEG2_AUDIO = 0x80000;
inline constexpr std::uint32_t TREE_DATA_AC3_AUDIO = 0x100000;
inline constexpr std::uint32_t TREE_DATA_VIDEO = 0x30000;
inline constexpr std::uint32_t TREE_DATA_AUDIO = 0x1C0000;
inline constexpr std::uint32_t TREE_DATA_PCR = 0x10000000;

struct ProgramTreeChild {
    std::string text;
    int image = 0;
    std::uint32_t data = 0;
    std::int16_t pid = -1;

    bool IsVideo() const { return (data & TREE_DATA_VIDEO) != 0 && data != TREE_DATA_PCR; }
    bool IsAudio() const { return (data & TREE_DATA_AUDIO) != 0 && data != TREE_DATA_PCR; }
    bool IsScrambled() const { return data != TREE_DATA_PCR && (data & TREE_DATA_SCRAMBLED) != 0; }
};

struct ProgramTreeItem {
    std::uint16_t program_number = 0;
    std::int16_t pmtPid = -1;
    std::string text;
    std::vector<ProgramTreeChild> children;
};

// The stream type's text (",MPEG2视频" ...), image and data bit.
struct StreamTypeLook {
    std::string text;
    int image;
    std::uint32_t bit;
};
StreamTypeLook LookOfStreamType(std::uint8_t streamType);

class CProgramTree {
public:
    // Items from the programs of the analyser (file source: the PMT of each
    // program of the PAT; device source: its PMT list), sorted by text; a
    // later PMT of a program_number replaces the item made before it. The
    // analyser's bandwidth records are made anew, one per PMT, as far as
    // its table reaches. Service names of the actual TS go into the texts.
    void Rebuild(CTsAnalyzer& analyzer, bool decimal);
    // Gives the program item of this service_id the service's name; the
    // index of the changed item, or -1 when no item has that number or its
    // text already holds that name (the SDT repeats far more often than it
    // changes).
    int ShowProgramName(std::uint16_t serviceId, const std::string& name);
    void Clear() { m_items.clear(); }

    const std::vector<ProgramTreeItem>& Items() const { return m_items; }
    int Count() const { return static_cast<int>(m_items.size()); }

private:
    std::vector<ProgramTreeItem> m_items;
};
