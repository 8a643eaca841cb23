#include "shell/DeviceConnect.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/AnalyzerEngine.h"
#include "core/CaptureWriter.h"


namespace {
// The link of the one engine; made at the first connection.
std::unique_ptr<CDeviceLink> g_link;
// The capture of that link; it goes (joined) before the link does.
std::unique_ptr<CCapture> g_capture;
CAnalyzerEngine* g_linkEngine = nullptr;
DeviceLinkTiming g_timing;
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
    return g_link->ConnectDevice(bindLocalPort, address);
}

void CloseDeviceLink(CAnalyzerEngine& engine, const std::function<void()>& pump) {
    if (!g_link || g_linkEngine != &engine)
        return;
    std::atomic<bool> done{false};
    std::thread closer([&done] {
        g_link->Disconnect();
        done = true;
    });
    while (!done.load()) {
        if (pump)
            pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    closer.join();
    g_capture.reset();
    g_link.reset();
    g_linkEngine = nullptr;
}

bool DeviceLinkRunning() { return g_link && g_link->ThreadsRunning(); }

int StartDeviceCapture(CAnalyzerEngine& engine, std::int16_t videoPid, std::int16_t audioPid) {
    if (!g_link || g_linkEngine != &engine || !engine.bConnected.load())
        return CAPTURE_REFUSED;
    if (!g_capture)
        g_capture = std::make_unique<CCapture>(*g_link);
    const bool live = engine.nDecodeSource.load() >= 0;
    if (g_capture->Running() || (!live && engine.nDataDirection.load() != 0) || engine.byCaptureState.load() != 0)
        return CAPTURE_REFUSED;
    return g_capture->Start(videoPid, audioPid);
}
