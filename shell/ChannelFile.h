#pragma once
// The channel file of the tuning dialog ("Channel.datc" in the target
// folder): a GB2312 text file of named cable channels, one block of
// "#Key:value" lines per channel, and the index of the channel tuned last.
//
//     //Ostrel Channel file,Freq=(int)KHz,Symb=(int)KSps
//     //Modu=16/32/64/128/256---(0/1/2/3/4)
//
//     #Name:CCTV-1
//     #Freq:730000
//     ...
//     #--
//
//     #LastIndex:0
//
// Reading takes a file as a whole or not at all: a malformed file leaves
// the caller's table as it was. Plain C++ (no Qt), so that tests and tools
// read and write it without a window.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

inline constexpr int kChannelTableSize = 80;
// A name line must fit the 55 characters a line is read with: "#Name:" and 49 bytes.
inline constexpr std::size_t kChannelNameMaxBytes = 49;
inline constexpr std::size_t kChannelLineMaxChars = 55;
inline constexpr const char* kChannelFileName = "Channel.datc";

// Ranges of the values (out-of-range values fall back to the defaults).
inline constexpr std::int32_t kChannelFrequencyMaxKHz = 1000000000;
inline constexpr std::int32_t kChannelSymbolRateMax = 10000;   // kS/s
inline constexpr std::int32_t kChannelModulationMax = 4;       // 0..4: 16, 32, 64, 128, 256QAM
inline constexpr std::int32_t kChannelLevelMax = 16;           // 0 automatic
inline constexpr std::int32_t kChannelAccuracyMax = 2;

struct ChannelEntry {
    std::string name = "Channel";   // UTF-8
    std::int32_t frequencyKHz = 730000;
    std::int32_t symbolRate = 6875;  // kS/s
    std::int32_t modulation = 2;     // 64QAM
    std::int32_t level = 0;
    std::int32_t accuracy = 0;

    bool operator==(const ChannelEntry&) const = default;
};

struct ChannelTable {
    std::vector<ChannelEntry> entries;   // at most kChannelTableSize
    int lastIndex = -1;                  // -1: none

    bool operator==(const ChannelTable&) const = default;
};

struct ChannelFileResult {
    bool ok = true;
    int errorLine = 0;   // the malformed line (from 1) when !ok
    ChannelTable table;
};

// Parses the bytes of a channel file (LF or CRLF line ends).
ChannelFileResult ParseChannelFile(std::span<const std::uint8_t> bytes);
// The file's bytes for a table (GB2312 names, LF line ends).
std::string FormatChannelFile(const ChannelTable& table);

// Reads a file; a missing file reads as an empty one.
ChannelFileResult ReadChannelFile(const std::filesystem::path& path);
// Writes the file whole (through a temporary file beside it, so that a
// failed write leaves the old file); 0, or -1 when it cannot be written.
int WriteChannelFile(const std::filesystem::path& path, const ChannelTable& table);

// A UTF-8 name cut to at most `maxBytes` GB2312 bytes at a character
// boundary, as the file keeps it.
std::string CutChannelName(const std::string& utf8, std::size_t maxBytes = kChannelNameMaxBytes);
