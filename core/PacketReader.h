#pragma once
// Reads packets of an analysed file back from disk by their recorded file
// offsets (CPidEntry::packetOffsets), so that a view can show packet n of a
// PID of a file of any size with one positioned read, without scanning. It
// serves the syntax views and the extraction alike.
//
// Threads: one reader belongs to one thread. The PID entry it is given is
// read, never written; the caller makes sure that no analysis writes it at
// the same time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class CPidEntry;

enum PacketReadResult : int {
    PACKET_READ_OK = 0,
    PACKET_READ_NOT_OPEN = -1,
    PACKET_READ_SEEK_FAILED = -2,   // no such offset (negative, or no packet of that index)
    PACKET_READ_SHORT = -3,         // the file ended or the read failed before all bytes came
};

class CPacketReader {
public:
    CPacketReader() = default;
    ~CPacketReader();
    CPacketReader(const CPacketReader&) = delete;
    CPacketReader& operator=(const CPacketReader&) = delete;
    CPacketReader(CPacketReader&& other) noexcept;
    CPacketReader& operator=(CPacketReader&& other) noexcept;

    // 0, or -1 when the file cannot be opened (the reader is then closed).
    int Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }

    // Fills `out` from `offset`; `got` (if given) receives the bytes read.
    int ReadAt(std::int64_t offset, std::span<std::uint8_t> out, std::size_t* got = nullptr);
    // Packet `index` (0-based among the PID's packets) of `packetSize` bytes
    // into the front of `out`, which must hold that many.
    int ReadPacket(const CPidEntry& pid, std::size_t index, int packetSize, std::span<std::uint8_t> out);

private:
    int m_fd = -1;
    std::string m_path;
};

// The packets of one unit (PES packet or section) of a PID: unitStarts holds
// the 1-based numbers of the packets with payload_unit_start_indicator; with
// bLeadingPart unit 0 is the run of packets before the first start.
struct CUnitRange {
    std::size_t firstPacket = 0;   // 0-based index into packetOffsets
    std::size_t packetCount = 0;
};

// The packets recorded for the PID (what can be read back).
std::size_t RecordedPackets(const CPidEntry& pid);
// Unit `unit` (0-based) of the PID; false when there is no such unit.
bool LocateUnit(const CPidEntry& pid, int unit, CUnitRange& range);

// Copies the whole packets of units first..last (0-based, inclusive) of a
// PID, in file order, from the reader's file into a new file at `target`.
// 0 on success; else the file is removed and `error` names what failed.
enum UnitCopyResult : int {
    UNIT_COPY_OK = 0,
    UNIT_COPY_BAD_RANGE = -1,
    UNIT_COPY_CREATE_FAILED = -2,
    UNIT_COPY_READ_FAILED = -3,
    UNIT_COPY_WRITE_FAILED = -4,
};
int CopyUnitPackets(CPacketReader& reader, const CPidEntry& pid, int first, int last, int packetSize,
                    const std::string& target, std::int64_t* packetsWritten = nullptr);
