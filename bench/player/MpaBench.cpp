// Layer I/II decoding speed on one thread: the MPEG audio PID of a TS file is
// demultiplexed into frames once, then every frame is decoded N times over.
//   velin_mpa_bench FILE.ts [PID] [ROUNDS]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "bench/BenchArgs.h"
#include "player/MpaDecoder.h"
#include "player/TsDemux.h"

namespace {

// The whole file is read and its audio PID unpacked into one elementary stream before the clock
// starts, so neither disk nor demultiplexer counts in the speed. CPesDemux hands the audio bytes
// to CAudioCollector, and main cuts them into frames, each kept as an offset and a parsed header.
// The timed loop then decodes straight from that buffer, which must not change while the offsets
// are in use. Refused frames are counted and turn the exit code to 1.
class CAudioCollector : public IEsSink {
public:
    void OnVideoBytes(const std::uint8_t*, const std::uint8_t*) override {}
    void OnAudioBytes(const std::uint8_t* from, const std::uint8_t* to) override { es.insert(es.end(), from, to); }
    void OnVideoPts(std::uint32_t) override {}
    std::vector<std::uint8_t> es;
};

// The offset counts bytes from the start of the collected stream; the frame's length comes from
// info.
struct Frame {
    std::size_t offset;
    MpaFrameInfo info;
};

}  // namespace

constexpr const char* kUsage =
    "usage: velin_mpa_bench FILE.ts [PID] [ROUNDS]\n"
    "  decodes the MPEG audio frames of PID (0 to 0x1FFE, default 0x1001) of FILE.ts ROUNDS times\n"
    "  (1 to 100000, default 200) and prints the decoding speed\n";

int main(int argc, char** argv) {
    constexpr const char* kProgram = "velin_mpa_bench";
    if (bench::AskedForHelp(argc, argv, kUsage))
        return 0;
    if (argc < 2 || argc > 4)
        return bench::Refuse(kProgram, kUsage, argc < 2 ? "no FILE.ts given" : "too many arguments");
    if (argv[1][0] == '-')
        return bench::Refuse(kProgram, kUsage, "unknown argument: ", argv[1]);
    int pid = 0x1001, rounds = 200;
    // The later arguments are parsed only when given; otherwise the defaults above stay.
    if (argc > 2 && !bench::ParseNumber(argv[2], 0, 0x1FFE, pid))
        return bench::Refuse(kProgram, kUsage, "not a PID (0 to 0x1FFE): ", argv[2]);
    if (argc > 3 && !bench::ParseNumber(argv[3], 1, 100000, rounds))
        return bench::Refuse(kProgram, kUsage, "not a number of rounds (1 to 100000): ", argv[3]);
    if (!bench::CheckInputFile(kProgram, argv[1]))
        return bench::kNoInput;
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot open %s\n", kProgram, argv[1]);
        return 1;
    }
    const std::vector<std::uint8_t> ts{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    CAudioCollector sink;
    CPesDemux demux(AUDIO_MODE_MPEG, 0, sink);
    // The -1 lies outside the range a packet's 13-bit PID can have; the audio PID is the one that
    // counts here.
    CTsPacketWalker walker(-1, pid, demux);
    walker.Walk(ts.data(), ts.data() + ts.size(), nullptr);

    // Whole frames only, as the decoder thread would hand them on.
    std::vector<Frame> frames;
    const std::vector<std::uint8_t>& es = sink.es;
    // Moves one byte on when no header is accepted and a whole frame on when one is. With 3 stray
    // bytes before a frame of 576 bytes, positions 0, 1 and 2 are rejected, the frame is taken at
    // 3 and the search goes on at 579.
    for (std::size_t pos = 0; pos + MPA_HEADER_BYTES <= es.size();) {
        // Builds the header word with the first byte on top: FF FD 90 04 becomes 0xFFFD9004. The
        // casts keep the shift by 24 unsigned, since a bare byte would be promoted to a signed
        // int.
        const std::uint32_t word = static_cast<std::uint32_t>(es[pos]) << 24 | static_cast<std::uint32_t>(es[pos + 1]) << 16 |
                                   static_cast<std::uint32_t>(es[pos + 2]) << 8 | es[pos + 3];
        MpaFrameInfo info;
        if (mpaSyncFrame(word, info) != 0) {
            ++pos;
            continue;
        }
        // The last frame is cut off by the end of the stream, so it is left out; the decode loop
        // relies on each stored frame lying fully inside es.
        if (pos + static_cast<std::size_t>(info.nFrameLength) > es.size())
            break;
        frames.push_back({pos, info});
        pos += static_cast<std::size_t>(info.nFrameLength);
    }
    if (frames.empty()) {
        std::fprintf(stderr, "%s: no MPEG audio frames on PID 0x%X of %s: nothing to measure\n", kProgram,
                     static_cast<unsigned>(pid), argv[1]);
        return 1;
    }

    double audioSecondsOnce = 0;
    // Summed per frame with its own sample rate: 1152 samples at 48000 Hz add 0.024 s.
    for (const Frame& f : frames)
        audioSecondsOnce += static_cast<double>(f.info.SamplesPerChannel()) / f.info.nSampleRate;

    MpaDecoder decoder;
    // Room for the largest Layer II frame, 1152 samples in each of two channels. Allocated once,
    // outside the timed loop.
    std::vector<float> pcm(2 * 1152);
    std::uint64_t refused = 0;
    double checksum = 0;  // keeps the output observable
    const auto start = std::chrono::steady_clock::now();
    // One decoder serves all rounds, so whatever state it holds after the last frame carries over
    // into the next round.
    for (int round = 0; round < rounds; ++round) {
        for (const Frame& f : frames) {
            std::span<const std::uint8_t> bytes(es.data() + f.offset, static_cast<std::size_t>(f.info.nFrameLength));
            // The comparison adds 1 for a frame the decoder did not accept and 0 otherwise.
            refused += decoder.mpaDecodeFrame(bytes, f.info, pcm.data()) != 0;
            checksum += pcm[0];
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const Frame& first = frames.front();
    const double audioSeconds = audioSecondsOnce * rounds;
    std::printf("format layer %d, %d Hz, %d kbit/s, %d channels\n", first.info.nLayer, first.info.nSampleRate,
                first.info.nBitrateKbps, first.info.Channels());
    std::printf("frames_per_round %zu\n", frames.size());
    std::printf("rounds %d\n", rounds);
    // Widened before multiplying, because 100000 frames in 100000 rounds would not fit in 32 bits.
    std::printf("frames %llu\n", static_cast<unsigned long long>(frames.size()) * static_cast<unsigned>(rounds));
    std::printf("refused %llu\n", static_cast<unsigned long long>(refused));
    std::printf("audio_seconds %.3f\n", audioSeconds);
    std::printf("decode_seconds %.3f\n", seconds);
    // Seconds of audio decoded per second of work: 2000 s of audio in 4 s gives 500.
    std::printf("realtime_factor %.1f\n", audioSeconds / seconds);
    // Goes to stderr, so stdout holds just the figures.
    std::fprintf(stderr, "checksum %g\n", checksum);
    return refused == 0 ? 0 : 1;
}
