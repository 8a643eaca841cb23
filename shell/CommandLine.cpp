/*
 * Sorts the arguments into run, help or refuse, and tests a named file before the analysis is
 * asked to open it. ReadCommandLine stops at the first help request, unknown option or second
 * file, so what comes first decides. AsksForHelp scans on its own and looks past unknown options:
 * "--bad --help" counts as a help request there, while ReadCommandLine refuses it.
 */
#include "shell/CommandLine.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "controls/SettingsStore.h"

namespace {

bool IsHelp(const QString& arg) { return arg == QLatin1String("--help") || arg == QLatin1String("-h"); }

}  // namespace

bool AsksForHelp(const QStringList& arguments) {
    for (const QString& arg : arguments) {
        // Arguments after "--" are file names, so a file called "-h" can still be given.
        if (arg == QLatin1String("--"))
            return false;
        if (IsHelp(arg))
            return true;
    }
    return false;
}

QString FileRefusal(const QString& path) {
    const QFileInfo info(path);
    QString why;
    if (!info.exists())
        why = QString::fromUtf8("文件不存在");
    else if (info.isDir())
        why = QString::fromUtf8("这是文件夹,不是文件");
    else if (!info.isFile())
        why = QString::fromUtf8("不是普通文件");
    else {
        // Opening the file puts the question of access to the system itself. Only regular files
        // get this far; opening a FIFO for reading could block until a writer came.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return QString();
        }
        why = errno == EACCES || errno == EPERM ? QString::fromUtf8("没有读取权限") : QString::fromUtf8("无法读取");
    }
    return QString::fromUtf8("无法打开文件 %1: %2").arg(path, why);
}

CommandLine ReadCommandLine(const QStringList& arguments) {
    CommandLine line;
    bool options = true;
    QString given;
    for (const QString& arg : arguments) {
        if (options && arg == QLatin1String("--")) {
            options = false;
            continue;
        }
        if (options && IsHelp(arg)) {
            line.action = CommandLine::Action::Help;
            return line;
        }
        // A lone "-" is no option here and is taken as a file name.
        if (options && arg.size() > 1 && arg.startsWith(QLatin1Char('-'))) {
            line.action = CommandLine::Action::Refuse;
            line.refusal = QStringLiteral("unknown option: %1").arg(arg);
            return line;
        }
        if (arg.isEmpty())
            continue;   // an empty argument (a launcher's empty %f) names no file
        if (!given.isEmpty()) {
            line.action = CommandLine::Action::Refuse;
            line.refusal = QStringLiteral("one file at a time: %1").arg(arg);
            return line;
        }
        given = arg;
    }
    if (given.isEmpty())
        return line;
    // Exactly one of `file` and `fileError` ends up set, and the action stays Run either way.
    line.fileError = FileRefusal(given);
    if (line.fileError.isEmpty())
        line.file = given;
    return line;
}

QString UsageText() {
    return QStringLiteral(
               "usage: ZRM [FILE.ts]\n"
               "  FILE.ts      start the file analysis of FILE.ts at once (as the menu's file analysis does)\n"
               "  -h, --help   print this usage and exit\n"
               "The settings (device address, options, target folder, alarm sounds) are kept in\n"
               "  %1\n")
        .arg(OpenSettings()->fileName());
}
