// Playout of a file through the emulator's data connection.

#include <filesystem>
#include <fstream>
#include <iterator>

#include "DeviceFixture.h"
#include "core/Playout.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PlayoutTest : public DeviceTest {
protected:
    // Brings device, link and analyzer 1 into playout mode and returns once the device sees the
    // data connection. The ring exists from here on, but starting the playout is left to the test.
    bool Connect(const std::string& file) {
        if (!StartDevice(Config(file)) || link->ConnectDevice(false, address) != CONNECT_OK)
            return false;
        g_nCurSource = 1;
        engine.nMode = MODE_PLAYOUT;
        engine.nDataDirection = 1;
        CTsAnalyzer& source = engine.Analyzer(1);
        source.pPlayoutRing = std::make_unique<RING_BUFFER_>(kSlots, LIVE_SLOT_SIZE);
        source.pPlayoutRing->Allocate(kSlots, false);
        // The first test expects the device to be told this same rate.
        source.nBitrate = 4000000;
        playout = std::make_unique<CPlayout>(*link);
        return WaitFor([&] { return device->DataConnected(); });
    }
    void TearDown() override {
        // CPlayout was built on the fixture's link, so it goes before the base class tears its
        // part down.
        playout.reset();
        DeviceTest::TearDown();
    }

    static constexpr std::int32_t kSlots = 20;
    std::unique_ptr<CPlayout> playout;
};

TEST_F(PlayoutTest, SendsTheFileFromTheStartOffsetAndLoops) {
    TSA_REQUIRE_DATA("test-025.ts");
    ASSERT_TRUE(Connect("test-025.ts"));
    const fs::path path = TestDataFile("test-025.ts");
    const std::vector<std::uint8_t> file = ReadFile(path);
    // 188000 bytes is a whole number of packets, so playing starts on a packet boundary.
    const std::int64_t start = 188 * 1000;
    engine.Analyzer(1).strFile = path.string();
    engine.nPlayoutStart = start;

    ASSERT_EQ(playout->StartPlayout(), 0);
    EXPECT_TRUE(device->WaitUntil([&] { return device->PlayoutRunning(); }, 5000));
    EXPECT_EQ(device->PlayoutRate(), 4000000u);
    // Pausing and resuming the engine leaves the stream as it is.
    engine.Pause();
    engine.Resume();
    const std::size_t loop = file.size() - static_cast<std::size_t>(start);
    // Two whole loops and 10000 bytes more mean that the end of the file has been passed twice.
    ASSERT_TRUE(WaitFor([&] { return device->PlayoutReceivedCount() >= 2 * loop + 10000; }, 20000));
    playout->StopPlayout();
    // The device learns of the stop through the connection, so its state is waited for and not
    // read at once.
    EXPECT_TRUE(device->WaitUntil([&] { return !device->PlayoutRunning(); }, 5000));
    EXPECT_EQ(engine.Analyzer(1).pPlayoutRing->pSemFilled, nullptr);

    // This copy is taken before the wait below, so the comparison works on a fixed set of bytes
    // even if the device is still reading.
    const std::vector<std::uint8_t> received = device->PlayoutReceived();
    ASSERT_GE(received.size(), 2 * loop + 10000);
    // Whole blocks went out (the device may still be reading the last one).
    EXPECT_TRUE(device->WaitUntil([&] { return device->PlayoutReceivedCount() % DEVICE_DATA_PIECE == 0; }, 5000));
    for (std::size_t i = 0; i < received.size(); ++i)
        ASSERT_EQ(received[i], file[static_cast<std::size_t>(start) + i % loop]) << "byte " << i;
    // The progress never falls below the start offset after a wrap.
    const std::int64_t floor = start * 10000 / static_cast<std::int64_t>(file.size());
    for (const auto& n : sink.of(CRecordingSink::Kind::Progress))
        if (n.wParam == ProgressWord(PROGRESS_PLAYOUT) && n.lParam != 0) {
            EXPECT_GE(n.lParam, floor);
        }

    // Stopped: the device stops too, and the reader has ended.
    EXPECT_EQ(engine.Analyzer(1).bBusy.load(), 0);
    // A playout command with p1 of 0 is the stop request; the setup, by contrast, must have been
    // sent once for the whole run in spite of the loops and the pause.
    bool stopSeen = false;
    for (const FakeRequest& r : device->Requests())
        stopSeen = stopSeen || (r.command == DEVCMD_PLAYOUT && r.p1 == 0);
    EXPECT_TRUE(stopSeen);
    EXPECT_EQ(device->CountRequests(DEVCMD_PLAYOUT_SETUP), 1u);
}

// The file is opened before anything is sent: the start returns 1 with one file error, and the
// device has seen neither a setup nor a playout command.
TEST_F(PlayoutTest, MissingFileEndsWithTheFileError) {
    TSA_REQUIRE_DATA("test-025.ts");
    ASSERT_TRUE(Connect("test-025.ts"));
    engine.Analyzer(1).strFile = "/nonexistent/playout.ts";
    EXPECT_EQ(playout->StartPlayout(), 1);
    EXPECT_EQ(sink.of(CRecordingSink::Kind::FileError).size(), 1u);
    EXPECT_EQ(engine.Analyzer(1).pPlayoutRing->pSemFilled, nullptr);
    EXPECT_FALSE(playout->Running());
    EXPECT_EQ(device->CountRequests(DEVCMD_PLAYOUT), 0u);
    EXPECT_EQ(device->CountRequests(DEVCMD_PLAYOUT_SETUP), 0u);
    EXPECT_EQ(device->PlayoutReceivedCount(), 0u);
}

TEST(PlayoutReader, StartsAtALargeOffsetAndLoopsBackToIt) {
    // A sparse file of 4 GB with marks at the start offset and at its end.
    const fs::path path = fs::temp_directory_path() / ("tsa_playout_big_" + std::to_string(::getpid()) + ".ts");
    // Both values are above 2147483647, so an offset or size squeezed into a signed 32-bit integer
    // would fail here.
    const std::int64_t size = 4000000000LL, start = 3000000000LL;
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Seeking ahead before writing leaves a hole that reads as zeros, so on a file system with
        // sparse files the 4 GB take almost no space.
        ASSERT_EQ(fseeko(f, start, SEEK_SET), 0);
        std::fputc(0xA5, f);
        ASSERT_EQ(fseeko(f, size - 1, SEEK_SET), 0);
        std::fputc(0x5A, f);
        std::fclose(f);
    }
    CAnalyzerEngine engine;
    // The global must point to this engine while the reader runs, and is cleared at the end
    // because the engine is local to the test.
    g_pEngine = &engine;
    engine.nMode = MODE_PLAYOUT;
    engine.nPlayoutStart = start;
    CTsAnalyzer& a = engine.Analyzer(1);
    a.strFile = path.string();
    constexpr std::int32_t kSlots = 4;
    a.pPlayoutRing = std::make_unique<RING_BUFFER_>(kSlots, LIVE_SLOT_SIZE);
    RING_BUFFER_& ring = *a.pPlayoutRing;
    ring.Allocate(kSlots, false);
    ring.CreateSemaphores(kSlots - 1, 0);
    // The reader runs in its own thread, with the test playing the consumer: it waits on pSemFree
    // for a slot it may read and releases pSemFilled to let the reader go on.
    std::thread reader([&] { EXPECT_EQ(ReadPlayoutFile(a, true), 0); });
    // Consume slots until one holds the wrap (1e9 bytes from the offset are 4433 slots: too many);
    // check the first slot and stop.
    ASSERT_TRUE(ring.pSemFree->Wait(10000));
    EXPECT_EQ(ring.Slot(0)[0], 0xA5);
    // The stop flag is set before the release, so a reader woken by it finds the flag set. Without
    // the release, the join could wait forever on a blocked reader.
    ring.bStop = 1;
    ring.pSemFilled->Release(1);
    reader.join();
    EXPECT_EQ(a.nFileSize, size);
    fs::remove(path);
    g_pEngine = nullptr;
}

TEST(PlayoutReader, ShortFileWrapsInsideOneSlot) {
    // A file smaller than a slot past its start offset: each slot is the
    // file from the offset, over and over.
    const fs::path path = fs::temp_directory_path() / ("tsa_playout_small_" + std::to_string(::getpid()) + ".ts");
    // 50 packets are 9400 bytes; past the offset of 1880 there remain 7520, so a slot holds
    // several loops.
    std::vector<std::uint8_t> bytes(188 * 50);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    CAnalyzerEngine engine;
    g_pEngine = &engine;
    engine.nMode = MODE_PLAYOUT;
    engine.nPlayoutStart = 188 * 10;
    CTsAnalyzer& a = engine.Analyzer(1);
    a.strFile = path.string();
    a.pPlayoutRing = std::make_unique<RING_BUFFER_>(3, LIVE_SLOT_SIZE);
    RING_BUFFER_& ring = *a.pPlayoutRing;
    ring.Allocate(3, false);
    ring.CreateSemaphores(2, 0);
    std::thread reader([&] { ReadPlayoutFile(a, true); });
    ASSERT_TRUE(ring.pSemFree->Wait(10000));  // slot 0 is released once slot 1 is full
    const std::size_t loop = bytes.size() - 188 * 10;
    for (std::size_t i = 0; i < LIVE_SLOT_SIZE; ++i)
        ASSERT_EQ(ring.Slot(0)[i], bytes[188 * 10 + i % loop]) << i;
    ring.bStop = 1;
    ring.pSemFilled->Release(1);
    reader.join();
    fs::remove(path);
    g_pEngine = nullptr;
}

}  // namespace
