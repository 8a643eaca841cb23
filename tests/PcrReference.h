#pragma once
// The PCR values of a reference analysis (ref/NAME.pcr-3.44.csv of the
// shared data) and the interval figures they give, to check the PCR
// figures of our analysis against.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/PcrEntry.h"

// One field of every PCR line of each PID in a reference listing (PID,
// Packet index in TS, Packet index in PID, Type, Count in PID, Value, ...).
inline std::map<int, std::vector<std::int64_t>> ReferencePcrField(const std::filesystem::path& csv, std::size_t field) {
    std::map<int, std::vector<std::int64_t>> out;
    std::ifstream in(csv);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream s(line);
        for (std::string f; std::getline(s, f, ',');)
            fields.push_back(f);
        if (fields.size() >= 6 && fields[3] == "PCR")
            out[std::stoi(fields[0])].push_back(std::stoll(fields[field]));
    }
    return out;
}

// Every PCR value of each PID in a reference listing.
inline std::map<int, std::vector<std::int64_t>> ReferencePcrs(const std::filesystem::path& csv) {
    return ReferencePcrField(csv, 5);
}

// The packet index in the stream of every PCR of each PID, in the order of
// ReferencePcrs.
inline std::map<int, std::vector<std::int64_t>> ReferencePcrPackets(const std::filesystem::path& csv) {
    return ReferencePcrField(csv, 1);
}

// The interval figures that the PCR values of a reference listing give.
struct ReferenceIntervals {
    int over40 = 0;
    double maxMs = 0, minMs = 1e9, last20MeanMs = 0;
    std::array<int, PCR_HIST_BINS> bins{};
};
inline ReferenceIntervals IntervalsOf(const std::vector<std::int64_t>& values) {
    ReferenceIntervals r;
    std::vector<double> ms;
    for (std::size_t i = 1; i < values.size(); ++i)
        ms.push_back(static_cast<double>(values[i] - values[i - 1]) / 27000.0);
    for (double m : ms) {
        r.over40 += m > 40.0;
        r.maxMs = std::max(r.maxMs, m);
        r.minMs = std::min(r.minMs, m);
        // Bars between the ticks 0, 8, ..., 80 ms; beyond 80 the last.
        const int bin = m > 80.0 ? 10 : std::max(0, static_cast<int>(std::ceil(m / 8.0)) - 1);
        ++r.bins[static_cast<std::size_t>(bin)];
    }
    const std::size_t last = std::min<std::size_t>(20, ms.size());
    for (std::size_t i = ms.size() - last; i < ms.size(); ++i)
        r.last20MeanMs += ms[i] / static_cast<double>(last);
    return r;
}
