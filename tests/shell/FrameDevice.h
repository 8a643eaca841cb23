#pragma once
// The device emulator for the frame's tests: on a loopback address of its
// own (the first free one from `first` on), the frame's link timing
// shortened, the engine pointed at it.

#ifdef TSA_HAVE_FAKE_DEVICE

#include <memory>
#include <string>

#include "FakeDevice.h"
#include "core/AnalyzerEngine.h"
#include "shell/DeviceConnect.h"
#include "shell/MainFrame.h"

inline std::unique_ptr<CFakeDevice> StartFrameDevice(CAnalyzerEngine& engine, FakeDeviceConfig config,
                                                     unsigned first) {
    for (unsigned n = first; n <= 254; ++n) {
        config.address = "127.0.0." + std::to_string(n);
        auto device = std::make_unique<CFakeDevice>(config);
        if (!device->Start())
            continue;
        DeviceLinkTiming timing;
        timing.sleepScale = 0.02;
        timing.connectTimeoutMs = 2000;
        timing.replyTimeoutMs = 800;
        SetDeviceLinkTiming(timing);
        engine.dwDeviceIp = 0x7F000000u | n;
        g_bBindLocalPort = false;   // the emulator listens on the control port itself
        return device;
    }
    return nullptr;
}

#endif
