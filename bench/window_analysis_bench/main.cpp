// Times a file analysis in the program's window: builds the frame as the
// program does (offscreen unless a platform is asked for), analyses FILE to
// its end through the frame's file road, and prints key-value lines.
//   window_analysis_bench FILE

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"
#include "core/EngineEvents.h"
#include "core/TsAnalyzer.h"
#include "shell/MainFrame.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_analysis_bench FILE\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QElapsedTimer startUp;
    startUp.start();
    QApplication app(argc, argv);
    // The user's settings stay untouched; no box waits for an answer.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QApplication::setApplicationName(QStringLiteral("KTA"));
    Ui().messageBox = [](QWidget*, const QString& text, const QString&, unsigned) {
        std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
        return IDOK;
    };

    CAnalyzerEngine engine;
    g_pEngine = &engine;
    int result = 0;
    {
        CMainFrame frame(engine);
        frame.resize(1600, 1000);
        frame.show();
        QApplication::processEvents();
        const double startUpSeconds = static_cast<double>(startUp.nsecsElapsed()) * 1e-9;

        QElapsedTimer analysis;
        analysis.start();
        frame.StartFileAnalysis(QString::fromLocal8Bit(argv[1]));
        // The program's own event loop answers the analysis, as it does for
        // a user; a timer notices the end.
        QEventLoop loop;
        QTimer end;
        QObject::connect(&end, &QTimer::timeout, [&frame, &loop] {
            if (!frame.FileThreadRunning())
                loop.quit();
        });
        end.start(1);
        loop.exec();
        end.stop();
        QApplication::processEvents();
        const double seconds = static_cast<double>(analysis.nsecsElapsed()) * 1e-9;

        const CTsAnalyzer& file = engine.Analyzer(1);
        std::printf("file %s\n", argv[1]);
        std::printf("bytes %lld\n", static_cast<long long>(file.nFileSize));
        std::printf("packets %lld\n", static_cast<long long>(file.nPacketsAnalysed));
        std::printf("resets %d\n", frame.DispatchedEvents(EVT_RESET_ALL));
        int events = 0;
        for (std::uint32_t code = 1; code < 64; ++code)
            events += frame.DispatchedEvents(code);
        std::printf("events %d\n", events);
        for (std::uint32_t code = 1; code < 64; ++code)
            if (frame.DispatchedEvents(code) > 0)
                std::printf("event_%u %d\n", code, frame.DispatchedEvents(code));
        std::printf("alarm_words %d\n", frame.DispatchedEvents(EVT_ALARM_FLAG));
        std::printf("lost_events %d\n", frame.LostEvents());
        std::printf("round_trips %d\n", frame.EngineRoundTrips());
        std::printf("round_trip_seconds %.3f\n", frame.EngineRoundTripSeconds());
        std::printf("startup_seconds %.3f\n", startUpSeconds);
        std::printf("seconds %.3f\n", seconds);
        if (file.nPacketsAnalysed == 0)
            result = 1;
        frame.Shutdown();
    }
    g_pEngine = nullptr;
    return result;
}
