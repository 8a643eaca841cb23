// Playback from the frame through the player library, with SDL's dummy
// video and disk audio drivers: the monitor's progress and state, the end
// of the file, a stop in the middle, refused requests; and a capture start
// that gives up.

#include <QAction>
#include <QLabel>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

#include "FrameDevice.h"
#include "FrameFixture.h"
#include "TestData.h"
#include "TestNames.h"
#include "player/DllVelin.h"
#include "shell/CommandIds.h"
#include "shell/DecodeOptionDlg.h"
#include "shell/PromptDlg.h"

#ifdef TSA_HAVE_FAKE_DEVICE
#include "FakeDevice.h"
#include "shell/DeviceConnect.h"
#endif

namespace {

std::string PcmPath() {
    return (std::filesystem::temp_directory_path() / ("zrm-decode-" + std::to_string(::getpid()) + ".raw")).string();
}

// Threads of this process. A sanitizer's runtime starts a helper thread at
// the first thread a program makes: one thread made first keeps that out
// of the count.
int ThreadCount() {
    static const bool warmedUp = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmedUp;
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return count;
}

// The thread count once the threads that were joined have left the task
// list: a joined thread's entry goes a moment after the join returns (the
// kernel wakes the joiner before it reaps the thread), which a loaded
// machine can show. A thread that really lives on is still counted.
int ThreadCountAfterJoins(int expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int count = ThreadCount();
    while (count > expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        count = ThreadCount();
    }
    return count;
}

class DecodeTest : public FrameTest {
protected:
    void SetUp() override {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", PcmPath().c_str(), 1);
        ::setenv("SDL_DISKAUDIODELAY", "1", 1);
        ::setenv("VELIN_NO_MESSAGE_BOX", "1", 1);
        ::setenv("VELIN_UNPACED", "1", 1);
        FrameTest::SetUp();
    }
    void TearDown() override {
        FrameTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove(PcmPath(), ignored);
    }

    void SelectFile(const std::filesystem::path& path) {
        CTsAnalyzer& file = engine->Analyzer(1);
        file.strFile = path.string();
        file.nFileSize = static_cast<std::int64_t>(std::filesystem::file_size(path));
    }

    // Runs the window until the playback has ended, noting the pane texts seen.
    bool WaitForEnd(int timeoutMs) {
        return WaitFor(
            [this] {
                const QString progress = PaneText(4);
                if (!progress.isEmpty())
                    progressTexts.push_back(U8(progress));
                states.push_back(U8(PaneText(3)));
                if (frame->PlaybackRunning()) {
                    frame->UpdateCommandStates();
                    stopEnabledWhileRunning = stopEnabledWhileRunning || frame->Action(ID_STOP_AV)->isEnabled();
                }
                return engine->nDecodeSource.load() == -1;
            },
            timeoutMs);
    }

    std::vector<std::string> progressTexts, states;
    bool stopEnabledWhileRunning = false;
};

bool RunCommandOk(const std::string& command) { return std::system(command.c_str()) == 0; }

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(DecodeTest, FilePlaybackShowsProgressAndEndsAtTheEndOfTheFile) {
    TSA_REQUIRE_DATA("test-025.ts");
    // Played in its own time (about 2.5 s): the monitor sees it run.
    ::unsetenv("VELIN_UNPACED");
    ::unsetenv("SDL_DISKAUDIODELAY");
    SelectFile(TestDataFile("test-025.ts"));
    const int threadsBefore = ThreadCount();
    frame->StartDecode(1, 0x1000, 0x1001);
    EXPECT_EQ(engine->nDecodeSource.load(), 1);
    EXPECT_EQ(engine->Analyzer(1).bBusy.load(), 1) << "a file playback holds the file source";
    // A second request while the first plays is refused.
    frame->StartDecode(1, 0x1000, 0x1001);
    ASSERT_TRUE(WaitForEnd(30000));
    EXPECT_TRUE(stopEnabledWhileRunning);
    EXPECT_TRUE(Contains(states, U8(StateText(STATE_DECODING))));
    // Progress in whole per cent, never past 100.
    bool sawProgress = false;
    for (const std::string& text : progressTexts) {
        if (text.rfind("播放 ", 0) != 0)
            continue;
        sawProgress = true;
        EXPECT_LE(std::atoi(text.c_str() + std::string("播放 ").size()), 100) << text;
    }
    EXPECT_TRUE(sawProgress);
    WaitFor([this] { return PaneText(4).isEmpty(); }, 2000);
    EXPECT_EQ(U8(PaneText(3)), U8(StateText(STATE_STOPPED)));
    EXPECT_EQ(engine->Analyzer(1).bBusy.load(), 0);
    EXPECT_EQ(g_pDecPar, nullptr);
    frame->UpdateCommandStates();
    EXPECT_FALSE(frame->Action(ID_STOP_AV)->isEnabled());
    EXPECT_GT(std::filesystem::file_size(PcmPath()), 100000u) << "the sound was played";
    // Every thread of the playback has ended: the library's, SDL's and the monitor.
    frame->Shutdown();
    EXPECT_EQ(ThreadCountAfterJoins(threadsBefore), threadsBefore);
    EXPECT_EQ(finiDll(), 0);
}

TEST_F(DecodeTest, StopInTheMiddleEndsEveryThread) {
    TSA_REQUIRE_DATA("test-025.ts");
    // Played in its own time, so that there is a middle.
    ::unsetenv("VELIN_UNPACED");
    ::unsetenv("SDL_DISKAUDIODELAY");
    SelectFile(TestDataFile("test-025.ts"));
    const int threadsBefore = ThreadCount();
    frame->StartDecode(1, 0x1000, 0x1001);
    ASSERT_TRUE(WaitFor([this] { return frame->PlaybackRunning(); }, 10000));
    frame->UpdateCommandStates();
    ASSERT_TRUE(frame->Action(ID_STOP_AV)->isEnabled());
    const auto stopped = std::chrono::steady_clock::now();
    frame->OnCommand(ID_STOP_AV);
    ASSERT_TRUE(WaitForEnd(10000));
    // Generous: the file lasts about 2.4 s more; a stop does not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(2));
    EXPECT_EQ(engine->Analyzer(1).bBusy.load(), 0);
    EXPECT_EQ(g_pDecPar, nullptr);
    frame->Shutdown();
    EXPECT_EQ(ThreadCountAfterJoins(threadsBefore), threadsBefore);
}

TEST_F(DecodeTest, AFileThatCannotBeOpenedEndsThePlayback) {
    CTsAnalyzer& file = engine->Analyzer(1);
    file.strFile = "/nonexistent/zrm/none.ts";
    file.nFileSize = 1000;
    frame->StartDecode(1, 0x100, 0x101);
    ASSERT_TRUE(WaitForEnd(10000));
    EXPECT_EQ(file.bBusy.load(), 0);
    EXPECT_EQ(g_pDecPar, nullptr);
    // The next playback may start.
    TSA_REQUIRE_DATA("test-025.ts");
    SelectFile(TestDataFile("test-025.ts"));
    frame->StartDecode(1, 0x1000, 0x1001);
    EXPECT_EQ(engine->nDecodeSource.load(), 1);
    ASSERT_TRUE(WaitForEnd(30000));
}

struct RefusedCase {
    const char* name;
    int source, video, audio;
    bool fileBusy;
};

class DecodeRefused : public DecodeTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(DecodeRefused, StartsNothing) {
    const RefusedCase& c = GetParam();
    CTsAnalyzer& file = engine->Analyzer(1);
    file.strFile = "/nonexistent/zrm/none.ts";
    file.bBusy = c.fileBusy ? 1 : 0;
    frame->StartDecode(c.source, c.video, c.audio);
    EXPECT_EQ(engine->nDecodeSource.load(), -1);
    EXPECT_EQ(g_pDecPar, nullptr);
    EXPECT_EQ(file.bBusy.load(), c.fileBusy ? 1 : 0);
    EXPECT_EQ(frame->PromptBox(), nullptr) << "a capture was started";
    file.bBusy = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, DecodeRefused,
    ::testing::Values(RefusedCase{"sourceTwo", 2, 0x100, 0x101, false},
                      RefusedCase{"negativeSource", -1, 0x100, 0x101, false},
                      RefusedCase{"videoNullPid", 1, 0x1FFF, 0x101, false},
                      RefusedCase{"audioNullPid", 1, 0x100, 0x1FFF, false},
                      RefusedCase{"ac3NullPid", 1, 0x100, 0x1FFF | 0x2000, false},
                      RefusedCase{"fileAnalysisRunning", 1, 0x100, 0x101, true},
                      RefusedCase{"liveWithoutInput", 0, 0x100, 0x101, false}),
    NameFromLabel{});

struct ChoiceCase {
    const char* name;
    int videoItems, audioItems;  // entries the owner fills in
    int videoPick, audioPick;    // positions the user picks (-1: none)
};

class DecodeOptionChoice : public FrameTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(DecodeOptionChoice, OkHandsBackThePositions) {
    const ChoiceCase& c = GetParam();
    std::vector<std::pair<int, int>> chosen;
    CDecodeOptionDlg dialog(frame.get(), [&](int video, int audio) { chosen.emplace_back(video, audio); });
    EXPECT_EQ(U8(dialog.windowTitle()), "视音频解码选项");
    for (int i = 0; i < c.videoItems; ++i)
        dialog.VideoList()->addItem(QString::asprintf("0x%X", 0x100 + i));
    for (int i = 0; i < c.audioItems; ++i)
        dialog.AudioList()->addItem(QString::asprintf("0x%X", 0x200 + i));
    dialog.VideoList()->setCurrentIndex(c.videoPick);
    dialog.AudioList()->setCurrentIndex(c.audioPick);
    dialog.show();
    // Escape leaves the dialog open and chooses nothing.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &escape);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(chosen.empty());
    dialog.OnOK();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], std::make_pair(c.videoPick, c.audioPick));
    EXPECT_FALSE(dialog.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Choices, DecodeOptionChoice,
                         ::testing::Values(ChoiceCase{"both", 2, 3, 1, 2}, ChoiceCase{"audioOnly", 0, 2, -1, 0},
                                           ChoiceCase{"nothingPicked", 2, 2, -1, -1}),
                         NameFromLabel{});

TEST_F(FrameTest, DecodeOptionCancelChoosesNothing) {
    bool called = false;
    CDecodeOptionDlg dialog(frame.get(), [&](int, int) { called = true; });
    dialog.VideoList()->addItem("0x100");
    dialog.show();
    dialog.OnCancel();
    EXPECT_FALSE(called);
    EXPECT_FALSE(dialog.isVisible());
}

#ifdef TSA_HAVE_FAKE_DEVICE

// The emulator of test-025.ts at a rate (0: as fast as it goes), reached by the frame.
std::unique_ptr<CFakeDevice> StartDevice(CAnalyzerEngine& engine, unsigned first, double sleepScale,
                                         std::uint64_t rateBps = 0) {
    FakeDeviceConfig config;
    config.tsFile = TestDataFile("test-025.ts").string();
    config.streamRateBps = rateBps;
    return StartFrameDevice(engine, config, first, sleepScale);
}

std::vector<std::int16_t> ReadPcm16(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

struct LiveCase {
    const char* name;
    int videoPid;
    int ringSlots;
};

class LivePlayback : public DecodeTest, public ::testing::WithParamInterface<LiveCase> {};

// A live playback of the emulator's stream (the capture looped from its
// start): the capture ring is sized for it, the sound played is ffmpeg's
// decode of the same capture, and the stop ends the capture and the playback.
TEST_P(LivePlayback, PlaysTheDevicesSoundAndStops) {
    TSA_REQUIRE_DATA("test-025.ts");
    if (!RunCommandOk("ffmpeg -version >/dev/null 2>&1"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const LiveCase& c = GetParam();
    const std::string reference = PcmPath() + ".ref";
    ASSERT_TRUE(RunCommandOk("ffmpeg -v error -y -i '" + TestDataFile("test-025.ts").string() +
                             "' -map 0:a -ac 2 -f s16le -c:a pcm_s16le '" + reference + "'"));
    ::unsetenv("VELIN_UNPACED");
    ::unsetenv("SDL_DISKAUDIODELAY");
    auto device = StartDevice(*engine, 221, 0.05, 5000000);
    ASSERT_NE(device, nullptr) << "no loopback address free for the emulator";
    frame->OnConnectDevice();
    ASSERT_EQ(engine->bConnected.load(), 1);
    frame->OnCommand(32770);
    ASSERT_TRUE(WaitFor([this] { return engine->Analyzer(0).nBitrate > 0; }, 20000));

    frame->StartDecode(0, c.videoPid, 0x1001);
    ASSERT_EQ(engine->nDecodeSource.load(), 0);
    ASSERT_TRUE(WaitFor([this] { return frame->PlaybackRunning(); }, 20000));
    EXPECT_EQ(engine->pCaptureRing->nSlotCount, c.ringSlots);
    // Some seconds of sound, then the user's stop.
    WaitFor([] { return false; }, 2500);
    frame->UpdateCommandStates();
    EXPECT_TRUE(frame->Action(ID_STOP_AV)->isEnabled());
    frame->OnCommand(ID_STOP_AV);
    ASSERT_TRUE(WaitForEnd(30000));
    EXPECT_EQ(engine->byCaptureState.load(), 0);
    EXPECT_EQ(g_pDecPar, nullptr);

    const auto expected = ReadPcm16(reference);
    const auto played = ReadPcm16(PcmPath());
    // The first second of sound after the first loud sample, found in the
    // decode of the file, sample for sample within 2 LSB.
    auto firstLoud = [](const std::vector<std::int16_t>& pcm) {
        for (std::size_t i = 0; i < pcm.size(); ++i)
            if (std::abs(pcm[i]) > 2000)
                return i & ~std::size_t{1};
        return pcm.size();
    };
    const std::size_t from = firstLoud(played);
    const std::size_t window = 2 * 48000;
    ASSERT_LT(from + window, played.size()) << "less than a second was played";
    bool found = false;
    for (std::size_t at = 0; at + window <= expected.size() && !found; at += 2) {
        std::size_t i = 0;
        while (i < window && std::abs(played[from + i] - expected[at + i]) <= 2)
            ++i;
        found = i == window;
    }
    EXPECT_TRUE(found) << "the played sound is not the capture's";
    std::filesystem::remove(reference);

    frame->close();
    SetDeviceLinkTiming(DeviceLinkTiming());
    device->Stop();
}

INSTANTIATE_TEST_SUITE_P(Programmes, LivePlayback,
                         ::testing::Values(LiveCase{"videoAndAudio", 0x1000, LIVE_RING_SLOTS_AV},
                                           LiveCase{"audioOnly", -1, LIVE_RING_SLOTS_AUDIO}),
                         NameFromLabel{});

// A recording whose file cannot be created: the start gives up, the window
// kept answering meanwhile, the user is told, and the engine is as it was.
TEST_F(DecodeTest, ACaptureStartThatGivesUpLeavesTheEngineAsItWas) {
    TSA_REQUIRE_DATA("test-025.ts");
    auto device = StartDevice(*engine, 231, 0.2);
    ASSERT_NE(device, nullptr) << "no loopback address free for the emulator";
    frame->OnConnectDevice();
    ASSERT_EQ(engine->bConnected.load(), 1);
    engine->nMode = MODE_ASI_RECORD;
    engine->strCapturePath = "/nonexistent/zrm/rec_DATE_TIME.ts";
    const int runStateBefore = engine->nRunState.load();

    const auto started = std::chrono::steady_clock::now();
    frame->StartRecording();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150))
        << "the capture start held the window";
    ASSERT_NE(frame->PromptBox(), nullptr);
    EXPECT_TRUE(frame->PromptBox()->isVisible());
    int turns = 0;
    ASSERT_TRUE(WaitFor([&] {
        ++turns;
        return !frame->CaptureStarting();
    }, 20000));
    EXPECT_GT(turns, 5) << "the window did not answer during the start";
    QApplication::processEvents();
    EXPECT_EQ(engine->byCaptureState.load(), 0);
    EXPECT_EQ(engine->nRunState.load(), runStateBefore);
    ASSERT_NE(engine->pCaptureRing, nullptr);
    EXPECT_FALSE(engine->pCaptureRing->HasMemory());
    EXPECT_EQ(engine->pCaptureRing->pSemFilled, nullptr);
    ASSERT_NE(frame->PromptBox(), nullptr);
    EXPECT_EQ(U8(frame->PromptBox()->Message()), "无法打开文件!");

    frame->close();
    EXPECT_FALSE(DeviceLinkRunning());
    SetDeviceLinkTiming(DeviceLinkTiming());
    device->Stop();
}

// Closing the window while a capture start waits on the device joins the
// start and ends the capture it began; nothing is left running.
TEST_F(DecodeTest, ShutdownDuringACaptureStartJoinsIt) {
    TSA_REQUIRE_DATA("test-025.ts");
    const int threadsBefore = ThreadCount();
    auto device = StartDevice(*engine, 211, 0.2, 5000000);
    ASSERT_NE(device, nullptr) << "no loopback address free for the emulator";
    frame->OnConnectDevice();
    ASSERT_EQ(engine->bConnected.load(), 1);
    engine->nMode = MODE_ASI_RECORD;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("zrm-shutdown-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    engine->strCapturePath = (folder / "rec_DATE_TIME.ts").string();
    frame->StartRecording();
    ASSERT_TRUE(frame->CaptureStarting());
    frame->close();
    frame->Shutdown();
    EXPECT_FALSE(frame->CaptureStarting());
    EXPECT_FALSE(DeviceLinkRunning());
    EXPECT_EQ(engine->byCaptureState.load(), 0);
    SetDeviceLinkTiming(DeviceLinkTiming());
    device->Stop();
    device.reset();
    EXPECT_EQ(ThreadCountAfterJoins(threadsBefore), threadsBefore);
    std::filesystem::remove_all(folder);
}

#endif

}  // namespace
