// Reading packets back by their recorded offsets: units located from the
// unit starts (with and without a leading part), short reads and bad offsets
// reported, and unit copies that never leave a short file behind.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "EngineFixture.h"
#include "TestData.h"
#include "TestNames.h"
#include "TsFixtures.h"
#include "core/PacketReader.h"
#include "core/PidEntry.h"

namespace {

// An unreadable file gives an empty result, so comparing it with expected packets fails instead of
// throwing.
Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Packets of PID 0x100, unit starts where `starts` says (0-based), the
// packet index in the continuity counter and the first payload byte.
Bytes MakeUnits(int packets, const std::vector<int>& starts, int packetSize = 188) {
    Bytes out;
    for (int i = 0; i < packets; ++i) {
        TsPacketSpec s;
        s.pid = 0x100;
        s.cc = i & 0xF;
        // The list is searched for each packet, so its order does not matter, and an empty list
        // gives a PID without any unit start.
        s.pusi = std::find(starts.begin(), starts.end(), i) != starts.end();
        // The index is the fifth payload byte, which follows the 4-byte header as byte 8 of the
        // packet. One byte holds it, so it is unique for up to 256 packets.
        s.data = {0, 0, 1, 0xE0, static_cast<std::uint8_t>(i)};
        Bytes p = MakeTsPacket(s);
        Append(out, packetSize == 204 ? To204(p) : p);
    }
    return out;
}

}  // namespace

class PacketReaderTest : public EngineTest {};

struct UnitCase {
    const char* name;
    // GoogleTest prints the parameter through this; without it the struct would appear as a dump
    // of raw bytes.
    friend void PrintTo(const UnitCase& c, std::ostream* os) { *os << c.name; }
    int packets;
    std::vector<int> starts;
    // Packets in front of the first start form a unit of their own, listed first.
    std::vector<std::pair<int, int>> units;   // (first packet, count) of every unit
};

class UnitLocation : public PacketReaderTest, public ::testing::WithParamInterface<UnitCase> {};

TEST_P(UnitLocation, UnitsCoverEveryPacketOnce) {
    const UnitCase& c = GetParam();
    TempTsFile file(MakeUnits(c.packets, c.starts));
    const CTsAnalyzer& analyzer = Analyze(file.path());
    ASSERT_TRUE(analyzer.pPid[0x100]);
    const CPidEntry& pid = *analyzer.pPid[0x100];
    // The count includes the leading part: starts at 2 and 4 in six packets make three units. With
    // no start at all there is no unit, not one long leading part.
    ASSERT_EQ(pid.nUnitStarts, static_cast<int>(c.units.size()));
    for (std::size_t u = 0; u < c.units.size(); ++u) {
        CUnitRange range;
        ASSERT_TRUE(LocateUnit(pid, static_cast<int>(u), range)) << u;
        EXPECT_EQ(static_cast<int>(range.firstPacket), c.units[u].first) << u;
        EXPECT_EQ(static_cast<int>(range.packetCount), c.units[u].second) << u;
    }
    // Valid indexes run from 0 to nUnitStarts - 1; one step outside at either end must be refused,
    // which for the case without units also covers index 0.
    CUnitRange range;
    EXPECT_FALSE(LocateUnit(pid, -1, range));
    EXPECT_FALSE(LocateUnit(pid, pid.nUnitStarts, range));
}

INSTANTIATE_TEST_SUITE_P(PacketReader, UnitLocation,
                         ::testing::Values(UnitCase{"SingleUnitRunsToTheLastPacket", 5, {0}, {{0, 5}}},
                                           UnitCase{"StartsAtTheFirstPacket", 7, {0, 3, 6}, {{0, 3}, {3, 3}, {6, 1}}},
                                           UnitCase{"LeadingPart", 6, {2, 4}, {{0, 2}, {2, 2}, {4, 2}}},
                                           UnitCase{"LeadingPartAndOneStart", 4, {3}, {{0, 3}, {3, 1}}},
                                           UnitCase{"NoStart", 4, {}, {}}),
                         NameFromLabel{});

class PacketSizes : public PacketReaderTest, public ::testing::WithParamInterface<int> {};

// Runs for both packet sizes, since the size given to ReadPacket decides how many bytes come back.
TEST_P(PacketSizes, ReadsPacketsByIndexAndReportsShortReads) {
    {
        const int size = GetParam();
        const Bytes content = MakeUnits(6, {0, 2}, size);
        TempTsFile file(content);
        const CTsAnalyzer& analyzer = Analyze(file.path());
        ASSERT_EQ(analyzer.nPacketSize, size);
        const CPidEntry& pid = *analyzer.pPid[0x100];
        CPacketReader reader;
        Bytes packet(static_cast<std::size_t>(size));
        // The reader has no file yet, and that must be told apart from a failed seek.
        EXPECT_EQ(reader.ReadPacket(pid, 0, size, packet), PACKET_READ_NOT_OPEN);
        ASSERT_EQ(reader.Open(file.path()), 0);
        for (std::size_t i = 0; i < 6; ++i) {
            ASSERT_EQ(reader.ReadPacket(pid, i, size, packet), PACKET_READ_OK);
            // Byte 8 carries the index written by MakeUnits, so a packet read from the wrong
            // offset is named at once; the comparison below then covers the remaining bytes.
            EXPECT_EQ(packet[8], i) << "packet " << i;
            EXPECT_TRUE(std::equal(packet.begin(), packet.end(), content.begin() + static_cast<long>(i) * size));
        }
        // Six packets have indexes 0 to 5, so 6 has no recorded offset.
        EXPECT_EQ(reader.ReadPacket(pid, 6, size, packet), PACKET_READ_SEEK_FAILED);
        Bytes small(10);
        EXPECT_EQ(reader.ReadPacket(pid, 0, size, small), PACKET_READ_SEEK_FAILED) << "the buffer is too small";
        // The preset 99 shows that a failed read really sets the count to 0 and does not just
        // leave it alone.
        std::size_t got = 99;
        EXPECT_EQ(reader.ReadAt(-1, packet, &got), PACKET_READ_SEEK_FAILED);
        EXPECT_EQ(got, 0u);
        // Only 20 bytes remain from this offset; the read is short, yet the count still tells how
        // many arrived.
        EXPECT_EQ(reader.ReadAt(static_cast<std::int64_t>(content.size()) - 20, packet, &got), PACKET_READ_SHORT);
        EXPECT_EQ(got, 20u);
        // A position beyond the end is no seek error: it is a short read of 0 bytes. Only the
        // negative offset above fails as a seek.
        EXPECT_EQ(reader.ReadAt(static_cast<std::int64_t>(content.size()) + 1000, packet, &got), PACKET_READ_SHORT);
        EXPECT_EQ(got, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(PacketReader, PacketSizes, ::testing::Values(188, 204), NameFromNumber{"size"});

TEST_F(PacketReaderTest, OpeningAMissingFileFailsAndCloses) {
    TempTsFile file(MakeUnits(2, {0}));
    CPacketReader reader;
    ASSERT_EQ(reader.Open(file.path()), 0);
    // A failed Open also drops the file opened before, so later reads cannot silently come from
    // the old one.
    EXPECT_EQ(reader.Open(file.path() + ".absent"), -1);
    EXPECT_FALSE(reader.IsOpen());
    CPacketReader moved = std::move(reader);
    EXPECT_FALSE(moved.IsOpen());
}

TEST_F(PacketReaderTest, CopiesExactlyThePacketsOfTheChosenUnits) {
    const Bytes content = MakeUnits(10, {1, 4, 5, 8});   // units: [0], [1..3], [4], [5..7], [8..9]
    TempTsFile file(content);
    const CTsAnalyzer& analyzer = Analyze(file.path());
    const CPidEntry& pid = *analyzer.pPid[0x100];
    CPacketReader reader;
    ASSERT_EQ(reader.Open(file.path()), 0);
    TempTsFile target(Bytes{});
    std::int64_t written = 0;
    // Both unit indexes are inclusive: units 1 and 2 are packets 1 to 4, which makes 4 packets and
    // the bytes from 188 up to 940.
    ASSERT_EQ(CopyUnitPackets(reader, pid, 1, 2, 188, target.path(), &written), UNIT_COPY_OK);
    EXPECT_EQ(written, 4);
    EXPECT_EQ(ReadAll(target.path()), Bytes(content.begin() + 188, content.begin() + 5 * 188));
    // The target is replaced, not appended to: the last unit has 2 packets, so 376 bytes must
    // remain of a file that held 752.
    ASSERT_EQ(CopyUnitPackets(reader, pid, 4, 4, 188, target.path(), &written), UNIT_COPY_OK);
    EXPECT_EQ(ReadAll(target.path()), Bytes(content.begin() + 8 * 188, content.end()));
    // There are five units, 0 to 4, so a last unit of 5 is out of range; the next call has its
    // first unit behind its last.
    EXPECT_EQ(CopyUnitPackets(reader, pid, 3, 5, 188, target.path()), UNIT_COPY_BAD_RANGE);
    EXPECT_EQ(CopyUnitPackets(reader, pid, 2, 1, 188, target.path()), UNIT_COPY_BAD_RANGE);
}

// The recorded offsets come from the analysis and are not refreshed when the file shrinks, so the
// copy itself has to notice missing packets.
TEST_F(PacketReaderTest, FailedCopiesAreReportedAndLeaveNoFile) {
    const Bytes content = MakeUnits(6, {0, 3});
    TempTsFile file(content);
    const CTsAnalyzer& analyzer = Analyze(file.path());
    const CPidEntry& pid = *analyzer.pPid[0x100];
    CPacketReader reader;
    ASSERT_EQ(reader.Open(file.path()), 0);

    EXPECT_EQ(CopyUnitPackets(reader, pid, 0, 1, 188, "/nonexistent-folder/x.dat"), UNIT_COPY_CREATE_FAILED);

    // The file was cut after the analysis: the last packets are gone.
    std::filesystem::resize_file(file.path(), 4 * 188 + 100);
    // After the cut 852 bytes are left: packets 0 to 3 are whole and packet 4 has 100 bytes. Unit
    // 1 is packets 3 to 5, so its copy fails only after a good first packet, the case in which a
    // partial export could remain.
    const std::string target = file.path() + ".export";
    EXPECT_EQ(CopyUnitPackets(reader, pid, 0, 1, 188, target), UNIT_COPY_READ_FAILED);
    EXPECT_FALSE(std::filesystem::exists(target)) << "no short export is left behind";
    // Unit 0 needs packets 0 to 2, 564 bytes, and the same reader must still work after the
    // failure.
    EXPECT_EQ(CopyUnitPackets(reader, pid, 0, 0, 188, target), UNIT_COPY_OK) << "the first unit is still whole";
    // No TempTsFile was made for this path, so the test deletes the export itself.
    std::filesystem::remove(target);
}
