// Names from the stream never leave the chosen folder: hostile names are
// skipped with their reason, loops in the directory graph are cut, links
// in the target are never followed, and a second extraction gives the same
// files.

#include <gtest/gtest.h>

#include "CarouselStream.h"
#include "dsmcc/CarouselExtractor.h"

namespace {

// The name is held as bytes, not as a string, so that a row can leave out the terminator or put a
// zero in the middle.
struct NameCase {
    const char* label;
    Bytes name;
    bool safe;
};

// Takes the characters as they are and adds no terminator.
Bytes Raw(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(ExtractionSafety, PathComponentRules) {
    // A name must work as one path component. A single zero at the end is allowed and a zero
    // before it is not. The limit is 255 bytes, so the rows with 255 and 256 stand on either side
    // of it. Bytes from 0x80 up pass, which lets UTF-8 names through.
    const NameCase cases[] = {
        {"plain", Text0("index.html"), true},
        {"without terminator", Raw("index.html"), true},
        {"query characters", Text0("sample8?parameter=foo"), true},
        {"UTF-8", Text0("\xe6\x96\x87\xe4\xbb\xb6"), true},
        {"255 bytes", Raw(std::string(255, 'n')), true},
        {"dot dot", Text0(".."), false},
        {"dot", Text0("."), false},
        {"parent path", Text0("../x"), false},
        {"absolute", Text0("/abs"), false},
        {"separator", Text0("a/b"), false},
        {"backslash", Text0("a\\b"), false},
        {"empty", Bytes{}, false},
        {"only terminator", Bytes{0}, false},
        {"inner zero byte", Bytes{'a', 0, 'b', 0}, false},
        {"control character", Text0("bell\x07"), false},
        {"DEL", Text0("x\x7f"), false},
        {"256 bytes", Raw(std::string(256, 'n')), false},
        {"300 bytes", Raw(std::string(300, 'n')), false},
    };
    for (const NameCase& c : cases) {
        std::string reason;
        EXPECT_EQ(IsSafePathComponent(c.name, reason), c.safe) << c.label;
        // The reason is filled exactly when the name is refused, so callers can report it as it
        // is.
        EXPECT_EQ(reason.empty(), c.safe) << c.label << ": " << reason;
    }
}

// A carousel of one module with sound and hostile names side by side. The harness holds the
// collected structure and the temporary file the same stream on disk, since the extractor needs
// both: the service to know the objects and the file to read their bytes.
class HostileCarousel : public ::testing::Test {
protected:
    void SetUp() override {
        const Bytes ok = Filled(20, 1);
        // The file entries all point to the same existing file, so an entry can only be refused
        // for its name. The two directory entries share one target in the same way.
        std::vector<BindingEntry> bindings = {
            {Text0("ok.txt"), "fil", 1, Key(10)},
            {Text0(".."), "fil", 1, Key(10)},
            {Text0("../x"), "fil", 1, Key(10)},
            {Text0("/abs"), "fil", 1, Key(10)},
            {Text0("a/b"), "fil", 1, Key(10)},
            {Bytes{}, "fil", 1, Key(10)},
            {Text0("ctl\x01"), "fil", 1, Key(10)},
            {Text0(".."), "dir", 1, Key(2)},
            {Text0("self"), "dir", 1, Key(2)},
            {Text0("ok.txt"), "fil", 1, Key(10)},   // a second entry of the same name
        };
        // Two links lead back up the graph and would recurse without end if followed. The file
        // beside them shows that cutting a loop does not drop the rest of the directory.
        const Bytes self = MakeDirectoryMessage(Key(2), "dir",
                                                {{Text0("again"), "dir", 1, Key(2)},      // contains itself
                                                 {Text0("up"), "dir", 1, kGatewayKey},    // its ancestor
                                                 {Text0("inner.txt"), "fil", 1, Key(11)}});
        stream = CarouselStream({{1, 1, Concat({MakeDirectoryMessage(kGatewayKey, "srg", bindings), self,
                                                 MakeFileMessage(Key(10), ok), MakeFileMessage(Key(11), ok)})}},
                                4066);
        harness.Feed(stream);
        file = std::make_unique<TempTsFile>(stream, "hostile");
    }

    // Makes a new extractor for each call, so a second extraction can only meet what the first
    // left on disk.
    int Extract(const std::string& folder, CExtractReport& report) {
        return CCarouselExtractor(harness.service(), file->path()).ExtractCarousel(folder, report);
    }

    Bytes stream;
    CarouselHarness harness;
    std::unique_ptr<TempTsFile> file;
};

TEST_F(HostileCarousel, HostileNamesAreSkippedWithTheirReason) {
    TempFolder parent;
    const std::string target = parent.path() + "/target";
    CExtractReport report;
    EXPECT_EQ(Extract(target, report), EXTRACT_OK);   // skipped names are not failures

    // Only the two sound files exist, and nothing beside the target folder.
    std::vector<std::string> onDisk;
    // Walks the parent and not the target, so that a file written one level up would show in the
    // list. The walk has no fixed order, hence the sort.
    for (const auto& item : std::filesystem::recursive_directory_iterator(parent.path()))
        onDisk.push_back(std::filesystem::relative(item.path(), parent.path()).generic_string());
    std::sort(onDisk.begin(), onDisk.end());
    EXPECT_EQ(onDisk, (std::vector<std::string>{"target", "target/ok.txt", "target/self", "target/self/inner.txt"}));

    std::map<std::string, std::string> reasons;
    for (const auto& skipped : report.skipped)
        reasons[skipped.path] += skipped.reason + ";";
    EXPECT_NE(reasons["/.."].find("name \"..\""), std::string::npos);
    EXPECT_NE(reasons["/../x"].find("path separator"), std::string::npos);
    // The reported path is a slash plus the name as sent, so "/abs" shows as "//abs" and the empty
    // name as "/". A path that was not reported yields an empty text here, and the check fails.
    EXPECT_NE(reasons["//abs"].find("path separator"), std::string::npos);
    EXPECT_NE(reasons["/a/b"].find("path separator"), std::string::npos);
    EXPECT_NE(reasons["/"].find("empty name"), std::string::npos);
    EXPECT_NE(reasons["/ctl\\x01"].find("control character"), std::string::npos);
    // The first entry of the name is written and the later one skipped, so ok.txt is both on disk
    // and in this list.
    EXPECT_NE(reasons["/ok.txt"].find("duplicate name"), std::string::npos);
    EXPECT_NE(reasons["/self/again"].find("itself or to an ancestor"), std::string::npos);
    EXPECT_NE(reasons["/self/up"].find("itself or to an ancestor"), std::string::npos);
    EXPECT_EQ(report.failures, 0);
}

TEST_F(HostileCarousel, LinksInTheTargetAreNeverFollowed) {
    TempFolder parent;
    const std::string target = parent.path() + "/target";
    const std::string outside = parent.path() + "/outside";
    std::filesystem::create_directories(target);
    std::filesystem::create_directories(outside);
    {
        std::FILE* f = std::fopen((outside + "/victim").c_str(), "wb");
        std::fputs("keep", f);
        std::fclose(f);
    }
    // The links sit exactly where the extraction wants to write: one in place of a file, the other
    // in place of a folder.
    std::filesystem::create_symlink(outside + "/victim", target + "/ok.txt");
    std::filesystem::create_directory_symlink(outside, target + "/self");

    CExtractReport report;
    EXPECT_EQ(Extract(target, report), EXTRACT_INCOMPLETE);
    EXPECT_EQ(ReadWholeFile(outside + "/victim"), Raw("keep"));
    EXPECT_FALSE(std::filesystem::exists(outside + "/inner.txt"));
    EXPECT_GE(report.failures, 2);   // the file and the folder, each reported
    // Nothing is left to write: ok.txt is blocked by its link, and inner.txt lies below the
    // blocked folder.
    EXPECT_TRUE(report.files.empty());
}

TEST_F(HostileCarousel, SecondExtractionGivesTheSameFiles) {
    TempFolder parent;
    CExtractReport first, second;
    EXPECT_EQ(Extract(parent.path(), first), EXTRACT_OK);
    // Plain files and folders from the first run are no obstacle, unlike the links in the test
    // before.
    EXPECT_EQ(Extract(parent.path(), second), EXTRACT_OK);
    EXPECT_EQ(ReadWholeFile(parent.path() + "/ok.txt"), Filled(20, 1));
    EXPECT_EQ(ReadWholeFile(parent.path() + "/self/inner.txt"), Filled(20, 1));
    EXPECT_EQ(first.files.size(), second.files.size());
}

TEST_F(HostileCarousel, OneDirectoryGoesIntoAFolderOfItsName) {
    TempFolder parent;
    CExtractReport report;
    CCarouselExtractor extractor(harness.service(), file->path());
    // The directory is named by its module id and its key as hex text; the folder name is passed
    // separately, as raw bytes.
    EXPECT_EQ(extractor.ExtractDirectory(1, FormatHexBytes(Key(2).data(), 4), Text0("self"), parent.path(), report),
              EXTRACT_OK);
    EXPECT_EQ(ReadWholeFile(parent.path() + "/self/inner.txt"), Filled(20, 1));
    ASSERT_EQ(report.files.size(), 1u);
    EXPECT_EQ(report.files[0].path, "/self/inner.txt");
    // The directory's own name is checked like every other.
    CExtractReport refused;
    // Here the refused name is that of the target folder itself, so the whole call fails instead
    // of recording a skip and going on.
    EXPECT_EQ(extractor.ExtractDirectory(1, FormatHexBytes(Key(2).data(), 4), Text0(".."), parent.path(), refused),
              EXTRACT_NO_TARGET);
}

TEST_F(HostileCarousel, MissingTransportStreamIsReported) {
    TempFolder parent;
    CExtractReport report;
    EXPECT_EQ(CCarouselExtractor(harness.service(), parent.path() + "/none.ts").ExtractCarousel(parent.path(), report),
              EXTRACT_NO_TS_FILE);
    // The missing stream must be noticed before anything is created in the target.
    EXPECT_TRUE(std::filesystem::is_empty(parent.path()));
}

TEST_F(HostileCarousel, ChangedTransportStreamFailsInsteadOfWritingOtherBytes) {
    // The harness has already collected the good stream, so only a check made while reading the
    // file again can notice the change.
    Bytes changed = stream;
    // Damage the last packet of the stream (inside the only module's block).
    changed[changed.size() - 100] ^= 0xFF;
    TempTsFile other(changed, "changed");
    TempFolder parent;
    CExtractReport report;
    EXPECT_EQ(CCarouselExtractor(harness.service(), other.path()).ExtractCarousel(parent.path(), report),
              EXTRACT_INCOMPLETE);
    // Both files lie in the damaged block, so neither may be written, not even in part.
    EXPECT_TRUE(report.files.empty());
    ASSERT_FALSE(report.skipped.empty());
    // One skipped entry that names the CRC is enough; the others may give different reasons.
    bool crc = false;
    for (const auto& s : report.skipped)
        crc |= s.reason.find("CRC_32") != std::string::npos;
    EXPECT_TRUE(crc);
}

}  // namespace
