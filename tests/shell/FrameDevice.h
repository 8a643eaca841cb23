#pragma once
// The device emulator for the frame's tests: on a loopback address of its
// own (the first free one from `first` on, since the test programs run side
// by side), and the frame's link pointed at it with the protocol's sleeps
// shortened.

#ifdef TSA_HAVE_FAKE_DEVICE

#include <memory>
#include <string>

#include "FakeDevice.h"
#include "core/AnalyzerEngine.h"
#include "shell/DeviceConnect.h"
#include "shell/MainFrame.h"

// The emulator on the first free 127.0.0.N with N from `first` to 254; `n` gets N.
inline std::unique_ptr<CFakeDevice> StartEmulatorAt(FakeDeviceConfig config, unsigned first, unsigned& n) {
    for (n = first; n <= 254; ++n) {
        config.address = "127.0.0." + std::to_string(n);
        auto device = std::make_unique<CFakeDevice>(config);
        if (device->Start())
            return device;
    }
    return nullptr;
}

// The link's timing for the next connection, every sleep scaled.
inline void ShortenLinkTiming(double sleepScale) {
    DeviceLinkTiming timing;
    timing.sleepScale = sleepScale;
    timing.connectTimeoutMs = 2000;
    timing.replyTimeoutMs = 800;
    SetDeviceLinkTiming(timing);
}

// The emulator, with the engine and the link set to reach it.
inline std::unique_ptr<CFakeDevice> StartFrameDevice(CAnalyzerEngine& engine, const FakeDeviceConfig& config,
                                                     unsigned first, double sleepScale = 0.02) {
    unsigned n = 0;
    auto device = StartEmulatorAt(config, first, n);
    if (!device)
        return nullptr;
    ShortenLinkTiming(sleepScale);
    engine.dwDeviceIp = 0x7F000000u | n;
    g_bBindLocalPort = false;   // the emulator listens on the control port itself
    return device;
}

#endif
