// How long the syntax view takes to show the next packet of one PID of a
// 10 GB file: each step reads one packet at its recorded offset and redraws
// the view. The file is sparse (holes between the PID's packets), the PID
// has millions of recorded offsets, and the packets are dropped from the
// page cache first so that every read goes to the disk.
//   tsa_syntax_bench [FILE] [GIGABYTES] [STEPS]
// Prints the mean, 99th percentile and largest step in milliseconds.

#include <QApplication>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"
#include "views/SyntaxIndex.h"
#include "views/SyntaxView.h"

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

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const std::string path = argc > 1 ? argv[1] : (std::filesystem::temp_directory_path() / "tsa-syntax-10g.ts").string();
    const std::int64_t gigabytes = argc > 2 ? std::atoll(argv[2]) : 10;
    const int steps = argc > 3 ? std::atoi(argv[3]) : 2000;
    const std::int64_t size = gigabytes * 1000000000LL;
    const std::int64_t packets = size / 188 / 25;   // one packet in 25 is the PID's
    const std::int64_t stride = size / packets / 188 * 188;
    const std::int64_t unitEvery = 20;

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
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, size) != 0) {
        std::perror(path.c_str());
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
                std::perror("pwrite");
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
        std::fprintf(stderr, "PID 0x1000 is not in the index\n");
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
    std::filesystem::remove(path);
    g_pEngine = nullptr;
    return 0;
}
