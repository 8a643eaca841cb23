// Captures from the emulator's data connection to a file.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "DeviceFixture.h"
#include "TestNames.h"
#include "core/CaptureWriter.h"

namespace {

namespace fs = std::filesystem;

// The stamp is month and day, then hour, minute and second, two digits each. It takes the place of
// the token, or goes on the end of a pattern that has none. A ".ts" already on the pattern is not
// doubled, so "/tmp/rec.ts" gives "rec1217_115804.ts" and "/media/Disk/rec" gains both stamp and
// extension.
TEST(CaptureFileName, ReplacesTheDateTimeToken) {
    std::tm t{};
    // tm_mon counts from 0, so 11 comes out as the 12 in "1217"; the day counts from 1. The 4
    // seconds below show the zero padding, "04".
    t.tm_mon = 11;
    t.tm_mday = 17;
    t.tm_hour = 11;
    t.tm_min = 58;
    t.tm_sec = 4;
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\inp_DATE_TIME.ts", "D:\\inp_1217_115804.ts"},
        {"E:\\cap", "E:\\cap1217_115804.ts"},
        {"/home/user/inp_DATE_TIME.ts", "/home/user/inp_1217_115804.ts"},
        // A capital D elsewhere in the path is just a letter.
        {"/media/Disk/Dave/rec_DATE_TIME.ts", "/media/Disk/Dave/rec_1217_115804.ts"},
        {"/media/Disk/rec", "/media/Disk/rec1217_115804.ts"},
        {"/tmp/rec.ts", "/tmp/rec1217_115804.ts"},
    };
    for (const auto& [pattern, expected] : cases)
        EXPECT_EQ(CaptureFileName(pattern, t), expected) << pattern;
}

TEST(CapturePacketStart, FindsTheFirstPacketAndItsSize) {
    std::vector<std::uint8_t> data(1000, 0x00);
    int size = 0;
    EXPECT_EQ(FindFirstPacketStart(data.data(), data.size(), size), -1);
    // A start needs a second 0x47 one packet length further on: here offsets 5 and 193, which
    // gives 188.
    data[5] = data[5 + 188] = 0x47;
    EXPECT_EQ(FindFirstPacketStart(data.data(), data.size(), size), 5);
    EXPECT_EQ(size, 188);
    // Now 193 and 209 both hold 0x47, so offset 5 fits either length. The expected answer is 204:
    // the longer size wins when both match.
    data[5 + 204] = 0x47;
    EXPECT_EQ(FindFirstPacketStart(data.data(), data.size(), size), 5);
    EXPECT_EQ(size, 204);
    // A lone 0x47 is no packet start; and none is looked for past 204 bytes.
    std::vector<std::uint8_t> late(1000, 0x00);
    // Offsets 191 and 207 stay zero, so the 0x47 at 3 has no partner at either length. The pair at
    // 250 and 438 is a good 188-byte match, but lies beyond the first 204 bytes.
    late[3] = 0x47;
    late[250] = late[250 + 188] = 0x47;
    EXPECT_EQ(FindFirstPacketStart(late.data(), late.size(), size), -1);
}

// A file that cannot be opened reads as empty rather than failing here, so it is the callers' size
// and content checks that notice it.
std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the next line looks at it.
void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(CaptureNewFile, NeverOpensAFileThatExists) {
    const fs::path dir = fs::temp_directory_path() / ("tsa_new_file_" + std::to_string(::getpid()));
    // Which suffix is free depends on what the folder holds, so leftovers under the same process
    // id would change the expected names.
    fs::remove_all(dir);
    fs::create_directories(dir / "with.dot");
    WriteText(dir / "cap_1217_115804.ts", "first");
    WriteText(dir / "twice.ts", "first");
    WriteText(dir / "twice_1.ts", "second");
    WriteText(dir / "plain", "first");
    WriteText(dir / "with.dot" / "cap", "first");
    struct Case {
        const char* asked;
        const char* taken;
    };
    // The suffix goes before the extension and counts up to the first free number: with twice.ts
    // and twice_1.ts present, twice.ts is taken as twice_2.ts. A name without an extension gets
    // the suffix at its end.
    const Case cases[] = {
        {"free.ts", "free.ts"},
        {"cap_1217_115804.ts", "cap_1217_115804_1.ts"},
        {"twice.ts", "twice_2.ts"},
        {"plain", "plain_1"},
        {"with.dot/cap", "with.dot/cap_1"},   // a dot in a folder is no extension
    };
    for (const Case& c : cases) {
        std::string taken;
        std::FILE* file = CreateNewFile((dir / c.asked).string(), taken);
        ASSERT_NE(file, nullptr) << c.asked;
        EXPECT_EQ(std::fputs("new", file) >= 0, true);
        // The three bytes may sit in the stdio buffer until the file is closed, so closing must
        // come before the content is read back.
        std::fclose(file);
        EXPECT_EQ(taken, (dir / c.taken).string()) << c.asked;
        EXPECT_EQ(ReadFile(taken), (std::vector<std::uint8_t>{'n', 'e', 'w'})) << c.asked;
    }
    // Files that were there keep what they held.
    for (const char* name : {"cap_1217_115804.ts", "twice.ts", "plain", "with.dot/cap"})
        EXPECT_EQ(ReadFile(dir / name), (std::vector<std::uint8_t>{'f', 'i', 'r', 's', 't'})) << name;
    EXPECT_EQ(ReadFile(dir / "twice_1.ts").size(), 6u);
    // A folder that does not exist is an error, not a loop over names.
    std::string taken = "unchanged";
    EXPECT_EQ(CreateNewFile((dir / "missing" / "cap.ts").string(), taken), nullptr);
    // On failure the output name is left as it was, so a caller must go by the returned pointer
    // and not by the name.
    EXPECT_EQ(taken, "unchanged");
    fs::remove_all(dir);
}

// Where two byte strings first differ (the shorter length when one is a prefix of the other).
std::size_t FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    // Equal strings give their common length, so a result equal to one string's size says that it
    // is a prefix of the other. "abc" against "abcd" gives 3.
    return at;
}

// Fixture for captures into a folder of the test's own. A test calls Connect first, which creates
// the CCapture, then sets the record mode and limit on the engine, then runs Capture and compares
// the bytes with Expected or the emulator's stream.
class CaptureTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Test name and process id keep tests running side by side apart. A parameterised test's
        // name contains a slash, as in "EndsOnTheLastWholePacket/direct188", so dir can be two
        // levels deep and create_directories has to make both.
        dir = fs::temp_directory_path() / (std::string("tsa_capture_") + info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        engine.strCapturePath = (dir / "cap_DATE_TIME.ts").string();
    }
    void TearDown() override {
        // The capture was built on *link, so it goes before the base class tears down its side.
        // The folder goes last, when no capture is left to write into it.
        capture.reset();
        DeviceTest::TearDown();
        fs::remove_all(dir);
    }

    bool Connect(FakeDeviceConfig config) {
        // Short-circuit order matters: StartDevice must succeed before address is used to connect.
        // Either failure returns false before a capture exists, so callers must assert the result
        // before touching capture.
        if (!StartDevice(config) || link->ConnectDevice(false, address) != CONNECT_OK)
            return false;
        engine.nMode = MODE_ASI_RECORD;
        engine.nInputKind = 1;
        engine.byPollEnable = 1;
        capture = std::make_unique<CCapture>(*link);
        // The control connection being accepted does not mean the data connection is up yet, and
        // the captured bytes come over the latter.
        return WaitFor([&] { return device->DataConnected(); });
    }

    // Runs a capture to its end; the file's bytes.
    std::vector<std::uint8_t> Capture(std::int16_t video, std::int16_t audio, std::int32_t slots = 0) {
        // EXPECT and not ASSERT, because the fatal GoogleTest macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_EQ(capture->Start(video, audio, slots), 0);
        EXPECT_TRUE(WaitFor([&] { return !capture->Running(); }, 30000)) << "the capture did not end";
        // The end is awaited before the state, the ring and the file are looked at. Each test that
        // comes through here, a failed capture included, thus also checks that the ring's memory
        // and semaphore were given up.
        capture->WaitForEnd();
        EXPECT_EQ(engine.byCaptureState.load(), 0);
        EXPECT_FALSE(engine.pCaptureRing->HasMemory());
        EXPECT_EQ(engine.pCaptureRing->pSemFilled, nullptr);
        return ReadFile(capture->FileName());
    }

    // What the file must hold: the whole packets among the first `bytes` of the stream.
    std::vector<std::uint8_t> Expected(std::size_t bytes, int packetSize = 188) {
        // Cuts the count down to whole packets: 1000000 bytes at 188 leave a remainder of 28, so
        // 999972 are asked for.
        return device->CaptureStream(bytes - bytes % static_cast<std::size_t>(packetSize));
    }

    fs::path dir;
    std::unique_ptr<CCapture> capture;
};

TEST_F(CaptureTest, WholeStreamUpToTheLimit) {
    TSA_REQUIRE_DATA("test-108.ts");
    ASSERT_TRUE(Connect(Config("test-108.ts")));
    engine.byRecordMode = 1;
    engine.nCaptureLimit = 3000000;  // not a whole number of packets
    const std::vector<std::uint8_t> file = Capture(-1, -1);
    // 15957 packets of 188 bytes make 2999916; the 84 bytes left up to the limit are part of a
    // packet and are not in the file.
    ASSERT_EQ(file.size(), 3000000u - 3000000 % 188) << "the last whole packet ends it";
    EXPECT_TRUE(file == Expected(3000000)) << "the file differs from the stream";
    EXPECT_TRUE(std::regex_match(fs::path(capture->FileName()).filename().string(),
                                 std::regex(R"(cap_\d{4}_\d{6}\.ts)")))
        << capture->FileName();
    EXPECT_EQ(fs::path(capture->FileName()).parent_path(), dir);
    // The device was told in order: raw filter on, capture on, finish, capture off, filter off.
    std::vector<std::uint32_t> order;
    // Requests other than these two commands are skipped. Command and first parameter are packed
    // into one number, so one vector comparison checks both values and order.
    for (const FakeRequest& r : device->Requests())
        if (r.command == DEVCMD_CAPTURE_FILTER || r.command == DEVCMD_CAPTURE_ENABLE)
            order.push_back(r.command << 8 | r.p1);
    const std::vector<std::uint32_t> expected = {DEVCMD_CAPTURE_FILTER << 8 | 1, DEVCMD_CAPTURE_ENABLE << 8 | 1,
                                                 DEVCMD_CAPTURE_FILTER << 8 | 2, DEVCMD_CAPTURE_ENABLE << 8 | 0,
                                                 DEVCMD_CAPTURE_FILTER << 8 | 0};
    EXPECT_EQ(order, expected);
    bool done = false;
    for (const auto& n : sink.of(CRecordingSink::Kind::Progress))
        done = done || n.wParam == ProgressWord(PROGRESS_DONE);
    EXPECT_TRUE(done);
    // Ending a capture must leave the engine running, not stop it along with the writer.
    EXPECT_EQ(engine.nRunState.load(), RUN_STATE_RUNNING);
}

TEST_F(CaptureTest, PidPairKeepsOnlyItsPids) {
    TSA_REQUIRE_DATA("test-025.ts");
    ASSERT_TRUE(Connect(Config("test-025.ts")));
    engine.byRecordMode = 0;
    engine.nCaptureLimit = 1000000;
    const std::vector<std::uint8_t> file = Capture(0x1000, 0x1001);
    // One 32-bit word carries both PIDs: audio 0x1001 in the upper half, video 0x1000 in the
    // lower.
    EXPECT_EQ(device->PidPair(), 0x10011000u);
    ASSERT_EQ(file.size() % 188, 0u);
    EXPECT_TRUE(file == Expected(1000000));
    // Expected comes from the emulator's own filtered stream, so the PIDs are also read from the
    // packets themselves. A PID is the low 5 bits of byte 1 followed by byte 2: 0x50 0x01 gives
    // 0x1001.
    for (std::size_t at = 0; at + 188 <= 1000000 - 1000000 % 188; at += 188) {
        const int pid = (file[at + 1] & 0x1F) << 8 | file[at + 2];
        ASSERT_TRUE(pid == 0x1000 || pid == 0x1001) << at;
    }
}

TEST_F(CaptureTest, AudioOnlyPairKeepsTheAudioPid) {
    TSA_REQUIRE_DATA("test-025.ts");
    ASSERT_TRUE(Connect(Config("test-025.ts")));
    engine.byRecordMode = 0;
    engine.nCaptureLimit = 300000;
    const std::vector<std::uint8_t> file = Capture(-1, 0x1001);
    // The missing video PID, -1, goes out as 0xFFFF in the lower half.
    EXPECT_EQ(device->PidPair(), 0x1001FFFFu);
    ASSERT_GE(file.size(), 188u);
    EXPECT_EQ((file[1] & 0x1F) << 8 | file[2], 0x1001);
    EXPECT_TRUE(file == Expected(300000));
}

TEST_F(CaptureTest, PidListSendsTheListAndKeepsItsPids) {
    TSA_REQUIRE_DATA("test-025.ts");
    ASSERT_TRUE(Connect(Config("test-025.ts")));
    engine.byRecordMode = 2;
    // The count says how many entries of aRecordPids are in use, so it has to match the three set
    // below.
    engine.nRecordPidCount = 3;
    engine.aRecordPids[0] = 0x0000;
    engine.aRecordPids[1] = 0x0810;
    engine.aRecordPids[2] = 0x1001;
    engine.nCaptureLimit = 400000;
    const std::vector<std::uint8_t> file = Capture(-1, -1);
    EXPECT_EQ(device->PidList(), (std::vector<int>{0x0000, 0x0810, 0x1001}));
    EXPECT_EQ(device->FilterKind(), 2);
    EXPECT_TRUE(file == Expected(400000));
}

TEST_F(CaptureTest, DirectModeWritesSlotsAsTheyCome) {
    TSA_REQUIRE_DATA("test-108.ts");
    FakeDeviceConfig config = Config("test-108.ts");
    config.streamRateBps = 80000000;
    ASSERT_TRUE(Connect(config));
    engine.byRecordMode = 1;
    engine.nCaptureLimit = 3000000;  // above the capacity of an 8-slot ring
    const std::vector<std::uint8_t> file = Capture(-1, -1, 8);
    // In this mode slots are written whole, so the file may run past the limit. Its length is
    // therefore checked as a multiple of the slot size, and the stream to compare with is asked
    // for by the file's actual length.
    ASSERT_GE(file.size(), 3000000u);
    EXPECT_EQ(file.size() % LIVE_SLOT_SIZE, 0u);
    EXPECT_TRUE(file == device->CaptureStream(file.size()));
}

TEST_F(CaptureTest, LimitJustBelowTheRingIsNotOverwritten) {
    TSA_REQUIRE_DATA("test-108.ts");
    FakeDeviceConfig config = Config("test-108.ts");
    config.streamRateBps = 80000000;
    ASSERT_TRUE(Connect(config));
    engine.byRecordMode = 1;
    // Inside an 8-slot ring, but so close to its end that the data thread's
    // lead would wrap onto the start of a capture kept in the ring.
    engine.nCaptureLimit = 8 * static_cast<std::int64_t>(LIVE_SLOT_SIZE) - 100000;
    const std::vector<std::uint8_t> file = Capture(-1, -1, 8);
    // A lower bound will do: had the data thread wrapped onto the start, the comparison with the
    // stream would show it whatever the final length.
    ASSERT_GE(file.size(), static_cast<std::size_t>(engine.nCaptureLimit));
    EXPECT_TRUE(file == device->CaptureStream(file.size()));
}

TEST_F(CaptureTest, SlowWriterStillGetsTheWholeStream) {
    TSA_REQUIRE_DATA("test-108.ts");
    // The emulator streams as fast as loopback goes; the writer takes 15 ms
    // a slot, as a slow disk would, so the data thread runs into slots the
    // writer has not written yet unless it waits for them.
    ASSERT_TRUE(Connect(Config("test-108.ts")));
    engine.byRecordMode = 1;
    // Forty slots through a ring of eight: the data thread has to come round five times, each time
    // onto slots the slow writer may still hold.
    engine.nCaptureLimit = 40 * static_cast<std::int64_t>(LIVE_SLOT_SIZE);
    // Atomic because the hook counts on the writer's side while the test reads the total from its
    // own thread.
    std::atomic<int> slowSlots{0};
    capture->SetSlotWrittenHook([&] {
        ++slowSlots;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    });
    const std::vector<std::uint8_t> file = Capture(-1, -1, 8);
    EXPECT_GE(slowSlots.load(), 40);
    ASSERT_GE(file.size(), static_cast<std::size_t>(engine.nCaptureLimit));
    EXPECT_EQ(file.size() % LIVE_SLOT_SIZE, 0u);
    const std::vector<std::uint8_t> stream = device->CaptureStream(file.size());
    // The offset is worked out for the message: where the file leaves the stream tells which slot
    // was overwritten or lost.
    const std::size_t same = FirstDifference(file, stream);
    EXPECT_EQ(same, file.size()) << "the file leaves the stream at byte " << same;
}

TEST_F(CaptureTest, SlowLivePlaybackReadsTheWholeStream) {
    TSA_REQUIRE_DATA("test-025.ts");
    ASSERT_TRUE(Connect(Config("test-025.ts")));
    engine.nDecodeSource = 0;
    ASSERT_EQ(capture->Start(0x1000, 0x1001), 0);
    RING_BUFFER_& ring = *engine.pCaptureRing;
    ASSERT_EQ(ring.nSlotCount, LIVE_RING_SLOTS_AV);
    // The player's side of the live ring: one filled slot to begin with,
    // then every slot the data thread has moved past, each given back when
    // it has been read, slowly.
    std::vector<std::uint8_t> played;
    // Three full rounds, so slots are reused while the player lags; a single round would never put
    // the data thread back onto an unread slot.
    const int wanted = 3 * LIVE_RING_SLOTS_AV;
    ASSERT_TRUE(ring.pSemFilled->Wait(20000));
    for (int n = 0, slot = 0; n < wanted; ++n, slot = (slot + 1) % ring.nSlotCount) {
        // While the write index equals this slot it may still be being filled. Once the index has
        // moved on, the slot is complete and can be copied.
        ASSERT_TRUE(WaitFor([&] { return ring.nWriteIndex.load() != slot; }, 20000)) << "slot " << n;
        const std::uint8_t* data = ring.Slot(slot);
        played.insert(played.end(), data, data + ring.nSlotSize);
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        // Given back after the copy, not before: a freed slot may be refilled at once, and the
        // player would then read newer data in its place.
        ring.pSemFree->Release(1);
    }
    // Live playback is ended by request here, since the test sets no capture limit that would end
    // it.
    capture->RequestStop();
    ASSERT_TRUE(WaitFor([&] { return !capture->Running(); }, 30000));
    capture->WaitForEnd();
    EXPECT_EQ(device->PidPair(), 0x10011000u);
    const std::vector<std::uint8_t> stream = device->CaptureStream(played.size());
    const std::size_t same = FirstDifference(played, stream);
    EXPECT_EQ(same, played.size()) << "the playback leaves the stream at byte " << same;
}

TEST_F(CaptureTest, BrokenDataConnectionEndsTheCaptureWithAnError) {
    TSA_REQUIRE_DATA("test-108.ts");
    FakeDeviceConfig config = Config("test-108.ts");
    config.misbehave = FakeMisbehave::CloseData;
    ASSERT_TRUE(Connect(config));
    // Far more than arrives before the emulator drops the connection, so the break ends the
    // capture and not the limit.
    engine.nCaptureLimit = 50000000;
    const std::vector<std::uint8_t> file = Capture(-1, -1);
    EXPECT_TRUE(link->CaptureFailed());
    const auto messages = sink.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("采集已停止"), std::string::npos);
    // What was written is a clean prefix of the stream.
    EXPECT_TRUE(file == Expected(file.size()));
    // The data connection is made again for the next capture.
    EXPECT_TRUE(WaitFor([&] { return device->DataConnected(); }));
}

TEST_F(CaptureTest, UncreatableFileStartsNothing) {
    TSA_REQUIRE_DATA("test-025.ts");
    ASSERT_TRUE(Connect(Config("test-025.ts")));
    // Replaces the path from SetUp with one in a folder that is not there, so creating the file
    // has to fail.
    engine.strCapturePath = (dir / "missing" / "cap_DATE_TIME.ts").string();
    EXPECT_EQ(capture->Start(-1, -1), 1);
    EXPECT_EQ(sink.of(CRecordingSink::Kind::FileError).size(), 1u);
    EXPECT_FALSE(engine.pCaptureRing->HasMemory());
    // No filter command reached the device: the file is created before the device is told
    // anything, so a failure leaves nothing to undo there.
    EXPECT_EQ(device->CountRequests(DEVCMD_CAPTURE_FILTER), 0u);
    EXPECT_EQ(engine.byCaptureState.load(), 0);
}

// Two devices recorded into one folder, both captures named in the same
// second: two files, each whole and each its own device's stream.
TEST_F(CaptureTest, TwoDevicesInTheSameSecondWriteTwoFiles) {
    TSA_REQUIRE_DATA("test-025.ts");
    TSA_REQUIRE_DATA("test-108.ts");
    ASSERT_TRUE(StartDevice(Config("test-025.ts")));
    // StartDevice fills the fixture's device and address, and Connect below calls it again. The
    // first emulator is moved out and its address copied so that both survive the second start.
    std::unique_ptr<CFakeDevice> otherDevice = std::move(device);
    const std::uint32_t otherAddress = address;
    CAnalyzerEngine otherEngine;
    otherEngine.pSink = &sink;
    auto otherLink = std::make_unique<CDeviceLink>(otherEngine, FastTiming());
    ASSERT_TRUE(Connect(Config("test-108.ts")));
    ASSERT_EQ(otherLink->ConnectDevice(false, otherAddress), CONNECT_OK);
    ASSERT_TRUE(otherDevice->WaitUntil([&] { return otherDevice->DataConnected(); }, 5000));
    auto otherCapture = std::make_unique<CCapture>(*otherLink);
    // Only the captures talk to the devices.
    for (CAnalyzerEngine* e : {&engine, &otherEngine}) {
        e->nMode = MODE_ASI_RECORD;
        e->nInputKind = 1;
        e->byPollEnable = 0;
        e->byRecordMode = 1;
        e->nCaptureLimit = 1500000;
        e->strCapturePath = (dir / "cap_DATE_TIME.ts").string();
    }
    // A fixed clock makes both captures ask for the same name however far apart they really start,
    // so the clash happens on each run.
    const auto sameSecond = [] { return static_cast<std::time_t>(1700000000); };
    capture->SetNameClock(sameSecond);
    otherCapture->SetNameClock(sameSecond);

    int started = -1, otherStarted = -1;
    // Started from two threads so that the two creations can overlap: taking a free name has to
    // hold up against another capture doing the same.
    std::thread other([&] { otherStarted = otherCapture->Start(-1, -1, 16); });
    started = capture->Start(-1, -1, 16);
    // Joined before the asserts: a failing ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the process. The join also makes otherStarted ready to read.
    other.join();
    ASSERT_EQ(started, 0);
    ASSERT_EQ(otherStarted, 0);
    EXPECT_TRUE(WaitFor([&] { return !capture->Running() && !otherCapture->Running(); }, 30000));
    capture->WaitForEnd();
    otherCapture->WaitForEnd();

    EXPECT_NE(capture->FileName(), otherCapture->FileName());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified. Sorting puts the unsuffixed name first, because '.' comes
    // before '_': "cap_1217_115804.ts", then "cap_1217_115804_1.ts".
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(cap_\d{4}_\d{6}\.ts)"))) << names[0];
    EXPECT_EQ(names[1], names[0].substr(0, names[0].size() - 3) + "_1.ts");
    const std::size_t whole = 1500000 - 1500000 % 188;
    const std::vector<std::uint8_t> file = ReadFile(capture->FileName());
    const std::vector<std::uint8_t> otherFile = ReadFile(otherCapture->FileName());
    EXPECT_EQ(file.size(), whole);
    EXPECT_EQ(otherFile.size(), whole);
    // Which capture gets the plain name depends on the race, so each file is found through its own
    // capture's FileName and compared with its own device.
    EXPECT_TRUE(file == device->CaptureStream(whole)) << "not the stream of " << capture->FileName();
    EXPECT_TRUE(otherFile == otherDevice->CaptureStream(whole)) << "not the stream of " << otherCapture->FileName();

    // Taken down from user to used: the capture refers to the link, and the link talks to the
    // device.
    otherCapture.reset();
    otherLink.reset();
    otherDevice->Stop();
}

struct WholePacketCase {
    const char* name;
    const char* file;
    int packetSize;
    std::int32_t slots;   // 8: written as the slots come; 16: kept in the ring up to the limit
};

// Joins the capture fixture with the parameter, so each case gets its own folder, device and
// capture.
class CaptureEndTest : public CaptureTest, public ::testing::WithParamInterface<WholePacketCase> {};

// The device starts sending in the middle of a packet, and neither a slot
// nor the limit is a whole number of packets: the file is the device's
// stream from its first whole packet to its last, byte for byte.
TEST_P(CaptureEndTest, EndsOnTheLastWholePacket) {
    const WholePacketCase& c = GetParam();
    TSA_REQUIRE_DATA(c.file);
    FakeDeviceConfig config = Config(c.file);
    config.captureOffset = 100;
    config.streamRateBps = 80000000;
    ASSERT_TRUE(Connect(config));
    engine.byRecordMode = 1;
    const std::int64_t limit = 1000000;
    engine.nCaptureLimit = limit;
    const std::vector<std::uint8_t> file = Capture(-1, -1, c.slots);
    const std::size_t size = static_cast<std::size_t>(c.packetSize);
    // Starting 100 bytes into a packet leaves 88 bytes of it at 188, or 104 at 204, before the
    // next packet begins. The outer remainder turns a full packet into 0 for an offset that falls
    // on a boundary.
    const std::size_t skip = (size - 100 % size) % size;   // to the first packet start
    const bool direct = c.slots == 8;
    // Written slot by slot, the limit is rounded up to whole slots; kept in the ring, the data
    // ends at the limit itself.
    const std::size_t received = direct ? (limit + LIVE_SLOT_SIZE - 1) / LIVE_SLOT_SIZE * LIVE_SLOT_SIZE : limit;
    // For ring188 this is (1000000 - 88) / 188 = 5318 packets, 999784 bytes; for ring204 it is
    // 4901 packets, 999804 bytes.
    const std::size_t expected = (received - skip) / size * size;
    ASSERT_EQ(file.size(), expected);
    // This stream begins with the partial packet the device sent first, so it is asked for with
    // skip bytes more and compared from there on.
    const std::vector<std::uint8_t> sent = device->SentCaptureStream(skip + expected);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), sent.begin() + static_cast<long>(skip)))
        << "the file leaves the stream at byte "
        << FirstDifference(file, std::vector<std::uint8_t>(sent.begin() + static_cast<long>(skip), sent.end()));
    // Also checks the alignment without the emulator's help: a wrong skip or packet size would put
    // other bytes at these positions.
    for (std::size_t at = 0; at < file.size(); at += size)
        ASSERT_EQ(file[at], 0x47) << "packet at " << at;
}

// Both packet sizes go through both ways of writing, chosen by the slot count, since each way
// finds the end of the last packet from a different amount of received data.
INSTANTIATE_TEST_SUITE_P(
    Sizes, CaptureEndTest,
    ::testing::Values(WholePacketCase{"direct188", "test-108.ts", 188, 8},
                      WholePacketCase{"ring188", "test-108.ts", 188, 16},
                      WholePacketCase{"direct204", "test-171.1.ts", 204, 8},
                      WholePacketCase{"ring204", "test-171.1.ts", 204, 16}),
    NameFromLabel{});

}  // namespace
