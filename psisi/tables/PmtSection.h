#pragma once
// Program map section (ISO/IEC 13818-1 2.4.4.8): the first current PMT of
// each program of the PAT names the kinds of its elementary PIDs, its PCR
// PID and its DSM-CC type B streams; later versions are refused.

#include <cstdint>
#include <memory>

#include "psisi/DescriptorList.h"
#include "psisi/SiSection.h"

class CPmtStream {
public:
    CPmtStream() = default;
    // Deletes the rest of the chain without recursion.
    ~CPmtStream();
    CPmtStream(const CPmtStream&) = delete;
    CPmtStream& operator=(const CPmtStream&) = delete;

    std::uint8_t stream_type = 0;
    std::int16_t elementary_PID = 0;
    std::int16_t ES_info_length = 0;        // as clamped to the section
    std::unique_ptr<CDescriptorList> descriptors;
    std::unique_ptr<CPmtStream> pNext;
};

// Stream type names by stream_type 0..15 (the formatters use them too).
const char* PmtStreamTypeName(std::uint8_t streamType);

class CPmtSection : public CSiSection {
public:
    CPmtSection(int tableType, CTsAnalyzer* owner) : CSiSection(tableType, owner) {}

    int ParseHeader(std::span<const std::uint8_t> section) override;
    int IsDifferent(const CSiSection& kept) const override;
    int Parse(std::span<const std::uint8_t> section) override;

    const CPmtStream* FirstStream() const { return pStreams.get(); }

    std::uint16_t program_number = 0;
    std::int16_t PCR_PID = 0;
    std::int16_t program_info_length = 0;   // as clamped to the section
    std::unique_ptr<CDescriptorList> descriptors;
    std::int16_t nStreamCount = 0;
    std::unique_ptr<CPmtStream> pStreams;
    // Bytes of the last stream entry that did not fit before the CRC.
    std::uint8_t bTruncated = 0;

private:
    void ApplyToModel(int program);
};
