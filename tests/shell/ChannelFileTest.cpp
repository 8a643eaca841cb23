// The channel file: the bytes it is written with, reading them back, the
// values that fall back, and malformed files that leave nothing half-read.

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

#include "TestNames.h"
#include "core/GbkText.h"
#include "shell/ChannelFile.h"

namespace {

// The span covers text.size() bytes, so zero bytes inside the text reach the parser. It doesn't
// own them, and the string must live until the parse returns.
ChannelFileResult Parse(const std::string& text) {
    return ParseChannelFile(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Binary mode keeps line ends as they are on disk, which the byte-for-byte comparison needs. A
// file that can't be opened gives an empty string.
std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file as the program writes it: GB2312 names (中央一台 and 测试), LF ends.
const std::string kWritten =
    "//Ostrel Channel file,Freq=(int)KHz,Symb=(int)KSps\n//Modu=16/32/64/128/256---(0/1/2/3/4)\n\n"
    "#Name:\xD6\xD0\xD1\xEB\xD2\xBB\xCC\xA8\n#Freq:474000\n#Symb:6875\n#Modu:2\n#Level:0\n#Fcorr:0\n#--\n\n"
    "#Name:CCTV-5+\n#Freq:730500\n#Symb:6900\n#Modu:4\n#Level:16\n#Fcorr:2\n#--\n\n"
    "#Name:\xB2\xE2\xCA\xD4\n#Freq:20000\n#Symb:500\n#Modu:0\n#Level:1\n#Fcorr:1\n#--\n\n"
    "#LastIndex:1\n";

}  // namespace

// Names are GB2312 in the file and UTF-8 in the table, so the three names test the conversion in
// both directions. Formatting the table must give back the very same bytes.
TEST(ChannelFile, ReadsWhatItWritesByteForByte) {
    const ChannelFileResult read = Parse(kWritten);
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.table.entries.size(), 3u);
    EXPECT_EQ(read.table.entries[0].name, "中央一台");
    EXPECT_EQ(read.table.entries[0].frequencyKHz, 474000);
    EXPECT_EQ(read.table.entries[1].name, "CCTV-5+");
    EXPECT_EQ(read.table.entries[1].modulation, 4);
    EXPECT_EQ(read.table.entries[1].level, 16);
    EXPECT_EQ(read.table.entries[1].accuracy, 2);
    EXPECT_EQ(read.table.entries[2].name, "测试");
    EXPECT_EQ(read.table.entries[2].symbolRate, 500);
    EXPECT_EQ(read.table.lastIndex, 1);
    EXPECT_EQ(FormatChannelFile(read.table), kWritten);

    // Through the disk: written, read, the same bytes again.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path path = std::filesystem::path(dir.path().toStdString()) / kChannelFileName;
    ASSERT_EQ(WriteChannelFile(path, read.table), 0);
    EXPECT_EQ(ReadBytes(path), kWritten);
    const ChannelFileResult again = ReadChannelFile(path);
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.table, read.table);
    // After a successful write, no file with the added ".new" suffix may be left beside the
    // channel file.
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".new"));
}

TEST(ChannelFile, AcceptsCrlfLineEnds) {
    std::string crlf;
    // Every LF becomes CRLF, and the table must equal the one read from the LF text: a CR left at
    // the end of a name would show here.
    for (char c : kWritten)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const ChannelFileResult read = Parse(crlf);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.table, Parse(kWritten).table);
    // Written back with LF only.
    EXPECT_EQ(FormatChannelFile(read.table), kWritten);
}

// A missing file is not an error: it reads as ok with no entries and a last index of -1. Writing
// does not create a missing folder and returns -1.
TEST(ChannelFile, AMissingFileIsAnEmptyTableAndAnUnwritableOneFails) {
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    const ChannelFileResult read = ReadChannelFile(folder / "absent.datc");
    EXPECT_TRUE(read.ok);
    EXPECT_TRUE(read.table.entries.empty());
    EXPECT_EQ(read.table.lastIndex, -1);
    EXPECT_EQ(WriteChannelFile(folder / "no-such-folder" / kChannelFileName, read.table), -1);
    EXPECT_EQ(FormatChannelFile(ChannelTable()),
              "//Ostrel Channel file,Freq=(int)KHz,Symb=(int)KSps\n//Modu=16/32/64/128/256---(0/1/2/3/4)\n\n"
              "#LastIndex:-1\n");
}

// Files that read, and what they read as: values carried from the previous
// entry, values that fall back, lines that do not count.
struct ReadCase {
    const char* name;
    std::string text;
    // The number of entries expected in the whole table, which also catches lines that wrongly
    // start or end an entry.
    std::size_t entries;
    int entry;   // the entry checked
    // Compared with the entry picked above; left empty when that index is -1.
    ChannelEntry expected;
    int lastIndex;
};

// The values go in the order frequency, symbol rate, modulation, level, accuracy. All are int, so
// two swapped arguments would still compile.
ChannelEntry Entry(const char* name, int f, int s, int m, int l, int a) { return {name, f, s, m, l, a}; }

class ChannelFileReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ChannelFileReads, AsTheReadRulesSay) {
    const ReadCase& c = GetParam();
    const ChannelFileResult read = Parse(c.text);
    ASSERT_TRUE(read.ok) << "line " << read.errorLine;
    ASSERT_EQ(read.table.entries.size(), c.entries);
    // An index of -1 means that no entry is compared. Without this test the cast would turn it
    // into a huge index.
    if (c.entry >= 0) {
        EXPECT_EQ(read.table.entries[static_cast<std::size_t>(c.entry)], c.expected);
    }
    EXPECT_EQ(read.table.lastIndex, c.lastIndex);
}

// Entry i is named C<i> and has frequency 100000 + i, so the last one kept shows where reading
// stopped taking entries. With 85 entries that is C79 at 100079, and the LastIndex line after the
// ignored ones still counts.
std::string ManyEntries(int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "#Name:C" + std::to_string(i) + "\n#Freq:" + std::to_string(100000 + i) + "\n#--\n";
    return text + "#LastIndex:79\n";
}

// Before any key the values are "Channel", 730000, 6875, 2, 0 and 0, and an entry starts from
// those of the one before: B gets the 6900 given for A. A value out of range falls back to its
// default, while text that isn't a number keeps the current value. "#Name:" takes 6 of the 55
// characters, which leaves 49 for the name. The case with a zero byte gives its length, since the
// literal would otherwise end there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelFileReads,
    ::testing::Values(
        ReadCase{"secondEntryWithoutSymb", "#Name:A\n#Symb:6900\n#--\n#Name:B\n#Freq:474000\n#--\n", 2, 1,
                 Entry("B", 474000, 6900, 2, 0, 0), -1},
        ReadCase{"defaultsBeforeAnyKey", "#--\n", 1, 0, Entry("Channel", 730000, 6875, 2, 0, 0), -1},
        ReadCase{"lastIndex80IsNone", "#Name:A\n#--\n#LastIndex:80\n", 1, 0, Entry("A", 730000, 6875, 2, 0, 0), -1},
        ReadCase{"lastIndexPastTheTable", "#Name:A\n#--\n#LastIndex:5\n", 1, -1, {}, -1},
        ReadCase{"nameEndsAtABlank", "#Name:CCTV 1 HD\n#--\n#LastIndex:0\n", 1, 0, Entry("CCTV", 730000, 6875, 2, 0, 0), 0},
        ReadCase{"outOfRangeFallsBack",
                 "#Freq:-1\n#Symb:10001\n#Modu:5\n#Level:17\n#Fcorr:3\n#--\n", 1, 0,
                 Entry("Channel", 730000, 6875, 2, 0, 0), -1},
        ReadCase{"upperBoundsHold", "#Freq:1000000000\n#Symb:10000\n#Modu:4\n#Level:16\n#Fcorr:2\n#--\n", 1, 0,
                 Entry("Channel", 1000000000, 10000, 4, 16, 2), -1},
        ReadCase{"numbersBeyond32BitsFallBack", "#Freq:99999999999999999999\n#Symb:-4294967296\n#--\n", 1, 0,
                 Entry("Channel", 730000, 6875, 2, 0, 0), -1},
        ReadCase{"notANumberKeepsTheValue", "#Freq:474000\n#--\n#Freq:abc\n#Symb:\n#--\n", 2, 1,
                 Entry("Channel", 474000, 6875, 2, 0, 0), -1},
        ReadCase{"otherLinesDoNotCount",
                 "//#Name:X\n #Name:Y\n\t#--\nName:Z\n#Comment:1\n#X\n#\n\n#Name:A\n#--\n", 1, 0,
                 Entry("A", 730000, 6875, 2, 0, 0), -1},
        ReadCase{"valueAfterTheFirstColon", "#Name:A:B\n#Freq: 474000 kHz\n#--\n", 1, 0,
                 Entry("A:B", 474000, 6875, 2, 0, 0), -1},
        ReadCase{"at80EntriesTheRestIsIgnored", ManyEntries(85), 80, 79, Entry("C79", 100079, 6875, 2, 0, 0), 79},
        // A line is read up to 55 characters: a long name keeps 49 bytes.
        ReadCase{"longNameIsCut", "#Name:" + std::string(70, 'n') + "\n#--\n", 1, 0,
                 Entry(std::string(49, 'n').c_str(), 730000, 6875, 2, 0, 0), -1},
        // A cut never splits a GB2312 character.
        ReadCase{"cutAtACharacter",
                 "#Name:n" + [] { std::string s; for (int i = 0; i < 30; ++i) s += "\xD6\xD0"; return s; }() +
                     "\n#--\n",
                 1, 0,
                 Entry(("n" + [] { std::string s; for (int i = 0; i < 24; ++i) s += "中"; return s; }()).c_str(),
                       730000, 6875, 2, 0, 0),
                 -1},
        ReadCase{"bytesThatAreNotText", std::string("#Name:A\0B\n#--\n\xFF\xFE#Freq\n", 20), 1, 0,
                 Entry("A", 730000, 6875, 2, 0, 0), -1}),
    NameFromLabel{});

// Malformed files: a recognised line without its ':' is reported with its
// line number, and nothing of the file is taken.
struct BadCase {
    const char* name;
    std::string text;
    // Counted from 1, with blank and comment lines included.
    int line;
};

class ChannelFileRefuses : public ::testing::TestWithParam<BadCase> {};

TEST_P(ChannelFileRefuses, WithTheLineNumberAndNoTable) {
    const BadCase& c = GetParam();
    const ChannelFileResult read = Parse(c.text);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.errorLine, c.line);
    EXPECT_TRUE(read.table.entries.empty());
    EXPECT_EQ(read.table.lastIndex, -1);
}

// The leading characters decide whether a line is a key, so "#NameB" counts as one that lacks its
// colon. "#LastIndex:1" with its LF has 13 characters, so cutting 14 also removes the blank line
// before it. Three header lines and three entries of 8 lines, less that blank line, make 26, which
// puts the bad line at 27.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelFileRefuses,
    ::testing::Values(BadCase{"nameWithoutColon", "#Name:A\n#--\n#NameB\n#--\n", 3},
                      BadCase{"freqWithoutColon", "//header\n\n#Freq=474000\n", 3},
                      BadCase{"crlfCountsLines", "#Name:A\r\n#--\r\n\r\n#Symb 6875\r\n", 4},
                      BadCase{"lastIndexWithoutColon", kWritten.substr(0, kWritten.size() - 14) + "#LastIndex 1\n", 27},
                      // The colon must lie within the 55 characters a line is read with.
                      BadCase{"colonPastTheLineLimit", "#Fr" + std::string(60, 'e') + ":474000\n", 1}),
    NameFromLabel{});

TEST(ChannelFile, NamesAreCutToWhatALineHolds) {
    EXPECT_EQ(CutChannelName(std::string(60, 'x')), std::string(49, 'x'));
    // The limit counts GBK bytes: the two Chinese characters take 4, which leaves room for 45 x's.
    // In UTF-8 the same name is 51 bytes long.
    EXPECT_EQ(CutChannelName("频道" + std::string(47, 'x')), "频道" + std::string(45, 'x'));
    ChannelTable table;
    table.entries.push_back(Entry("", 474000, 6875, 2, 0, 0));
    // 25 letters and 13 Chinese characters make 25 + 26 = 51 GBK bytes, two more than fit. The cut
    // drops the last character and leaves exactly 49.
    table.entries[0].name = std::string(25, 'a') + "中文中文中文中文中文中文中";
    const ChannelFileResult read = Parse(FormatChannelFile(table));
    ASSERT_TRUE(read.ok);
    // The name that comes back through the file must equal what CutChannelName gives, so a caller
    // can tell beforehand which name will be kept.
    EXPECT_EQ(read.table.entries[0].name, CutChannelName(table.entries[0].name));
    EXPECT_LE(Utf8ToGbk(read.table.entries[0].name).size(), kChannelNameMaxBytes);
}
