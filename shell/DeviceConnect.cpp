#include "shell/DeviceConnect.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "core/AnalyzerEngine.h"
#include "core/CaptureWriter.h"
#include "core/Playout.h"
#include "shell/GuiWait.h"


namespace {
// The link of the one engine; made at the first connection.
std::unique_ptr<CDeviceLink> g_link;
// The capture of that link; it goes (joined) before the link does.
std::unique_ptr<CCapture> g_capture;
CAnalyzerEngine* g_linkEngine = nullptr;
DeviceLinkTiming g_timing;
// The playout through g_link; made with its first start, gone with the link.
std::unique_ptr<CPlayout> g_playout;
std::mutex g_playoutMutex;   // the GUI thread and the playout task reach g_playout
}  // namespace

void SetDeviceLinkTiming(const DeviceLinkTiming& timing) { g_timing = timing; }

int ConnectDeviceLink(CAnalyzerEngine& engine, bool bindLocalPort, std::uint32_t address) {
    if (g_link && (g_linkEngine != &engine || !g_link->ThreadsRunning())) {
        g_capture.reset();
        g_link.reset();   // a link that ended on its own, or of another engine
    }
    if (!g_link) {
        g_link = std::make_unique<CDeviceLink>(engine, g_timing);
        g_linkEngine = &engine;
    }
    int result = -1;
    RunOffGuiThread([&] { result = g_link->ConnectDevice(bindLocalPort, address); });
    return result;
}

void CloseDeviceLink(CAnalyzerEngine& engine, const std::function<void()>& pump) {
    if (!g_link || g_linkEngine != &engine)
        return;
    const auto disconnect = [] {
        {
            std::lock_guard<std::mutex> lock(g_playoutMutex);
            g_playout.reset();   // stops a running playout while the link is still up
        }
        g_link->Disconnect();
    };
    if (!pump) {
        RunOffGuiThread(disconnect);
    } else {
        std::atomic<bool> done{false};
        std::thread closer([&done, &disconnect] {
            disconnect();
            done = true;
        });
        while (!done.load()) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        closer.join();
    }
    g_capture.reset();
    g_link.reset();
    g_linkEngine = nullptr;
}

bool DeviceLinkRunning() { return g_link && g_link->ThreadsRunning(); }

int StartDevicePlayout() {
    std::lock_guard<std::mutex> lock(g_playoutMutex);
    if (!g_link || !g_link->ThreadsRunning())
        return -1;
    if (!g_playout)
        g_playout = std::make_unique<CPlayout>(*g_link);
    return g_playout->StartPlayout();
}

void StopDevicePlayout() {
    std::lock_guard<std::mutex> lock(g_playoutMutex);
    if (g_playout && g_playout->Running())
        g_playout->StopPlayout();
}

int StartDeviceCapture(CAnalyzerEngine& engine, std::int16_t videoPid, std::int16_t audioPid,
                       const CaptureSettings& settings) {
    if (!g_link || g_linkEngine != &engine || !engine.bConnected.load())
        return CAPTURE_REFUSED;
    if (!g_capture)
        g_capture = std::make_unique<CCapture>(*g_link);
    const bool live = engine.nDecodeSource.load() >= 0;
    if (g_capture->Running() || (!live && engine.nDataDirection.load() != 0) || engine.byCaptureState.load() != 0)
        return CAPTURE_REFUSED;
    return g_capture->Start(videoPid, audioPid, 0, &settings);
}

std::string DeviceCaptureFileName() { return g_capture ? g_capture->FileName() : std::string(); }
