#pragma once
// A stream whose PAT stays away for a while: one packet per millisecond of
// stream (PCR every 20 packets, 1,504,000 bit/s), PAT at packet 0 and every
// 100 packets, PMT at packet 1, except for the PATs of the packets
// (gapFrom, gapTo); null packets between.

#include "TsFixtures.h"
#include "core/PidEntry.h"
#include "psisi/SectionFixtures.h"

namespace section_test {

inline Bytes PatGapStream(int packets, int gapFrom, int gapTo) {
    constexpr int kPmtPid = 0x20;
    constexpr int kPcrPid = 0x100;
    Bytes content;
    const Bytes pat = Pat(0x1234, {{1, kPmtPid}});
    int ccPat = 0;
    for (int i = 0; i < packets; ++i) {
        if (i % 100 == 0 && (i <= gapFrom || i >= gapTo)) {
            Append(content, Packetize(0, {pat}, ccPat++)[0]);
            continue;
        }
        if (i == 1) {
            Append(content, Packetize(kPmtPid, {Pmt(1, kPcrPid, {{0x02, kPcrPid, {}}})})[0]);
            continue;
        }
        TsPacketSpec p;
        p.pid = NULL_PID;
        if (i % 20 == 0) {
            p.pid = kPcrPid;
            p.hasPcr = true;
            p.payload = false;
            p.pcrBase = static_cast<std::uint64_t>(i) * 90;
        }
        Append(content, MakeTsPacket(p));
    }
    return content;
}

}  // namespace section_test
