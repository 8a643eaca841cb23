// tsa_analyze FILE [options]
//
// Analyses one transport stream file headless, exactly as the program's
// file analysis mode does (engine, analyser, a sink that answers like the
// shell), and prints plain "key value" lines.

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/AnalyzerEngine.h"
#include "core/HeadlessSink.h"
#include "core/TsAnalyzer.h"

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: tsa_analyze FILE [options]\n"
                 "  --limit MB    analyse only the first MB megabytes (1,000,000 bytes each)\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        Usage();
        return 2;
    }
    std::string path = argv[1];
    int limitMb = 0;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--limit" && i + 1 < argc) {
            limitMb = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "tsa_analyze: unknown option %s\n", arg.c_str());
            Usage();
            return 2;
        }
    }

    CAnalyzerEngine engine;
    g_pEngine = &engine;
    CHeadlessSink sink(engine);
    engine.pSink = &sink;

    // What the shell's file analysis command does: source 1, mode 5, a fresh
    // model, then the analysis on its own thread (here: this one).
    g_nCurSource = 1;
    engine.nMode = MODE_FILE_ANALYSIS;
    engine.nInputKind = MODE_FILE_ANALYSIS;
    engine.Reset();
    CTsAnalyzer& analyzer = engine.Analyzer(1);
    analyzer.strFile = path;
    analyzer.bBusy = 1;
    analyzer.bActive = 1;

    const auto start = std::chrono::steady_clock::now();
    const int result = analyzer.AnalyzeFile(limitMb);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result != 0 || sink.FileErrors() > 0) {
        std::fprintf(stderr, "tsa_analyze: cannot open %s\n", path.c_str());
        return 1;
    }
    for (const std::string& message : sink.Messages())
        std::fprintf(stderr, "tsa_analyze: %s\n", message.c_str());

    std::printf("packet_size %d\n", analyzer.nPacketSize);
    std::printf("packets %" PRId64 "\n", analyzer.nPacketsAnalysed);
    std::printf("sync_losses %d\n", analyzer.nSyncLossCount);
    for (int pid = 0; pid < PID_COUNT; ++pid) {
        const CPidEntry* entry = analyzer.pPid[pid].get();
        if (!entry || entry->nPackets == 0)
            continue;
        std::printf("pid 0x%04x packets %d cc_errors %d tei %d kind %s\n", pid, entry->nPackets, entry->nCcErrors,
                    entry->nTeiCount, entry->szType.empty() ? "-" : entry->szType.c_str());
    }
    for (int row = 0; row < ALARM_ROWS; ++row)
        for (int item = 0; item < kAlarmRowSizes[row]; ++item) {
            const CAlarmItem& alarm = *engine.pAlarm[row][item];
            if (alarm.nTotal > 0)
                std::printf("alarm %s %d\n", alarm.strName.c_str(), alarm.nTotal);
        }
    for (const auto& pcr : analyzer.pPcr) {
        if (!pcr)
            continue;
        std::printf("pcr 0x%04x count %d interval_avg_ms %d jitter_avg_ns %d\n", pcr->nPid, pcr->nPcrCount,
                    pcr->nIntervalAvg, pcr->nJitterAvg);
    }
    const double megabytes = static_cast<double>(analyzer.nFileSize) / 1e6;
    std::printf("seconds %.3f\n", seconds);
    std::printf("mb_per_s %.1f\n", seconds > 0 ? megabytes / seconds : 0.0);
    engine.pSink = nullptr;
    return 0;
}
