// How much the GUI thread spends in the engine's dispatch while the window
// analyses a file, chunk by chunk, and the window's peak memory: the main
// frame on the offscreen platform (unless QT_QPA_PLATFORM says otherwise)
// runs the file analysis command on FILE as a user does, with the message
// boxes answered and the shell's sleeps skipped; then the same file is
// analysed headless for comparison.
//
//   pids_view_bench FILE
//
// A chunk runs from one EVT_STATUS to the next (the analysis sends it at
// every chunk end, before the counters of the chunk).

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchArgs.h"
#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"
#include "core/EngineEvents.h"
#include "core/EngineSink.h"
#include "core/HeadlessSink.h"
#include "core/TsAnalyzer.h"
#include "shell/MainFrame.h"

namespace {

// Two threads meet here: the analysis sends its notices through CTimingSink, which marks a send as
// under way in two atomics, and CTimingApp::notify times on the GUI thread what the frame handles
// while that mark stands. The times collect in g_timings by event code and by chunk, and main
// turns them into percentiles. The window pass comes first because peak memory is a mark for the
// whole process and has to be read before the headless pass can raise it. The timing sink goes in
// once the frame exists and comes out before the frame is destroyed.
std::atomic<std::uint32_t> g_sendingCode{0};
std::atomic<bool> g_sending{false};
CMainFrame* g_frame = nullptr;

// Filled by CTimingApp::notify for calls to the frame and completed by main, both on the GUI
// thread, so it needs no lock.
struct Timings {
    std::vector<double> chunkMs;                 // dispatch per chunk
    std::map<std::uint32_t, std::vector<double>> perCode;
    double currentChunk = 0;
    bool chunkOpen = false;
} g_timings;

// Passes every notice on and tells the GUI thread which send it is handling.
class CTimingSink : public IEngineSink {
public:
    explicit CTimingSink(IEngineSink& inner) : m_inner(inner) {}
    std::intptr_t sendEvent(std::uint32_t wParam, std::intptr_t lParam) override {
        // The code is stored before the flag is raised, so a GUI thread that sees g_sending true
        // also finds the code of this send and not of the one before.
        g_sendingCode = wParam;
        g_sending = true;
        const std::intptr_t result = m_inner.sendEvent(wParam, lParam);
        g_sending = false;
        return result;
    }
    void postProgress(std::uint32_t wParam, std::intptr_t lParam) override { m_inner.postProgress(wParam, lParam); }
    void postState(std::uint32_t wParam, std::uint32_t lParam) override { m_inner.postState(wParam, lParam); }
    void postFileError(std::uint32_t wParam, std::uint32_t lParam) override { m_inner.postFileError(wParam, lParam); }
    void showMessage(const char* text) override { m_inner.showMessage(text); }

private:
    IEngineSink& m_inner;
};

class CTimingApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        // Only meta calls to the frame during a send are timed; paint, timer and other events take
        // the plain path and stay out of the figures. A meta call that reaches the frame while a
        // send is under way is booked under that send's code.
        if (receiver != g_frame || event->type() != QEvent::MetaCall || !g_sending)
            return QApplication::notify(receiver, event);
        const std::uint32_t code = g_sendingCode.load();
        const auto start = std::chrono::steady_clock::now();
        const bool result = QApplication::notify(receiver, event);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // Codes from EVT_ALARM_FLAG upwards share one entry, printed as "alarms".
        const std::uint32_t key = code >= EVT_ALARM_FLAG ? EVT_ALARM_FLAG : code;
        g_timings.perCode[key].push_back(ms);
        // A status closes the chunk before it, and its own time already counts for the new one.
        // With a status of 2 ms, rates of 3 ms and another status of 1 ms, the second status
        // stores 5 and leaves 1 in currentChunk. Time gathered before the first status is dropped,
        // since no chunk was open.
        if (code == EVT_STATUS) {
            if (g_timings.chunkOpen)
                g_timings.chunkMs.push_back(g_timings.currentChunk);
            g_timings.currentChunk = 0;
            g_timings.chunkOpen = true;
        }
        g_timings.currentChunk += ms;
        return result;
    }
};

// Takes the values by copy, so sorting leaves the recorded order alone. The index is p times the
// count, cut to a whole number: the median of 4 values is index 2, the upper of the middle two.
// For p = 1.0 the product equals the count, and the min brings it back to the last value.
double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
    return values[at];
}

// VmHWM is the highest resident size the process has reached so far, in kB, and it does not fall
// when memory is freed. The number starts after the 6 characters of the label; stol skips the
// blanks before it and stops at the unit. Gives -1 when the line is not found.
long PeakKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Codes without a name give nullptr and get no line in the report, though their time is still part
// of the chunk totals.
const char* CodeName(std::uint32_t code) {
    switch (code) {
    case EVT_STATUS: return "EVT_STATUS";
    case EVT_PID_RATES: return "EVT_PID_RATES";
    case EVT_PID_LIST: return "EVT_PID_LIST";
    case EVT_PROGRAMS: return "EVT_PROGRAMS";
    case EVT_RESET_ALL: return "EVT_RESET_ALL";
    case EVT_SERVICE_LIST: return "EVT_SERVICE_LIST";
    case EVT_NETWORK_NAME: return "EVT_NETWORK_NAME";
    case EVT_ALARM_FLAG: return "alarms";
    default: return nullptr;
    }
}

}  // namespace

constexpr const char* kUsage =
    "usage: pids_view_bench FILE\n"
    "  analyses the transport stream FILE in the window (offscreen) and then headless, and prints\n"
    "  the GUI thread's dispatch time per chunk and the window's peak memory\n";

int main(int argc, char** argv) {
    constexpr const char* kProgram = "pids_view_bench";
    if (bench::AskedForHelp(argc, argv, kUsage))
        return 0;
    if (argc != 2)
        return bench::Refuse(kProgram, kUsage, argc < 2 ? "no FILE given" : "one FILE only");
    if (argv[1][0] == '-')
        return bench::Refuse(kProgram, kUsage, "unknown argument: ", argv[1]);
    if (!bench::CheckInputFile(kProgram, argv[1]))
        return bench::kNoInput;
    // Has to happen before the QApplication is built, which chooses its platform plugin then. An
    // empty variable counts as unset.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString path = QString::fromLocal8Bit(argv[1]);
    CTimingApp app(argc, argv);
    QTemporaryDir config;
    // Sends the user's ini settings to a temporary directory that disappears with config. It comes
    // before the frame is built because setPath has no effect on QSettings objects that already
    // exist.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    Ui().messageBox = [](QWidget*, const QString&, const QString&, unsigned) { return IDOK; };
    // The file dialog is answered with FILE, so the command runs without anyone at the window.
    Ui().openFile = [path](QWidget*, const QString&, const QString&, const QString&) { return path; };
    Ui().sleepMs = [](int) {};
    g_nCurSource = 1;

    std::int64_t packets = 0;
    double windowSeconds = 0;
    long windowPeakKb = 0;
    {
        CAnalyzerEngine engine;
        g_pEngine = &engine;
        CMainFrame frame(engine);
        g_frame = &frame;
        frame.resize(1280, 900);
        frame.show();
        // Read after the frame is built, because the pointer is dereferenced on the next line: by
        // now the engine must have a sink.
        IEngineSink* frameSink = engine.pSink.load();
        CTimingSink timing(*frameSink);
        engine.pSink = &timing;
        QElapsedTimer clock;
        clock.start();
        frame.OnCommand(32765);
        // The event loop runs as in the program; a timer looks for the end.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&frame, &loop] {
            if (!frame.FileThreadRunning())
                loop.quit();
        });
        // The end is noticed at a tick of this timer, so window_seconds can run about 20 ms past
        // the real end of the thread.
        poll.start(20);
        loop.exec();
        // Delivers what is still queued, so that work belongs to the measured time.
        app.processEvents();
        windowSeconds = static_cast<double>(clock.elapsed()) / 1000.0;
        // No status follows the last chunk, so it is stored by hand here.
        if (g_timings.chunkOpen)
            g_timings.chunkMs.push_back(g_timings.currentChunk);
        // Copied out now, as the engine ends with this block.
        packets = engine.Analyzer(1).nPacketsAnalysed;
        windowPeakKb = PeakKb();
        // The timing sink is destroyed before the frame and the engine, so the engine must stop
        // pointing to it first.
        engine.pSink = frameSink;
        g_frame = nullptr;
    }

    double headlessSeconds = 0;
    {
        CAnalyzerEngine engine;
        CHeadlessSink sink(engine);
        g_pEngine = &engine;
        engine.pSink = &sink;
        engine.nMode = MODE_FILE_ANALYSIS;
        engine.nInputKind = MODE_FILE_ANALYSIS;
        engine.Reset();
        CTsAnalyzer& a = engine.Analyzer(1);
        a.strFile = path.toStdString();
        a.bBusy = 1;
        a.bActive = 1;
        const auto start = std::chrono::steady_clock::now();
        // Called directly on this thread, so the clock around it covers the whole analysis without
        // a window.
        a.AnalyzeFile(0);
        headlessSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The sink is destroyed before the engine; clearing the pointer keeps the engine from
        // reaching a dead object while it is torn down.
        engine.pSink = nullptr;
        g_pEngine = nullptr;
    }

    if (packets == 0) {
        std::fprintf(stderr, "%s: no transport stream packet was analysed in %s\n", kProgram, argv[1]);
        return bench::kNoInput;
    }
    std::printf("file %s\n", argv[1]);
    std::printf("packets %" PRId64 "\n", packets);
    std::printf("window_seconds %.3f\n", windowSeconds);
    std::printf("headless_seconds %.3f\n", headlessSeconds);
    std::printf("chunks %zu\n", g_timings.chunkMs.size());
    std::printf("dispatch_per_chunk_ms median %.3f p90 %.3f max %.3f\n", Percentile(g_timings.chunkMs, 0.5),
                Percentile(g_timings.chunkMs, 0.9), Percentile(g_timings.chunkMs, 1.0));
    for (const auto& [code, values] : g_timings.perCode)
        if (const char* name = CodeName(code))
            std::printf("dispatch_ms %s count %zu median %.3f max %.3f\n", name, values.size(), Percentile(values, 0.5),
                        Percentile(values, 1.0));
    std::printf("window_peak_mb %.1f\n", static_cast<double>(windowPeakKb) / 1024.0);
    // Printed for comparison and not enforced: 1048576 packets give 64 + 8 = 72 MB.
    std::printf("budget_mb %.1f (64 MB + 8 bytes per packet)\n", 64.0 + 8.0 * static_cast<double>(packets) / 1048576.0);
    return 0;
}
