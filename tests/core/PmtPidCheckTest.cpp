// "PMT指定PID错误": an elementary PID that a PMT names is missing only once
// it has stayed away for its time-out of stream after the PMT, or when the
// file ends without it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include <unistd.h>

#include "../psisi/SectionFixtures.h"
#include "EngineFixture.h"
#include "TestData.h"

using namespace section_test;

namespace {

constexpr int kPmtPid = 0x20;
constexpr int kVideoPid = 0x100;   // carries the PCR
constexpr int kAudioPid = 0x101;
constexpr int kDataPid = 0x102;

struct PmtPidCase {
    const char* name;
    int packets;        // one packet per millisecond of stream when there is a PCR
    int audioFrom;      // first packet of the audio PID (-1: never)
    int dataFrom;       // first packet of the data PID (-1: never)
    bool withPcr;
    std::set<std::intptr_t> missing;
    int checkedNoEarlierThan;   // packet number of the earliest alarm
};

// PAT at packet 0, PMT at packet 1, then the PCR PID every 20 packets, the
// audio and data PIDs every 10 from their first packet, null packets between.
Bytes Stream(const PmtPidCase& c) {
    Bytes content;
    Append(content, Packetize(0, {Pat(1, {{1, kPmtPid}})})[0]);
    Append(content, Packetize(kPmtPid, {Pmt(1, kVideoPid, {{0x02, kVideoPid, {}}, {0x03, kAudioPid, {}},
                                                           {0x06, kDataPid, {}}})})[0]);
    int ccVideo = 0, ccAudio = 0, ccData = 0;
    for (int i = 2; i < c.packets; ++i) {
        TsPacketSpec p;
        if (c.withPcr && i % 20 == 0) {
            p.pid = kVideoPid;
            p.cc = ccVideo;   // adaptation only: the counter stays
            p.hasPcr = true;
            p.payload = false;
            p.pcrBase = static_cast<std::uint64_t>(i) * 90;
        } else if (!c.withPcr && i % 20 == 0) {
            p.pid = kVideoPid;
            p.cc = ccVideo++;
        } else if (c.audioFrom >= 0 && i >= c.audioFrom && i % 10 == 5) {
            p.pid = kAudioPid;
            p.cc = ccAudio++;
        } else if (c.dataFrom >= 0 && i >= c.dataFrom && i % 10 == 7) {
            p.pid = kDataPid;
            p.cc = ccData++;
        } else {
            p.pid = NULL_PID;
        }
        Append(content, MakeTsPacket(p));
    }
    return content;
}

}  // namespace

TEST_F(EngineTest, PmtPidsAreMissingOnlyAfterTheirTimeout) {
    const PmtPidCase cases[] = {
        {"all within the time-out", 1500, 105, 407, true, {}, 0},
        {"one later than 0.5 s", 1500, 105, 707, true, {kDataPid}, 500},
        {"one never comes", 1500, 105, -1, true, {kDataPid}, 500},
        {"two never come", 1500, -1, -1, true, {kAudioPid, kDataPid}, 500},
        {"the file ends within the time-out", 300, 105, -1, true, {kDataPid}, 299},
        {"without a bit rate the end decides", 1500, 905, -1, false, {kDataPid}, 1499},
    };
    for (const PmtPidCase& c : cases) {
        SCOPED_TRACE(c.name);
        engine.Reset();
        sink.clear();
        std::int64_t firstAlarmAt = -1;
        sink.setEventHandler([&](std::uint32_t w, std::intptr_t) -> std::intptr_t {
            if (w >= EVT_ALARM_FLAG && SplitAlarmWord(w).row == 0 && SplitAlarmWord(w).item == 5 && firstAlarmAt < 0)
                firstAlarmAt = g_nAlarmFilePosition.load() / 188;
            return 0;
        });
        TempTsFile file(Stream(c));
        CTsAnalyzer& a = Analyze(file.path());
        sink.setEventHandler(nullptr);
        EXPECT_EQ(a.nPmtSeen, 1);
        if (c.withPcr) {
            EXPECT_NEAR(a.nBitrate, 1504000, 1504000 / 50);
        }
        std::multiset<std::intptr_t> raised;
        for (const auto& n : sink.alarms()) {
            const AlarmWordParts w = SplitAlarmWord(n.wParam);
            if (w.row == 0 && w.item == 5)
                raised.insert(n.lParam);
        }
        EXPECT_EQ(raised, std::multiset<std::intptr_t>(c.missing.begin(), c.missing.end()));
        EXPECT_EQ(AlarmTotal(ALARM_PMT_PID), static_cast<int>(c.missing.size()));
        if (!c.missing.empty()) {
            EXPECT_GE(firstAlarmAt, c.checkedNoEarlierThan);
        }
    }
}

TEST_F(EngineTest, CleanCapturesNameNoMissingPid) {
    for (const char* name : {"test-108.ts", "test-025.ts"}) {
        SCOPED_TRACE(name);
        if (!std::filesystem::exists(TestDataFile(name)))
            GTEST_SKIP() << TestDataFile(name).string() << " is absent";
        engine.Reset();
        CTsAnalyzer& a = Analyze(TestDataFile(name).string());
        EXPECT_GT(a.nPmtSeen, 0);
        EXPECT_EQ(AlarmTotal(ALARM_PMT_PID), 0);
    }
}

TEST_F(EngineTest, AnFfmpegStreamNamesNoMissingPid) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto path = std::filesystem::temp_directory_path() / ("tsa-pmtpid-" + std::to_string(::getpid()) + ".ts");
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25:duration=3 -f lavfi "
        "-i sine=frequency=440:sample_rate=44100:duration=3 -c:v mpeg2video -c:a mp2 -b:a 224k -f mpegts '" +
        path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    CTsAnalyzer& a = Analyze(path.string());
    std::filesystem::remove(path);
    EXPECT_EQ(a.nPmtSeen, 1);
    EXPECT_GT(a.nBitrate, 0);
    EXPECT_EQ(AlarmTotal(ALARM_PMT_PID), 0);
}
