// Times a file analysis in the program's window, or watches the window's
// memory through a live analysis: builds the frame as the program does
// (offscreen unless a platform is asked for) and prints key-value lines.
//   window_analysis_bench FILE
//       analyses FILE to its end through the frame's file road
//   window_analysis_bench --device ADDR --seconds N [--every S]
//       connects to the device at ADDR, runs the ASI analysis for N seconds
//       and prints the resident memory every S seconds (10 by default);
//       --log-rows R keeps R rows per log list instead of the program's bound

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/BenchArgs.h"
#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"
#include "core/DeviceProtocol.h"
#include "core/EngineEvents.h"
#include "core/TsAnalyzer.h"
#include "shell/MainFrame.h"
#include "views/log/LogView.h"

namespace {

// Runs one of two measurements on a real main frame and turns the outcome into stdout lines and an
// exit code. main checks the arguments before the application object exists, then sets up the
// application, settings folder, message box answer, engine and frame in that order. Both
// measurements start their work through the frame's own methods and then wait in RunUntil, whose
// event loop keeps the window working while a timer polls for the end. The counts come from the
// frame and the engine afterwards, so the frame is shut down only once they are printed.
constexpr const char* kUsage =
    "usage: window_analysis_bench FILE\n"
    "       window_analysis_bench --device ADDR --seconds N [--every S] [--log-rows R] [--log-dir DIR]\n"
    "  FILE          a transport stream file, analysed to its end in the window\n"
    "  --device ADDR the device (or its emulator) at the IPv4 address ADDR: the ASI analysis runs\n"
    "  --seconds N   for N seconds (1 or more)\n"
    "  --every S     the resident memory is printed every S seconds (1 or more, default 10)\n"
    "  --log-rows R  each log list keeps R rows (1 or more; the program keeps 100000)\n"
    "  --log-dir DIR the log's exports go into the existing folder DIR (else a temporary one)\n";

int Refuse(const char* why, const char* what = "") { return bench::Refuse("window_analysis_bench", kUsage, why, what); }

// Takes the figure from the process status text that Linux provides. For "VmRSS:   123456 kB" the
// six characters of the label are skipped, strtol passes over the blanks and stops before the
// unit, giving 123456.
long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    // Reached when the status file cannot be opened or has no such line; the table then shows -1
    // in place of a size.
    return -1;
}

void PrintEventCounts(const CMainFrame& frame) {
    std::printf("resets %d\n", frame.DispatchedEvents(EVT_RESET_ALL));
    int events = 0;
    // Only codes 1 to 63 are summed. The second loop covers the same range and leaves out the
    // zeros, so five events of code 3 and two of code 7 give "events 7", "event_3 5" and "event_7
    // 2".
    for (std::uint32_t code = 1; code < 64; ++code)
        events += frame.DispatchedEvents(code);
    std::printf("events %d\n", events);
    for (std::uint32_t code = 1; code < 64; ++code)
        if (frame.DispatchedEvents(code) > 0)
            std::printf("event_%u %d\n", code, frame.DispatchedEvents(code));
    std::printf("alarm_words %d\n", frame.DispatchedEvents(EVT_ALARM_FLAG));
    std::printf("lost_events %d\n", frame.LostEvents());
}

// Runs the event loop until `done` says so, checking every `ms`.
template <typename Done>
void RunUntil(Done done, int ms) {
    // The condition runs on this thread from within the loop, so it may use widgets. It is first
    // asked after one interval, even if it already holds, and the end is noticed up to about one
    // interval late.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    check.start(ms);
    loop.exec();
}

int AnalyseFile(CAnalyzerEngine& engine, CMainFrame& frame, const char* path, double startUpSeconds) {
    // Started before the frame is asked to begin, so the time includes starting the thread and the
    // window's handling of its events, not just the parsing.
    QElapsedTimer analysis;
    analysis.start();
    frame.StartFileAnalysis(QString::fromLocal8Bit(path));
    // The program's own event loop answers the analysis, as it does for a
    // user; a timer notices the end.
    RunUntil([&frame] { return !frame.FileThreadRunning(); }, 1);
    // Events still queued when the thread ended are handled here, before the clock is read and the
    // counts are printed.
    QApplication::processEvents();
    const double seconds = static_cast<double>(analysis.nsecsElapsed()) * 1e-9;

    const CTsAnalyzer& file = engine.Analyzer(1);
    // Covers a file that could not be analysed at all as well as one without a packet; no result
    // line has been printed yet.
    if (file.nPacketsAnalysed == 0) {
        std::fprintf(stderr, "window_analysis_bench: no packet was analysed in %s\n", path);
        return 1;
    }
    std::printf("file %s\n", path);
    std::printf("bytes %lld\n", static_cast<long long>(file.nFileSize));
    std::printf("packets %lld\n", static_cast<long long>(file.nPacketsAnalysed));
    PrintEventCounts(frame);
    std::printf("round_trips %d\n", frame.EngineRoundTrips());
    std::printf("round_trip_seconds %.3f\n", frame.EngineRoundTripSeconds());
    std::printf("startup_seconds %.3f\n", startUpSeconds);
    std::printf("seconds %.3f\n", seconds);
    return 0;
}

int WatchLiveAnalysis(CAnalyzerEngine& engine, CMainFrame& frame, std::uint32_t address, int seconds, int every,
                      int logRows, const QString& logDir) {
    // Zero means that --log-rows was not given, and the list keeps the program's own bound.
    if (logRows > 0)
        frame.LogView()->SetListBound(logRows);
    frame.LogView()->SetExportPath(logDir + QStringLiteral("/Log_Date_Time.txt"));
    // OnConnectDevice takes no argument, so the address has to be in the engine before the call.
    // Its success is then read from bConnected.
    engine.dwDeviceIp = address;
    g_bBindLocalPort = false;   // the emulator listens on the control port itself
    frame.OnConnectDevice();
    if (engine.bConnected.load() == 0) {
        std::fprintf(stderr, "window_analysis_bench: cannot connect to the device\n");
        return 1;
    }
    frame.OnCommand(32770);   // ASI real-time analysis
    // The command hands back no result here, so the mode it should have set tells whether the
    // analysis began.
    if (engine.nMode.load() != MODE_ASI_ANALYSIS) {
        std::fprintf(stderr, "window_analysis_bench: the ASI analysis did not start\n");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    // Zero makes the first check print a row at once, as second 0: the memory before the analysis
    // has run for long.
    qint64 next = 0;
    std::printf("second rss_kb alarm_rows event_rows\n");
    RunUntil(
        [&] {
            const qint64 now = clock.elapsed();
            if (now >= next) {
                const CLogStore& log = frame.LogView()->Store();
                std::printf("%lld %ld %d %d\n", static_cast<long long>(now / 1000), ResidentKb(), log.List(0).count(),
                            log.List(1).count());
                std::fflush(stdout);
                // The due time moves by a fixed step, not from now, so late checks do not add up.
                // With --every 10 a row due at 10000 ms may print at 10150, and the next is still
                // due at 20000.
                next += static_cast<qint64>(every) * 1000;
            }
            // Tested after the row is printed, so a row due at the very end still appears: 30
            // seconds with a row every 10 give rows for 0, 10, 20 and 30.
            return now >= static_cast<qint64>(seconds) * 1000;
        },
        200);
    frame.OnCommand(32762);   // stop
    QApplication::processEvents();
    // A connection and the right mode do not prove that data flowed; at least one PID list event
    // must have reached the frame.
    if (frame.DispatchedEvents(EVT_PID_LIST) == 0) {
        std::fprintf(stderr, "window_analysis_bench: no data came from the device\n");
        return 1;
    }
    PrintEventCounts(frame);
    std::printf("log_exports_dir %s\n", logDir.toLocal8Bit().constData());
    std::printf("seconds %.3f\n", static_cast<double>(clock.elapsed()) * 1e-3);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* file = nullptr;
    const char* device = nullptr;
    const char* logDir = nullptr;
    // Zero in seconds and logRows stands for "not given". The parser's lower limit of 1 keeps a
    // typed value from being mistaken for it, and the checks after the loop rely on that.
    int seconds = 0, every = 10, logRows = 0;
    if (bench::AskedForHelp(argc, argv, kUsage))
        return 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(arg, "--device") == 0 && hasValue) {
            device = argv[++i];
        } else if (std::strcmp(arg, "--seconds") == 0 && hasValue) {
            if (!bench::ParseNumber(argv[++i], 1, 10'000'000, seconds))
                return Refuse("not a number of seconds: ", argv[i]);
        } else if (std::strcmp(arg, "--every") == 0 && hasValue) {
            if (!bench::ParseNumber(argv[++i], 1, 10'000'000, every))
                return Refuse("not a number of seconds: ", argv[i]);
        } else if (std::strcmp(arg, "--log-dir") == 0 && hasValue) {
            logDir = argv[++i];
        } else if (std::strcmp(arg, "--log-rows") == 0 && hasValue) {
            if (!bench::ParseNumber(argv[++i], 1, 10'000'000, logRows))
                return Refuse("not a number of rows: ", argv[i]);
        } else if (arg[0] != '-' && !file) {
            file = arg;
        } else {
            return Refuse("unknown or incomplete argument: ", arg);
        }
    }
    std::uint32_t address = 0;
    if (file && device)
        return Refuse("a FILE or a device, not both");
    if (!file && !device)
        return Refuse("no FILE and no device given");
    if (device && !ParseDeviceAddress(device, address))
        return Refuse("not a device address: ", device);
    if (file && (seconds > 0 || logRows > 0 || logDir))
        return Refuse("--seconds, --log-rows and --log-dir are for the live analysis");
    if (logDir && !QFileInfo(QString::fromLocal8Bit(logDir)).isDir())
        return Refuse("not a folder: ", logDir);
    if (device && seconds == 0)
        return Refuse("the live analysis needs --seconds");
    if (file && !bench::CheckInputFile("window_analysis_bench", file))
        return bench::kNoInput;

    // The platform is chosen while QApplication is constructed, so the variable must be set before
    // that. A platform the user has asked for is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QElapsedTimer startUp;
    startUp.start();
    QApplication app(argc, argv);
    // The user's settings stay untouched; no box waits for an answer.
    QTemporaryDir settings;
    // Affects only QSettings objects made later, so it has to come before the frame. The folder is
    // new and empty, so settings read from it start at their defaults.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QApplication::setApplicationName(QStringLiteral("KTA"));
    // A modal box would hold up an unattended run. Its text goes to stderr, away from the result
    // lines, and the caller gets IDOK whichever buttons it asked for.
    Ui().messageBox = [](QWidget*, const QString& text, const QString&, unsigned) {
        std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
        return IDOK;
    };

    CAnalyzerEngine engine;
    g_pEngine = &engine;
    // This folder and its exports vanish when main returns; --log-dir is the way to keep them. It
    // is declared before the frame and so outlives it.
    QTemporaryDir logs;
    const QString logFolder = logDir ? QString::fromLocal8Bit(logDir) : logs.path();
    int result = 0;
    {
        // The inner block destroys the frame while the engine it refers to and g_pEngine are still
        // valid.
        CMainFrame frame(engine);
        frame.resize(1600, 1000);
        frame.show();
        // Lets the window handle its first events, so that the start-up time includes showing it.
        QApplication::processEvents();
        const double startUpSeconds = static_cast<double>(startUp.nsecsElapsed()) * 1e-9;
        result = file ? AnalyseFile(engine, frame, file, startUpSeconds)
                      : WatchLiveAnalysis(engine, frame, address, seconds, every, logRows, logFolder);
        // Runs after a failed measurement too, since both functions return their exit code instead
        // of leaving the program.
        frame.Shutdown();
    }
    g_pEngine = nullptr;
    return result;
}
