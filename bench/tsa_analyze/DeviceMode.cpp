// The driver's device mode: a real-time analysis (or a recording) of the
// device's ASI or RF input for a number of seconds, through the engine's
// device link exactly as the program's modes drive it, then the same lines
// as for a file.

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "Extensions.h"
#include "core/AnalyzerEngine.h"
#include "core/CaptureWriter.h"
#include "core/DeviceLink.h"
#include "core/TsAnalyzer.h"

namespace {

// Answers like the shell where the device mode needs an answer: a new
// stream from the device resets the device analyser. Everything else goes
// on to the driver's own sink.
class CDeviceModeSink : public IEngineSink {
public:
    CDeviceModeSink(CAnalyzerEngine& engine, IEngineSink* next) : m_engine(engine), m_next(next) {}
    std::intptr_t sendEvent(std::uint32_t wParam, std::intptr_t lParam) override {
        if (wParam == EVT_RESET_ALL && lParam == 0)
            m_engine.Analyzer(0).Reset();
        if (wParam == EVT_CONNECTION && lParam == 0)
            m_lost = true;
        return m_next ? m_next->sendEvent(wParam, lParam) : 0;
    }
    void postProgress(std::uint32_t w, std::intptr_t l) override {
        if (m_next)
            m_next->postProgress(w, l);
    }
    void postState(std::uint32_t w, std::uint32_t l) override {
        if (m_next)
            m_next->postState(w, l);
    }
    void postFileError(std::uint32_t w, std::uint32_t l) override {
        ++m_fileErrors;
        if (m_next)
            m_next->postFileError(w, l);
    }
    void showMessage(const char* text) override { std::fprintf(stderr, "tsa_analyze: %s\n", text ? text : ""); }
    bool Lost() const { return m_lost.load(); }

private:
    CAnalyzerEngine& m_engine;
    IEngineSink* m_next;
    std::atomic<bool> m_lost{false};
    std::atomic<int> m_fileErrors{0};
};

// True once a PID statistics reply reached the model.
bool AnalysisArrived(const CTsAnalyzer& analyzer) {
    if (analyzer.nPacketTotal > 0)
        return true;
    for (const auto& entry : analyzer.pPid)
        if (entry && entry->nPackets > 0)
            return true;
    return false;
}

// Sleeps the given seconds, or less when the link goes.
void RunFor(int seconds, const CDeviceLink& link) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end && link.ThreadsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Stops the device input and closes the link; the link's goodbye switches
// the device's input and capture off even when the stop is still queued.
void StopAndDisconnect(CAnalyzerEngine& engine, CDeviceLink& link) {
    if (!link.ThreadsRunning())
        return;
    engine.byPollEnable = 0;
    engine.nInputKind = 0;
    engine.QueueCommand(CMD_START_INPUT);
    link.Disconnect();
}

int Analysis(CAnalyzerEngine& engine, CDeviceLink& link, const DeviceModeOptions& device, const DriverOptions& options,
             CDeviceModeSink& sink) {
    const bool rf = device.input == "rf";
    engine.nMode = rf ? MODE_RF_ANALYSIS : MODE_ASI_ANALYSIS;
    engine.nInputKind = rf ? MODE_RF_ANALYSIS : MODE_ASI_ANALYSIS;
    engine.byPollEnable = rf ? 2 : 5;  // RF: the lock adds the analysis polls
    engine.nRunState = RUN_STATE_RUNNING;
    if (rf)
        engine.QueueCommand(CMD_TUNE);
    engine.QueueCommand(CMD_START_INPUT);

    const auto start = std::chrono::steady_clock::now();
    RunFor(device.seconds, link);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (sink.Lost() || !link.ThreadsRunning()) {
        std::fprintf(stderr, "tsa_analyze: the device link was lost\n");
        return 1;
    }
    // Every line below comes from one state: the polls stop first (the mode
    // stays, so that a poll under way ends whole), and only then is it read.
    if (link.StopPolling() != 0) {
        std::fprintf(stderr, "tsa_analyze: the device link was lost\n");
        return 1;
    }
    engine.nMode = MODE_IDLE;

    CTsAnalyzer& analyzer = engine.Analyzer(0);
    if (!AnalysisArrived(analyzer)) {
        std::uint32_t locked = 0;
        std::memcpy(&locked, engine.rfStatus.data(), sizeof locked);
        std::fprintf(stderr, "tsa_analyze: no analysis arrived from the device at %s in %d s%s\n",
                     device.address.c_str(), device.seconds, rf && !locked ? " (the RF input did not lock)" : "");
        StopAndDisconnect(engine, link);
        return 1;
    }
    analyzer.nPacketsAnalysed = analyzer.nPacketTotal;
    const double megabytes = static_cast<double>(analyzer.nPacketTotal) * analyzer.nPacketSize / 1e6;
    const int status = PrintAnalysis(engine, analyzer, options, seconds, megabytes);
    StopAndDisconnect(engine, link);
    return status;
}

int Recording(CAnalyzerEngine& engine, CDeviceLink& link, const DeviceModeOptions& device, const DriverOptions& options,
              CDeviceModeSink& sink, IEngineSink* driverSink) {
    namespace fs = std::filesystem;
    const bool rf = device.input == "rf";
    engine.nMode = rf ? MODE_RF_RECORD : MODE_ASI_RECORD;
    engine.nInputKind = rf ? MODE_RF_RECORD : MODE_ASI_RECORD;
    engine.byPollEnable = rf ? 2 : 1;
    engine.nRunState = RUN_STATE_RUNNING;
    if (rf)
        engine.QueueCommand(CMD_TUNE);
    engine.QueueCommand(CMD_START_INPUT);

    const fs::path target = fs::absolute(device.capture);
    engine.strCapturePath = (target.parent_path() / "tsa_capture_DATE_TIME.ts").string();
    engine.byRecordMode = 1;
    engine.nCaptureLimit = INT64_MAX / 2;  // the time ends this capture
    CCapture capture(link);
    const auto start = std::chrono::steady_clock::now();
    const int started = capture.Start(-1, -1);
    // The rate is measured while the device streams, without the start and stop sequences.
    const auto streaming = std::chrono::steady_clock::now();
    const std::int64_t before = link.BytesReceived();
    if (started != 0) {
        std::fprintf(stderr, "tsa_analyze: %s\n",
                     started == 1 ? "cannot create the capture file" : "the capture did not start");
        StopAndDisconnect(engine, link);
        return 1;
    }
    RunFor(device.seconds, link);
    const std::int64_t received = link.BytesReceived() - before;
    const double streamingSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - streaming).count();
    capture.RequestStop();
    capture.WaitForEnd();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool failed = link.CaptureFailed() || sink.Lost() || capture.WriterResult() != 0;
    StopAndDisconnect(engine, link);
    std::error_code error;
    fs::rename(capture.FileName(), target, error);
    if (failed || error) {
        std::fprintf(stderr, "tsa_analyze: the capture to %s failed\n", target.c_str());
        return 1;
    }
    std::fprintf(stderr, "tsa_analyze: captured %" PRId64 " bytes in %.3f s (%.1f Mbit/s while streaming)\n",
                 capture.BytesWritten(), seconds,
                 streamingSeconds > 0 ? static_cast<double>(received) * 8 / streamingSeconds / 1e6 : 0.0);

    // The recording is then analysed as a file, as the program would open it.
    engine.pSink = driverSink;
    g_nCurSource = 1;
    engine.nMode = MODE_FILE_ANALYSIS;
    engine.nInputKind = MODE_FILE_ANALYSIS;
    engine.Reset();
    CTsAnalyzer& analyzer = engine.Analyzer(1);
    analyzer.strFile = target.string();
    analyzer.bBusy = 1;
    analyzer.bActive = 1;
    if (analyzer.AnalyzeFile(0) != 0) {
        std::fprintf(stderr, "tsa_analyze: cannot open %s\n", target.c_str());
        return 1;
    }
    return PrintAnalysis(engine, analyzer, options, seconds, static_cast<double>(capture.BytesWritten()) / 1e6);
}

}  // namespace

int RunDeviceMode(CAnalyzerEngine& engine, const DeviceModeOptions& device, const DriverOptions& options) {
    std::uint32_t address = 0;
    if (!ParseDeviceAddress(device.address.c_str(), address)) {
        std::fprintf(stderr, "tsa_analyze: not a device address: %s\n", device.address.c_str());
        return 2;
    }
    if ((device.input != "asi" && device.input != "rf") || device.seconds <= 0) {
        std::fprintf(stderr, "tsa_analyze: the device mode needs --input asi|rf and --seconds N (N > 0)\n");
        return 2;
    }
    IEngineSink* driverSink = engine.pSink.load();
    CDeviceModeSink sink(engine, driverSink);
    engine.pSink = &sink;
    int status = 1;
    {
        CDeviceLink link(engine);
        const int rc = link.ConnectDevice(false, address);
        if (rc != CONNECT_OK) {
            std::fprintf(stderr, "tsa_analyze: cannot connect to the device at %s (code %d)\n", device.address.c_str(),
                         rc);
        } else {
            status = device.capture.empty() ? Analysis(engine, link, device, options, sink)
                                            : Recording(engine, link, device, options, sink, driverSink);
        }
    }
    engine.pSink = driverSink;
    return status;
}
