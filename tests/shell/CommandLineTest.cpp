// The command line "ZRM [FILE.ts]": what each argument does, the program's
// answers on the terminal, and the window's message for a file that cannot
// be read.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <thread>
#include <vector>

#include "FrameFixture.h"
#include "shell/AnalyzerApp.h"
#include "shell/CommandLine.h"

namespace {

// Runs `read` on a thread of its own that lacks the capabilities with which
// root reads any file (they are the thread's own: the others keep theirs).
void WithoutReadOverride(const std::function<void()>& read) {
    // The thread is joined before the function returns, so capturing `read` by reference is sound
    // and the caller sees its results straight away.
    std::thread([&read] {
        // Pid 0 means the calling thread. Version 3 of the interface splits the capability sets
        // into two 32-bit words, hence the array of two below.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        // If the capabilities cannot be read, `read` still runs with whatever rights the thread
        // has; the caller has to find out for itself whether the file was readable.
        if (::syscall(SYS_capget, &header, data) == 0) {
            // The capability number selects word and bit: CAP_DAC_READ_SEARCH is 2, so word 0 and
            // mask 1 << 2 = 4. Clearing bits of the effective set needs no privilege, so this also
            // works for an ordinary user.
            for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
                data[cap / 32].effective &= ~(1u << (cap % 32));
            ::syscall(SYS_capset, &header, data);
        }
        read();
    }).join();
}

// A hundred null packets: a readable transport stream.
void WriteStream(const QString& path) {
    QByteArray packets;
    for (int i = 0; i < 100; ++i) {
        QByteArray packet(188, '\xFF');
        // The header is the sync byte 0x47, PID 0x1FFF (the null packet) and 0x10: payload only,
        // continuity counter 0. A hundred packets make 100 * 188 = 18800 bytes.
        packet[0] = '\x47';
        packet[1] = '\x1F';
        packet[2] = '\xFF';
        packet[3] = '\x10';
        packets += packet;
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes are flushed when `file` is destroyed at the end of the function, so the stream is
    // complete on disk once the caller goes on.
    file.write(packets);
}

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        stream = dir.filePath("capture.ts");
        WriteStream(stream);
        locked = dir.filePath("locked.ts");
        WriteStream(locked);
        // An empty permission set is mode 000. It has to come after the write, which needs the
        // file to be writable. The temporary directory can still delete the file, because removal
        // depends on the rights of the directory.
        QFile::setPermissions(locked, QFileDevice::Permissions());
    }
    QTemporaryDir dir;
    QString stream;
    QString locked;
};

}  // namespace

TEST_F(CommandLineTest, EachArgumentHasItsAnswer) {
    using A = CommandLine::Action;
    const QString missing = dir.filePath("missing.ts");
    struct Case {
        QStringList arguments;
        // An unusable file still yields Run, with `file` empty and the reason in `fileError`;
        // Refuse and `refusal` are for a command line that is itself wrong.
        A action;
        QString file;
        QString fileError;
        QString refusal;
    };
    // Help wins over a file given before it, and an empty argument counts as none. After "--" an
    // option is taken as a file name, so "--help" there is looked up in the working directory,
    // which must not contain such a file.
    const std::vector<Case> cases = {
        {{}, A::Run, "", "", ""},
        {{""}, A::Run, "", "", ""},
        {{"--help"}, A::Help, "", "", ""},
        {{"-h"}, A::Help, "", "", ""},
        {{stream, "--help"}, A::Help, "", "", ""},
        {{stream}, A::Run, stream, "", ""},
        {{"--", stream}, A::Run, stream, "", ""},
        {{missing}, A::Run, "", QString::fromUtf8("无法打开文件 %1: 文件不存在").arg(missing), ""},
        {{dir.path()}, A::Run, "", QString::fromUtf8("无法打开文件 %1: 这是文件夹,不是文件").arg(dir.path()), ""},
        {{"/dev/null"}, A::Run, "", QString::fromUtf8("无法打开文件 /dev/null: 不是普通文件"), ""},
        {{"--bogus"}, A::Refuse, "", "", "unknown option: --bogus"},
        {{"-x", stream}, A::Refuse, "", "", "unknown option: -x"},
        {{"--", "--help"}, A::Run, "", QString::fromUtf8("无法打开文件 --help: 文件不存在"), ""},
        {{stream, stream}, A::Refuse, "", "", "one file at a time: " + stream},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLine line = ReadCommandLine(c.arguments);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(U8(line.file), U8(c.file));
        EXPECT_EQ(U8(line.fileError), U8(c.fileError));
        EXPECT_EQ(U8(line.refusal), U8(c.refusal));
        // AsksForHelp has to agree with the full parse in each row, also for "-- --help", where
        // the answer is no.
        EXPECT_EQ(AsksForHelp(c.arguments), c.action == A::Help);
    }
}

TEST_F(CommandLineTest, AFileThatCannotBeReadIsRefusedWithItsReason) {
    CommandLine line;
    bool readable = true;
    WithoutReadOverride([&] {
        // A plain open under the same reduced rights shows whether the permissions bite at all;
        // without this probe a file system that ignores them would look like a wrong answer from
        // ReadCommandLine.
        readable = QFile(locked).open(QIODevice::ReadOnly);
        line = ReadCommandLine({locked});
    });
    if (readable)
        GTEST_SKIP() << "this file system lets every user read " << locked.toStdString();
    EXPECT_EQ(line.action, CommandLine::Action::Run);
    EXPECT_TRUE(line.file.isEmpty());
    EXPECT_EQ(U8(line.fileError), U8(QString::fromUtf8("无法打开文件 %1: 没有读取权限").arg(locked)));
}

TEST_F(CommandLineTest, UsageNamesTheArgumentAndTheSettingsFile) {
    // The path is set for the whole process and applies to QSettings objects made afterwards, so
    // it must precede UsageText, whose text names the settings file.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    const QString usage = UsageText();
    EXPECT_TRUE(usage.startsWith("usage: ZRM [FILE.ts]\n")) << usage.toStdString();
    EXPECT_TRUE(usage.contains("start the file analysis of FILE.ts at once")) << usage.toStdString();
    EXPECT_TRUE(usage.contains(dir.filePath("Ostrel/KTA.ini") + "\n")) << usage.toStdString();
}

#ifdef TSA_ZRM_PATH
namespace {

struct ProgramRun {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// The program as a user starts it, with no display unless `platform` names one.
ProgramRun RunProgram(const QStringList& arguments, const QString& configHome, const QString& platform = QString()) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A display inherited from the developer's session would hide a program that needs one, so
    // each variable that could lead Qt to it is removed first.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    if (!platform.isEmpty())
        env.insert("QT_QPA_PLATFORM", platform);
    // Qt looks for the user's settings below this directory, which keeps the run away from the
    // real ones.
    env.insert("XDG_CONFIG_HOME", configHome);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TSA_ZRM_PATH), arguments);
    ProgramRun run;
    // A program that opens its window does not exit by itself, so it shows up here as a timeout
    // after 30 s, and callers check `finished` before anything else.
    run.finished = process.waitForFinished(30000);
    if (!run.finished) {
        process.kill();
        // The killed process is reaped before its output is read and before QProcess is destroyed,
        // which would otherwise complain about a running child.
        process.waitForFinished();
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

}  // namespace

TEST_F(CommandLineTest, ProgramAnswersHelpWithoutADisplay) {
    for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        // No platform is passed, so the help has to be printed without the program needing a
        // display; a failed display connection would leave text on the error output, checked
        // below.
        const ProgramRun run = RunProgram({help}, dir.path());
        ASSERT_TRUE(run.finished) << "the window opened";
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.out.startsWith("usage: ZRM [FILE.ts]\n")) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(dir.filePath("Ostrel/KTA.ini"))) << run.out.toStdString();
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(CommandLineTest, ProgramRefusesABadCommandLineWithTheUsage) {
    const std::vector<std::pair<QStringList, QString>> cases = {
        {{"--bogus"}, "ZRM: unknown option: --bogus\nusage: ZRM [FILE.ts]\n"},
        {{stream, stream}, "ZRM: one file at a time: " + stream + "\nusage: ZRM [FILE.ts]\n"},
    };
    for (const auto& [arguments, start] : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        // With the offscreen platform a window could open, so a command line wrongly accepted
        // shows as a timeout and not as a display error.
        const ProgramRun run = RunProgram(arguments, dir.path(), "offscreen");
        ASSERT_TRUE(run.finished) << "the window opened";
        EXPECT_EQ(run.exitCode, kBadCommandLine);
        // Other lines may surround the message, but the refusal must be followed directly by the
        // usage.
        EXPECT_TRUE(run.err.contains(start)) << run.err.toStdString();
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(CommandLineTest, ProgramNamesAMissingFileOnTheTerminalAndKeepsItsWindow) {
    const QString missing = dir.filePath("missing.ts");
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", dir.path());
    process.setProcessEnvironment(env);
    // RunProgram does not fit here: it waits for the exit, while this program is expected to go on
    // running.
    process.start(QStringLiteral(TSA_ZRM_PATH), {missing});
    ASSERT_TRUE(process.waitForStarted());
    const QString expected = QString::fromUtf8("ZRM: 无法打开文件 %1: 文件不存在\n").arg(missing);
    QString err;
    QElapsedTimer timer;
    timer.start();
    // The loop ends on the message, on the program's exit or after 30 s; the 200 ms wait below
    // keeps the last two checked even when nothing is written.
    while (!err.contains(expected) && process.state() == QProcess::Running && timer.elapsed() < 30000) {
        process.waitForReadyRead(200);
        err += QString::fromLocal8Bit(process.readAllStandardError());
    }
    EXPECT_TRUE(err.contains(expected)) << err.toStdString();
    EXPECT_EQ(process.state(), QProcess::Running) << "the window stays open for another file";
    process.kill();
    process.waitForFinished();
}
#endif

// The window: a file that cannot be read is named in a message box once the
// window is up, and nothing is analysed; a readable file is analysed at once.
class CommandLineWindowTest : public FrameTest {
protected:
    // gtest constructs the fixture before calling SetUp, so the flag is already set when
    // FrameTest::SetUp runs.
    CommandLineWindowTest() { delayFrame = true; }
    void SetUp() override {
        FrameTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }
    QTemporaryDir dir;
};

TEST_F(CommandLineWindowTest, AMissingFileIsNamedInTheWindowAndNothingIsAnalysed) {
    const QString missing = dir.filePath("missing.ts");
    CAnalyzerApp app;
    ASSERT_TRUE(app.InitInstance(ReadCommandLine({missing})));
    // InitInstance succeeds despite the missing file; the message comes later, while WaitFor runs.
    ASSERT_TRUE(WaitFor([this] { return !boxes.empty(); }, 10000)) << "no message in the window";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(U8(boxes[0].text), U8(QString::fromUtf8("无法打开文件 %1: 文件不存在").arg(missing)));
    EXPECT_TRUE(app.Frame()->isVisible());
    EXPECT_EQ(app.Engine()->nMode.load(), MODE_IDLE);
    EXPECT_FALSE(app.Frame()->FileThreadRunning());
    // Another file can be opened at once.
    app.Frame()->UpdateCommandStates();
    EXPECT_TRUE(app.Frame()->Action(32765)->isEnabled());
    app.ExitInstance();
}

TEST_F(CommandLineWindowTest, AReadableFileIsAnalysedAtOnce) {
    const QString stream = dir.filePath("capture.ts");
    WriteStream(stream);
    CAnalyzerApp app;
    ASSERT_TRUE(app.InitInstance(ReadCommandLine({stream})));
    // The mode is read before WaitFor is called, so InitInstance itself must have started the
    // analysis. The mode stays the same after the thread ends, so a quick finish does not upset
    // this check.
    EXPECT_EQ(app.Engine()->nMode.load(), MODE_FILE_ANALYSIS);
    ASSERT_TRUE(WaitFor([&app] { return !app.Frame()->FileThreadRunning(); }));
    EXPECT_TRUE(boxes.empty());
    // The count equals the packets WriteStream wrote, and is read only after the analysis thread
    // has ended.
    EXPECT_EQ(app.Engine()->Analyzer(1).nPacketsAnalysed, 100);
    app.ExitInstance();
}
