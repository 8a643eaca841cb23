// ZRM: the transport stream analyser's window.
//   ZRM [FILE.ts]   starts, and with a file analyses it at once (ZRM --help).

#include <QApplication>
#include <cstdio>

#include "controls/Look.h"
#include "shell/AnalyzerApp.h"
#include "shell/CommandLine.h"

namespace {

void Print(std::FILE* to, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
}

}  // namespace

int main(int argc, char** argv) {
    // The usage needs no display: it is given before the application exists.
    QStringList given;
    for (int i = 1; i < argc; ++i)
        given << QString::fromLocal8Bit(argv[i]);
    if (AsksForHelp(given)) {
        Print(stdout, UsageText());
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QApplication::setApplicationName(QStringLiteral("KTA"));
    QStringList arguments = QApplication::arguments();   // Qt's own options taken out
    arguments.removeFirst();
    const CommandLine line = ReadCommandLine(arguments);
    if (line.action == CommandLine::Action::Help) {
        Print(stdout, UsageText());
        return 0;
    }
    if (line.action == CommandLine::Action::Refuse) {
        Print(stderr, QStringLiteral("ZRM: ") + line.refusal + QLatin1Char('\n') + UsageText());
        return kBadCommandLine;
    }
    if (!line.fileError.isEmpty())
        Print(stderr, QStringLiteral("ZRM: ") + line.fileError + QLatin1Char('\n'));
    app.setFont(look::UiFont(12));
    InstallQtTranslation();
    CAnalyzerApp analyzerApp;
    if (!analyzerApp.InitInstance(line))
        return 1;
    const int result = QApplication::exec();
    analyzerApp.ExitInstance();
    return result;
}
