#include <gtest/gtest.h>

#include <random>

#include "PlayerTestSupport.h"
#include "TestData.h"
#include "TestNames.h"

namespace {

constexpr int kVideoPid = 0x100;
constexpr int kAudioPid = 0x101;

// Sync is taken on three packets in a row: short fixtures end with null packets.
void AppendNullPackets(std::vector<std::uint8_t>& ts, int count = 3) {
    for (int i = 0; i < count; ++i) {
        auto p = MakePacket(0x1FFF, false, Pattern(184, 0));
        ts.insert(ts.end(), p.begin(), p.end());
    }
}

// The same two PES packets (video with a PTS, MPEG audio) laid out in
// several ways; the elementary streams must come out the same.
struct LayoutCase {
    const char* name;
    int packetSize;         // 188 or 204
    bool fillerUnits;       // 2-byte 0x4A units between packets
    int firstChunk;         // bytes of the PES packet in its first TS packet
    bool adaptationFields;  // every packet carries an adaptation field
    int garbagePrefix;      // bytes of noise before the first packet
};

std::vector<std::uint8_t> BuildStream(const LayoutCase& c, const std::vector<std::uint8_t>& videoEs,
                                      const std::vector<std::uint8_t>& audioEs) {
    std::vector<std::vector<std::uint8_t>> packets;
    auto add = [&](int pid, const std::vector<std::uint8_t>& pes) {
        std::size_t pos = 0;
        int cc = 0;
        bool first = true;
        while (pos < pes.size()) {
            std::size_t room = c.adaptationFields ? 170 : 184;
            std::size_t chunk = std::min<std::size_t>(first ? static_cast<std::size_t>(c.firstChunk) : room, pes.size() - pos);
            std::vector<std::uint8_t> part(pes.begin() + static_cast<long>(pos), pes.begin() + static_cast<long>(pos + chunk));
            packets.push_back(MakePacket(pid, first, part, cc++, c.adaptationFields));
            pos += chunk;
            first = false;
        }
    };
    add(kVideoPid, MakePes(0xE0, videoEs, true, 0x1ABCDEF12ull));
    add(kAudioPid, MakePes(0xC0, audioEs));
    // Other PIDs in between.
    packets.insert(packets.begin() + 1, MakePacket(0x1FFF, false, Pattern(184, 3)));
    packets.push_back(MakePacket(0x0, true, Pattern(184, 9)));

    std::vector<std::uint8_t> ts;
    std::mt19937 random(7);
    for (int i = 0; i < c.garbagePrefix; ++i) {
        auto b = static_cast<std::uint8_t>(random());
        ts.push_back(b == 0x47 ? 0x46 : b);
    }
    for (const auto& p : packets) {
        ts.insert(ts.end(), p.begin(), p.end());
        if (c.packetSize == 204)
            for (int i = 0; i < 16; ++i)
                ts.push_back(static_cast<std::uint8_t>(0x80 + i));  // parity bytes, never payload
        if (c.fillerUnits) {
            ts.push_back(0x4A);
            ts.push_back(0x00);
        }
    }
    return ts;
}

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class TsLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(TsLayoutTest, DeliversBothElementaryStreamsWhole) {
    const auto videoEs = Pattern(700, 0x10);
    const auto audioEs = Pattern(450, 0x20);
    const auto ts = BuildStream(GetParam(), videoEs, audioEs);
    CEsCollector sink;
    DemuxBuffer(ts, kVideoPid, kAudioPid, AUDIO_MODE_MPEG, sink);
    EXPECT_EQ(sink.video, videoEs);
    EXPECT_EQ(sink.audio, audioEs);
    ASSERT_EQ(sink.videoPts.size(), 1u);
    EXPECT_EQ(sink.videoPts[0], 0xABCDEF12u);  // the low 32 bits of the 33-bit PTS
}

INSTANTIATE_TEST_SUITE_P(Layouts, TsLayoutTest,
                         ::testing::Values(LayoutCase{"plain188", 188, false, 184, false, 0},
                                           LayoutCase{"rs204", 204, false, 184, false, 0},
                                           LayoutCase{"filler", 188, true, 184, false, 0},
                                           LayoutCase{"headerSplit", 188, false, 5, false, 0},
                                           LayoutCase{"headerSplitAfterFlags", 188, false, 11, false, 0},
                                           LayoutCase{"adaptation", 188, false, 170, true, 0},
                                           LayoutCase{"garbageFirst", 188, false, 184, false, 1000},
                                           LayoutCase{"garbageFirst204", 204, false, 184, false, 333}),
                         NameFromLabel{});

TEST(TsDemux, AdaptationOnlyPacketsArePassedOver) {
    auto ts = Packetise(kAudioPid, MakePes(0xC0, Pattern(100, 1)));
    auto af = MakePacket(kAudioPid, false, {});
    af[3] = 0x20;  // adaptation field only
    af[4] = 183;
    ts.insert(ts.end(), af.begin(), af.end());
    AppendNullPackets(ts);
    CEsCollector sink;
    DemuxBuffer(ts, kVideoPid, kAudioPid, AUDIO_MODE_MPEG, sink);
    EXPECT_EQ(sink.audio, Pattern(100, 1));
}

TEST(TsDemux, Ac3PayloadBeginsRightAfterThePesHeader) {
    // AC-3 PES packets of a transport stream carry the frame directly after
    // the PES header: nothing may be skipped there.
    std::vector<std::uint8_t> frame = {0x0B, 0x77, 0x12, 0x34, 0x56};
    auto more = Pattern(300, 5);
    frame.insert(frame.end(), more.begin(), more.end());
    auto ts = Packetise(kAudioPid, MakePes(0xBD, frame, true, 90000));
    AppendNullPackets(ts);
    CEsCollector sink;
    DemuxBuffer(ts, kVideoPid, kAudioPid, AUDIO_MODE_AC3, sink);
    EXPECT_EQ(sink.audio, frame);
}

TEST(TsDemux, StreamIdsOfTheOtherAudioModeOrRoleAreDropped) {
    auto ts = Packetise(kAudioPid, MakePes(0xBD, Pattern(200, 1)));
    auto mpegOnVideoPid = Packetise(kVideoPid, MakePes(0xC0, Pattern(200, 2)));
    ts.insert(ts.end(), mpegOnVideoPid.begin(), mpegOnVideoPid.end());
    AppendNullPackets(ts);
    CEsCollector sink;
    DemuxBuffer(ts, kVideoPid, kAudioPid, AUDIO_MODE_MPEG, sink);
    EXPECT_TRUE(sink.audio.empty());
    EXPECT_TRUE(sink.video.empty());
}

TEST(TsDemux, PayloadStartWithoutStartCodeDropsUntilTheNextPesPacket) {
    auto bad = Pattern(400, 3);
    bad[0] = 0x12;  // no 00 00 01
    auto ts = Packetise(kAudioPid, bad);
    auto good = Packetise(kAudioPid, MakePes(0xC0, Pattern(50, 4)));
    ts.insert(ts.end(), good.begin(), good.end());
    AppendNullPackets(ts);
    CEsCollector sink;
    DemuxBuffer(ts, kVideoPid, kAudioPid, AUDIO_MODE_MPEG, sink);
    EXPECT_EQ(sink.audio, Pattern(50, 4));
}

TEST(TsDemux, TruncatedAndGarbageInputEndCleanly) {
    auto whole = Packetise(kAudioPid, MakePes(0xC0, Pattern(1000, 6)));
    // Cut in the middle of the last packet: the whole packets are delivered.
    std::vector<std::uint8_t> cut(whole.begin(), whole.end() - 100);
    CEsCollector sink;
    DemuxBuffer(cut, kVideoPid, kAudioPid, AUDIO_MODE_MPEG, sink);
    ASSERT_LE(sink.audio.size(), 1000u);
    EXPECT_TRUE(std::equal(sink.audio.begin(), sink.audio.end(), Pattern(1000, 6).begin()));
    EXPECT_GT(sink.audio.size(), 700u);

    std::mt19937 random(11);
    for (std::size_t size : {0u, 1u, 187u, 188u, 563u, 5000u}) {
        std::vector<std::uint8_t> noise(size);
        for (auto& b : noise)
            b = static_cast<std::uint8_t>(random() % 3 == 0 ? 0x47 : random());
        CEsCollector junk;
        DemuxBuffer(noise, kVideoPid, kAudioPid, AUDIO_MODE_MPEG, junk);
        EXPECT_LE(junk.audio.size() + junk.video.size(), size);
    }
}

TEST(TsDemux, WalkKeepsTheLastPacketWorthWhenSyncCannotBeFound) {
    std::vector<std::uint8_t> noise(1000, 0x11);
    CEsCollector sink;
    CPesDemux demux(AUDIO_MODE_MPEG, 0xE0, sink);
    CTsPacketWalker walker(kVideoPid, kAudioPid, demux);
    const std::uint8_t* next = walker.Walk(noise.data(), noise.data() + noise.size(), nullptr);
    EXPECT_EQ(next, noise.data() + noise.size() - walker.PacketSize());
}

TEST(TsDemux, LookAheadStopsAtTheEndOfTheBytes) {
    // Exactly sized buffers (the sanitizers see any read past them) whose
    // ends hold filler bytes, or a sync byte where the next packets would be.
    auto packets = Packetise(kAudioPid, MakePes(0xC0, Pattern(400, 2)));
    AppendNullPackets(packets);
    for (std::size_t extra : {1u, 2u, 3u, 187u}) {
        auto ts = packets;
        ts.insert(ts.end(), extra, TS_FILLER_BYTE);
        CEsCollector sink;
        DemuxBuffer(ts, kVideoPid, kAudioPid, AUDIO_MODE_MPEG, sink);
        EXPECT_EQ(sink.audio, Pattern(400, 2));
    }
    // A candidate whose 188 test runs into a chain of filler units up to the end.
    std::vector<std::uint8_t> chain(3 * 188, TS_FILLER_BYTE);
    chain[0] = TS_SYNC_BYTE;
    chain[188] = TS_FILLER_BYTE;
    CEsCollector none;
    DemuxBuffer(chain, kVideoPid, kAudioPid, AUDIO_MODE_MPEG, none);
    EXPECT_TRUE(none.audio.empty());
}

TEST(TsDemux, RealCaptureGivesWholeVideoAndAudioPes) {
    TSA_REQUIRE_DATA("test-025.ts");
    auto ts = ReadWholeFile(TestDataFile("test-025.ts"));
    CEsCollector sink;
    DemuxBuffer(ts, 0x1000, 0x1001, AUDIO_MODE_MPEG, sink);
    // 75 video PES packets with a PTS; the audio ES starts on a frame header.
    EXPECT_GE(sink.videoPts.size(), 74u);
    ASSERT_GT(sink.audio.size(), 60000u);
    EXPECT_EQ(sink.audio[0], 0xFF);
    EXPECT_EQ(sink.audio[1] & 0xF0, 0xF0);
    ASSERT_GT(sink.video.size(), 1000000u);
}

}  // namespace
