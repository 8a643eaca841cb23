// Stream and service types that came after the first name tables: H.264,
// AAC, HEVC streams made with ffmpeg (whose stream types are known) and real
// captures with their reference analysis, named alike in the PID list, the
// program tree and the syntax view's PES index.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include <unistd.h>

#include "EngineFixture.h"
#include "TestData.h"
#include "psisi/ServiceDirectory.h"
#include "views/pids/ProgramTree.h"
#include "views/syntax/SyntaxIndex.h"

namespace {

// The tree's text of the stream of `pid`, or "" when the tree has none.
std::string TreeText(const CProgramTree& tree, int pid) {
    for (const ProgramTreeItem& item : tree.Items())
        for (const ProgramTreeChild& child : item.children)
            if (child.pid == pid && child.text.rfind("PID:", 0) == 0)
                return child.text;
    return "";
}

// The PES index's label of `pid`, or "" when the index does not list it.
std::string PesLabel(const CTsAnalyzer& a, int pid) {
    char tail[32];
    std::snprintf(tail, sizeof tail, "  PID: 0x%04x(%d)", pid, pid);
    for (const SyntaxIndexItem& program : BuildPesIndex(a))
        for (const SyntaxIndexItem& stream : program.children)
            if (stream.text.size() > std::strlen(tail) &&
                stream.text.compare(stream.text.size() - std::strlen(tail), std::string::npos, tail) == 0)
                return stream.text.substr(0, stream.text.size() - std::strlen(tail));
    return "";
}

// A stream's name in the PID list, the program tree and the PES index; the
// types of the first tables have a text of their own in each.
struct Names {
    std::string pidList, tree, pesIndex;
};
Names Same(const std::string& name) { return {name, name, name}; }

void ExpectNamed(const CTsAnalyzer& a, int pid, const Names& names) {
    SCOPED_TRACE(pid);
    ASSERT_TRUE(a.pPid[static_cast<std::size_t>(pid)]);
    EXPECT_EQ(a.pPid[static_cast<std::size_t>(pid)]->szType, names.pidList);
    CProgramTree tree;
    tree.Rebuild(const_cast<CTsAnalyzer&>(a), false);
    const std::string text = TreeText(tree, pid);
    char head[32];
    std::snprintf(head, sizeof head, "PID:0x%x,", pid);
    EXPECT_EQ(text.substr(0, text.find(",加密")), head + names.tree);
    EXPECT_EQ(PesLabel(a, pid), "类型: " + names.pesIndex);
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TypeNamesTest : public EngineTest {
protected:
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove(m_path, ec);
        EngineTest::TearDown();
    }
    // Encodes one second of test picture and tone; false when this ffmpeg
    // lacks the encoder.
    bool Make(const std::string& codecs) {
        m_path = std::filesystem::temp_directory_path() / ("tsa-types-" + std::to_string(::getpid()) + ".ts");
        const std::string command =
            "ffmpeg -v quiet -y -f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi "
            "-i sine=frequency=440:sample_rate=48000:duration=1 " +
            codecs + " -f mpegts '" + m_path.string() + "'";
        return std::system(command.c_str()) == 0;
    }
    std::filesystem::path m_path;
};

}  // namespace

TEST_F(TypeNamesTest, FfmpegStreamsOfLaterTypesAreNamedEverywhere) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    // ffmpeg's PMT: video on 0x100, audio on 0x101; H.264 0x1B, HEVC 0x24,
    // AAC in ADTS 0x0F, AAC in LATM 0x11.
    const struct {
        const char* codecs;
        const char* video;
        const char* audio;
    } cases[] = {
        {"-c:v libx264 -preset ultrafast -c:a aac", "H.264 视频", "AAC 音频"},
        {"-c:v libx264 -preset ultrafast -c:a aac -mpegts_flags latm", "H.264 视频", "AAC LATM 音频"},
        {"-c:v libx265 -preset ultrafast -x265-params log-level=none -c:a mp2", "HEVC 视频", "MPEG1 音频"},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codecs);
        if (!Make(c.codecs))
            continue;   // this build of ffmpeg lacks the encoder
        ++made;
        engine.Reset();
        CTsAnalyzer& a = Analyze(m_path.string());
        ASSERT_EQ(a.nPmtSeen, 1);
        ExpectNamed(a, 0x100, Same(c.video));
        ExpectNamed(a, 0x101, c.audio == std::string("MPEG1 音频") ? Names{"MPEG1 音频", "MPEG1音频", "Mpeg-1音频"}
                                                                      : Same(c.audio));
    }
    if (made == 0)
        GTEST_SKIP() << "this ffmpeg has none of the encoders";
}

// The reference analysis names each PID; the kinds it calls AVC, HEVC and
// MPEG video or audio carry our names for them everywhere.
TEST_F(TypeNamesTest, RealCapturesNameTheirStreamsAsTheReferenceDoes) {
    const std::map<std::string, Names> ours = {
        {"AVC video", Same("H.264 视频")},
        {"HEVC video", Same("HEVC 视频")},
        {"MPEG-2 Video", {"MPEG2 视频", "MPEG2视频", "Mpeg-2视频"}},
        {"MPEG-2 Audio", {"MPEG2 音频", "MPEG2音频", "Mpeg-2音频"}},
        {"MPEG-1 Audio", {"MPEG1 音频", "MPEG1音频", "Mpeg-1音频"}},
    };
    int checked = 0;
    for (const char* name : {"test-026.csa", "test-108"}) {
        SCOPED_TRACE(name);
        const std::string capture = std::string(name) + ".ts", ref = std::string("ref/") + name + ".tsanalyze-3.44.txt";
        if (!std::filesystem::exists(TestDataFile(capture)) || !std::filesystem::exists(TestDataFile(ref)))
            GTEST_SKIP() << "the reference captures are absent";
        engine.Reset();
        CTsAnalyzer& a = Analyze(TestDataFile(capture).string());
        // "|  PID: 0x01F4 (500)          HEVC video  |", the first table only.
        std::istringstream lines(ReadText(TestDataFile(ref)));
        const std::regex pidLine(R"(^\|  PID: 0x([0-9A-F]{4}) \(\d+\)\s+(.*?)(?: \([A-Za-z]{3}(?:, [A-Za-z]{3})*\))?\s+\|$)");
        std::map<int, std::string> described;
        std::string text;
        while (std::getline(lines, text)) {
            std::smatch m;
            if (std::regex_match(text, m, pidLine))
                described.emplace(std::stoi(m[1], nullptr, 16), m[2]);
        }
        for (const auto& [pid, description] : described) {
            const auto it = ours.find(description);
            if (it == ours.end())
                continue;
            ExpectNamed(a, pid, it->second);
            ++checked;
        }
    }
    // test-026: one H.264 PID; test-108: one HEVC, four MPEG-2 video and 12 audio PIDs.
    EXPECT_EQ(checked, 18);
}

TEST_F(TypeNamesTest, Test108HevcServiceIsNamedAsTheReferenceDoes) {
    TSA_REQUIRE_DATA("test-108.ts");
    CTsAnalyzer& a = Analyze(TestDataFile("test-108.ts").string());
    // The reference: "Service type: 0x1F (HEVC digital television service)" for service 3410.
    const CServiceRecord* hevc = nullptr;
    for (const auto& list : a.pServiceDir->lists)
        if (list->bActual)
            hevc = list->Find(3410);
    ASSERT_NE(hevc, nullptr);
    EXPECT_EQ(hevc->szTypeName, "HEVC数字电视业务");
}
