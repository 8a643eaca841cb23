#pragma once
// What the tests of the alarm, log and PCR views share: an engine of their
// own, message boxes and sleeps answered by the test, and a temporary folder.

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ResetUiServices();
        Ui().messageBox = [this](QWidget*, const QString& text, const QString& caption, unsigned) {
            boxes.push_back((caption.isEmpty() ? std::string() : caption.toStdString() + ": ") + text.toStdString());
            return IDOK;
        };
        Ui().sleepMs = [this](int ms) { sleptMs += ms; };
        Ui().saveFile = [this](QWidget*, const QString&, const QString& proposed, const QString&) {
            return saveAnswer.isEmpty() ? QString() : saveAnswer + "/" + proposed;
        };
        engine = std::make_unique<CAnalyzerEngine>();
        g_pEngine = engine.get();
        g_nCurSource = 1;
    }
    void TearDown() override {
        engine.reset();
        g_pEngine = nullptr;
        g_nCurSource = 1;
        ResetUiServices();
    }
    std::string Folder() const { return folder.path().toStdString(); }

    QTemporaryDir folder;
    std::unique_ptr<CAnalyzerEngine> engine;
    std::vector<std::string> boxes;
    QString saveAnswer;
    int sleptMs = 0;
};
