/*
 * Builds a real main frame on a real engine for each test and replaces the user interface services
 * with lambdas that answer from the fixture's members. A test sets an answer such as openAnswer
 * first, sends the command, pumps events with WaitFor, and then reads what was recorded in boxes,
 * proposals or sleptMs. The frame refers to the engine, so the engine is made first and destroyed
 * last.
 */
#pragma once
// A main frame with its engine, settings in a temporary folder, and the
// message boxes, file dialogs, modal runs and sleeps answered by the test.

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"
#include "shell/CommandIds.h"
#include "shell/MainFrame.h"

struct ShownBox {
    QString text;
    QString caption;
};

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_config.isValid());
        // Must come before the frame is made, since a new path affects only QSettings objects
        // created later.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        // Clears earlier replacements first; called after the assignments below, it would undo
        // them.
        ResetUiServices();
        Ui().messageBox = [this](QWidget*, const QString& text, const QString& caption, unsigned) {
            boxes.push_back({text, caption});
            return boxAnswer;
        };
        Ui().openFile = [this](QWidget*, const QString&, const QString&, const QString&) { return openAnswer; };
        Ui().saveFile = [this](QWidget*, const QString&, const QString& proposed, const QString&) {
            proposals.push_back(proposed);
            return saveFolder.isEmpty() ? QString() : saveFolder + "/" + proposed;
        };
        // Without a modalAnswer the dialog is never run and counts as rejected, result 0.
        Ui().runModal = [this](QDialog& dialog) { return modalAnswer ? modalAnswer(dialog) : 0; };
        Ui().sleepMs = [this](int ms) { sleptMs += ms; };
        g_nCurSource = 1;
        g_bBindLocalPort = true;
        // A derived fixture that sets delayFrame before SetUp must call MakeFrame itself before
        // using frame or engine.
        if (!delayFrame)
            MakeFrame();
    }

    // Call only while no frame exists: assigning the new engine destroys the old one, to which an
    // existing frame would still refer.
    void MakeFrame() {
        engine = std::make_unique<CAnalyzerEngine>();
        g_pEngine = engine.get();
        frame = std::make_unique<CMainFrame>(*engine);
    }

    // The services are reset last, so the replacements still answer anything the frame asks while
    // closing, and none is left holding a pointer to this fixture.
    void TearDown() override {
        frame.reset();
        engine.reset();
        g_pEngine = nullptr;
        ResetUiServices();
    }

    // Runs the event loop until `done` holds (false on time-out).
    static bool WaitFor(const std::function<bool()>& done, int timeoutMs = 60000) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A worker may post its last event just before the condition turns true; this pass
        // delivers it.
        QApplication::processEvents();
        return true;
    }

    // Opens `path` as the user does (the file dialog answers it) and runs the
    // window until its analysis has ended (false on time-out).
    bool AnalyseFile(const QString& path) {
        openAnswer = path;
        frame->OnCommand(ID_FILE_ANALYSIS);
        return WaitFor([this] { return !frame->FileThreadRunning(); });
    }
    bool AnalyseFile(const std::string& path) { return AnalyseFile(QString::fromStdString(path)); }

    // Compares the whole text and searches all boxes since the last clear.
    bool BoxShown(const char* text) const {
        for (const ShownBox& box : boxes)
            if (box.text == QString::fromUtf8(text))
                return true;
        return false;
    }

    QString PaneText(int pane) const;

    QTemporaryDir m_config;
    bool delayFrame = false;
    std::unique_ptr<CAnalyzerEngine> engine;
    std::unique_ptr<CMainFrame> frame;
    std::vector<ShownBox> boxes;
    int boxAnswer = IDOK;
    QString openAnswer;
    QString saveFolder;
    std::vector<QString> proposals;
    std::function<int(QDialog&)> modalAnswer;
    int sleptMs = 0;
};

inline QString FrameTest::PaneText(int pane) const { return frame->Pane(pane)->text(); }

inline std::string U8(const QString& s) { return s.toStdString(); }
