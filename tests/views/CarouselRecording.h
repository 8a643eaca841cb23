#pragma once
// Carousel streams as a recording carries them: the bare object carousel of
// opencaster-mhp-ocdir1.ts (which has no PSI) with a PAT, a PMT (stream_type
// 0x0B, stream_identifier and data_broadcast_id descriptors) and an SDT put
// in front and repeated among its packets; and small carousels built from
// BIOP messages, wrapped the same way.

#include <QTemporaryDir>

#include <fstream>
#include <string>
#include <vector>

#include "TestData.h"
#include "dsmcc/CarouselStream.h"
#include "psisi/SectionFixtures.h"

namespace carousel_recording {

inline constexpr int kCarouselPid = 0x7D3;
inline constexpr int kPmtPid = 0x100;
inline constexpr int kProgram = 1;
inline constexpr int kComponentTag = 0x0B;

// PAT, PMT and SDT of one data programme, as TS packets.
struct PsiCounters {
    int pat = 0, pmt = 0, sdt = 0;
};

inline Bytes PsiPackets(PsiCounters& cc) {
    using namespace section_test;
    const Bytes pmtDescriptors = {0x52, 0x01, kComponentTag,   // stream_identifier
                                  0x66, 0x02, 0x00, 0xF0};     // data_broadcast_id: MHP object carousel
    Bytes out;
    auto put = [&](int pid, const Bytes& section, int& counter) {
        for (const Bytes& packet : section_test::Packetize(pid, {section}, counter)) {
            out.insert(out.end(), packet.begin(), packet.end());
            ++counter;
        }
    };
    put(0x0000, Pat(1, {{kProgram, kPmtPid}}), cc.pat);
    put(kPmtPid, Pmt(kProgram, 0x1FFF, {{0x0B, kCarouselPid, pmtDescriptors}}), cc.pmt);
    put(0x0011, Sdt(0x42, 1, 1, {{kProgram, ServiceDescriptor(0x0C, Text("OpenCaster"), Text("ocdir1"))}}), cc.sdt);
    return out;
}

// The carousel packets with the PSI in front and again every `every` packets.
inline Bytes WithPsi(const Bytes& carousel, std::size_t every = 200) {
    Bytes out;
    PsiCounters cc;
    const Bytes first = PsiPackets(cc);
    out.insert(out.end(), first.begin(), first.end());
    for (std::size_t at = 0, n = 0; at + 188 <= carousel.size(); at += 188, ++n) {
        if (n > 0 && n % every == 0) {
            // The repeats keep version and content: continuity counters move on.
            const Bytes again = PsiPackets(cc);
            out.insert(out.end(), again.begin(), again.end());
        }
        out.insert(out.end(), carousel.begin() + static_cast<std::ptrdiff_t>(at),
                   carousel.begin() + static_cast<std::ptrdiff_t>(at + 188));
    }
    return out;
}

inline std::string WriteFile(const std::string& path, const Bytes& content) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    return path;
}

// opencaster-mhp-ocdir1.ts with PSI, written into `folder`; "" when the
// capture is absent.
inline std::string OcDir1Recording(const std::string& folder) {
    const auto source = TestDataFile("opencaster-mhp-ocdir1.ts");
    if (!std::filesystem::exists(source))
        return {};
    return WriteFile(folder + "/ocdir1-psi.ts", WithPsi(ReadWholeFile(source)));
}

}  // namespace carousel_recording
