#include "shell/DeviceConnect.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "shell/GuiWait.h"


namespace {
// The link of the one engine; made at the first connection.
std::unique_ptr<CDeviceLink> g_link;
CAnalyzerEngine* g_linkEngine = nullptr;
DeviceLinkTiming g_timing;
}  // namespace

void SetDeviceLinkTiming(const DeviceLinkTiming& timing) { g_timing = timing; }

int ConnectDeviceLink(CAnalyzerEngine& engine, bool bindLocalPort, std::uint32_t address) {
    if (g_link && (g_linkEngine != &engine || !g_link->ThreadsRunning()))
        g_link.reset();   // a link that ended on its own, or of another engine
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
    if (!pump) {
        RunOffGuiThread([] { g_link->Disconnect(); });
        g_link.reset();
        g_linkEngine = nullptr;
        return;
    }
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
    g_link.reset();
    g_linkEngine = nullptr;
}

bool DeviceLinkRunning() { return g_link && g_link->ThreadsRunning(); }
