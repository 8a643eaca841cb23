#pragma once
// An engine, a recording sink, a device emulator on a loopback address of
// the test's own and a device link with shortened protocol sleeps.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "FakeDevice.h"
#include "TestData.h"
#include "core/AnalyzerEngine.h"
#include "core/DeviceLink.h"
#include "core/RecordingSink.h"
#include "core/TsAnalyzer.h"

inline DeviceLinkTiming FastTiming() {
    DeviceLinkTiming timing;
    timing.sleepScale = 0.02;
    timing.connectTimeoutMs = 2000;
    timing.sendTimeoutMs = 2000;
    timing.replyTimeoutMs = 800;
    timing.completionTimeoutMs = 20000;
    return timing;
}

// Waits up to timeoutMs for pred(); true when it held.
inline bool WaitFor(const std::function<bool()>& pred, long timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_pEngine = &engine;
        engine.pSink = &sink;
        g_nCurSource = 1;
        link = std::make_unique<CDeviceLink>(engine, FastTiming());
    }
    void TearDown() override {
        link.reset();
        if (device)
            device->Stop();
        engine.pSink = nullptr;
        if (g_pEngine == &engine)
            g_pEngine = nullptr;
    }

    // Starts the emulator on 127.0.0.N, N taken from the test's name (the
    // tests run side by side in separate processes); the next N when taken.
    bool StartDevice(FakeDeviceConfig config) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = std::string(info->test_suite_name()) + "." + info->name();
        unsigned n = static_cast<unsigned>(std::hash<std::string>{}(name) % 200) + 20;
        for (int attempt = 0; attempt < 30; ++attempt, n = n % 250 + 1) {
            if (n < 2)
                continue;
            config.address = "127.0.0." + std::to_string(n);
            device = std::make_unique<CFakeDevice>(config);
            if (device->Start()) {
                address = 0x7F000000u | n;
                return true;
            }
            if (device->Error().rfind("cannot listen", 0) != 0)
                break;
        }
        ADD_FAILURE() << "emulator: " << (device ? device->Error() : std::string("not made"));
        return false;
    }

    FakeDeviceConfig Config(const std::string& file) {
        FakeDeviceConfig config;
        config.tsFile = TestDataFile(file).string();
        return config;
    }

    // Until the link has ended by itself (or the deadline passed).
    bool WaitLinkEnd(long timeoutMs = 10000) {
        const bool ended = WaitFor([&] { return !link->ThreadsRunning(); }, timeoutMs);
        if (ended)
            link->WaitForEnd();
        return ended;
    }

    // The shell's disconnection; returns once the emulator has seen the whole conversation.
    void Disconnect() {
        link->Disconnect();
        if (device) {
            EXPECT_TRUE(device->WaitUntil([&] { return !device->ControlConnected(); }, 5000));
        }
    }

    // The emulator (misbehaving as asked) connected and an ASI analysis started.
    bool StartAsiAnalysisOf(const std::string& file, FakeMisbehave misbehave = FakeMisbehave::None) {
        FakeDeviceConfig config = Config(file);
        config.misbehave = misbehave;
        if (!StartDevice(config) || link->ConnectDevice(false, address) != CONNECT_OK)
            return false;
        StartAsiAnalysis();
        return true;
    }

    void StartAsiAnalysis() {
        engine.nMode = MODE_ASI_ANALYSIS;
        engine.nInputKind = 2;
        engine.byPollEnable = 5;
        engine.nRunState = RUN_STATE_RUNNING;
        engine.QueueCommand(CMD_START_INPUT);
    }

    CAnalyzerEngine engine;
    CRecordingSink sink;
    std::unique_ptr<CFakeDevice> device;
    std::unique_ptr<CDeviceLink> link;
    std::uint32_t address = 0;
};
