// The cut file dialog: a byte range of a TS file copied on a worker, the
// refusals of its input, and what a failed copy leaves behind (nothing).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "FrameFixture.h"
#include "TestData.h"
#include "controls/TextProgressCtrl.h"
#include "shell/CommandIds.h"
#include "shell/CutFileDlg.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kPacket = 188;

// Everything in a folder (hidden files too): a failed copy must leave no trace.
std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted to make comparisons with a fixed
    // list reliable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Only a dot in the last path component counts as an extension: /cut.d/part still gets .ts, while
// /cut/part.bin stays as chosen.
TEST(CutFileInput, TargetsWithoutAnExtensionGetTs) {
    const struct {
        const char* chosen;
        const char* target;
    } cases[] = {{"/cut/part", "/cut/part.ts"}, {"/cut.d/part", "/cut.d/part.ts"}, {"/cut/part.ts", "/cut/part.ts"},
                 {"/cut/part.bin", "/cut/part.bin"}, {"part", "part.ts"}, {"/a.b/c.d/e", "/a.b/c.d/e.ts"}};
    for (const auto& c : cases)
        EXPECT_EQ(CutTargetWithExtension(c.chosen), c.target) << c.chosen;
}

// Parsing and range checks are separate: -5 parses here, and it is the dialog that refuses
// negative offsets and lengths. Text that is empty, not a number or too large for 64 bits fails.
TEST(CutFileInput, ByteCountsAreDecimal64BitNumbers) {
    const struct {
        const char* text;
        bool ok;
        std::int64_t value;
    } cases[] = {{"0", true, 0},           {"2047000001", true, 2047000001}, {"9000000000", true, 9000000000LL},
                 {"-5", true, -5},         {" 12", true, 12},                {"", false, 0},
                 {"x1", false, 0},         {"99999999999999999999", false, 0}};
    for (const auto& c : cases) {
        std::int64_t value = -1;
        EXPECT_EQ(ParseCutNumber(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

class CutFileTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        out = fs::path(m_config.path().toStdString()) / "out";
        fs::create_directories(out);
        dialog = std::make_unique<CCutTsFileDlg>(nullptr);
        dialog->show();
    }
    // The chunk writer is a static hook shared by all tests, and the writers set here capture
    // locals of their test by reference. It must be cleared so that a later test does not call one
    // whose variables are gone.
    void TearDown() override {
        dialog.reset();
        CTsFileCut::SetChunkWriter(nullptr);
        FrameTest::TearDown();
    }
    // The answer must be in place before the browse handler runs, since the handler takes the
    // chosen path from it.
    void ChooseSource(const std::string& path) {
        openAnswer = QString::fromStdString(path);
        dialog->OnBrowseSource();
    }
    // Starts a copy and waits for its end; false when it did not end.
    bool Cut(const std::string& target, const std::string& offset, const std::string& length) {
        dialog->TargetEdit()->setText(QString::fromStdString(target));
        dialog->OffsetEdit()->setText(QString::fromStdString(offset));
        dialog->LengthEdit()->setText(QString::fromStdString(length));
        dialog->OnStart();
        // A refused input never starts a copy, so the wait ends at once and returns true as well.
        // The result means only that nothing is running; callers must look at the boxes and the
        // target to tell success from refusal.
        return WaitFor([this] { return !dialog->Copying(); });
    }
    std::string Copied() const { return dialog->CopiedText()->text().toStdString(); }

    fs::path out;
    std::unique_ptr<CCutTsFileDlg> dialog;
};

TEST_F(CutFileTest, CutsOfARealCaptureAnalyseToTheirPacketCounts) {
    TSA_REQUIRE_DATA("test-108.ts");
    const std::string source = TestDataFile("test-108.ts").string();
    ChooseSource(source);
    // 3760000 bytes are 20000 packets of 188, the total that the cases below count against.
    ASSERT_EQ(dialog->SourceBytes(), 3760000);
    // The size is divided by 1024 and then by 1000: 3760000 / 1024 = 3671.875, shown as 3.672.
    EXPECT_EQ(U8(dialog->SourceSize()->text()), "3.672 M字节");
    const struct {
        std::int64_t offset, length, packets;
    } cases[] = {
        {1000 * kPacket, 5000 * kPacket, 5000},     // five chunks and a bit
        {0, 20000 * kPacket, 20000},                // the whole file
        {19000 * kPacket, 5000 * kPacket, 1000},    // past the end: up to the end
        {3 * kPacket, 1 * kPacket, 1},
        {20000 * kPacket, 0, 0},                    // at the end, nothing: an empty file
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        // Each case gets its own target name, so the folder must hold exactly five files at the
        // end.
        const std::string target = (out / ("cut" + std::to_string(n++) + ".ts")).string();
        ASSERT_TRUE(Cut(target, std::to_string(c.offset), std::to_string(c.length)));
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(Copied(), "完成!");
        EXPECT_EQ(dialog->Progress()->GetPos(), 0);
        EXPECT_TRUE(dialog->StartButton()->isEnabled());
        ASSERT_EQ(static_cast<std::int64_t>(fs::file_size(target)), c.packets * kPacket);
        // The cut is the same bytes as the range of the source.
        std::ifstream whole(source, std::ios::binary), part(target, std::ios::binary);
        whole.seekg(c.offset);
        // The buffer is sized by the packets expected, not by the length asked for: from packet
        // 19000 only 1000 of the 5000 remain.
        std::vector<char> expected(static_cast<std::size_t>(c.packets * kPacket)), got(expected.size());
        whole.read(expected.data(), static_cast<std::streamsize>(expected.size()));
        part.read(got.data(), static_cast<std::streamsize>(got.size()));
        EXPECT_TRUE(expected == got);
        if (c.packets == 0)
            continue;
        // Re-analysed as the file analysis does.
        CTsAnalyzer& analyzer = engine->Analyzer(1);
        // The reset comes before the fields are set, so the packet count starts anew for each cut
        // and the state below belongs to this one.
        engine->Reset();
        analyzer.strFile = target;
        analyzer.bBusy = 1;
        analyzer.bActive = 1;
        ASSERT_EQ(analyzer.AnalyzeFile(0), 0);
        EXPECT_EQ(analyzer.nPacketTotal, c.packets);
    }
    EXPECT_EQ(FolderEntries(out).size(), 5u);   // no temporary file left
}

TEST_F(CutFileTest, RefusesOffsetsAndLengthsOutsideTheSource) {
    // A sparse source just longer than the highest offset allowed.
    const fs::path big = out / "big.ts";
    {
        std::ofstream file(big, std::ios::binary);
    }
    // The file is 2047000100 bytes long, and resizing sets that length without writing the data.
    // The length is checked against the whole source, not against what follows the offset:
    // 2047000101 from offset 0 is refused as one byte too many, while 1000 from offset 2047000000
    // is accepted and yields the last 100 bytes.
    fs::resize_file(big, kCutOffsetMax + 100);
    ChooseSource(big.string());
    const struct {
        const char* offset;
        const char* length;
        const char* message;   // nullptr: copied
    } cases[] = {
        {"2047000001", "1", "起始位置错误!"}, {"", "1", "起始位置错误!"},    {"-1", "1", "起始位置错误!"},
        {"0", "2047000101", "文件大小错误!"}, {"0", "-3", "文件大小错误!"}, {"0", "", "文件大小错误!"},
        {"2047000000", "1000", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.offset) + "+" + c.length);
        boxes.clear();
        // All cases share this target. The one that copies must stay last, or its file would break
        // the check that a refusal creates none.
        const std::string target = (out / "range.ts").string();
        ASSERT_TRUE(Cut(target, c.offset, c.length));
        if (!c.message) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(fs::file_size(target), 100u);
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(U8(boxes[0].text), c.message);
        EXPECT_EQ(U8(boxes[0].caption), "错误");
        EXPECT_FALSE(fs::exists(target));
    }
}

TEST_F(CutFileTest, UnopenableFilesAreReportedAndLeaveNothing) {
    const fs::path source = out / "src.ts";
    {
        std::ofstream file(source, std::ios::binary);
        file << std::string(188 * 10, 'G');
    }
    ChooseSource((out / "none.ts").string());
    EXPECT_TRUE(BoxShown("无法打开文件!"));
    EXPECT_EQ(boxes.back().caption, QString());
    boxes.clear();
    ChooseSource(source.string());
    fs::path missingFolder = out / "gone" / "cut.ts";
    ASSERT_TRUE(Cut(missingFolder.string(), "0", "188"));
    EXPECT_TRUE(BoxShown("无法打开目标文件!"));
    ASSERT_TRUE(Cut(out.string(), "0", "188"));   // a folder is no target
    EXPECT_EQ(boxes.size(), 2u);
    // The source vanishes after it was chosen. The copy opens it again at the start, so the
    // failure is reported then, with another message than the one at browsing.
    fs::remove(source);
    boxes.clear();
    ASSERT_TRUE(Cut((out / "cut.ts").string(), "0", "188"));
    EXPECT_TRUE(BoxShown("无法打开源文件!"));
    // With the source removed, any entry left here would be a target or temporary file of one of
    // the failed cuts.
    EXPECT_TRUE(FolderEntries(out).empty());
    EXPECT_TRUE(dialog->CopiedText()->text().isEmpty());
}

// The source is read to the end before its name is given to the cut: a
// target that names the source loses nothing of the range.
TEST_F(CutFileTest, ACutOntoItsOwnSourceKeepsTheRange) {
    const fs::path source = out / "src.ts";
    std::string bytes;
    // Neighbouring packets carry different letters, so a cut that starts one packet early or late
    // does not match. Packet 100 is filled with W, as 100 % 26 = 22.
    for (int i = 0; i < 3000; ++i)
        bytes += std::string(188, static_cast<char>('A' + i % 26));
    {
        std::ofstream file(source, std::ios::binary);
        file << bytes;
    }
    ChooseSource(source.string());
    ASSERT_TRUE(Cut(source.string(), std::to_string(100 * kPacket), std::to_string(2000 * kPacket)));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Copied(), "完成!");
    std::ifstream file(source, std::ios::binary);
    const std::string cut((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(cut == bytes.substr(100 * kPacket, 2000 * kPacket));
    EXPECT_EQ(FolderEntries(out), std::vector<std::string>{"src.ts"});
}

TEST_F(CutFileTest, AFailingWriteShowsTheErrorAndLeavesNoFile) {
    const fs::path source = out / "src.ts";
    {
        std::ofstream file(source, std::ios::binary);
        // Three chunks make the second one fall in the middle of the copy, when one is already
        // written and one is still to come.
        file << std::string(static_cast<std::size_t>(kCutChunkBytes) * 3, 'G');
    }
    // The targets get a folder of their own, so that removing it in the second case leaves the
    // source in place.
    const fs::path folder = out / "cuts";
    fs::create_directories(folder);
    const fs::path target = folder / "cut.ts";
    {
        std::ofstream old(target);
        old << "old";
    }
    ChooseSource(source.string());
    // (what the second chunk's write meets, the message's second line)
    const struct {
        const char* what;
        bool removeFolder;
        int error;
    } cases[] = {{"disk full", false, ENOSPC}, {"folder removed", true, ENOENT}};
    // The order of the cases matters: the first needs the folder and the old target, and the
    // second removes both.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        // The counter starts at zero for each case. The writer holds it by reference, which works
        // because Cut waits for the copy to end before this scope is left.
        int chunks = 0;
        CTsFileCut::SetChunkWriter([&](std::FILE* file, const std::uint8_t* data, std::size_t size) {
            if (++chunks == 2) {
                if (!c.removeFolder) {
                    // The message's second line is the text for errno, so a writer that returns
                    // false has to set it first. errno belongs to the thread, so it must be picked
                    // up on the thread that wrote.
                    errno = ENOSPC;
                    return false;
                }
                fs::remove_all(folder);   // the open file lives on, its name does not
            }
            // After the folder is removed this write still succeeds on the open file. The ENOENT
            // expected below therefore comes from a later step that needs the name.
            return std::fwrite(data, 1, size, file) == size;
        });
        ASSERT_TRUE(Cut(target.string(), "0", std::to_string(kCutChunkBytes * 3)));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(U8(boxes[0].caption), "错误");
        EXPECT_EQ(U8(boxes[0].text), "写目标文件出错!\n" + std::string(std::strerror(c.error)));
        EXPECT_NE(Copied(), "完成!");
        EXPECT_TRUE(dialog->StartButton()->isEnabled());
        if (c.removeFolder) {
            EXPECT_FALSE(fs::exists(folder));
        } else {
            // The target of before stays as it was, and nothing is beside it.
            EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"cut.ts"});
            std::ifstream old(target);
            std::string text;
            old >> text;
            EXPECT_EQ(text, "old");
        }
    }
}

TEST_F(CutFileTest, TheWindowKeepsRunningAndStaysLockedWhileACopyRuns) {
    const fs::path source = out / "src.ts";
    {
        std::ofstream file(source, std::ios::binary);
        file << std::string(static_cast<std::size_t>(kCutChunkBytes) * 4, 'G');
    }
    ChooseSource(source.string());
    // The second chunk waits until the test lets it go.
    std::mutex mutex;
    std::condition_variable wake;
    bool go = false;
    std::atomic<int> chunks{0};
    CTsFileCut::SetChunkWriter([&](std::FILE* file, const std::uint8_t* data, std::size_t size) {
        // Holding the second chunk freezes the copy at a known point: one of four chunks is
        // written, so the progress stands at 25 until the test opens the gate.
        if (++chunks == 2) {
            std::unique_lock lock(mutex);
            // The predicate covers both spurious wake-ups and a gate that was opened before the
            // worker began to wait.
            wake.wait(lock, [&] { return go; });
        }
        return std::fwrite(data, 1, size, file) == size;
    });
    const std::string target = (out / "cut.ts").string();
    dialog->TargetEdit()->setText(QString::fromStdString(target));
    dialog->OffsetEdit()->setText("0");
    dialog->LengthEdit()->setText(QString::number(kCutChunkBytes * 4));
    dialog->OnStart();
    ASSERT_TRUE(dialog->Copying());
    // The event loop runs on: the progress shows the first chunk.
    EXPECT_TRUE(WaitFor([this] { return Copied() == "1 MByte"; }, 20000));
    EXPECT_EQ(dialog->Progress()->GetPos(), 25);
    EXPECT_FALSE(dialog->StartButton()->isEnabled());
    EXPECT_FALSE(dialog->CloseButton()->isEnabled());
    EXPECT_TRUE(dialog->TargetEdit()->isReadOnly());
    // Neither way of closing may work during a copy; the window has to stay visible until the
    // worker is done.
    dialog->reject();
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(fs::exists(target));   // only the temporary file so far
    {
        // The flag is changed under the mutex, so the worker cannot test it and then miss the
        // notification before it sleeps.
        std::lock_guard lock(mutex);
        go = true;
    }
    wake.notify_all();
    ASSERT_TRUE(WaitFor([this] { return !dialog->Copying(); }));
    EXPECT_EQ(Copied(), "完成!");
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(target)), kCutChunkBytes * 4);
    EXPECT_EQ(FolderEntries(out), (std::vector<std::string>{"cut.ts", "src.ts"}));
    // The same call that was ignored during the copy now closes the window, so the lock is lifted
    // when the copy ends.
    dialog->reject();
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(CutFileTest, TheFrameCommandRunsTheDialogModally) {
    QString title;
    QString name;
    // Stands in for the user: it is handed the dialog that the command shows, and its return value
    // is the dialog's result. Title and name are copied out here because the dialog need not exist
    // after the command returns.
    modalAnswer = [&](QDialog& shown) {
        title = shown.windowTitle();
        name = shown.objectName();
        return static_cast<int>(QDialog::Rejected);
    };
    frame->OnCommand(ID_CUT_TS_FILE);
    EXPECT_EQ(U8(title), "截取TS文件");
    EXPECT_EQ(name, QStringLiteral("323"));
}
