// The file analysis on real captures, against the reference analyses.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "EngineFixture.h"
#include "TestData.h"
#include "TsFixtures.h"

namespace {

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::map<int, int> PacketsPerPid(const CTsAnalyzer& a) {
    std::map<int, int> out;
    for (int pid = 0; pid < PID_COUNT; ++pid)
        if (a.pPid[pid] && a.pPid[pid]->nPackets > 0)
            out[pid] = a.pPid[pid]->nPackets;
    return out;
}

// The packets per PID of a reference analysis: "PID: 0x006E (110)" then, on
// the next line with a bit rate, "Packets: ..... 12".
std::map<int, int> ReferencePacketsPerPid(const std::string& name) {
    std::map<int, int> counts;
    std::istringstream ref(ReadText(TestDataFile(name)));
    const std::regex pidLine(R"(PID: 0x([0-9A-Fa-f]+) )"), packetsLine(R"(Bitrate:.*Packets: \.*\s*([\d,]+))");
    std::string text;
    int pid = -1;
    while (std::getline(ref, text)) {
        std::smatch m;
        if (std::regex_search(text, m, pidLine)) {
            pid = std::stoi(m[1], nullptr, 16);
        } else if (pid >= 0 && std::regex_search(text, m, packetsLine)) {
            std::string digits = m[1];
            digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
            counts.emplace(pid, std::stoi(digits));  // the first table only
            pid = -1;
        }
    }
    return counts;
}

}  // namespace

TEST_F(EngineTest, Test025PacketsPerPidMatchTheReference) {
    TSA_REQUIRE_DATA("test-025.ts");
    TSA_REQUIRE_DATA("ref/test-025.tsanalyze.norm.txt");
    std::map<int, int> expected;
    const std::string ref = ReadText(TestDataFile("ref/test-025.tsanalyze.norm.txt"));
    const std::regex line(R"(^pid:pid=(\d+):.*?:packets=(\d+):)", std::regex::multiline);
    for (auto it = std::sregex_iterator(ref.begin(), ref.end(), line); it != std::sregex_iterator(); ++it)
        expected[std::stoi((*it)[1])] = std::stoi((*it)[2]);
    ASSERT_EQ(expected.size(), 6u);
    CTsAnalyzer& a = Analyze(TestDataFile("test-025.ts").string());
    EXPECT_EQ(PacketsPerPid(a), expected);
    EXPECT_EQ(a.nPacketsAnalysed, 9751);
    EXPECT_EQ(a.nSyncLossCount, 0);
    for (const auto& [pid, packets] : expected)
        EXPECT_EQ(a.pPid[pid]->nCcErrors, 0) << pid;
}

TEST_F(EngineTest, Test026PacketsPerPidMatchTheReference) {
    TSA_REQUIRE_DATA("test-026.csa.ts");
    TSA_REQUIRE_DATA("ref/test-026.csa.analyze.txt");
    const std::map<int, int> expected = ReferencePacketsPerPid("ref/test-026.csa.analyze.txt");
    ASSERT_EQ(expected.size(), 9u);
    CTsAnalyzer& a = Analyze(TestDataFile("test-026.csa.ts").string());
    EXPECT_EQ(PacketsPerPid(a), expected);
    EXPECT_EQ(a.nPacketsAnalysed, 5320);
    // Four PIDs carry scrambled packets.
    int scrambled = 0;
    for (const auto& [p, n] : expected)
        scrambled += (a.pPid[p]->dwKind & PID_FLAG_SCRAMBLED) != 0;
    EXPECT_EQ(scrambled, 4);
}

// Two captures one after the other: the second one's PAT starts a new
// stream, and that PAT packet is the new stream's first. Every packet of the
// second capture from its first PAT on is counted in the new model.
TEST_F(EngineTest, NewStreamCountsThePatPacketThatStartsIt) {
    TSA_REQUIRE_DATA("test-025.ts");
    TSA_REQUIRE_DATA("test-026.csa.ts");
    TSA_REQUIRE_DATA("ref/test-026.csa.tsanalyze-3.44.txt");
    const std::map<int, int> reference = ReferencePacketsPerPid("ref/test-026.csa.tsanalyze-3.44.txt");
    ASSERT_EQ(reference.size(), 9u);
    const std::string first = ReadText(TestDataFile("test-025.ts"));
    const std::string second = ReadText(TestDataFile("test-026.csa.ts"));
    // The second capture's PAT comes in its packet 1; packet 0 still belongs to the old stream.
    ASSERT_EQ(((second[189] & 0x1F) << 8 | static_cast<std::uint8_t>(second[190])), 0);
    const int leadingPid = (second[1] & 0x1F) << 8 | static_cast<std::uint8_t>(second[2]);
    std::map<int, int> expected = reference;
    if (--expected[leadingPid] == 0)
        expected.erase(leadingPid);
    const std::string joined = first + second;
    TempTsFile file(Bytes(joined.begin(), joined.end()));
    CTsAnalyzer& a = Analyze(file.path());
    ASSERT_TRUE(a.pPid[0]);
    EXPECT_EQ(a.pPid[0]->nPackets, reference.at(0));
    EXPECT_EQ(PacketsPerPid(a), expected);
    EXPECT_EQ(a.nPacketTotal, 5320 - 1);
    EXPECT_EQ(a.nPacketsAnalysed, 9751 + 5320);
}

TEST_F(EngineTest, Test171In204BytePacketsEqualsThe188ByteCopy) {
    TSA_REQUIRE_DATA("test-171.1.ts");
    TSA_REQUIRE_DATA("test-171.2.ts");
    CTsAnalyzer& a = Analyze(TestDataFile("test-171.1.ts").string());
    EXPECT_EQ(a.nPacketSize, 204);
    const auto counts204 = PacketsPerPid(a);
    const int ccErrors204 = AlarmTotal(ALARM_CONTINUITY);
    engine.Reset();
    CTsAnalyzer& b = Analyze(TestDataFile("test-171.2.ts").string());
    EXPECT_EQ(b.nPacketSize, 188);
    EXPECT_EQ(PacketsPerPid(b), counts204);
    EXPECT_EQ(AlarmTotal(ALARM_CONTINUITY), ccErrors204);
    EXPECT_EQ(b.nPacketsAnalysed, 200);
}

TEST_F(EngineTest, Test143CorruptedRunsToTheEndAndCountsItsErrors) {
    TSA_REQUIRE_DATA("test-143.ts");
    CTsAnalyzer& a = Analyze(TestDataFile("test-143.ts").string());
    EXPECT_EQ(lastResult, 0);
    EXPECT_EQ(a.nPacketsAnalysed, 4000);
    int tei = 0, cc = 0;
    for (const auto& e : a.pPid)
        if (e) {
            tei += e->nTeiCount;
            cc += e->nCcErrors;
        }
    EXPECT_EQ(tei, 19);
    EXPECT_EQ(AlarmTotal(ALARM_TRANSPORT), 19);
    // Packets that repeat the counter of their predecessor on other bytes
    // are losses, not duplicates.
    EXPECT_EQ(cc, 144);
    EXPECT_EQ(AlarmTotal(ALARM_CONTINUITY), cc);
    // Every PMT section fails its CRC, and each occurrence counts: nine
    // after the first PAT, less the one that a stray packet (a damaged PID,
    // counter 12 inside the section) cuts, which never completes. One PAT
    // fails too.
    EXPECT_EQ(engine.Alarm(ALARM_CRC).pCause[2]->nCount, 8);
    EXPECT_EQ(engine.Alarm(ALARM_CRC).pCause[0]->nCount, 1);
    EXPECT_EQ(AlarmTotal(ALARM_CRC), 9);
    EXPECT_EQ(sink.countEvent(EVT_FILE_DONE), 1u);
}

TEST_F(EngineTest, Test041And049DuplicatesAndJumps) {
    TSA_REQUIRE_DATA("test-049.ts");
    // 350 packets of one PID, 307 of them duplicates of their predecessor.
    CTsAnalyzer& a = Analyze(TestDataFile("test-049.ts").string());
    EXPECT_EQ(a.nPacketsAnalysed, 350);
    EXPECT_EQ(a.nPidCount, 1);
    // Runs of copies count all but the first two, and only byte-exact
    // copies are duplicates.
    ASSERT_TRUE(a.pPid[0x1DCF]);
    EXPECT_EQ(a.pPid[0x1DCF]->nCcErrors, 344);
    EXPECT_EQ(AlarmTotal(ALARM_CONTINUITY), 344);

    TSA_REQUIRE_DATA("test-041.ts");
    engine.Reset();
    CTsAnalyzer& b = Analyze(TestDataFile("test-041.ts").string());
    ASSERT_TRUE(b.pPid[0x64] && b.pPid[0x7B]);
    EXPECT_EQ(b.pPid[0x64]->nCcErrors, 1);
    EXPECT_EQ(b.pPid[0x7B]->nCcErrors, 2);
}
