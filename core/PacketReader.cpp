/*
 * Reads packets back by file offset and copies runs of them into a new file. CopyUnitPackets asks
 * LocateUnit for the packet range of each unit, fetches the packets one at a time through
 * ReadPacket and ReadAt, and appends them to the target. The reader owns its descriptor, with -1
 * for closed, and Open must have succeeded before a read can. Reads carry their own offset, so no
 * file position has to be kept in step between calls.
 */
#include "core/PacketReader.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/PidEntry.h"

CPacketReader::~CPacketReader() { Close(); }

CPacketReader::CPacketReader(CPacketReader&& other) noexcept : m_fd(other.m_fd), m_path(std::move(other.m_path)) {
    // The source gives up the descriptor, or its destructor would close the file under the new
    // owner.
    other.m_fd = -1;
}

CPacketReader& CPacketReader::operator=(CPacketReader&& other) noexcept {
    // Without this test a self-move would close the file and then keep nothing.
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

int CPacketReader::Open(const std::string& path) {
    Close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    m_fd = fd;
    m_path = path;
    return 0;
}

void CPacketReader::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

int CPacketReader::ReadAt(std::int64_t offset, std::span<std::uint8_t> out, std::size_t* got) {
    if (got)
        *got = 0;
    if (m_fd < 0)
        return PACKET_READ_NOT_OPEN;
    if (offset < 0)
        return PACKET_READ_SEEK_FAILED;
    std::size_t done = 0;
    while (done < out.size()) {
        // pread may deliver less than asked, so the loop goes on behind the bytes already in
        // place. A signal only repeats the call; end of file (0) or an error ends it, and *got
        // then tells how much of the buffer is valid.
        const ssize_t n = ::pread(m_fd, out.data() + done, out.size() - done, static_cast<off_t>(offset) +
                                                                                 static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    if (got)
        *got = done;
    return done == out.size() ? PACKET_READ_OK : PACKET_READ_SHORT;
}

int CPacketReader::ReadPacket(const CPidEntry& pid, std::size_t index, int packetSize, std::span<std::uint8_t> out) {
    // The sign of packetSize is tested first, since a negative value would turn into a huge one in
    // the cast.
    if (packetSize <= 0 || out.size() < static_cast<std::size_t>(packetSize) || index >= RecordedPackets(pid))
        return PACKET_READ_SEEK_FAILED;
    return ReadAt(pid.packetOffsets[index], out.first(static_cast<std::size_t>(packetSize)));
}

std::size_t RecordedPackets(const CPidEntry& pid) { return pid.packetOffsets.size(); }

// Unit ranges come from neighbouring starts. With 10 packets, unitStarts {3, 7} and a leading part
// there are three units: unit 0 is packets 0 to 1, unit 1 is 2 to 5, and unit 2 runs from 6 to the
// last recorded packet, 9.
bool LocateUnit(const CPidEntry& pid, int unit, CUnitRange& range) {
    const std::size_t packets = RecordedPackets(pid);
    const std::size_t starts = pid.unitStarts.size();
    if (unit < 0 || unit >= pid.nUnitStarts || packets == 0)
        return false;
    // The 0-based first packet of unit u, and of the next one (packets at the end).
    auto firstOf = [&](std::size_t u) -> std::size_t {
        if (pid.bLeadingPart) {
            if (u == 0)
                return 0;
            --u;
        }
        if (u >= starts)
            return packets;
        const std::int64_t number = pid.unitStarts[u];
        return number < 1 ? 0 : std::min(static_cast<std::size_t>(number - 1), packets);
    };
    const std::size_t first = firstOf(static_cast<std::size_t>(unit));
    const std::size_t next = firstOf(static_cast<std::size_t>(unit) + 1);
    if (first >= packets || next < first)
        return false;
    range.firstPacket = first;
    range.packetCount = next - first;
    // An empty range counts as no unit, although range has been filled in by now.
    return range.packetCount > 0;
}

namespace {
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
}  // namespace

int CopyUnitPackets(CPacketReader& reader, const CPidEntry& pid, int first, int last, int packetSize,
                    const std::string& target, std::int64_t* packetsWritten) {
    if (packetsWritten)
        *packetsWritten = 0;
    if (first < 0 || last < first || last >= pid.nUnitStarts || packetSize <= 0)
        return UNIT_COPY_BAD_RANGE;
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(target.c_str(), "wb"));
    if (!out)
        return UNIT_COPY_CREATE_FAILED;
    // Closes the target before removing it. After a failed fclose below, out is already empty and
    // the reset does nothing.
    auto fail = [&](int result) {
        out.reset();
        // No short file that looks like a whole export (a device or pipe chosen as the target stays).
        std::error_code ec;
        if (std::filesystem::is_regular_file(target, ec))
            std::filesystem::remove(target, ec);
        return result;
    };
    std::vector<std::uint8_t> packet(static_cast<std::size_t>(packetSize));
    std::int64_t written = 0;
    for (int unit = first; unit <= last; ++unit) {
        CUnitRange range;
        if (!LocateUnit(pid, unit, range))
            return fail(UNIT_COPY_READ_FAILED);
        for (std::size_t i = 0; i < range.packetCount; ++i) {
            if (reader.ReadPacket(pid, range.firstPacket + i, packetSize, packet) != PACKET_READ_OK)
                return fail(UNIT_COPY_READ_FAILED);
            if (std::fwrite(packet.data(), 1, packet.size(), out.get()) != packet.size())
                return fail(UNIT_COPY_WRITE_FAILED);
            ++written;
        }
    }
    // Buffered bytes may fail to reach the disk only here, so both results count. release() hands
    // the pointer to fclose so that the deleter cannot close it a second time.
    if (std::fflush(out.get()) != 0 || std::fclose(out.release()) != 0)
        return fail(UNIT_COPY_WRITE_FAILED);
    if (packetsWritten)
        *packetsWritten = written;
    return UNIT_COPY_OK;
}
