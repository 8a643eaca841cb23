// tsa_capture_bench --addr 127.0.0.N --ts FILE [--seconds S] [--rate BPS]
//
// How fast the device data thread and the capture writer take a stream from
// the emulator on loopback: a whole-stream capture of S seconds to a
// temporary file, the rate while streaming, and a check that the file is
// the emulator's stream byte for byte (nothing lost to a writer that fell
// behind).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "FakeDevice.h"
#include "core/AnalyzerEngine.h"
#include "core/CaptureWriter.h"
#include "core/DeviceLink.h"
#include "core/HeadlessSink.h"

int main(int argc, char** argv) {
    FakeDeviceConfig config;
    int seconds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--addr")
            config.address = argv[i + 1];
        else if (arg == "--ts")
            config.tsFile = argv[i + 1];
        else if (arg == "--seconds")
            seconds = std::atoi(argv[i + 1]);
        else if (arg == "--rate")
            config.streamRateBps = std::strtoull(argv[i + 1], nullptr, 10);
    }
    if (config.tsFile.empty()) {
        std::fprintf(stderr, "usage: tsa_capture_bench --addr 127.0.0.N --ts FILE [--seconds S] [--rate BPS]\n");
        return 2;
    }
    CFakeDevice device(config);
    if (!device.Start()) {
        std::fprintf(stderr, "tsa_capture_bench: %s\n", device.Error().c_str());
        return 1;
    }
    CAnalyzerEngine engine;
    g_pEngine = &engine;
    CHeadlessSink sink(engine);
    engine.pSink = &sink;
    std::uint32_t address = 0;
    ParseDeviceAddress(config.address.c_str(), address);
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    engine.strCapturePath = (dir / ("tsa_capture_bench_" + std::to_string(::getpid()) + "_DATE_TIME.ts")).string();
    int status = 0;
    {
        CDeviceLink link(engine);
        if (link.ConnectDevice(false, address) != CONNECT_OK) {
            std::fprintf(stderr, "tsa_capture_bench: cannot connect\n");
            return 1;
        }
        engine.nMode = MODE_ASI_RECORD;
        engine.nInputKind = 1;
        engine.byPollEnable = 1;
        engine.byRecordMode = 1;
        engine.nCaptureLimit = INT64_MAX / 2;
        while (!device.DataConnected())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        CCapture capture(link);
        if (capture.Start(-1, -1) != 0) {
            std::fprintf(stderr, "tsa_capture_bench: the capture did not start\n");
            return 1;
        }
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t before = link.BytesReceived();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const std::int64_t received = link.BytesReceived() - before;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        capture.RequestStop();
        capture.WaitForEnd();
        const std::string name = capture.FileName();
        const std::uintmax_t size = std::filesystem::file_size(name);
        // Compare the file with the emulator's stream, a megabyte at a time.
        std::ifstream in(name, std::ios::binary);
        const std::vector<std::uint8_t> loop = device.CaptureStream(device.Stream().Bytes().size());
        // Data overwritten a whole ring ahead looks the same when the ring
        // holds whole loops of the stream: the comparison cannot see it then.
        const std::uint64_t ringBytes = static_cast<std::uint64_t>(CAPTURE_RING_SLOTS) * LIVE_SLOT_SIZE;
        if (!loop.empty() && ringBytes % loop.size() == 0)
            std::fprintf(stderr, "tsa_capture_bench: the ring holds whole loops of %s: a lost ring would not show; "
                                 "take a file of another length\n", config.tsFile.c_str());
        std::vector<char> block(1 << 20);
        std::uintmax_t at = 0;
        bool same = true;
        while (same && in) {
            in.read(block.data(), static_cast<std::streamsize>(block.size()));
            const std::streamsize got = in.gcount();
            for (std::streamsize k = 0; k < got && same; ++k, ++at)
                same = static_cast<std::uint8_t>(block[static_cast<std::size_t>(k)]) == loop[at % loop.size()];
        }
        std::printf("capture_bytes %ju\n", size);
        std::printf("stream_mbit_per_s %.1f\n", elapsed > 0 ? static_cast<double>(received) * 8 / elapsed / 1e6 : 0.0);
        std::printf("file_equals_stream %s\n", same ? "yes" : "no");
        std::filesystem::remove(name);
        status = same ? 0 : 1;
        link.Disconnect();
    }
    engine.pSink = nullptr;
    device.Stop();
    return status;
}
