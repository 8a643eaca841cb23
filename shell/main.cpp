// ZRM: the transport stream analyser's window.
//   ZRM [FILE.ts]   starts, and with a file analyses it at once.

#include <QApplication>

#include "controls/Look.h"
#include "shell/AnalyzerApp.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QApplication::setApplicationName(QStringLiteral("KTA"));
    app.setFont(look::UiFont(12));
    InstallQtTranslation();
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    CAnalyzerApp analyzerApp;
    if (!analyzerApp.InitInstance(arguments))
        return 1;
    const int result = QApplication::exec();
    analyzerApp.ExitInstance();
    return result;
}
