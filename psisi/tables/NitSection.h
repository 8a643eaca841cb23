#pragma once
// Network information section and bouquet association section
// (EN 300 468 5.2.1 and 5.2.2), which share their layout: a first
// descriptor loop and a loop of transport streams.

#include <cstdint>
#include <memory>

#include "psisi/DescriptorList.h"
#include "psisi/SiSection.h"

class CTsLoopEntry {
public:
    CTsLoopEntry() = default;
    // Deletes the rest of the chain without recursion.
    ~CTsLoopEntry();
    CTsLoopEntry(const CTsLoopEntry&) = delete;
    CTsLoopEntry& operator=(const CTsLoopEntry&) = delete;

    std::uint16_t transport_stream_id = 0;
    std::uint16_t original_network_id = 0;
    std::int16_t transport_descriptors_length = 0;   // as clamped to the section
    std::unique_ptr<CDescriptorList> descriptors;
    std::unique_ptr<CTsLoopEntry> pNext;
};

// The common body of NIT and BAT.
class CNetworkLoopSection : public CSiSection {
public:
    using CSiSection::CSiSection;

    const CTsLoopEntry* FirstEntry() const { return pEntries.get(); }

    std::uint16_t nFirstLoopLength = 0;          // network_ or bouquet_descriptors_length as stored
    std::unique_ptr<CDescriptorList> descriptors;
    std::uint16_t transport_stream_loop_length = 0;
    std::int16_t nEntryCount = 0;
    std::unique_ptr<CTsLoopEntry> pEntries;

protected:
    // Both loops, each clamped to the bytes before the CRC.
    void ParseLoops(bool modelActions);
    // Between the two loops.
    virtual void OnFirstLoopDone() {}
};

class CNitSection : public CNetworkLoopSection {
public:
    CNitSection(int tableType, CTsAnalyzer* owner) : CNetworkLoopSection(tableType, owner) {}

    int ParseHeader(std::span<const std::uint8_t> section) override;
    int IsDifferent(const CSiSection& kept) const override;
    int Parse(std::span<const std::uint8_t> section) override;

    std::uint16_t network_id = 0;

protected:
    void OnFirstLoopDone() override;
};

class CBatSection : public CNetworkLoopSection {
public:
    CBatSection(int tableType, CTsAnalyzer* owner) : CNetworkLoopSection(tableType, owner) {}

    int ParseHeader(std::span<const std::uint8_t> section) override;
    int IsDifferent(const CSiSection& kept) const override;
    int Parse(std::span<const std::uint8_t> section) override;

    std::uint16_t bouquet_id = 0;
};
