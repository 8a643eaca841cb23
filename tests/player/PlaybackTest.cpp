#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

#include "PlayerTestSupport.h"
#include "TestData.h"
#include "TestNames.h"
#include "player/DllVelin.h"
#include "player/Playback.h"
#include "player/VideoDecode.h"
#include "player/VideoOut.h"

namespace {

std::filesystem::path AudioCapturePath() {
    return std::filesystem::temp_directory_path() / ("velin-audio-" + std::to_string(::getpid()) + ".raw");
}

// Headless SDL for every test of this program: the dummy video driver, and
// the disk audio driver writing what is played to a file, quickly. The
// player runs without its frame-period waits and never shows a message box.
// Removes the played PCM when the program ends.
class CAudioCaptureCleanup : public ::testing::Environment {
public:
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove(AudioCapturePath(), ignored);
    }
};

const bool kHeadless = [] {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", AudioCapturePath().c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "1", 1);
    ::setenv("VELIN_UNPACED", "1", 1);
    ::setenv("VELIN_NO_MESSAGE_BOX", "1", 1);
    ::testing::AddGlobalTestEnvironment(new CAudioCaptureCleanup);
    return true;
}();

using namespace std::chrono_literals;

// A file playback record as the program fills it; strFile is set by the caller.
std::unique_ptr<DECODE_PARAM_> FileRecord(int videoPid, int audioPid, std::uint8_t audioId) {
    auto record = std::make_unique<DECODE_PARAM_>();
    record->nSource = DECODE_SOURCE_FILE;
    record->strFile = nullptr;
    record->nInputType = 0;
    record->nVideoPid = static_cast<std::int16_t>(videoPid);
    record->nAudioPid = static_cast<std::int16_t>(audioPid);
    record->byVideoStreamId = videoPid > 0 ? STREAM_ID_VIDEO : 0;
    record->byAudioStreamId = audioPid > 0 ? audioId : 0;
    record->byAc3SubstreamId = AC3_SUBSTREAM_ID;
    record->nPlay = 1;
    return record;
}

// The program's side: waits until the library has ended the playback
// (running bit clear after it was seen, and for a file the ring released).
bool WaitForEnd(DECODE_PARAM_& record, std::chrono::milliseconds limit, const std::function<void()>& poll = {}) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll)
            poll();
        const bool running = record.nStatus & DECODE_STATUS_RUNNING;
        // A file playback has ended when its ring is released; a live one
        // once the loop has run and let go.
        const bool released = record.nSource == DECODE_SOURCE_FILE
                                  ? record.pRing.load() == nullptr
                                  : LastPlaybackStats() && LastPlaybackStats()->nSlotsProcessed > 0;
        if (!running && released)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

struct PlayResult {
    int started = -1;
    bool ended = false;
    std::uint64_t pictures = 0, mpaFrames = 0, ac3Frames = 0, blocksPlayed = 0, slots = 0, bytes = 0;
};

PlayResult PlayFile(const std::string& path, int videoPid, int audioPid, std::uint8_t audioId = STREAM_ID_MPEG_AUDIO,
                    const std::function<void()>& poll = {}) {
    auto record = FileRecord(videoPid, audioPid, audioId);
    record->strFile = path.c_str();
    PlayResult r;
    initDll();
    g_pDecPar = record.get();
    r.started = decoderWork();
    if (r.started == DECODE_WORK_STARTED) {
        EXPECT_FLOAT_EQ(record->fFill, 0.5f);
        r.ended = WaitForEnd(*record, 20s, poll);
    }
    if (const PlayerStats* stats = LastPlaybackStats()) {
        r.pictures = stats->nPicturesDrawn;
        r.mpaFrames = stats->nMpaFrames;
        r.ac3Frames = stats->nAc3Frames;
        r.blocksPlayed = stats->nBlocksPlayed;
        r.slots = stats->nSlotsProcessed;
        r.bytes = stats->nBytesProcessed;
    }
    finiDll();
    // The next decoderWork joins the threads; make sure this record is no
    // longer used before it goes away.
    if (r.ended) {
        EXPECT_TRUE(record->pRing.load() == nullptr);
    }
    g_pDecPar = nullptr;
    return r;
}

TEST(Playback, WholeFilePlaysToTheEndTwiceInARow) {
    TSA_REQUIRE_DATA("test-025.ts");
    const std::string path = TestDataFile("test-025.ts").string();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        PlayResult r = PlayFile(path, 0x1000, 0x1001);
        ASSERT_EQ(r.started, DECODE_WORK_STARTED);
        ASSERT_TRUE(r.ended);
        // The whole file went through the loop, the short last slot included.
        EXPECT_EQ(r.bytes, std::filesystem::file_size(path));
        EXPECT_EQ(r.pictures, 61u);  // as many as ffmpeg decodes from this capture
        EXPECT_GE(r.mpaFrames, 120u);
        EXPECT_GT(r.blocksPlayed, 100u);
    }
    EXPECT_GT(std::filesystem::file_size(AudioCapturePath()), 100000u);
}

TEST(Playback, MissingFileStartsNothing) {
    PlayResult r = PlayFile("/nonexistent/velin/none.ts", 0x100, 0x101);
    EXPECT_EQ(r.started, DECODE_WORK_FAILED);
}

TEST(Playback, StopInTheMiddleEndsEveryThread) {
    TSA_REQUIRE_DATA("test-025.ts");
    // A longer file: the capture several times over.
    auto once = ReadWholeFile(TestDataFile("test-025.ts"));
    std::vector<std::uint8_t> longer;
    for (int i = 0; i < 6; ++i)
        longer.insert(longer.end(), once.begin(), once.end());
    auto path = std::filesystem::temp_directory_path() / ("velin-long-" + std::to_string(::getpid()) + ".ts");
    WriteWholeFile(path, longer);
    const std::string name = path.string();

    auto record = FileRecord(0x1000, 0x1001, STREAM_ID_MPEG_AUDIO);
    record->strFile = name.c_str();
    g_pDecPar = record.get();
    ASSERT_EQ(decoderWork(), DECODE_WORK_STARTED);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!(record->nStatus & DECODE_STATUS_RUNNING) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(record->nStatus & DECODE_STATUS_RUNNING);
    RING_BUFFER_* ring = record->pRing.load();
    ASSERT_NE(ring, nullptr);
    ring->bStop = 1;
    EXPECT_TRUE(WaitForEnd(*record, 5s));
    EXPECT_EQ(record->pRing.load(), nullptr);
    EXPECT_TRUE(LastPlaybackEnded(2000)) << "a thread of the playback is still running";
    EXPECT_LT(LastPlaybackStats()->nBytesProcessed, longer.size());
    g_pDecPar = nullptr;
    std::filesystem::remove(path);
}

// The program frees the record after finiDll: by then no thread of the
// library may be left, even when finiDll comes right after the stop.
TEST(Playback, FiniAfterAStopReturnsOnceEveryThreadHasEnded) {
    TSA_REQUIRE_DATA("test-025.ts");
    const std::string path = TestDataFile("test-025.ts").string();
    auto record = FileRecord(0x1000, 0x1001, STREAM_ID_MPEG_AUDIO);
    record->strFile = path.c_str();
    g_pDecPar = record.get();
    ASSERT_EQ(decoderWork(), DECODE_WORK_STARTED);
    RING_BUFFER_* ring = record->pRing.load();
    ASSERT_NE(ring, nullptr);
    ring->bStop = 1;
    EXPECT_EQ(finiDll(), 0);
    EXPECT_TRUE(LastPlaybackEnded(0)) << "finiDll returned while a thread still ran";
    EXPECT_EQ(record->pRing.load(), nullptr);
    EXPECT_EQ(record->nStatus & DECODE_STATUS_RUNNING, 0);
    g_pDecPar = nullptr;
    record.reset();
    EXPECT_EQ(finiDll(), 0);
}

struct DamagedCase {
    const char* name;
    int videoPid;
    int audioPid;
    std::uint8_t audioId;
    int truncateTo;  // bytes of the capture kept (-1 all)
    bool garbage;    // random bytes instead of the capture
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class PlaybackDamaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(PlaybackDamaged, EndsCleanly) {
    TSA_REQUIRE_DATA("test-025.ts");
    const auto& c = GetParam();
    std::vector<std::uint8_t> data;
    if (c.garbage) {
        data.resize(500000);
        unsigned x = 12345;
        for (auto& b : data) {
            x = x * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>((x >> 16) % 5 == 0 ? 0x47 : x >> 8);
        }
    } else {
        data = ReadWholeFile(TestDataFile("test-025.ts"));
        if (c.truncateTo >= 0)
            data.resize(static_cast<std::size_t>(c.truncateTo));
    }
    auto path = std::filesystem::temp_directory_path() / ("velin-damaged-" + std::to_string(::getpid()) + ".ts");
    WriteWholeFile(path, data);
    PlayResult r = PlayFile(path.string(), c.videoPid, c.audioPid, c.audioId);
    EXPECT_EQ(r.started, DECODE_WORK_STARTED);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.bytes, data.size());
    EXPECT_TRUE(LastPlaybackEnded(2000)) << "a thread of the playback is still running";
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PlaybackDamaged,
    ::testing::Values(DamagedCase{"empty", 0x1000, 0x1001, STREAM_ID_MPEG_AUDIO, 0, false},
                      DamagedCase{"shorterThanOneSlot", 0x1000, 0x1001, STREAM_ID_MPEG_AUDIO, 100003, false},
                      DamagedCase{"truncatedMidPes", 0x1000, 0x1001, STREAM_ID_MPEG_AUDIO, 777777, false},
                      DamagedCase{"exactlyOneSlot", 0x1000, 0x1001, STREAM_ID_MPEG_AUDIO, FILE_SLOT_SIZE, false},
                      DamagedCase{"garbage", 0x1000, 0x1001, STREAM_ID_MPEG_AUDIO, -1, true},
                      DamagedCase{"wrongPids", 0x777, 0x778, STREAM_ID_MPEG_AUDIO, -1, false},
                      DamagedCase{"videoAsAc3", -1, 0x1000, STREAM_ID_AC3, -1, false},
                      // An audio PID without an audio stream id: no audio
                      // output thread may be left waiting for a PCM ring.
                      DamagedCase{"audioPidWithoutStreamId", 0x1000, 0x1001, 0, -1, false},
                      DamagedCase{"audioOnly", -1, 0x1001, STREAM_ID_MPEG_AUDIO, -1, false},
                      DamagedCase{"videoOnly", 0x1000, -1, 0, -1, false}),
    NameFromLabel{});

// The program's data thread, played by the test: fills a capture ring with a
// file in slots of LIVE_SLOT_SIZE, releasing the filled semaphore from the
// slot that completes half the ring on, then waits for the player to catch up
// and stops the capture.
TEST(Playback, LiveRingPlaysWhatTheCaptureDelivers) {
    TSA_REQUIRE_DATA("test-025.ts");
    auto data = ReadWholeFile(TestDataFile("test-025.ts"));
    // Round the capture up to whole slots with null packets.
    std::vector<std::uint8_t> null(188, 0xFF);
    null[0] = 0x47;
    null[1] = 0x1F;
    null[2] = 0xFF;
    null[3] = 0x10;
    while (data.size() % LIVE_SLOT_SIZE != 0)
        data.insert(data.end(), null.begin(), null.end());
    const int slotsOfData = static_cast<int>(data.size() / LIVE_SLOT_SIZE);

    RING_BUFFER_ ring(LIVE_RING_SLOTS_AUDIO, LIVE_SLOT_SIZE);
    ASSERT_TRUE(ring.Allocate(LIVE_RING_SLOTS_AUDIO, true));
    ring.CreateSemaphores(0, ring.nSlotCount - 2);

    auto record = std::make_unique<DECODE_PARAM_>();
    record->nSource = DECODE_SOURCE_LIVE;
    record->strFile = "";
    record->pRing = &ring;
    record->nVideoPid = 0x1000;
    record->nAudioPid = 0x1001;
    record->byVideoStreamId = STREAM_ID_VIDEO;
    record->byAudioStreamId = STREAM_ID_MPEG_AUDIO;
    g_pDecPar = record.get();
    ASSERT_EQ(decoderWork(), DECODE_WORK_STARTED);
    EXPECT_FLOAT_EQ(record->fFill, 0.5f);

    std::thread producer([&] {
        int slot = 0;
        for (int k = 0; k < slotsOfData && !ring.bStop; ++k) {
            std::memcpy(ring.Slot(slot), data.data() + static_cast<std::size_t>(k) * LIVE_SLOT_SIZE, LIVE_SLOT_SIZE);
            if (++slot >= ring.nSlotCount)
                slot = 0;
            ring.nWriteIndex = slot;
            if (k + 1 >= ring.nSlotCount / 2 || k + 1 == slotsOfData)
                ring.pSemFilled->Release();
        }
        // Let the player take every slot, then end the capture.
        auto deadline = std::chrono::steady_clock::now() + 15s;
        while (LastPlaybackStats()->nSlotsProcessed < static_cast<std::uint64_t>(slotsOfData) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ring.bStop = 1;
    });
    producer.join();
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while ((record->nStatus & DECODE_STATUS_RUNNING) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(record->nStatus & DECODE_STATUS_RUNNING);
    EXPECT_TRUE(LastPlaybackEnded(2000)) << "a thread of the playback is still running";
    const PlayerStats* stats = LastPlaybackStats();
    EXPECT_EQ(stats->nSlotsProcessed, static_cast<std::uint64_t>(slotsOfData));
    EXPECT_GE(stats->nPicturesDrawn, 59u);  // live input is never flushed: the last picture may stay
    EXPECT_GE(stats->nMpaFrames, 120u);
    // The player caught up with the capture: the fill fell below 0.1.
    EXPECT_TRUE(record->nStatus & DECODE_STATUS_INPUT_ALARM);
    // A following playback waits for this one's threads before it starts.
    PlayResult next = PlayFile(TestDataFile("test-025.ts").string(), 0x1000, 0x1001);
    EXPECT_EQ(next.started, DECODE_WORK_STARTED);
    EXPECT_TRUE(next.ended);
    ring.Free();
}

}  // namespace

namespace {

std::string Tmp(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("velin-" + std::to_string(::getpid()) + "-" + name)).string();
}

// What ffmpeg decodes of one stream of a file (v or a).
std::uint64_t FfprobeFrames(const std::string& path, const char* kind) {
    std::string command = std::string("ffprobe -v error -count_frames -select_streams ") + kind +
                          " -show_entries stream=nb_read_frames -of csv=p=0 '" + path + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return 0;
    unsigned long long frames = 0;
    if (std::fscanf(pipe, "%llu", &frames) != 1)
        frames = 0;
    ::pclose(pipe);
    return frames;
}

struct GeneratedCase {
    const char* name;
    const char* audioOptions;  // ffmpeg options of the audio stream
    std::uint8_t audioId;
    const char* sizes;  // one or two picture sizes, comma separated
};

void PrintTo(const GeneratedCase& c, std::ostream* os) { *os << c.name; }

class PlaybackGenerated : public ::testing::TestWithParam<GeneratedCase> {};

TEST_P(PlaybackGenerated, PlaysEveryPictureAndAudioFrame) {
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto& c = GetParam();
    // One segment per picture size, joined as a recorder would join them.
    std::vector<std::uint8_t> joined;
    std::string sizes = c.sizes;
    int segments = 0;
    for (std::size_t start = 0; start < sizes.size();) {
        std::size_t comma = sizes.find(',', start);
        std::string size = sizes.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? sizes.size() : comma + 1;
        std::string segment = Tmp(std::string(c.name) + std::to_string(segments++) + ".ts");
        ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size +
                               ":rate=25:duration=1 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 "
                               "-c:v mpeg2video -b:v 2M " + c.audioOptions + " -f mpegts '" + segment + "'"));
        auto bytes = ReadWholeFile(segment);
        std::filesystem::remove(segment);
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    const std::string path = Tmp(std::string(c.name) + ".ts");
    WriteWholeFile(path, joined);
    const std::uint64_t pictures = FfprobeFrames(path, "v");
    const std::uint64_t audioFrames = FfprobeFrames(path, "a");
    PlayResult r = PlayFile(path, 0x100, 0x101, c.audioId);
    ASSERT_EQ(r.started, DECODE_WORK_STARTED);
    ASSERT_TRUE(r.ended);
    // 25 pictures per segment; ffmpeg's count agrees where the size does not change
    // (its decoder drops a picture at the change).
    EXPECT_EQ(r.pictures, 25u * static_cast<std::uint64_t>(segments));
    if (segments == 1) {
        EXPECT_EQ(r.pictures, pictures);
    }
    EXPECT_EQ(c.audioId == STREAM_ID_AC3 ? r.ac3Frames : r.mpaFrames, audioFrames);
    EXPECT_GT(r.blocksPlayed, 0u);
    EXPECT_EQ(LastPlaybackStats()->nVideoSetups, static_cast<std::uint64_t>(segments));
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, PlaybackGenerated,
    ::testing::Values(GeneratedCase{"mp2", "-c:a mp2 -b:a 192k", STREAM_ID_MPEG_AUDIO, "720x576"},
                      GeneratedCase{"mp2mono44k", "-ac 1 -ar 44100 -c:a mp2 -b:a 96k", STREAM_ID_MPEG_AUDIO, "352x288"},
                      GeneratedCase{"ac3", "-c:a ac3 -b:a 192k", STREAM_ID_AC3, "720x576"},
                      GeneratedCase{"sizeChange", "-c:a mp2 -b:a 128k", STREAM_ID_MPEG_AUDIO, "352x288,720x576"}),
    NameFromLabel{});

TEST(Playback, LiveRingOf204BytePacketsWrapsWithoutLosingAPacket) {
    TSA_REQUIRE_DATA("test-025.ts");
    // The capture twice, in 204-byte packets: slots of 225,600 bytes then
    // end inside a packet, which continues in front of slot 0 at the wrap.
    auto once = ReadWholeFile(TestDataFile("test-025.ts"));
    std::vector<std::uint8_t> data;
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i + 188 <= once.size(); i += 188) {
            data.insert(data.end(), once.begin() + static_cast<long>(i), once.begin() + static_cast<long>(i + 188));
            data.insert(data.end(), 16, 0x00);
        }
    const std::uint64_t packets = data.size() / 204;
    while (data.size() % LIVE_SLOT_SIZE != 0)
        data.push_back(0xFF);  // the producer's last slot; never a whole packet
    const int slotsOfData = static_cast<int>(data.size() / LIVE_SLOT_SIZE);

    RING_BUFFER_ ring(LIVE_RING_SLOTS_AUDIO, LIVE_SLOT_SIZE);
    ASSERT_TRUE(ring.Allocate(LIVE_RING_SLOTS_AUDIO, true));
    ring.CreateSemaphores(0, ring.nSlotCount - 2);
    ASSERT_GT(slotsOfData, ring.nSlotCount);

    auto record = std::make_unique<DECODE_PARAM_>();
    record->nSource = DECODE_SOURCE_LIVE;
    record->strFile = "";
    record->pRing = &ring;
    record->nVideoPid = -1;
    record->nAudioPid = 0x1001;
    record->byAudioStreamId = STREAM_ID_MPEG_AUDIO;
    g_pDecPar = record.get();
    ASSERT_EQ(decoderWork(), DECODE_WORK_STARTED);

    std::thread producer([&] {
        int slot = 0;
        for (int k = 0; k < slotsOfData && !ring.bStop; ++k) {
            // Unlike the device's data thread, wait for room: the test must not overrun.
            while (!ring.pSemFree->Wait(50))
                if (ring.bStop)
                    return;
            std::memcpy(ring.Slot(slot), data.data() + static_cast<std::size_t>(k) * LIVE_SLOT_SIZE, LIVE_SLOT_SIZE);
            if (++slot >= ring.nSlotCount)
                slot = 0;
            ring.nWriteIndex = slot;
            ring.pSemFilled->Release();
        }
        auto deadline = std::chrono::steady_clock::now() + 15s;
        while (LastPlaybackStats()->nSlotsProcessed < static_cast<std::uint64_t>(slotsOfData) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ring.bStop = 1;
    });
    producer.join();
    EXPECT_TRUE(WaitForEnd(*record, 5s));
    const PlayerStats* stats = LastPlaybackStats();
    EXPECT_EQ(stats->nSlotsProcessed, static_cast<std::uint64_t>(slotsOfData));
    EXPECT_LE(stats->nSyncLosses, 1u);  // only at the filler after the last packet
    EXPECT_EQ(stats->nPacketsSeen, packets);
    EXPECT_EQ(stats->nMpaFramesRefused, 0u);
    EXPECT_GE(stats->nMpaFrames, 230u);
    // Wait for the threads before the ring goes away.
    g_pDecPar = nullptr;
    PlayResult none = PlayFile("/nonexistent/velin/none.ts", 0x100, 0x101);
    EXPECT_EQ(none.started, DECODE_WORK_FAILED);
    ring.Free();
}

TEST(Playback, WithoutPlayNoAudioThreadAndVideoStillPlays) {
    TSA_REQUIRE_DATA("test-025.ts");
    const std::string path = TestDataFile("test-025.ts").string();
    auto record = FileRecord(0x1000, 0x1001, STREAM_ID_MPEG_AUDIO);
    record->strFile = path.c_str();
    record->nPlay = 0;
    g_pDecPar = record.get();
    ASSERT_EQ(decoderWork(), DECODE_WORK_STARTED);
    EXPECT_TRUE(WaitForEnd(*record, 20s));
    EXPECT_EQ(LastPlaybackStats()->nPicturesDrawn, 61u);
    EXPECT_EQ(LastPlaybackStats()->nBlocksPlayed, 0u);
    g_pDecPar = nullptr;
}

TEST(VideoTiming, FramePeriodAndWindowSize) {
    EXPECT_EQ(FramePeriodMs(1080000), 40u);  // 25 Hz
    EXPECT_EQ(FramePeriodMs(900900), 33u);   // 29.97 Hz
    EXPECT_EQ(FramePeriodMs(0), 40u);        // frame_rate_code 0, 14, 15
    int w = 0, h = 0;
    VideoWindowSize(720, 576, w, h);
    EXPECT_EQ(w, 360);
    EXPECT_EQ(h, 288);
    VideoWindowSize(352, 288, w, h);
    EXPECT_EQ(w, 352);
    EXPECT_EQ(h, 288);
}

}  // namespace

namespace {

// Streams that are not what the record says they are end as cleanly as any.
TEST(Playback, ForeignCodecsOnTheSelectedPidsEndCleanly) {
    TSA_REQUIRE_DATA("test-026.csa.ts");
    // H.264 given as MPEG-2 video, E-AC-3 given as AC-3 (parts scrambled).
    PlayResult r = PlayFile(TestDataFile("test-026.csa.ts").string(), 0x78, 0x82, STREAM_ID_AC3);
    ASSERT_EQ(r.started, DECODE_WORK_STARTED);
    EXPECT_TRUE(r.ended);
    EXPECT_TRUE(LastPlaybackEnded(2000));
    EXPECT_EQ(r.bytes, std::filesystem::file_size(TestDataFile("test-026.csa.ts")));

    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    // An AAC PID given as MPEG audio: ADTS headers carry the reserved layer.
    const std::string path = Tmp("aac.ts");
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25:duration=1 -f lavfi -i "
                           "sine=frequency=440:sample_rate=48000:duration=1 -c:v mpeg2video -c:a aac -f mpegts '" +
                           path + "'"));
    PlayResult aac = PlayFile(path, 0x100, 0x101, STREAM_ID_MPEG_AUDIO);
    std::filesystem::remove(path);
    ASSERT_EQ(aac.started, DECODE_WORK_STARTED);
    EXPECT_TRUE(aac.ended);
    EXPECT_EQ(aac.pictures, 25u);
    EXPECT_EQ(aac.mpaFrames, 0u);
    EXPECT_TRUE(LastPlaybackEnded(2000));
}

}  // namespace

namespace {

// Sets an environment variable (or removes it, for null) for one scope.
class CScopedEnv {
public:
    CScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
            m_hadOld = true;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~CScopedEnv() {
        if (m_hadOld)
            ::setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    std::string m_name, m_old;
    bool m_hadOld = false;
};

// Stereo 16-bit pairs from the first to the last one that is not silent.
std::uint64_t SoundingPairs(const std::vector<std::uint8_t>& pcm) {
    const std::size_t pairs = pcm.size() / 4;
    auto silent = [&](std::size_t i) {
        return std::all_of(pcm.begin() + static_cast<std::ptrdiff_t>(4 * i),
                           pcm.begin() + static_cast<std::ptrdiff_t>(4 * i + 4), [](std::uint8_t b) { return b == 0; });
    };
    std::size_t first = 0;
    while (first < pairs && silent(first))
        ++first;
    std::size_t last = pairs;
    while (last > first && silent(last - 1))
        --last;
    return last - first;
}

struct PacedCase {
    const char* name;
    int videoPid;  // -1: audio only
};

void PrintTo(const PacedCase& c, std::ostream* os) { *os << c.name; }

class PlaybackPaced : public ::testing::TestWithParam<PacedCase> {};

// A short file played as the program plays it: with the frame-period waits
// and an audio device that takes the sound at its real rate. Every decoded
// audio frame must be heard before the playback reports its end, and the
// playback must take about as long as the stream lasts, not less.
TEST_P(PlaybackPaced, HearsEveryFrameInTheStreamsTime) {
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto& c = GetParam();
    const std::string path = Tmp(std::string("paced-") + c.name + ".ts");
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25:duration=3 -f lavfi -i "
                           "sine=frequency=440:sample_rate=48000:duration=3 -c:v mpeg2video -b:v 1M -c:a mp2 -b:a "
                           "192k -f mpegts '" + path + "'"));
    const std::string capture = Tmp(std::string("paced-") + c.name + ".raw");
    double wallSeconds = 0;
    PlayResult r;
    std::int64_t settledTick = 0;
    std::uint64_t settledPictures = 0;
    {
        CScopedEnv paced("VELIN_UNPACED", nullptr);
        CScopedEnv realRate("SDL_DISKAUDIODELAY", nullptr);  // the disk driver then keeps the device's pace
        CScopedEnv file("SDL_DISKAUDIOFILE", capture.c_str());
        const auto start = std::chrono::steady_clock::now();
        r = PlayFile(path, c.videoPid, 0x101, STREAM_ID_MPEG_AUDIO, [&] {
            // Where the first second of pictures ends: from there on the
            // audio queue has settled and the pictures keep a steady pace.
            const PlayerStats* stats = LastPlaybackStats();
            if (stats && settledTick == 0 && stats->nPicturesDrawn >= 25) {
                settledTick = TickCount();
                settledPictures = stats->nPicturesDrawn;
            }
        });
        wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ASSERT_EQ(r.started, DECODE_WORK_STARTED);
    ASSERT_TRUE(r.ended);
    ASSERT_GT(r.mpaFrames, 100u);
    if (c.videoPid > 0) {
        ASSERT_EQ(r.pictures, 75u);
        // The pictures keep the stream's 40 ms, not the pace at which the
        // audio output takes blocks into its queue.
        const PlayerStats* stats = LastPlaybackStats();
        ASSERT_GT(settledTick, 0);
        ASSERT_LT(settledPictures, r.pictures);
        const double perPicture = static_cast<double>(stats->nLastPictureTick - settledTick) /
                                  static_cast<double>(r.pictures - settledPictures);
        EXPECT_GT(perPicture, 0.9 * 40.0);
        EXPECT_LT(perPicture, 1.2 * 40.0);
        const double overall = static_cast<double>(stats->nLastPictureTick - stats->nFirstPictureTick) /
                               static_cast<double>(r.pictures - 1);
        EXPECT_GT(overall, 0.85 * 40.0) << "the pictures raced ahead of the sound";
    }
    EXPECT_EQ(r.blocksPlayed, r.mpaFrames);
    EXPECT_TRUE(LastPlaybackStats()->bAudioPlayedOut);
    // One frame of slack for the encoder's silent edges.
    const std::uint64_t framePairs = 1152;
    EXPECT_GE(SoundingPairs(ReadWholeFile(capture)) + framePairs, r.mpaFrames * framePairs)
        << "the end of the sound was cut off";
    // Generous bounds: a few per cent of scheduling either way is fine; a
    // second of audio left unheard or video racing ahead of the sound is not.
    const double streamSeconds = static_cast<double>(r.mpaFrames * framePairs) / 48000.0;
    EXPECT_GT(wallSeconds, 0.93 * streamSeconds);
    EXPECT_LT(wallSeconds, 1.25 * streamSeconds + 0.5);
    std::filesystem::remove(path);
    std::filesystem::remove(capture);
}

// A stop by the user at the end of the file does not wait for the queued
// sound (about a second without video) to play out.
TEST(PlaybackPlayOut, StopAtTheEndDoesNotWaitForTheQueue) {
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const std::string path = Tmp("stop-at-end.ts");
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -c:a mp2 "
                           "-b:a 192k -f mpegts '" + path + "'"));
    const std::uint64_t size = std::filesystem::file_size(path);
    const std::string capture = Tmp("stop-at-end.raw");
    CScopedEnv realRate("SDL_DISKAUDIODELAY", nullptr);
    CScopedEnv file("SDL_DISKAUDIOFILE", capture.c_str());
    auto record = FileRecord(-1, 0x100, STREAM_ID_MPEG_AUDIO);  // the only stream
    record->strFile = path.c_str();
    g_pDecPar = record.get();
    ASSERT_EQ(decoderWork(), DECODE_WORK_STARTED);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (LastPlaybackStats()->nBytesProcessed < size && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    ASSERT_EQ(LastPlaybackStats()->nBytesProcessed, size);
    RING_BUFFER_* ring = record->pRing.load();
    ASSERT_NE(ring, nullptr);
    ring->bStop = 1;
    EXPECT_TRUE(WaitForEnd(*record, 400ms)) << "the stop waited for the queued sound";
    EXPECT_TRUE(LastPlaybackEnded(5000));
    EXPECT_FALSE(LastPlaybackStats()->bAudioPlayedOut);
    EXPECT_GT(LastPlaybackStats()->nMpaFrames, 100u);
    g_pDecPar = nullptr;
    std::filesystem::remove(path);
    std::filesystem::remove(capture);
}

INSTANTIATE_TEST_SUITE_P(Outputs, PlaybackPaced,
                         ::testing::Values(PacedCase{"audioOnly", -1}, PacedCase{"videoAndAudio", 0x100}),
                         NameFromLabel{});

}  // namespace

namespace {

// Interleaved 16-bit stereo pairs of a raw PCM file.
std::vector<std::int16_t> ReadPcm16(const std::string& path) {
    const auto bytes = ReadWholeFile(path);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

std::size_t FirstLoud(const std::vector<std::int16_t>& pcm) {
    for (std::size_t i = 0; i < pcm.size(); ++i)
        if (std::abs(pcm[i]) > 2000)
            return i & ~std::size_t{1};
    return pcm.size();
}

// Where the played sound falls silent between its first and its last sound.
std::string SilentRuns(const std::vector<std::int16_t>& pcm, std::size_t from, int sampleRate) {
    std::string runs;
    std::size_t last = pcm.size();
    while (last > from && pcm[last - 1] == 0)
        --last;
    for (std::size_t i = from / 2; i < last / 2;) {
        std::size_t j = i;
        while (j < last / 2 && pcm[2 * j] == 0 && pcm[2 * j + 1] == 0)
            ++j;
        if (j - i >= 64)
            runs += "; " + std::to_string(j - i) + " silent pairs at " +
                    std::to_string(static_cast<double>(i) / sampleRate) + " s";
        i = j + 1;
    }
    return runs;
}

struct ContinuityCase {
    const char* name;
    const char* video;  // ffmpeg's picture size
    int sampleRate;
    const char* audioBitrate;
};

void PrintTo(const ContinuityCase& c, std::ostream* os) { *os << c.name; }

class PlaybackSoundContinuity : public ::testing::TestWithParam<ContinuityCase> {};

// Played as the program plays it, into a consumer that takes the sound at
// its real rate: every sample from the first to the last sound is ffmpeg's
// decode of the same file within 2 LSB, so no block went missing and no
// silence was slipped in where the output queue ran dry.
TEST_P(PlaybackSoundContinuity, PlaysTheWholeDecodeWithoutAGap) {
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto& c = GetParam();
    const std::string path = Tmp(std::string("continuity-") + c.name + ".ts");
    const std::string reference = Tmp(std::string("continuity-") + c.name + ".ref");
    const std::string capture = Tmp(std::string("continuity-") + c.name + ".raw");
    const std::string rate = std::to_string(c.sampleRate);
    // Two tones, one per channel, never silent for long: a gap shows as a shift.
    ASSERT_TRUE(RunCommand(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=") + c.video +
                           ":rate=25:duration=8 -f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*554*t):s=" +
                           rate + ":d=8' -c:v mpeg2video -c:a mp2 -b:a " + c.audioBitrate + " -f mpegts '" + path + "'"));
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y -i '" + path + "' -map 0:a -ac 2 -f s16le -c:a pcm_s16le '" + reference +
                           "'"));
    PlayResult r;
    {
        CScopedEnv paced("VELIN_UNPACED", nullptr);
        CScopedEnv realRate("SDL_DISKAUDIODELAY", nullptr);
        CScopedEnv file("SDL_DISKAUDIOFILE", capture.c_str());
        r = PlayFile(path, 0x100, 0x101);
    }
    ASSERT_EQ(r.started, DECODE_WORK_STARTED);
    ASSERT_TRUE(r.ended);
    const auto expected = ReadPcm16(reference);
    const auto played = ReadPcm16(capture);
    ASSERT_GT(expected.size(), static_cast<std::size_t>(7 * 2 * c.sampleRate));

    // The played sound starts where ffmpeg's decode starts, give or take the
    // silence in front of it.
    const std::size_t firstExpected = FirstLoud(expected);
    const std::size_t firstPlayed = FirstLoud(played);
    ASSERT_LT(firstExpected, expected.size());
    ASSERT_LT(firstPlayed, played.size());
    ASSERT_GE(firstPlayed, firstExpected) << "the start of the sound is missing";
    const std::size_t offset = firstPlayed - firstExpected;
    std::size_t mismatches = 0, firstMismatch = expected.size();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int got = offset + i < played.size() ? played[offset + i] : 0;
        if (std::abs(got - expected[i]) > 2) {
            if (mismatches++ == 0)
                firstMismatch = i;
        }
    }
    EXPECT_EQ(mismatches, 0u) << "the sound departs from ffmpeg's decode "
                              << static_cast<double>(firstMismatch / 2) / c.sampleRate << " s into the stream"
                              << SilentRuns(played, firstPlayed, c.sampleRate);
    std::filesystem::remove(path);
    std::filesystem::remove(reference);
    std::filesystem::remove(capture);
}

// AC-3 comes in blocks of 256 samples, six to a frame: the same pacing
// keeps its queue from running dry (liba52's level differs from ffmpeg's,
// so only silence is looked for).
TEST(PlaybackSoundContinuityAc3, NoSilenceBetweenTheFirstAndTheLastSound) {
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const std::string path = Tmp("continuity-ac3.ts");
    const std::string capture = Tmp("continuity-ac3.raw");
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25:duration=5 -f lavfi -i "
                           "'aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*554*t):s=48000:d=5' -c:v mpeg2video -c:a ac3 "
                           "-b:a 192k -f mpegts '" + path + "'"));
    PlayResult r;
    {
        CScopedEnv paced("VELIN_UNPACED", nullptr);
        CScopedEnv realRate("SDL_DISKAUDIODELAY", nullptr);
        CScopedEnv file("SDL_DISKAUDIOFILE", capture.c_str());
        r = PlayFile(path, 0x100, 0x101, STREAM_ID_AC3);
    }
    ASSERT_EQ(r.started, DECODE_WORK_STARTED);
    ASSERT_TRUE(r.ended);
    ASSERT_GT(r.ac3Frames, 150u);
    const auto played = ReadPcm16(capture);
    const std::size_t first = FirstLoud(played);
    ASSERT_LT(first, played.size());
    EXPECT_EQ(SilentRuns(played, first, 48000), "");
    // Every decoded block was heard.
    EXPECT_GE(played.size() / 2 - first / 2 + 256, r.ac3Frames * 1536);
    std::filesystem::remove(path);
    std::filesystem::remove(capture);
}

INSTANTIATE_TEST_SUITE_P(Streams, PlaybackSoundContinuity,
                         ::testing::Values(ContinuityCase{"cif44k", "352x288", 44100, "224k"},
                                           ContinuityCase{"sd48k", "720x576", 48000, "192k"}),
                         NameFromLabel{});

}  // namespace
