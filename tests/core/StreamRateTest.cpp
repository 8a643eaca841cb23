// The rates and shares of an analysed file: the average bit rate is the
// whole stream's (packets over the time its reference PCRs span, cuts and
// joins bridged), each PID's share is its packets over all packets, and a
// file without PCR says that its rate is unknown. Checked against the
// reference analyses of the real captures, against streams made with known
// figures, and against the report page that prints them.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "../psisi/SectionFixtures.h"
#include "EngineFixture.h"
#include "ReferenceAnalysis.h"
#include "TestData.h"
#include "TestNames.h"
#include "core/GbkText.h"
#include "core/ReportPages.h"
#include "core/ReportWriter.h"
#include "core/ViewValues.h"

using namespace section_test;

namespace {

constexpr double kTicksPerSecond = 27000000.0;

// The basic information page as the user exports it, in UTF-8.
std::string BasicPage(const CTsAnalyzer& analyzer) {
    std::string buffer;
    CReportWriter writer(buffer, CReportWriter::Mode::Text);
    WriteReportPage(analyzer, writer, 0, 0);
    return GbkToUtf8(buffer);
}

// The page's PID rows: PID -> (平均Kbps, 占用比例 in %), or a negative rate
// where the page says "未知".
struct PageRow {
    double avgKbps;
    double sharePercent;
    std::string nowKbps;
};
std::map<int, PageRow> PageRows(const std::string& page) {
    std::map<int, PageRow> rows;
    const std::regex row(R"(^0x([0-9a-f]{4}),[Yn], +([0-9.]+|未知), +([0-9.]+)%, +([0-9.]+|未知),)");
    std::istringstream lines(page);
    std::smatch m;
    for (std::string line; std::getline(lines, line);)
        if (std::regex_search(line, m, row))
            rows[std::stoi(m[1], nullptr, 16)] = {m[2] == "未知" ? -1.0 : std::stod(m[2]), std::stod(m[3]), m[4]};
    return rows;
}

// The whole-file PCR rate of a continuous stream read straight from its
// bytes: the packets from the first to the last PCR of the first PID that
// carries one, over the time between those two PCRs.
double ContinuousPcrRate(const std::string& path) {
    const std::string bytes = ReadWholeFile(path);
    int pcrPid = -1;
    long long firstPacket = -1, lastPacket = -1;
    double firstPcr = 0, lastPcr = 0;
    for (std::size_t i = 0; i + 188 <= bytes.size(); i += 188) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + i);
        if (!((p[3] & 0x20) && p[4] >= 7 && (p[5] & 0x10)))
            continue;
        const int pid = (p[1] & 0x1F) << 8 | p[2];
        if (pcrPid < 0)
            pcrPid = pid;
        if (pid != pcrPid)
            continue;
        const double base = static_cast<double>(static_cast<unsigned long long>(p[6]) << 25 | p[7] << 17 | p[8] << 9 |
                                                p[9] << 1 | p[10] >> 7);
        const double pcr = base * 300 + ((p[10] & 1) << 8 | p[11]);
        if (firstPacket < 0) {
            firstPacket = static_cast<long long>(i / 188);
            firstPcr = pcr;
        }
        lastPacket = static_cast<long long>(i / 188);
        lastPcr = pcr;
    }
    if (lastPcr <= firstPcr)
        return 0;
    return static_cast<double>(lastPacket - firstPacket) * 188 * 8 * kTicksPerSecond / (lastPcr - firstPcr);
}

bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// Every listed PID's share is its packets over all packets, the four
// categories add up to 1, and none passes 1.
void ExpectSharesOfPacketCounts(const CTsAnalyzer& a) {
    for (int pid = 0; pid < PID_COUNT; ++pid) {
        const CPidEntry* e = a.pPid[static_cast<std::size_t>(pid)].get();
        if (!e || e->nSlot < 0)
            continue;
        SCOPED_TRACE(pid);
        const double expected = static_cast<double>(e->nPackets) / a.nPacketTotal;
        EXPECT_NEAR(e->fShare, expected, 1e-6);
        EXPECT_NEAR(e->fShareNow, expected, 1e-6);
        EXPECT_LE(e->fShare, 1.0f);
    }
    const CategoryShares shares = ComputeCategoryShares(a);
    double sum = 0;
    for (float share : shares.now) {
        EXPECT_GE(share, 0.0f);
        EXPECT_LE(share, 1.0f);
        sum += share;
    }
    EXPECT_NEAR(sum * 100, 100.0, 0.01);
}

class CaptureRateTest : public EngineTest, public ::testing::WithParamInterface<const char*> {};

}  // namespace

// Captures whose PCRs run without a break: the stream's rate within 0.5 %
// of the reference's PCR rate, every PID of 100 packets or more within 1 %
// of the reference's rate for it, on the exported page as in the model.
TEST_P(CaptureRateTest, AverageRatesAreTheWholeStreamsAsTheReferenceMeasuresThem) {
    const std::string name = GetParam();
    TSA_REQUIRE_DATA(name + ".ts");
    const ReferenceAnalysis ref = ReadReference(name);
    ASSERT_GT(ref.bitrate, 0);
    const CTsAnalyzer& a = Analyze(TestDataFile(name + ".ts").string());
    ASSERT_EQ(lastResult, 0);

    EXPECT_NEAR(a.AverageBitrate(), ref.bitrate, ref.bitrate * 0.005);
    const std::string page = BasicPage(a);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(page, m, std::regex(R"(当前码率: ([0-9.]+) Mbps)")));
    EXPECT_NEAR(std::stod(m[1]) * 1e6, ref.bitrate, ref.bitrate * 0.005);

    const std::map<int, PageRow> rows = PageRows(page);
    int checked = 0;
    for (const auto& [pid, figures] : ref.pids) {
        if (figures.packets < 100)
            continue;
        SCOPED_TRACE(pid);
        ASSERT_TRUE(rows.count(pid));
        EXPECT_NEAR(rows.at(pid).avgKbps * 1000, figures.bitrate, figures.bitrate * 0.01);
        ++checked;
    }
    EXPECT_GT(checked, 0);
    ExpectSharesOfPacketCounts(a);
}

INSTANTIATE_TEST_SUITE_P(ContinuousPcrs, CaptureRateTest,
                         ::testing::Values("test-025", "test-026.csa", "test-108", "test-206.1"),
                         NameFromFile{});

namespace {

constexpr int kPmtPid = 0x20;
constexpr int kPcrPid = 0x100;
constexpr int kPacketsPerPcr = 40;

enum class Join { Continuous, Backward, Indicator, Jump };
struct RatePiece {
    std::int64_t ticksPerPacket;   // 27 MHz ticks of one packet: the piece's rate
    int pcrs;
    Join join;                     // how the piece follows the one before
};
struct RateCase {
    const char* name;
    std::vector<RatePiece> pieces;
};

// PAT, PMT (program 1, PCR on 0x100), then pieces of PCR packets every 40
// packets with null packets between; each piece's PCRs advance by its
// ticks per packet; a join steps back 10 s, or forward 5 s with the
// discontinuity_indicator, or forward 500 ms without it.
Bytes RateStream(const RateCase& c) {
    Bytes out;
    Append(out, Packetize(0, {Pat(1, {{1, kPmtPid}})})[0]);
    Append(out, Packetize(kPmtPid, {Pmt(1, kPcrPid, {{0x02, kPcrPid, {}}})})[0]);
    std::int64_t pcr = 900000000;   // in 27 MHz ticks
    int cc = 0;
    bool firstPiece = true;
    for (const RatePiece& piece : c.pieces) {
        bool indicator = false;
        if (!firstPiece) {
            switch (piece.join) {
            case Join::Continuous: break;
            case Join::Backward: pcr -= 10 * 27000000LL; break;
            case Join::Indicator: pcr += 5 * 27000000LL; indicator = true; break;
            case Join::Jump: pcr += 27000000LL / 2; break;
            }
        }
        for (int k = 0; k < piece.pcrs; ++k) {
            // A piece's first PCR pairs with the one before only across a continuous join.
            const bool advance = k > 0 || (!firstPiece && piece.join == Join::Continuous);
            if (advance)
                pcr += piece.ticksPerPacket * kPacketsPerPcr;
            TsPacketSpec p;
            p.pid = kPcrPid;
            p.cc = cc;
            p.payload = false;
            p.hasPcr = true;
            p.discontinuity = indicator && k == 0;
            p.pcrBase = static_cast<std::uint64_t>(pcr / 300);
            p.pcrExt = static_cast<int>(pcr % 300);
            Append(out, MakeTsPacket(p));
            for (int n = 1; n < kPacketsPerPcr; ++n) {
                TsPacketSpec null;
                null.pid = NULL_PID;
                Append(out, MakeTsPacket(null));
            }
        }
        firstPiece = false;
    }
    return out;
}

// The rate the pieces were made with: packets over time within each piece,
// the pairs across a join left out.
double ExpectedRate(const RateCase& c) {
    double packets = 0, ticks = 0;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        const RatePiece& piece = c.pieces[i];
        const int pairs = piece.pcrs - 1 + (i > 0 && piece.join == Join::Continuous ? 1 : 0);
        packets += static_cast<double>(pairs) * kPacketsPerPcr;
        ticks += static_cast<double>(pairs) * kPacketsPerPcr * static_cast<double>(piece.ticksPerPacket);
    }
    return packets * 188 * 8 * kTicksPerSecond / ticks;
}

}  // namespace

TEST_F(EngineTest, AverageRateSpansEveryPcrAndBridgesCutsAndJoins) {
    // 10000 ticks a packet: 4,060,800 bit/s; 4000: 10,152,000 bit/s.
    const RateCase cases[] = {
        {"steady", {{10000, 60, Join::Continuous}}},
        {"the rate rises at the end", {{10000, 60, Join::Continuous}, {4000, 20, Join::Continuous}}},
        {"a join steps back", {{10000, 60, Join::Continuous}, {4000, 20, Join::Backward}}},
        {"a discontinuity_indicator and 5 s forward", {{4000, 20, Join::Continuous}, {10000, 60, Join::Indicator}}},
        {"a jump of 500 ms without the indicator", {{10000, 50, Join::Continuous}, {4000, 12, Join::Jump}}},
        {"two joins", {{10000, 30, Join::Continuous}, {4000, 30, Join::Backward}, {10000, 9, Join::Indicator}}},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.name);
        engine.Reset();
        TempTsFile file(RateStream(c));
        const CTsAnalyzer& a = Analyze(file.path());
        const double expected = ExpectedRate(c);
        EXPECT_NEAR(a.AverageBitrate(), expected, expected * 0.0001);
        EXPECT_EQ(StreamBitrateText(a), [&] {
            char text[48];
            std::snprintf(text, sizeof text, "%f Mbps", a.AverageBitrate() * 0.000001);
            return std::string(text);
        }());
    }
}

// Streams made by ffmpeg with a known rate and PCR spacing: a constant
// multiplex rate, and a variable one whose second half carries much more.
TEST_F(EngineTest, AverageRateOfFfmpegStreamsIsTheirWholeFileRate) {
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    struct FfmpegCase {
        const char* name;
        const char* arguments;
        double knownRate;   // 0: read from the stream's PCRs
    } cases[] = {
        {"cbr", "-f lavfi -i testsrc=size=352x288:rate=25:duration=4 -c:v mpeg2video -b:v 1000k -muxrate 2000000 "
                "-pcr_period 30",
         2000000},
        {"vbr", "-f lavfi -i \"testsrc=size=352x288:rate=25:duration=6,noise=alls=60:allf=t:enable='gte(t,3)'\" "
                "-c:v mpeg2video -q:v 3 -pcr_period 30",
         0},
    };
    for (const FfmpegCase& c : cases) {
        SCOPED_TRACE(c.name);
        engine.Reset();
        const auto path = std::filesystem::temp_directory_path() /
                          ("tsa-rate-" + std::string(c.name) + "-" + std::to_string(::getpid()) + ".ts");
        const std::string command =
            std::string("ffmpeg -v error -y ") + c.arguments + " -f mpegts '" + path.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const double known = c.knownRate > 0 ? c.knownRate : ContinuousPcrRate(path.string());
        const CTsAnalyzer& a = Analyze(path.string());
        std::filesystem::remove(path);
        ASSERT_GT(known, 0);
        EXPECT_NEAR(a.AverageBitrate(), known, known * 0.005);
        ExpectSharesOfPacketCounts(a);
    }
}

// 16 PAT packets open a file of 2,660: the PAT's share is 16 / 2,660, not
// what it was at its last packet.
TEST_F(EngineTest, SharesAreThePacketsOfTheWholeAnalysedSpan) {
    Bytes out;
    for (int i = 0; i < 16; ++i)
        Append(out, Packetize(0, {Pat(1, {{1, kPmtPid}})}, i)[0]);
    Append(out, Packetize(kPmtPid, {Pmt(1, kPcrPid, {{0x02, kPcrPid, {}}})})[0]);
    for (int i = 17; i < 2660; ++i) {
        TsPacketSpec p;
        p.pid = i % 2 ? kPcrPid : NULL_PID;
        p.cc = i / 2;
        Append(out, MakeTsPacket(p));
    }
    TempTsFile file(out);
    const CTsAnalyzer& a = Analyze(file.path());
    ASSERT_EQ(a.nPacketTotal, 2660);
    EXPECT_NEAR(a.pPid[0]->fShare, 16.0 / 2660, 1e-7);
    ExpectSharesOfPacketCounts(a);
    const CategoryShares shares = ComputeCategoryShares(a);
    EXPECT_NEAR(shares.now[PACKET_CATEGORY_PSI_SI], 17.0 / 2660, 1e-6);
    EXPECT_NEAR(shares.now[PACKET_CATEGORY_NULL], 1321.0 / 2660, 1e-6);
    const std::map<int, PageRow> rows = PageRows(BasicPage(a));
    ASSERT_TRUE(rows.count(0));
    EXPECT_NEAR(rows.at(0).sharePercent, 1600.0 / 2660, 0.00001);
}

// A file without PCR: its rate is unknown, not 0; the input has data; the
// shares are its packet counts (no null packet here, so no null share).
TEST_F(EngineTest, AFileWithoutPcrShowsItsRateAsUnknownAndItsSharesFromPackets) {
    TSA_REQUIRE_DATA("test-151.ac3.dvb.ts");
    const ReferenceAnalysis ref = ReadReference("test-151.ac3.dvb");
    const CTsAnalyzer& a = Analyze(TestDataFile("test-151.ac3.dvb.ts").string());
    EXPECT_TRUE(RateUnknown(a));
    EXPECT_EQ(StreamBitrateText(a), "未知");
    EXPECT_TRUE(InputHasData(a));
    EXPECT_STREQ(InputStatusText(a), "输入数据已同步.");
    ExpectSharesOfPacketCounts(a);
    const CategoryShares shares = ComputeCategoryShares(a);
    EXPECT_TRUE(shares.sharesKnown);
    EXPECT_FALSE(shares.ratesKnown);
    EXPECT_EQ(shares.now[PACKET_CATEGORY_NULL], 0.0f);
    const int ac3 = 0x34;
    ASSERT_TRUE(ref.pids.count(ac3));
    ASSERT_NE(a.pPid[ac3], nullptr);
    EXPECT_EQ(a.pPid[ac3]->nPackets, ref.pids.at(ac3).packets);

    const std::string page = BasicPage(a);
    EXPECT_NE(page.find("当前码率: 未知\n"), std::string::npos);
    const std::map<int, PageRow> rows = PageRows(page);
    ASSERT_TRUE(rows.count(ac3));
    EXPECT_LT(rows.at(ac3).avgKbps, 0) << "the average rate reads 未知";
    EXPECT_EQ(rows.at(ac3).nowKbps, "未知");
    EXPECT_NEAR(rows.at(ac3).sharePercent, 100.0 * ref.pids.at(ac3).packets / a.nPacketTotal, 0.00001);
}
