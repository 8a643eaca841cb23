// The whole-file driver's device mode against the emulator, as a user runs
// it, and the text form of the names it prints.

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "DeviceFixture.h"
#include "PrintableText.h"

namespace {

TEST(DriverText, BytesOutsidePrintableAsciiAreEscaped) {
    // Each case pairs raw bytes with the expected text. The byte after an embedded NUL is only
    // reached because the string is built with an explicit length of 3; a plain literal would stop
    // at "x".
    const std::pair<std::string, std::string> cases[] = {
        {"/boot_state.flg", "/boot_state.flg"},
        {"", ""},
        {"a b~", "a b~"},
        {std::string("\xB5\xE7\xCA\xD3", 4), "\\xb5\\xe7\\xca\\xd3"},  // GBK bytes of a name
        {std::string("x\0y", 3), "x\\x00y"},
        {"tab\there\n", "tab\\x09here\\x0a"},
        {"\x7F\x80\xFF", "\\x7f\\x80\\xff"},
    };
    for (const auto& [raw, printed] : cases)
        EXPECT_EQ(PrintableText(raw), printed) << printed;
}

#ifdef TSA_ANALYZE_PATH

struct DriverRun {
    // Stays -1 when the command could not be started or did not exit normally, so it can't be
    // mistaken for a real exit code of 0 to 255.
    int status = -1;
    std::string out, err;
};

class DriverDeviceTest : public DeviceTest {
protected:
    // Runs the driver through the shell against this fixture's emulator and blocks until it ends.
    // Only the last octet is taken from the address, so the fixture's address has to lie in
    // 127.0.0.x.
    DriverRun Run(const std::string& arguments) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Test name and process id keep the files of tests running in parallel apart.
        const std::filesystem::path errFile =
            std::filesystem::temp_directory_path() / (std::string("tsa_driver_") + info->name() + "_" + std::to_string(::getpid()));
        // The pipe carries standard output only, so standard error goes to a file to be kept
        // separate.
        const std::string command = std::string(TSA_ANALYZE_PATH) + " --device 127.0.0." +
                                    std::to_string(address & 0xFF) + " " + arguments + " 2>" + errFile.string();
        DriverRun run;
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return run;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            run.out.append(buffer, n);
        // Waits for the driver to end, so the error file is complete when it is read below.
        const int raw = ::pclose(pipe);
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        std::ifstream err(errFile);
        std::stringstream text;
        text << err.rdbuf();
        run.err = text.str();
        std::filesystem::remove(errFile);
        return run;
    }
};

// The emulator keeps the connection open but stops answering, so the driver has to give up by
// itself, with exit code 1 and no packet figures on standard output.
TEST_F(DriverDeviceTest, RunWithoutAnalysisSaysSoAndFails) {
    TSA_REQUIRE_DATA("test-025.ts");
    FakeDeviceConfig config = Config("test-025.ts");
    config.misbehave = FakeMisbehave::Silence;
    config.misbehaveCommand = DEVCMD_TIMEOUTS;  // silent from the time-out table request on
    ASSERT_TRUE(StartDevice(config));
    const DriverRun run = Run("--input asi --seconds 2");
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("no analysis arrived"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("packets"), std::string::npos) << run.out;
}

TEST_F(DriverDeviceTest, RfRunPrintsOneConsistentState) {
    TSA_REQUIRE_DATA("test-025.ts");
    ASSERT_TRUE(StartDevice(Config("test-025.ts")));
    const DriverRun run = Run("--input rf --seconds 5");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex(R"(\npackets (\d+)\n)"))) << run.out;
    const long long total = std::stoll(m[1]);
    long long sum = 0;
    int pids = 0;
    const std::regex pidLine(R"(pid 0x[0-9a-f]{4} packets (\d+) )");
    for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), pidLine); it != std::sregex_iterator(); ++it) {
        sum += std::stoll((*it)[1]);
        ++pids;
    }
    EXPECT_GT(total, 0);
    EXPECT_EQ(pids, static_cast<int>(device->Stream().Pids().size()));
    // The emulator counts every packet on one of its PIDs: total and lines agree.
    EXPECT_EQ(sum, total) << run.out;
}

// The driver's exit leaves the device stopped, after an analysis and after
// a recording alike.
TEST_F(DriverDeviceTest, ExitLeavesTheDeviceStopped) {
    TSA_REQUIRE_DATA("test-025.ts");
    ASSERT_TRUE(StartDevice(Config("test-025.ts")));
    const std::filesystem::path capture =
        std::filesystem::temp_directory_path() / ("tsa_driver_exit_" + std::to_string(::getpid()) + ".ts");
    const std::vector<std::string> runs = {"--input asi --seconds 2",
                                           "--input asi --seconds 2 --capture " + capture.string()};
    for (const std::string& arguments : runs) {
        const std::size_t before = device->Requests().size();
        const DriverRun run = Run(arguments);
        EXPECT_EQ(run.status, 0) << arguments << "\n" << run.out << run.err;
        ASSERT_TRUE(device->WaitUntil([&] { return !device->ControlConnected(); }, 5000));
        const std::vector<FakeRequest> all = device->Requests();
        ASSERT_GT(all.size(), before);
        EXPECT_EQ(LeftRunning({all.begin() + static_cast<long>(before), all.end()}), "") << arguments;
    }
    std::filesystem::remove(capture);
}

#endif

}  // namespace
