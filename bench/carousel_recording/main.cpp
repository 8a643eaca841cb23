// Writes a bare object carousel (a capture without PSI, such as
// opencaster-mhp-ocdir1.ts) as a recording that the program opens as a
// programme: a PAT, a PMT that names the carousel PID as an object carousel
// and an SDT in front of its packets and again among them, as the carousel
// view's tests see it. For looking at such a carousel in the window.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "../BenchArgs.h"
#include "views/common/CarouselPsi.h"

namespace {

constexpr const char* kUsage =
    "usage: tsa_carousel_recording IN.ts OUT.ts [EVERY]\n"
    "  IN.ts   a bare object carousel on PID 0x7d3, without PSI (e.g. opencaster-mhp-ocdir1.ts)\n"
    "  OUT.ts  the recording: a PAT, a PMT and an SDT of programme 1 in front of the\n"
    "          carousel's packets and again every EVERY packets (1 to 1000000, default 200)\n";
constexpr const char* kProgram = "tsa_carousel_recording";
constexpr std::size_t kPacketBytes = 188;

bool ReadAll(const char* path, Bytes& bytes) {
    std::FILE* in = std::fopen(path, "rb");
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s: %s\n", kProgram, path, std::strerror(errno));
        return false;
    }
    std::uint8_t chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed)
        std::fprintf(stderr, "%s: cannot read %s\n", kProgram, path);
    return !failed;
}

// The packets of the carousel PID among whole, synchronised packets; 0 when
// the input is no such stream.
std::size_t CarouselPackets(const Bytes& bytes) {
    std::size_t count = 0;
    for (std::size_t at = 0; at + kPacketBytes <= bytes.size(); at += kPacketBytes) {
        if (bytes[at] != 0x47)
            return 0;
        const int pid = (bytes[at + 1] & 0x1F) << 8 | bytes[at + 2];
        count += pid == carousel_recording::kCarouselPid ? 1 : 0;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::AskedForHelp(argc, argv, kUsage))
        return 0;
    std::vector<const char*> paths;
    int every = 200;
    bool haveEvery = false;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-' && argv[i][1] != '\0')
            return bench::Refuse(kProgram, kUsage, "unknown argument: ", argv[i]);
        if (paths.size() < 2) {
            paths.push_back(argv[i]);
        } else if (!haveEvery) {
            if (!bench::ParseNumber(argv[i], 1, 1'000'000, every))
                return bench::Refuse(kProgram, kUsage, "not a number of packets (1 to 1000000): ", argv[i]);
            haveEvery = true;
        } else {
            return bench::Refuse(kProgram, kUsage, "too many arguments: ", argv[i]);
        }
    }
    if (paths.size() < 2)
        return bench::Refuse(kProgram, kUsage, "IN.ts and OUT.ts are both needed");
    const char* input = paths[0];
    const char* output = paths[1];
    if (!bench::CheckInputFile(kProgram, input))
        return bench::kNoInput;
    std::error_code same;
    if (std::filesystem::equivalent(input, output, same))
        return bench::Refuse(kProgram, kUsage, "the recording would overwrite the input: ", output);

    Bytes carousel;
    if (!ReadAll(input, carousel))
        return bench::kNoInput;
    const std::size_t carouselPackets = CarouselPackets(carousel);
    if (carouselPackets == 0) {
        std::fprintf(stderr, "%s: %s holds no TS packets of the carousel PID 0x%x\n", kProgram, input,
                     carousel_recording::kCarouselPid);
        return bench::kNoInput;
    }
    const Bytes recording = carousel_recording::WithPsi(carousel, static_cast<std::size_t>(every));

    std::FILE* out = std::fopen(output, "wb");
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, output, std::strerror(errno));
        return bench::kNoInput;
    }
    const bool written = std::fwrite(recording.data(), 1, recording.size(), out) == recording.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "%s: cannot write %s\n", kProgram, output);
        return bench::kNoInput;
    }
    std::printf("packets %zu\ncarousel_packets %zu\nbytes %zu\n", recording.size() / kPacketBytes, carouselPackets,
                recording.size());
    return 0;
}
