// How long the syntax view takes to show the next packet of one PID of a
// 10 GB file: each step reads one packet at its recorded offset and redraws
// the view. The file is sparse (holes between the PID's packets), the PID
// has millions of recorded offsets, and the packets are dropped from the
// page cache first so that every read goes to the disk. The program makes
// that file itself, in a temporary folder of its own that it removes at the
// end; it reads no file of the user's.
//   tsa_syntax_bench [GIGABYTES [STEPS]]
// Prints the mean, 99th percentile and largest step in milliseconds.

#include <QApplication>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bench/BenchArgs.h"
#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"
#include "views/syntax/SyntaxIndex.h"
#include "views/syntax/SyntaxView.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double mean = 0, p99 = 0, max = 0;
    int over20 = 0;
};

Figures Summarise(std::vector<double> ms) {
    Figures f;
    if (ms.empty())
        return f;
    std::sort(ms.begin(), ms.end());
    for (double v : ms)
        f.mean += v;
    f.mean /= static_cast<double>(ms.size());
    f.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    f.max = ms.back();
    f.over20 = static_cast<int>(std::count_if(ms.begin(), ms.end(), [](double v) { return v > 20.0; }));
    return f;
}

// A PES packet start of PID 0x1000 with a PTS, or a continuation packet.
void MakePacket(std::uint8_t* p, std::size_t index, bool start) {
    std::fill(p, p + 188, 0xA5);
    p[0] = 0x47;
    p[1] = static_cast<std::uint8_t>((start ? 0x40 : 0) | 0x10);
    p[2] = 0x00;
    p[3] = static_cast<std::uint8_t>(0x10 | (index & 0xF));
    if (start) {
        const std::uint8_t header[] = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 5, 0x21, 0, 1, 0, 1};
        std::copy(std::begin(header), std::end(header), p + 4);
    }
}

constexpr const char* kUsage =
    "usage: tsa_syntax_bench [GIGABYTES [STEPS]]\n"
    "  times stepping through the packets of one PID of a sparse file of GIGABYTES\n"
    "  (1 to 1000, default 10) that the program makes in a temporary folder of its own\n"
    "  (under TMPDIR, else /tmp) and removes at the end; STEPS steps (1 to 100000,\n"
    "  default 2000) at the start, the middle and the end of the file\n";

// The program's own folder under the temporary directory, removed with
// everything in it when the run ends.
class CScratchFolder {
public:
    CScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tsa-syntax-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~CScratchFolder() {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kProgram = "tsa_syntax_bench";
    if (bench::AskedForHelp(argc, argv, kUsage))
        return 0;
    if (argc > 3)
        return bench::Refuse(kProgram, kUsage, "too many arguments");
    long long gigabytes = 10;
    int steps = 2000;
    if (argc > 1 && !bench::ParseNumber(argv[1], 1LL, 1000LL, gigabytes))
        return bench::Refuse(kProgram, kUsage, "not a number of gigabytes (1 to 1000): ", argv[1]);
    if (argc > 2 && !bench::ParseNumber(argv[2], 1, 100000, steps))
        return bench::Refuse(kProgram, kUsage, "not a number of steps (1 to 100000): ", argv[2]);
    const std::int64_t size = gigabytes * 1000000000LL;
    const std::int64_t packets = size / 188 / 25;   // one packet in 25 is the PID's
    const std::int64_t stride = size / packets / 188 * 188;
    const std::int64_t unitEvery = 20;
    // Three windows of steps: at the start, the middle and the end.
    if (3 * (static_cast<std::int64_t>(steps) + 2) > packets)
        return bench::Refuse(kProgram, kUsage, "too many steps for the file's packets: ", argv[2]);

    const CScratchFolder folder;
    if (folder.Path().empty()) {
        std::fprintf(stderr, "%s: cannot make a temporary folder: %s\n", kProgram, std::strerror(errno));
        return 1;
    }
    const std::string path = folder.Path() + "/sparse.ts";

    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);

    CAnalyzerEngine engine;
    g_pEngine = &engine;
    g_nCurSource = 1;
    CTsAnalyzer& analyzer = engine.Analyzer(1);
    analyzer.strFile = path;
    analyzer.nPacketSize = 188;
    analyzer.nBitrate = 20000000;
    CPidEntry& entry = analyzer.EntryFor(0x1000, PID_KIND_ES_BASE + 2);
    entry.szType = "MPEG2 视频";

    // The file: holes, with the PID's packets written where the steps read them.
    // A new file in the program's own folder: O_EXCL never opens one that is there.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || ::ftruncate(fd, size) != 0) {
        std::fprintf(stderr, "%s: cannot make %s: %s\n", kProgram, path.c_str(), std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return 1;
    }
    const std::vector<std::int64_t> windows = {0, packets / 2, packets - steps - 2};
    auto visited = [&](std::int64_t i) {
        for (std::int64_t w : windows)
            if (i >= w && i < w + steps + 2)
                return true;
        return false;
    };
    std::uint8_t packet[188];
    for (std::int64_t i = 0; i < packets; ++i) {
        const std::int64_t offset = i * stride;
        entry.packetOffsets.push_back(offset);
        ++entry.nPackets;
        const bool start = i % unitEvery == 0;
        if (start) {
            entry.unitStarts.push_back(static_cast<std::int32_t>(i + 1));
            ++entry.nUnitStarts;
        }
        if (visited(i)) {
            MakePacket(packet, static_cast<std::size_t>(i), start);
            if (::pwrite(fd, packet, 188, offset) != 188) {
                std::fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, path.c_str(), std::strerror(errno));
                ::close(fd);
                return 1;
            }
        }
    }
    ::fsync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    std::printf("file %s: %lld bytes (sparse), PID 0x1000 with %lld recorded packets, one every %lld bytes\n",
                path.c_str(), static_cast<long long>(size), static_cast<long long>(packets),
                static_cast<long long>(stride));

    CSyntaxView view(nullptr);
    view.OnInitialUpdate(nullptr);
    view.resize(1016, 645);
    view.show();
    QApplication::processEvents();
    view.RebuildIndexTree();
    if (!view.SelectPid(0x1000)) {
        std::fprintf(stderr, "%s: PID 0x1000 is not in the index\n", kProgram);
        return 1;
    }
    view.OpenSelectedItem();

    // Two ways of counting a step as shown: the widgets it changed painted by
    // the event loop (as in the program), and the whole view repainted.
    for (const bool wholeView : {false, true}) {
        std::printf("%s\n", wholeView ? "whole view repainted at every step:" : "changed widgets painted by the event loop:");
        for (std::int64_t first : windows) {
            view.PacketEdit()->setText(QString::number(first + 1));
            view.GoToPacket();
            view.repaint();
            std::vector<double> ms;
            for (int s = 0; s < steps; ++s) {
                const auto t0 = Clock::now();
                view.OnNextPacket();
                if (wholeView)
                    view.repaint();
                else
                    QApplication::processEvents();
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
            const Figures f = Summarise(ms);
            std::printf("  packets %lld..%lld (offset %.2f GB): %d steps, mean %.3f ms, p99 %.3f ms, max %.3f ms, "
                        "%d over 20 ms; shown %d\n",
                        static_cast<long long>(first + 1), static_cast<long long>(first + steps),
                        static_cast<double>(first * stride) / 1e9, steps, f.mean, f.p99, f.max, f.over20,
                        view.PacketIndex() + 1);
        }
    }
    g_pEngine = nullptr;
    return 0;
}
