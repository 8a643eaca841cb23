#include "shell/AnalyzerApp.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <clocale>

#include "controls/GlyphMenu.h"
#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"
#include "shell/MainFrame.h"

QTranslator* InstallQtTranslation(const QString& folder) {
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    const QString from = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"), from) ||
        !QCoreApplication::installTranslator(translator.get()))
        return nullptr;
    return translator.release();
}

CAnalyzerApp::CAnalyzerApp() = default;

CAnalyzerApp::~CAnalyzerApp() { ExitInstance(); }

bool CAnalyzerApp::InitInstance(const CommandLine& line) {
    // Character classification follows the user's code page; numbers stay in
    // the C locale (the core formats them so).
    std::setlocale(LC_CTYPE, "");
    // The desktop's wish for the classic theme is read before the frame
    // replaces the desktop's style with the program's own.
    GlyphMenu::IsClassicTheme();
    m_engine = std::make_unique<CAnalyzerEngine>();
    g_pEngine = m_engine.get();
    m_frame = std::make_unique<CMainFrame>(*m_engine);
    m_frame->setWindowTitle(AppTitle());
    // Without a window manager nobody maximises the window: it is given the
    // screen's free area itself, and keeps it when one does.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_frame->setGeometry(screen->availableGeometry());
    m_frame->showMaximized();
    if (!line.file.isEmpty())
        m_frame->StartFileAnalysis(line.file);
    if (!line.fileError.isEmpty()) {
        // Once the window is up; the user may then open another file.
        CMainFrame* frame = m_frame.get();
        QTimer::singleShot(0, frame, [frame, text = line.fileError] {
            ShowMessageBox(frame, text, QString::fromUtf8("提示"), MB_ICONEXCLAMATION);
        });
    }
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
