// Continuity checks of the packet path, and the per-packet statistics that
// come with them (transport errors, scrambling, unit starts).

#include <gtest/gtest.h>

#include <algorithm>

#include "EngineFixture.h"
#include "TsFixtures.h"

namespace {

// One packet of a test stream. The table fills the fields by position, so their order matters: {9,
// true, true} is counter 9 with payload and a signalled discontinuity.
struct Step {
    int cc;
    bool payload = true;
    bool discontinuity = false;
    int payloadByte = -1;        // first payload byte (-1: stuffing only)
    bool pcr = false;
    std::uint64_t pcrBase = 0;
};

// `count` copies of one packet with counter `cc`.
std::vector<Step> Copies(int cc, int count, int payloadByte = -1) {
    return std::vector<Step>(static_cast<std::size_t>(count), Step{cc, true, false, payloadByte});
}

// Puts runs of steps one after another, so that a table row can mix single packets with the output
// of Copies.
std::vector<Step> Joined(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

struct ContinuityCase {
    const char* name;
    int pid;
    std::vector<Step> steps;
    int errors;
};

}  // namespace

TEST_F(EngineTest, ContinuityTable) {
    // The first packet of a PID sets the counter, and each later payload packet must carry the
    // next one, modulo 16. One repeat with the same bytes is allowed, though its PCR may differ;
    // further repeats are errors, and so is a repeat with other bytes. After a jump the check goes
    // on from the new counter: 0, 5, 9, 10 gives two errors, not three. Packets without payload
    // must repeat the counter.
    const ContinuityCase cases[] = {
        {"in order, wrapping", 0x100, {{14}, {15}, {0}, {1}}, 0},
        {"first packet takes any counter", 0x100, {{7}, {8}, {9}}, 0},
        {"a jump", 0x100, {{0}, {1}, {3}, {4}}, 1},
        {"two jumps", 0x100, {{0}, {5}, {9}, {10}}, 2},
        {"one duplicate is allowed", 0x100, {{0}, {1}, {1}, {2}}, 0},
        {"a second duplicate is an error", 0x100, {{0}, {1}, {1}, {1}, {2}}, 1},
        {"adaptation-only packets repeat the counter", 0x100,
         {{5}, {5, false}, {5, false}, {5, false}, {6}}, 0},
        // The payload packet repeats the counter of the adaptation-only one
        // before it, with other bytes: a second error.
        {"adaptation-only packet with a new counter", 0x100, {{5}, {6, false}, {6}}, 2},
        {"signalled discontinuity", 0x100, {{0}, {1}, {9, true, true}, {10}}, 0},
        {"null PID is never checked", NULL_PID, {{0}, {9}, {3}, {3}, {3}}, 0},
        {"backwards", 0x100, {{4}, {3}}, 1},
        {"one packet sent five times", 0x100, Joined({{{0}}, Copies(1, 5), {{2}}}), 3},
        {"copies after an error stay errors", 0x100, Joined({Copies(3, 8), {{4}}}), 6},
        {"the counter repeated on other bytes", 0x100, {{0}, {1, true, false, 0xAA}, {1, true, false, 0xBB}, {2}}, 1},
        {"other bytes after a true duplicate", 0x100,
         {{0}, {1, true, false, 0xAA}, {1, true, false, 0xAA}, {1, true, false, 0xBB}, {2}}, 1},
        {"a duplicate may carry another PCR", 0x100,
         {{0, true, false, 0x11, true, 1000}, {0, true, false, 0x11, true, 2000}, {1}}, 0},
        {"a duplicate after a jump is allowed", 0x100, {{0}, {5}, {5}, {6}}, 1},
        {"the duplicate allowance comes back with the next counter", 0x100,
         Joined({Copies(0, 2), Copies(1, 2), Copies(2, 3)}), 1},
    };
    for (const ContinuityCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts add up over analyses, so each row needs fresh PID entries and alarm items. The
        // sink is cleared as well, since the alarms are checked against this row's PID.
        engine.Reset();
        sink.clear();
        Bytes content;
        for (const Step& s : c.steps) {
            TsPacketSpec p;
            p.pid = c.pid;
            p.cc = s.cc;
            p.payload = s.payload;
            // Steps without payload become adaptation-only packets. Discontinuity and PCR are
            // passed on separately, so a step with payload can have them too.
            p.adaptation = !s.payload;
            p.discontinuity = s.discontinuity;
            p.hasPcr = s.pcr;
            p.pcrBase = s.pcrBase;
            if (s.payloadByte >= 0)
                p.data = {static_cast<std::uint8_t>(s.payloadByte)};
            Append(content, MakeTsPacket(p));
        }
        TempTsFile file(content);
        CTsAnalyzer& a = Analyze(file.path());
        // The null PID gets an entry like the others; what it is spared is the counter check.
        ASSERT_TRUE(a.pPid[c.pid]);
        EXPECT_EQ(a.pPid[c.pid]->nCcErrors, c.errors);
        EXPECT_EQ(AlarmTotal(ALARM_CONTINUITY), c.errors);
        // Each error is reported with the PID as its value.
        for (const auto& n : sink.alarms()) {
            // Row 0, item 3 is the continuity alarm. Other alarms carry values of their own and
            // are passed over.
            if (SplitAlarmWord(n.wParam).row == 0 && SplitAlarmWord(n.wParam).item == 3) {
                EXPECT_EQ(n.lParam, c.pid);
            }
        }
    }
}

TEST_F(EngineTest, TransportErrorsCountPerPidWithThePidAsValue) {
    Bytes content;
    for (int i = 0; i < 10; ++i) {
        TsPacketSpec p;
        p.pid = 0x123;
        p.cc = i;
        // Packets 0, 3, 6 and 9 are marked, which makes four errors.
        p.tei = (i % 3 == 0);
        Append(content, MakeTsPacket(p));
    }
    TempTsFile file(content);
    CTsAnalyzer& a = Analyze(file.path());
    EXPECT_EQ(a.pPid[0x123]->nTeiCount, 4);
    EXPECT_EQ(AlarmTotal(ALARM_TRANSPORT), 4);
    int seen = 0;
    for (const auto& n : sink.alarms()) {
        const AlarmWordParts w = SplitAlarmWord(n.wParam);
        if (w.row == 1 && w.item == 0) {
            ++seen;
            EXPECT_EQ(n.lParam, 0x123);
            // Each alarm carries the total after its own error, so the four words must read 1, 2,
            // 3 and 4.
            EXPECT_EQ(w.total, seen);
        }
    }
    EXPECT_EQ(seen, 4);
}

TEST_F(EngineTest, AlarmCarriesTheFilePositionOfItsPacket) {
    Bytes content = MakeRun(0x100, 5);
    TsPacketSpec bad;
    bad.pid = 0x100;
    bad.cc = 12;  // jump at packet 5
    Append(content, MakeTsPacket(bad));
    std::int64_t positionAtAlarm = -1;
    // The position has to be read inside the handler, while the alarm is being delivered: it is a
    // global, not part of the alarm word.
    sink.setEventHandler([&](std::uint32_t w, std::intptr_t) -> std::intptr_t {
        if (w >= EVT_ALARM_FLAG)
            positionAtAlarm = g_nAlarmFilePosition.load();
        return 0;
    });
    TempTsFile file(content);
    Analyze(file.path());
    // Packets 0 to 4 carry counters 0 to 4. The bad one follows them, so its first byte is at
    // offset 940.
    EXPECT_EQ(positionAtAlarm, 5 * 188);
}

TEST_F(EngineTest, ScrambledPacketsMarkTheEntry) {
    Bytes content;
    TsPacketSpec p;
    p.pid = 0x300;
    p.scrambling = 2;
    Append(content, MakeTsPacket(p));
    TempTsFile file(content);
    CTsAnalyzer& a = Analyze(file.path());
    EXPECT_TRUE(a.pPid[0x300]->dwKind & PID_FLAG_SCRAMBLED);
}

TEST_F(EngineTest, UnitStartsAndLeadingPart) {
    Bytes content;
    for (int i = 0; i < 6; ++i) {
        TsPacketSpec p;
        p.pid = 0x400;
        p.cc = i;
        p.pusi = (i == 2 || i == 4);
        Append(content, MakeTsPacket(p));
    }
    TempTsFile file(content);
    CTsAnalyzer& a = Analyze(file.path());
    const CPidEntry& e = *a.pPid[0x400];
    EXPECT_EQ(e.nUnitStarts, 3);  // 2 for the first (not the PID's first packet), then one more
    // Packets 0 and 1 come before any unit start, so the PID begins in the middle of a unit.
    EXPECT_EQ(e.bLeadingPart, 1);
    ASSERT_EQ(e.unitStarts.size(), 2u);
    // The list numbers packets from 1: the starts at indexes 2 and 4 are stored as 3 and 5.
    EXPECT_EQ(e.unitStarts[0], 3);
    EXPECT_EQ(e.unitStarts[1], 5);
}

namespace {

// A packet of PCR PID 0x501 with a PCR and no payload (base in 90 kHz units).
Bytes PcrPacket(int cc, std::uint64_t pcrBase) {
    TsPacketSpec p;
    p.pid = 0x501;
    p.cc = cc;
    p.hasPcr = true;
    p.payload = false;
    p.pcrBase = pcrBase;
    return MakeTsPacket(p);
}

// A packet of video PID 0x500; `unitStart` starts a PES with a PTS.
Bytes VideoPacket(int cc, bool unitStart) {
    TsPacketSpec p;
    p.pid = 0x500;
    p.cc = cc;
    if (unitStart) {
        p.pusi = true;
        p.data = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 5, 0x21, 0, 1, 0, 1};
    }
    return MakeTsPacket(p);
}

// A stream of 1 packet per ms (1,504,000 bit/s): PCR PID 0x501 every 20
// packets, video PID 0x500 with a PTS at the given packet numbers.
Bytes PtsStream(int packets, const std::vector<int>& ptsAt, bool withPcr) {
    Bytes content;
    int ccVideo = 0, ccPcr = 0;
    for (int i = 0; i < packets; ++i) {
        if (withPcr && i % 20 == 0)
            Append(content, PcrPacket(ccPcr++, static_cast<std::uint64_t>(i) * 90));  // 1 ms per packet
        else
            Append(content, VideoPacket(ccVideo++, std::find(ptsAt.begin(), ptsAt.end(), i) != ptsAt.end()));
    }
    return content;
}

}  // namespace

TEST_F(EngineTest, PtsChecksWaitForTheBitRate) {
    CTsAnalyzer& a = engine.Analyzer(1);
    // The stream has no tables that describe this PID, so the test registers its kind beforehand.
    // Analyze works on the same analyser, number 1.
    a.EntryFor(0x500, PID_KIND_ES_BASE + 2);
    TempTsFile file(PtsStream(3000, {101, 1101, 2901}, false));
    Analyze(file.path());
    EXPECT_EQ(a.nBitrate, 0);
    // The gaps of 1000 and 1800 packets would be far over the limit at one packet per ms, but
    // without a bit rate a distance in packets cannot be turned into time.
    EXPECT_EQ(AlarmTotal(ALARM_PTS), 0);
}

TEST_F(EngineTest, PtsGapOverSevenHundredMillisecondsIsAnError) {
    CTsAnalyzer& a = engine.Analyzer(1);
    a.EntryFor(0x500, PID_KIND_ES_BASE + 2);
    a.pPcrPids = {0x501};
    a.nPcrCount = 1;
    // The PID list and its count are set by hand in place of a parsed table, and the entries are
    // built from them, so this call has to come last.
    a.RebuildPcrEntries();
    // 100 ms apart, then 800 ms, then 300 ms.
    TempTsFile file(PtsStream(2000, {201, 301, 401, 1201, 1501}, true));
    Analyze(file.path());
    EXPECT_NEAR(a.nBitrate, 1504000, 1504000 / 100);
    // Of the four gaps, only the 800 packets from 401 to 1201 last longer than 700 ms.
    EXPECT_EQ(a.pPid[0x500]->nPtsErrors, 1);
    EXPECT_EQ(AlarmTotal(ALARM_PTS), 1);
}

namespace {

// A stream of 1 packet per ms as PtsStream, 6 s long, whose PID 0x500 starts
// a unit with `unitStart` every 100 ms.
Bytes UnitsEveryTenthOfASecond(const Bytes& unitStart) {
    Bytes content;
    int ccUnits = 0, ccPcr = 0;
    for (int i = 0; i < 6000; ++i) {
        TsPacketSpec p;
        if (i % 20 == 0) {
            p.pid = 0x501;
            p.cc = ccPcr++;
            p.hasPcr = true;
            p.payload = false;
            p.pcrBase = static_cast<std::uint64_t>(i) * 90;
        } else {
            p.pid = 0x500;
            p.cc = ccUnits++;
            if (i % 100 == 1) {
                p.pusi = true;
                p.data = unitStart;
            }
        }
        Append(content, MakeTsPacket(p));
    }
    return content;
}

}  // namespace

TEST_F(EngineTest, OnlyUnitsThatStartWithAPesHeaderWithPtsFieldsCountPtsErrors) {
    struct Case {
        const char* what;
        std::uint32_t kind;
        Bytes unitStart;
        int ptsErrors;
    };
    const Case cases[] = {
        // An application table (AIT) on a private-section PID: pointer_field, table_id 0x74.
        {"sections", PID_KIND_ES_BASE + 5, {0x00, 0x74, 0xF0, 0x20, 0x00, 0x10, 0xC1, 0x00, 0x00}, 0},
        {"private_stream_2", PID_KIND_ES_BASE + 6, {0, 0, 1, 0xBF, 0x00, 0x10, 0x80, 0x80, 5, 0x21, 0, 1, 0, 1}, 0},
        {"padding_stream", PID_KIND_ES_BASE + 6, {0, 0, 1, 0xBE, 0x00, 0x10, 0x80, 0x80, 5, 0x21, 0, 1, 0, 1}, 0},
        // A video PES that never carries a PTS: one error per 2 s.
        {"video without PTS", PID_KIND_ES_BASE + 2, {0, 0, 1, 0xE0, 0, 0, 0x80, 0x00, 0}, 2},
        {"video with PTS", PID_KIND_ES_BASE + 2, {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 5, 0x21, 0, 1, 0, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine.Reset();
        CTsAnalyzer& a = engine.Analyzer(1);
        a.EntryFor(0x500, c.kind);
        a.pPcrPids = {0x501};
        a.nPcrCount = 1;
        a.RebuildPcrEntries();
        TempTsFile file(UnitsEveryTenthOfASecond(c.unitStart));
        Analyze(file.path());
        EXPECT_NEAR(a.nBitrate, 1504000, 1504000 / 100);
        EXPECT_EQ(a.pPid[0x500]->nUnitStarts, 60);
        EXPECT_EQ(a.pPid[0x500]->nPtsErrors, c.ptsErrors);
        EXPECT_EQ(AlarmTotal(ALARM_PTS), c.ptsErrors);
    }
}

namespace {

// 3.6 s of a stream whose rate changes fortyfold every 300 ms: PCR PID
// 0x501 every 30 ms, then 10 or 400 packets of video PID 0x500, which starts
// a unit with a PTS every 270 ms, except from `gapFrom` for `gapSteps` steps.
Bytes VaryingRateStream(int gapFrom, int gapSteps) {
    Bytes content;
    int ccVideo = 0, ccPcr = 0;
    for (int step = 0; step < 120; ++step) {
        Append(content, PcrPacket(ccPcr++, static_cast<std::uint64_t>(step) * 30 * 90));
        const int fill = (step / 10) % 2 ? 400 : 10;
        for (int i = 0; i < fill; ++i)
            Append(content, VideoPacket(ccVideo++, i == 0 && step % 9 == 0 &&
                                                       !(step >= gapFrom && step < gapFrom + gapSteps)));
    }
    return content;
}

}  // namespace

TEST_F(EngineTest, PtsGapsAreTimedByThePcrsWhateverTheRate) {
    struct Case {
        const char* what;
        int gapFrom, gapSteps;
        int ptsErrors;
    } cases[] = {
        {"every 270 ms", 0, 0, 0},
        {"a gap of 810 ms", 40, 20, 1},    // PTSs at steps 36 and 63
        {"a gap of 540 ms", 40, 10, 0},    // PTSs at steps 36 and 54
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine.Reset();
        CTsAnalyzer& a = engine.Analyzer(1);
        a.EntryFor(0x500, PID_KIND_ES_BASE + 2);
        a.pPcrPids = {0x501};
        a.nPcrCount = 1;
        a.RebuildPcrEntries();
        TempTsFile file(VaryingRateStream(c.gapFrom, c.gapSteps));
        Analyze(file.path());
        EXPECT_EQ(a.pPid[0x500]->nPtsErrors, c.ptsErrors);
        EXPECT_EQ(AlarmTotal(ALARM_PTS), c.ptsErrors);
    }
}

TEST_F(EngineTest, NCopiesOfAPacketCountNMinusTwoErrors) {
    // Going up to 17 copies takes the run past 16, the length of a full counter cycle, so a repeat
    // count that wrapped with the counter would show.
    for (int copies = 1; copies <= 17; ++copies) {
        SCOPED_TRACE(copies);
        engine.Reset();
        Bytes content = MakeRun(0x100, 3);
        TsPacketSpec p;
        p.pid = 0x100;
        p.cc = 3;
        p.data = {0x5A, 0xA5};
        for (int i = 0; i < copies; ++i)
            Append(content, MakeTsPacket(p));
        // The run goes on with counter 4 after the copies with counter 3, so the end of the series
        // adds no error of its own.
        Append(content, MakeRun(0x100, 2, 4));
        TempTsFile file(content);
        CTsAnalyzer& a = Analyze(file.path());
        EXPECT_EQ(a.pPid[0x100]->nCcErrors, std::max(copies - 2, 0));
        EXPECT_EQ(AlarmTotal(ALARM_CONTINUITY), std::max(copies - 2, 0));
    }
}

TEST_F(EngineTest, DuplicatesAreToldAcrossTheReadChunks) {
    // The original is the last packet of the first chunk, its copy the
    // first of the next one.
    const int perChunk = static_cast<int>(FILE_CHUNK_WHOLE / 188);
    struct Case {
        const char* name;
        std::uint8_t copyByte;
        int errors;
    };
    // Both cases repeat counter 5 and differ in one payload byte, so the result depends on
    // comparing with a packet whose chunk has already been used up.
    for (const Case& c : {Case{"a true duplicate", 0x11, 0}, Case{"other bytes", 0x22, 1}}) {
        SCOPED_TRACE(c.name);
        engine.Reset();
        Bytes content;
        content.reserve(static_cast<std::size_t>(perChunk + 2) * 188);
        TsPacketSpec filler;
        // The filler packets all carry the same counter. That causes no errors because the null
        // PID is not checked.
        filler.pid = NULL_PID;
        const Bytes null = MakeTsPacket(filler);
        for (int i = 0; i < perChunk - 2; ++i)
            Append(content, null);
        TsPacketSpec p;
        p.pid = 0x100;
        p.cc = 4;
        Append(content, MakeTsPacket(p));
        p.cc = 5;
        p.data = {0x11};
        Append(content, MakeTsPacket(p));   // last packet of the first chunk
        p.data = {c.copyByte};
        Append(content, MakeTsPacket(p));
        p.cc = 6;
        Append(content, MakeTsPacket(p));
        TempTsFile file(content);
        CTsAnalyzer& a = Analyze(file.path());
        // Confirms the layout the test relies on: perChunk - 2 fillers and four packets of PID
        // 0x100, of which the last two belong to the next chunk.
        ASSERT_EQ(a.nPacketsAnalysed, perChunk + 2);
        EXPECT_EQ(a.pPid[0x100]->nCcErrors, c.errors);
    }
}
