#pragma once
// The program's command line, "ZRM [FILE.ts]": read before the window opens,
// so that it can be answered without one.
//   --help, -h      the usage on stdout, and the program ends with 0
//   an unknown option or a second file: a message and the usage on stderr,
//                   and the program ends with 2 (no window)
//   FILE.ts         the file analysis of that file starts at once; a file that
//                   cannot be read is named on stderr and in the window, which
//                   opens without an analysis (another file can be opened)

#include <QString>
#include <QStringList>

inline constexpr int kBadCommandLine = 2;

struct CommandLine {
    enum class Action { Run, Help, Refuse };
    Action action = Action::Run;
    QString file;        // the file to analyse at once (readable); empty for none
    QString fileError;   // why the file given cannot be analysed (for the terminal and the window)
    QString refusal;     // Refuse: what is wrong with the command line
};

// `arguments` without the program name, Qt's own options already taken out.
CommandLine ReadCommandLine(const QStringList& arguments);

// True when an argument (before "--") asks for the usage. Needs no
// QApplication, so that the usage is given without a display.
bool AsksForHelp(const QStringList& arguments);

// Why `path` cannot be analysed: "" for a regular file that can be read.
QString FileRefusal(const QString& path);

// The usage, with the file the settings are kept in.
QString UsageText();
