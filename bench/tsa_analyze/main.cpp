// tsa_analyze FILE [options]
//
// Analyses one transport stream file headless, exactly as the program's
// file analysis mode does (engine, analyser, a sink that answers like the
// shell), and prints plain "key value" lines.

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Extensions.h"
#include "bench/BenchArgs.h"
#include "core/AnalyzerEngine.h"
#include "core/HeadlessSink.h"
#include "core/RfFigures.h"
#include "core/TsAnalyzer.h"
#include "core/ViewValues.h"

namespace {

// Turns the command line into one analysis run and prints its results as text lines on stdout,
// while errors and messages go to stderr. main publishes the engine through g_pEngine and attaches
// a sink before any work starts; a device address then hands control to RunDeviceMode, and a FILE
// is analysed on the calling thread. A successful run on either road ends in PrintAnalysis, which
// reads the model in engine and analyzer and so must come after the analysis has stopped changing
// it. The exit code is 2 for an unusable command line and 1 for a failed run or output.
void Usage(std::FILE* to = stderr) {
    std::fprintf(to,
                 "usage: tsa_analyze FILE [options]\n"
                 "       tsa_analyze --device ADDR --input asi|rf --seconds N [--capture FILE] [options]\n"
                 "  --limit MB       analyse only the first MB megabytes (1,000,000 bytes each)\n"
                 "  --pages DIR      write report pages 0, 1, 3, 5 and 6 into DIR\n"
                 "  --extract DIR    extract every object carousel into DIR/<PID>/\n");
}

}  // namespace

// The caller chooses what megabytes counts, in units of 1,000,000 bytes: the file size for a file,
// packets times packet size for a live analysis, the bytes written for a recording.
// nPacketsAnalysed must be set before the call; the live analysis copies nPacketTotal into it.
int PrintAnalysis(CAnalyzerEngine& engine, CTsAnalyzer& analyzer, const DriverOptions& options, double seconds,
                  double megabytes) {
    int status = 0;
    std::printf("packet_size %d\n", analyzer.nPacketSize);
    std::printf("packets %" PRId64 "\n", analyzer.nPacketsAnalysed);
    std::printf("sync_losses %d\n", analyzer.nSyncLossCount);
    // The figures of the basic information view: "unknown" where no rate is known.
    const bool rateUnknown = RateUnknown(analyzer);
    // Both keys are printed in either case, so a script reading the output finds the same lines
    // with a word in place of the number.
    if (rateUnknown)
        std::printf("bitrate unknown\nbitrate_now unknown\n");
    else
        std::printf("bitrate %d\nbitrate_now %d\n", analyzer.AverageBitrate(), analyzer.nBitrate);
    for (int pid = 0; pid < PID_COUNT; ++pid) {
        // The index is the PID itself. A slot may hold no entry, and an entry may exist without a
        // packet, so both are tested.
        const CPidEntry* entry = analyzer.pPid[pid].get();
        if (!entry || entry->nPackets == 0)
            continue;
        // The dash keeps a value after "kind" when the type is empty. The type text may contain
        // spaces, which do no harm to the other fields because it stands last.
        std::printf("pid 0x%04x packets %d cc_errors %d tei %d kind %s\n", pid, entry->nPackets, entry->nCcErrors,
                    entry->nTeiCount, entry->szType.empty() ? "-" : entry->szType.c_str());
        // Shares are fractions of 1 and bitrates are in bit/s: a share of 0.25 at 20000000 prints
        // as 25.00000 and 5000.000 kbit/s. The average pairs with fShare, the current rate with
        // fShareNow.
        if (rateUnknown)
            std::printf("rate 0x%04x share %.5f avg_kbps unknown now_kbps unknown\n", pid, entry->fShare * 100.0);
        else
            std::printf("rate 0x%04x share %.5f avg_kbps %.3f now_kbps %.3f\n", pid, entry->fShare * 100.0,
                        analyzer.AverageBitrate() * static_cast<double>(entry->fShare) * 0.001,
                        analyzer.nBitrate * static_cast<double>(entry->fShareNow) * 0.001);
    }
    // The names below are matched to the shares by position alone, so their order must follow that
    // of shares.now.
    const CategoryShares shares = ComputeCategoryShares(analyzer);
    static constexpr const char* kCategoryNames[4] = {"null", "av_data", "ecm_emm", "psi_si"};
    for (int c = 0; c < 4; ++c)
        std::printf("category %s share %.3f\n", kCategoryNames[c], shares.now[static_cast<std::size_t>(c)] * 100.0);
    // nInputKind is tested, not nMode: the device mode has already set nMode to idle when it
    // prints, and clears nInputKind only afterwards, in StopAndDisconnect.
    if (engine.nInputKind.load() == MODE_RF_ANALYSIS)
        std::printf("%s\n", RfSummaryLine(DecodeRfStatus(engine.rfStatus)).c_str());
    for (int row = 0; row < ALARM_ROWS; ++row)
        for (int item = 0; item < kAlarmRowSizes[row]; ++item) {
            // Rows differ in length, so kAlarmRowSizes bounds the inner loop. The pointer is used
            // without a null test: each slot within that bound must hold an item.
            const CAlarmItem& alarm = *engine.pAlarm[row][item];
            if (alarm.nTotal > 0)
                std::printf("alarm %s %d\n", alarm.strName.c_str(), alarm.nTotal);
        }
    for (const auto& pcr : analyzer.pPcr) {
        if (!pcr)
            continue;
        std::printf("pcr 0x%04x count %d interval_avg_ms %d jitter_avg_ns %d interval_max_ms %d interval_min_ms %d "
                    "interval_errors %d discontinuities %d\n",
                    pcr->nPid, pcr->nPcrCount, pcr->nIntervalAvg, pcr->nJitterAvg, pcr->nIntervalMax, pcr->nIntervalMin,
                    pcr->nIntervalErrors, pcr->nDiscontinuities);
    }
    PrintPsiSiLines(engine, analyzer);
    PrintEpgLines(engine, analyzer);
    // A failed output only marks the status. The extraction is still tried and the timing lines
    // are still printed.
    if (!options.pagesDir.empty() && WritePages(engine, analyzer, options.pagesDir) != 0)
        status = 1;
    if (!options.extractDir.empty() && ExtractCarousels(engine, analyzer, options.extractDir) != 0)
        status = 1;
    std::printf("seconds %.3f\n", seconds);
    // 250 megabytes in 2.5 seconds print as 100.0; a time of zero gives 0.0 instead of a division
    // by zero.
    std::printf("mb_per_s %.1f\n", seconds > 0 ? megabytes / seconds : 0.0);
    std::fflush(stdout);
    return status;
}

int main(int argc, char** argv) {
    std::string path;
    int limitMb = 0;
    DriverOptions options;
    DeviceModeOptions device;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that is last on the line has no value, matches none of the value branches and
        // ends in the refusal below. So does a second FILE, since path is no longer empty.
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else if (arg == "--limit" && hasValue) {
            if (!bench::ParseNumber(argv[++i], 1, 1'000'000, limitMb)) {
                std::fprintf(stderr, "tsa_analyze: not a number of megabytes: %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--pages" && hasValue) {
            options.pagesDir = argv[++i];
        } else if (arg == "--extract" && hasValue) {
            options.extractDir = argv[++i];
        } else if (arg == "--device" && hasValue) {
            device.address = argv[++i];
        } else if (arg == "--input" && hasValue) {
            device.input = argv[++i];
        } else if (arg == "--seconds" && hasValue) {
            // Without this option seconds stays 0, which RunDeviceMode refuses together with an
            // input other than asi or rf.
            if (!bench::ParseNumber(argv[++i], 1, 10'000'000, device.seconds)) {
                std::fprintf(stderr, "tsa_analyze: not a number of seconds: %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--capture" && hasValue) {
            device.capture = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && path.empty()) {
            path = arg;
        } else {
            std::fprintf(stderr, "tsa_analyze: unknown or incomplete option %s\n", arg.c_str());
            Usage();
            return 2;
        }
    }

    CAnalyzerEngine engine;
    g_pEngine = &engine;
    CHeadlessSink sink(engine);
    engine.pSink = &sink;

    // The device road receives neither path nor limitMb. RunDeviceMode puts its own sink in front
    // of this one and restores it before returning.
    if (!device.address.empty()) {
        const int rc = RunDeviceMode(engine, device, options);
        engine.pSink = nullptr;
        return rc;
    }
    if (path.empty()) {
        Usage();
        return 2;
    }

    // What the shell's file analysis command does: source 1, mode 5, a fresh
    // model, then the analysis on its own thread (here: this one).
    g_nCurSource = 1;
    engine.nMode = MODE_FILE_ANALYSIS;
    engine.nInputKind = MODE_FILE_ANALYSIS;
    engine.Reset();
    // Index 1 is the file's analyser and matches g_nCurSource; the device mode collects its live
    // data in analyser 0.
    CTsAnalyzer& analyzer = engine.Analyzer(1);
    analyzer.strFile = path;
    analyzer.bBusy = 1;
    analyzer.bActive = 1;

    // The clock covers AnalyzeFile alone, so printing, report pages and extraction do not count
    // towards the speed.
    const auto start = std::chrono::steady_clock::now();
    const int result = analyzer.AnalyzeFile(limitMb);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A failure can show up in the return value or as a file error posted to the sink, so both are
    // checked.
    if (result != 0 || sink.FileErrors() > 0) {
        std::fprintf(stderr, "tsa_analyze: cannot open %s\n", path.c_str());
        engine.pSink = nullptr;
        return 1;
    }
    for (const std::string& message : sink.Messages())
        std::fprintf(stderr, "tsa_analyze: %s\n", message.c_str());
    // A file that opens but yields no packet is a failure too, and leaves stdout without result
    // lines.
    if (analyzer.nPacketsAnalysed == 0) {
        std::fprintf(stderr, "tsa_analyze: no transport stream packet in %s\n", path.c_str());
        engine.pSink = nullptr;
        return 1;
    }

    const int status = PrintAnalysis(engine, analyzer, options, seconds, static_cast<double>(analyzer.nFileSize) / 1e6);
    // The sink is declared after the engine and so destroyed first; the engine must not keep a
    // pointer to it.
    engine.pSink = nullptr;
    return status;
}
