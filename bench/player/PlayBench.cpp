// CPU use of a paced file playback through the library's exports, with the
// dummy SDL video and audio drivers, as the program drives it: fill the
// record, initDll, decoderWork, poll the status until the library has ended
// the playback, finiDll.
//   velin_play_bench FILE.ts [VIDEO_PID AUDIO_PID]   (default 0x100 0x101)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "bench/BenchArgs.h"
#include "player/DllVelin.h"
#include "player/Playback.h"

namespace {

// CPU time is user plus system time of the whole process, so the library's own threads are counted
// along with this one. main samples it before initDll and again once the playback has been waited
// for, next to a steady wall clock; their ratio is the number of cores used. The request and the
// status travel through one record that main owns and the library reaches by the raw pointer
// g_pDecPar. That pointer is therefore cleared before main returns and the record is freed.
double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

// The environment comes first and replaces what the caller had set. It is changed before main
// starts the library, since setenv must not run while other threads read the environment.
int main(int argc, char** argv) {
    // Before SDL is touched anywhere.
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("VELIN_NO_MESSAGE_BOX", "1", 1);
    ::unsetenv("VELIN_UNPACED");
    constexpr const char* kProgram = "velin_play_bench";
    constexpr const char* kUsage =
        "usage: velin_play_bench FILE.ts [VIDEO_PID AUDIO_PID]\n"
        "  plays FILE.ts paced through the player library with SDL's dummy drivers (PIDs 0 to 0x1FFE,\n"
        "  0 for none; default 0x100 0x101) and prints its CPU use\n";
    if (bench::AskedForHelp(argc, argv, kUsage))
        return 0;
    // Either no PID or both: a single one would leave open which stream it means.
    if (argc != 2 && argc != 4)
        return bench::Refuse(kProgram, kUsage, "a FILE.ts, and both PIDs or neither");
    if (argv[1][0] == '-')
        return bench::Refuse(kProgram, kUsage, "unknown argument: ", argv[1]);
    int videoPid = 0x100, audioPid = 0x101;
    if (argc == 4 && !bench::ParseNumber(argv[2], 0, 0x1FFE, videoPid))
        return bench::Refuse(kProgram, kUsage, "not a PID (0 to 0x1FFE): ", argv[2]);
    if (argc == 4 && !bench::ParseNumber(argv[3], 0, 0x1FFE, audioPid))
        return bench::Refuse(kProgram, kUsage, "not a PID (0 to 0x1FFE): ", argv[3]);
    if (!bench::CheckInputFile(kProgram, argv[1]))
        return bench::kNoInput;

    auto record = std::make_unique<DECODE_PARAM_>();
    record->nSource = DECODE_SOURCE_FILE;
    record->strFile = argv[1];
    record->nInputType = 0;
    // The range check above allows at most 0x1FFE (8190), so the cast to 16 bits loses nothing.
    record->nVideoPid = static_cast<std::int16_t>(videoPid);
    record->nAudioPid = static_cast<std::int16_t>(audioPid);
    // PID 0 stands for "no such stream", and its stream id is then 0 as well.
    record->byVideoStreamId = videoPid > 0 ? STREAM_ID_VIDEO : 0;
    record->byAudioStreamId = audioPid > 0 ? STREAM_ID_MPEG_AUDIO : 0;
    record->byAc3SubstreamId = AC3_SUBSTREAM_ID;
    record->nPlay = 1;

    // Both clocks start before initDll, so the cost of starting the library is part of the
    // figures.
    const double cpuStart = CpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    initDll();
    // Must be set before decoderWork, which takes no arguments and so gets none from here.
    g_pDecPar = record.get();
    if (decoderWork() != DECODE_WORK_STARTED) {
        std::fprintf(stderr, "%s: decoderWork failed for %s\n", kProgram, argv[1]);
        g_pDecPar = nullptr;
        return 1;
    }
    // The program's monitor: the playback has ended when the running bit is
    // clear and the library has released its file ring.
    using namespace std::chrono_literals;
    // Counted from wallStart. A playback that needs more than ten minutes leaves the loop with
    // ended still false and is reported as "ended no".
    const auto deadline = wallStart + 10min;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        // Sleeping between looks keeps the poll's own share of the CPU time small.
        std::this_thread::sleep_for(10ms);
        ended = !(record->nStatus & DECODE_STATUS_RUNNING) && record->pRing.load() == nullptr;
    }
    // Asked after a timeout too, and before the clocks are read, so this wait counts in
    // wall_seconds.
    const bool joined = LastPlaybackEnded(5000);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = CpuSeconds() - cpuStart;
    finiDll();

    // Fetched after finiDll, so the counters have to outlive the library's shutdown.
    const PlayerStats* stats = LastPlaybackStats();
    // One counter above zero is enough, so a file with sound alone or pictures alone still gives a
    // report.
    if (!stats || (stats->nPicturesDrawn.load() == 0 && stats->nMpaFrames.load() == 0 && stats->nBlocksPlayed.load() == 0)) {
        g_pDecPar = nullptr;
        std::fprintf(stderr, "%s: nothing of %s was played (PIDs 0x%X and 0x%X): nothing to measure\n", kProgram,
                     argv[1], static_cast<unsigned>(videoPid), static_cast<unsigned>(audioPid));
        return 1;
    }
    {
        std::printf("pictures_drawn %llu\n", static_cast<unsigned long long>(stats->nPicturesDrawn.load()));
        std::printf("mpa_frames %llu\n", static_cast<unsigned long long>(stats->nMpaFrames.load()));
        std::printf("blocks_played %llu\n", static_cast<unsigned long long>(stats->nBlocksPlayed.load()));
        std::printf("picture_waits_shortened %llu\n", static_cast<unsigned long long>(stats->nWaitsShortened.load()));
        std::printf("bytes_processed %llu\n", static_cast<unsigned long long>(stats->nBytesProcessed.load()));
    }
    g_pDecPar = nullptr;
    std::printf("ended %s\n", ended && joined ? "yes" : "no");
    std::printf("wall_seconds %.3f\n", wall);
    std::printf("cpu_seconds %.3f\n", cpu);
    // For example, 1.5 s of CPU over 30 s of playback gives 0.050.
    std::printf("cores_used %.3f\n", wall > 0 ? cpu / wall : 0.0);
    // Success needs both the end seen by the poll and the confirmation from LastPlaybackEnded.
    return ended && joined ? 0 : 1;
}
