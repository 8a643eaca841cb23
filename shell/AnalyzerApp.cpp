#include "shell/AnalyzerApp.h"

#include <clocale>

#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"
#include "shell/MainFrame.h"

CAnalyzerApp::CAnalyzerApp() = default;

CAnalyzerApp::~CAnalyzerApp() { ExitInstance(); }

bool CAnalyzerApp::InitInstance(const QStringList& arguments) {
    // Character classification follows the user's code page; numbers stay in
    // the C locale (the core formats them so).
    std::setlocale(LC_CTYPE, "");
    m_engine = std::make_unique<CAnalyzerEngine>();
    g_pEngine = m_engine.get();
    m_frame = std::make_unique<CMainFrame>(*m_engine);
    m_frame->setWindowTitle(AppTitle());
    m_frame->showMaximized();
    if (!arguments.isEmpty() && !arguments.front().isEmpty())
        m_frame->StartFileAnalysis(arguments.front());
    return true;
}

int CAnalyzerApp::ExitInstance() {
    if (m_frame) {
        m_frame->Shutdown();
        m_frame.reset();
    }
    if (m_engine) {
        m_engine.reset();
        g_pEngine = nullptr;
    }
    return 0;
}
