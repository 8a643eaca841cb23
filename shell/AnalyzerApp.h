#pragma once
// The application: prepares the process, creates the one engine and the main
// frame, and at the end shuts the frame down (every thread joined) before the
// engine is destroyed.

#include <QStringList>
#include <memory>

#include "shell/CommandLine.h"

class CAnalyzerEngine;
class CMainFrame;
class QTranslator;

// Qt's own texts (file dialogs, the buttons of message boxes) in Chinese, the
// program's language, from Qt's translation files. The translator is owned
// by the application; null when the translation is not installed, and the
// program then runs with Qt's English texts. `folder`: where Qt keeps its
// translations unless a test names another.
QTranslator* InstallQtTranslation(const QString& folder = QString());

class CAnalyzerApp {
public:
    CAnalyzerApp();
    ~CAnalyzerApp();
    CAnalyzerApp(const CAnalyzerApp&) = delete;
    CAnalyzerApp& operator=(const CAnalyzerApp&) = delete;

    // True when the program is to run. With `line.file` its analysis starts
    // at once; `line.fileError` is shown in the window once it is up.
    bool InitInstance(const CommandLine& line);
    int ExitInstance();

    CMainFrame* Frame() const { return m_frame.get(); }
    CAnalyzerEngine* Engine() const { return m_engine.get(); }

private:
    std::unique_ptr<CAnalyzerEngine> m_engine;
    std::unique_ptr<CMainFrame> m_frame;
};
