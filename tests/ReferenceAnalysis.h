#pragma once
// The figures of the reference analysis beside a capture
// (ref/NAME.tsanalyze-3.44.txt): the stream's bit rate from its PCRs and
// each PID's bit rate and packets, for tests that check ours against them.

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "TestData.h"

inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline long long ReferenceNumber(const std::string& digits) {
    std::string plain;
    for (char c : digits)
        if (c != ',')
            plain += c;
    return std::atoll(plain.c_str());
}

// What the reference analysis beside a capture gives: the stream's bit rate
// from its PCRs (188-byte packets) and each PID's bit rate and packets.
struct ReferenceAnalysis {
    long long bitrate = 0;
    struct Pid {
        long long bitrate;   // -1: unknown
        int packets;
    };
    std::map<int, Pid> pids;
};

inline ReferenceAnalysis ReadReference(const std::string& name) {
    ReferenceAnalysis ref;
    const std::string text = ReadWholeFile(TestDataDir() / "ref" / (name + ".tsanalyze-3.44.txt"));
    std::smatch m;
    if (std::regex_search(text, m, std::regex(R"(Estimated based on PCR's: \.*\s*([\d,]+) b/s)")))
        ref.bitrate = ReferenceNumber(m[1]);
    const std::regex pidHeader(R"(\|  PID: 0x([0-9A-Fa-f]+) \()");
    const std::regex pidFigures(R"(Bitrate: \.* (Unknown|[\d,]+ b/s)\s+Packets: \.* ([\d,]+))");
    int pid = -1;
    const std::size_t pidsReport = text.find("PIDS ANALYSIS REPORT");
    if (pidsReport == std::string::npos)
        return ref;
    std::istringstream lines(text.substr(pidsReport));
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, m, pidHeader))
            pid = std::stoi(m[1], nullptr, 16);
        else if (pid >= 0 && std::regex_search(line, m, pidFigures)) {
            ref.pids[pid] = {m[1] == "Unknown" ? -1 : ReferenceNumber(m[1]), static_cast<int>(ReferenceNumber(m[2]))};
            pid = -1;
        }
    }
    return ref;
}

