// Every program under bench/, run as a user runs it: "--help" prints its
// usage and exits 0; a missing file, a bad argument or an input without data
// ends it non-zero with a message and without a figure; and no run writes
// to a file it was given to read.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BenchPrograms.h"

namespace {

namespace fs = std::filesystem;

// Runs command-line programs through the shell on small fixture files and judges each run by its
// exit code and captured streams. Every row of kCases goes to Check, which passes over a binary
// that kBenchPrograms does not list and hands the rest to Start. Start swaps the "{name}"
// arguments for paths in a folder of this process, sends both streams to files there and reads
// them back into a ProgramRun. SetUp has to write the fixtures first, since Check compares
// capture.ts before and after the run. The second test calls Start directly and makes its own
// checks.
struct ProgramRun {
    // Stays -1 when the shell did not exit normally; real exit statuses lie in 0 to 255, so the
    // two cannot be confused.
    int exitCode = -1;
    std::string out, err;
};

// A file that cannot be opened reads as an empty string, so a deleted capture.ts shows up as a
// difference from its earlier content.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Wraps the text in single quotes, inside which the shell expands nothing. A quote in the text has
// to close the string, add an escaped quote and open it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Usage asks for exit code 0 and the usage line on stdout. Refusal asks for a non-zero code that
// is not a timeout, an empty stdout and some text on stderr.
enum class Expect { Usage, Refusal };

struct Case {
    const char* program;   // a target of the build, or a script of bench/ ending in ".sh"
    // An argument that is exactly "{name}" of a fixture becomes its path; others, such as "0x100",
    // reach the program unchanged.
    std::vector<std::string> args;
    Expect expect;
    const char* what;
};

// The fixtures, by the names the cases use for them.
class BenchProgramsTest : public ::testing::Test {
protected:
    // The process id in the folder name keeps test processes running side by side apart, and
    // remove_all clears what an earlier process with the same id may have left. Creating
    // "no-captures" also creates the folder above it. Nothing is written for missing.ts and
    // out.ts, because the cases need those paths to start out absent.
    void SetUp() override {
        folder = fs::temp_directory_path() / ("tsa-bench-programs-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "no-captures");
        // 200 null packets: a transport stream without audio, video or tables.
        std::string capture;
        for (int i = 0; i < 200; ++i) {
            std::string packet(188, '\xFF');
            // The header is the sync byte 0x47, then PID 0x1FFF from the low five bits of byte 1
            // and all of byte 2, then 0x10 for payload only with counter 0. The file comes to 200
            // * 188 = 37600 bytes.
            packet[0] = '\x47';
            packet[1] = '\x1F';
            packet[2] = '\xFF';
            packet[3] = '\x10';
            capture += packet;
        }
        // The stream is a temporary, closed at the end of the statement, so the bytes are in the
        // file before a program is started on it.
        std::ofstream(folder / "capture.ts", std::ios::binary) << capture;
        std::ofstream(folder / "empty.ts", std::ios::binary).flush();
        // Zero bytes hold no 0x47, so no packet start can be found in them.
        std::ofstream(folder / "junk.ts", std::ios::binary) << std::string(1000, '\0');
    }
    void TearDown() override { fs::remove_all(folder); }

    // Compares the whole argument, so a fixture name inside a longer argument is not replaced. The
    // path is returned whether or not the file exists, which is how "{missing.ts}" works.
    std::string Fixture(const std::string& arg) const {
        for (const char* name : {"capture.ts", "empty.ts", "junk.ts", "no-captures", "missing.ts", "out.ts"})
            if (arg == std::string("{") + name + "}")
                return (folder / name).string();
        return arg;
    }

    ProgramRun Start(const Case& c) const {
        std::string command;
        const std::string program = c.program;
        // The length test comes first because size() - 3 would wrap around on a shorter name and
        // compare() would then throw.
        if (program.size() > 3 && program.compare(program.size() - 3, 3, ".sh") == 0)
            command = "bash " + Quoted(std::string(kBenchSourceDir) + "/" + program);
        else
            command = Quoted(kBenchPrograms.at(program));
        // The fixture name is replaced before quoting, so a temporary folder with a blank in its
        // path still arrives as one argument.
        for (const std::string& arg : c.args)
            command += " " + Quoted(Fixture(arg));
        // Both files are reused by the next run in the same test, so they are read back before
        // Start returns.
        const fs::path out = folder / "stdout.txt", err = folder / "stderr.txt";
        // The offscreen and dummy drivers let programs with windows, video or sound run without a
        // display or sound card. timeout ends a hanging program after 120 seconds with exit code
        // 124, and /dev/null gives one that reads stdin an immediate end of file.
        command = "cd " + Quoted(folder.string()) + " && QT_QPA_PLATFORM=offscreen SDL_VIDEODRIVER=dummy "
                  "SDL_AUDIODRIVER=dummy timeout 120 " + command + " >" + Quoted(out.string()) + " 2>" +
                  Quoted(err.string()) + " </dev/null";
        ProgramRun run;
        // system() returns a wait status, not the exit code: an exit with 3 typically arrives as
        // 768, and WEXITSTATUS takes the 3 out of it.
        const int status = std::system(command.c_str());
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = ReadText(out);
        run.err = ReadText(err);
        return run;
    }

    void Check(const Case& c) {
        const std::string program = c.program;
        const bool script = program.size() > 3 && program.compare(program.size() - 3, 3, ".sh") == 0;
        // Scripts run from the source folder and need no build, so only binaries are looked up.
        // Without this return, Start would throw from kBenchPrograms.at().
        if (!script && !kBenchPrograms.count(program)) {
            ++notBuilt;
            return;
        }
        // Adds the program and the case to each failure message below, since the rows share the
        // same expectations.
        SCOPED_TRACE(program + " " + c.what);
        const std::string captureBefore = ReadText(folder / "capture.ts");
        const ProgramRun run = Start(c);
        if (c.expect == Expect::Usage) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_NE(run.out.find("usage: " + program), std::string::npos) << run.out << run.err;
        } else {
            EXPECT_NE(run.exitCode, 0) << run.out;
            // 124 is non-zero too, so without this line a program that hangs would pass as one
            // that refused.
            EXPECT_NE(run.exitCode, 124) << "timed out";
            EXPECT_EQ(run.out, "") << "figures printed on a failure";
            EXPECT_NE(run.err, "") << "no message";
        }
        EXPECT_EQ(ReadText(folder / "capture.ts"), captureBefore) << "the input file was written to";
        ++ran;
    }

    fs::path folder;
    int ran = 0, notBuilt = 0;
};

// The rows of one test share a folder that is not cleaned between them, so a new row should not
// count on {out.ts} being absent.
const Case kCases[] = {
    {"tsa_analyze", {"--help"}, Expect::Usage, "asked for help"},
    {"tsa_analyze", {"{missing.ts}"}, Expect::Refusal, "on a missing file"},
    {"tsa_analyze", {"--limit", "abc", "{capture.ts}"}, Expect::Refusal, "with a size that is no number"},
    {"tsa_analyze", {"{empty.ts}"}, Expect::Refusal, "on an empty file"},
    {"tsa_analyze", {"{junk.ts}"}, Expect::Refusal, "on a file without packets"},
    {"tsa_carousel_recording", {"--help"}, Expect::Usage, "asked for help"},
    {"tsa_carousel_recording", {"{missing.ts}", "{out.ts}"}, Expect::Refusal, "on a missing file"},
    {"tsa_carousel_recording", {"{capture.ts}"}, Expect::Refusal, "without an output"},
    {"tsa_carousel_recording", {"{capture.ts}", "{capture.ts}"}, Expect::Refusal, "writing over its input"},
    {"tsa_carousel_recording", {"{capture.ts}", "{out.ts}"}, Expect::Refusal, "on a file without a carousel"},
    {"tsa_carousel_recording", {"{junk.ts}", "{out.ts}"}, Expect::Refusal, "on a file without packets"},
    {"window_analysis_bench", {"--help"}, Expect::Usage, "asked for help"},
    {"window_analysis_bench", {"{missing.ts}"}, Expect::Refusal, "on a missing file"},
    {"window_analysis_bench", {"--device", "127.0.0.1", "--seconds", "0"}, Expect::Refusal, "with no seconds"},
    {"window_analysis_bench", {"{junk.ts}"}, Expect::Refusal, "on a file without packets"},
    {"pids_view_bench", {"--help"}, Expect::Usage, "asked for help"},
    {"pids_view_bench", {"{missing.ts}"}, Expect::Refusal, "on a missing file"},
    {"pids_view_bench", {"--bogus"}, Expect::Refusal, "with an unknown option"},
    {"pids_view_bench", {"{junk.ts}"}, Expect::Refusal, "on a file without packets"},
    {"tsa_psisi_tree", {"--help"}, Expect::Usage, "asked for help"},
    {"tsa_psisi_tree", {"{missing.ts}"}, Expect::Refusal, "on a missing file"},
    {"tsa_psisi_tree", {"--synthetic", "abc"}, Expect::Refusal, "with a count that is no number"},
    {"tsa_psisi_tree", {"{capture.ts}"}, Expect::Refusal, "on a file without tables"},
    {"tsa_psisi_tree", {"{capture.ts}", "--export", "{capture.ts}"}, Expect::Refusal, "exporting over its input"},
    {"tsa_syntax_bench", {"--help"}, Expect::Usage, "asked for help"},
    {"tsa_syntax_bench", {"{capture.ts}", "0x100"}, Expect::Refusal, "given a capture and a PID"},
    {"tsa_syntax_bench", {"0"}, Expect::Refusal, "with no gigabytes"},
    {"tsa_syntax_bench", {"1", "100000"}, Expect::Refusal, "with more steps than packets"},
    {"velin_mpa_bench", {"--help"}, Expect::Usage, "asked for help"},
    {"velin_mpa_bench", {"{missing.ts}"}, Expect::Refusal, "on a missing file"},
    {"velin_mpa_bench", {"{capture.ts}", "0x2000"}, Expect::Refusal, "with a PID out of range"},
    {"velin_mpa_bench", {"{capture.ts}"}, Expect::Refusal, "on a file without audio"},
    {"velin_play_bench", {"--help"}, Expect::Usage, "asked for help"},
    {"velin_play_bench", {"{missing.ts}"}, Expect::Refusal, "on a missing file"},
    {"velin_play_bench", {"{capture.ts}", "abc", "0x101"}, Expect::Refusal, "with a PID that is no number"},
    {"velin_play_bench", {"{empty.ts}"}, Expect::Refusal, "on an empty file"},
    {"make-concat.sh", {"--help"}, Expect::Usage, "asked for help"},
    {"make-concat.sh", {"{out.ts}", "abc"}, Expect::Refusal, "with a size that is no number"},
    {"make-concat.sh", {"{out.ts}", "1", "{no-captures}"}, Expect::Refusal, "from a folder without captures"},
    {"make-alternating.sh", {"--help"}, Expect::Usage, "asked for help"},
    {"make-alternating.sh", {"{out.ts}", "{missing.ts}", "{capture.ts}"}, Expect::Refusal, "from a missing capture"},
    {"make-alternating.sh", {"{out.ts}", "{capture.ts}", "{capture.ts}", "x"}, Expect::Refusal, "with a size that is no number"},
    {"make-alternating.sh", {"{capture.ts}", "{capture.ts}", "{junk.ts}"}, Expect::Refusal, "writing over a capture"},
    {"window-vs-driver.sh", {"--help"}, Expect::Usage, "asked for help"},
    {"window-vs-driver.sh", {"{capture.ts}", "0"}, Expect::Refusal, "with no runs"},
};

}  // namespace

TEST_F(BenchProgramsTest, AnswerHelpAndRefuseWhatTheyCannotMeasure) {
    for (const Case& c : kCases)
        Check(c);
    // Stands after the loop so that the scripts have been checked by then. A failure among them
    // still fails the test, because googletest ranks a failure above a skip.
    if (kBenchPrograms.empty())
        GTEST_SKIP() << "the bench programs are not built (TSA_BUILD_BENCH is off); only the scripts ran";
    if (notBuilt > 0)
        GTEST_LOG_(INFO) << notBuilt << " cases skipped: their program is not part of this build";
}

TEST_F(BenchProgramsTest, TheSyntaxBenchLeavesACaptureItIsGivenAsItWas) {
    if (!kBenchPrograms.count("tsa_syntax_bench"))
        GTEST_SKIP() << "tsa_syntax_bench is not built";
    const std::string before = ReadText(folder / "capture.ts");
    // Start does not read the expectation or the description, so their values here have no effect.
    const ProgramRun run = Start({"tsa_syntax_bench", {"{capture.ts}", "0x100"}, Expect::Refusal, ""});
    EXPECT_NE(run.exitCode, 0);
    // A shell reports a child ended by signal n as 128 + n, so SIGFPE, signal 8, gives 136. That
    // is non-zero and would satisfy the line above.
    EXPECT_NE(run.exitCode, 128 + 8) << "ended by a floating-point exception";
    // Checked before the content, so that a deleted file is reported as such and not as a mere
    // difference.
    ASSERT_TRUE(fs::exists(folder / "capture.ts")) << "the capture was deleted";
    EXPECT_EQ(ReadText(folder / "capture.ts"), before);
    EXPECT_NE(run.err.find("usage: tsa_syntax_bench"), std::string::npos) << run.err;
}
