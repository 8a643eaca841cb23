// tsa_fake_device --addr 127.0.0.N --ts FILE [--misbehave KIND] [--version V] [--rate BPS] [--qam N] [--errors-every-poll]
//
// Runs the device emulator until interrupted (or for --seconds S).

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "FakeDevice.h"

namespace {
// The handler does nothing but set this flag, as little else is allowed inside a signal handler;
// main's loop looks at it between sleeps.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

void Usage() {
    std::fprintf(stderr,
                 "usage: tsa_fake_device --addr 127.0.0.N --ts FILE [--misbehave KIND] [--version V] [--rate BPS] "
                 "[--seconds S] [--qam 16|32|64|128|256|0] [--errors-every-poll]\n"
                 "  KIND: close-mid-reply, short-reply, oversized-counts, old-version, bad-identity, silence, "
                 "close-data,\n"
                 "        oversized-tr101290, many-transport-streams, transmission-wrap\n"
                 "  --qam: the constellation's modulation (0: as tuned, 256-QAM before a tuning)\n"
                 "  --errors-every-poll: each damaged PID counts one more continuity and transport error at every poll\n");
}
}  // namespace

int main(int argc, char** argv) {
    FakeDeviceConfig config;
    config.address.clear();
    int seconds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but stands last matches no branch, so it ends in the usage
        // text and exit code 2, like an unknown option.
        const bool hasValue = i + 1 < argc;
        if (arg == "--addr" && hasValue) {
            config.address = argv[++i];
        } else if (arg == "--ts" && hasValue) {
            config.tsFile = argv[++i];
        } else if (arg == "--misbehave" && hasValue) {
            if (!ParseMisbehave(argv[++i], config.misbehave)) {
                std::fprintf(stderr, "tsa_fake_device: unknown misbehaviour %s\n", argv[i]);
                Usage();
                return 2;
            }
        } else if (arg == "--version" && hasValue) {
            config.version = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--rate" && hasValue) {
            config.streamRateBps = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--qam" && hasValue) {
            config.constellationQam = std::atoi(argv[++i]);
            // 0 passes as a value of its own: the modulation then follows the tuning word.
            if (config.constellationQam != 0 && config.constellationQam != 16 && config.constellationQam != 32 &&
                config.constellationQam != 64 && config.constellationQam != 128 && config.constellationQam != 256) {
                Usage();
                return 2;
            }
        } else if (arg == "--errors-every-poll") {
            config.errorsEveryPoll = true;
        } else if (arg == "--seconds" && hasValue) {
            seconds = std::atoi(argv[++i]);
        } else {
            Usage();
            return 2;
        }
    }
    if (config.address.empty() || config.tsFile.empty()) {
        Usage();
        return 2;
    }
    CFakeDevice device(config);
    // Exit code 1 tells a device that could not start from a wrong command line, which gives 2.
    if (!device.Start()) {
        std::fprintf(stderr, "tsa_fake_device: %s\n", device.Error().c_str());
        return 1;
    }
    // Installed once Start has succeeded: until here Ctrl-C ends the process in the default way,
    // from here on it ends the loop, so that Stop and the totals still run.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::fprintf(stderr, "tsa_fake_device: listening on %s ports 5082 and 5084\n", config.address.c_str());
    // Counts tenths of a second: --seconds 3 gives 30 sleeps of 100 ms. With seconds at 0 or below
    // the flag is the only way out.
    for (int tenth = 0; !g_stop && (seconds <= 0 || tenth < seconds * 10); ++tenth)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    device.Stop();
    std::fprintf(stderr, "tsa_fake_device: streamed %llu bytes, received %llu playout bytes\n",
                 static_cast<unsigned long long>(device.StreamedBytes()),
                 static_cast<unsigned long long>(device.PlayoutReceivedCount()));
    return 0;
}
