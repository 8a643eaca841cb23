#pragma once
// The PSI that makes a bare object carousel a programme: a PAT, a PMT
// (stream_type 0x0B, stream_identifier and data_broadcast_id descriptors)
// and an SDT, put in front of the carousel's packets and repeated among
// them. Free of the test framework, so that bench/ can write such a
// recording for looking at it in the program.

#include <cstddef>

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

}  // namespace carousel_recording
