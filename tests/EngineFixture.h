#pragma once
// An engine with a recording sink, set up as the program does for a file
// analysis (source 1, mode 5), and a helper that analyses a file with it.

#include <gtest/gtest.h>

#include <string>

#include "core/AnalyzerEngine.h"
#include "core/RecordingSink.h"
#include "core/TsAnalyzer.h"

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_pEngine = &engine;
        engine.pSink = &sink;
        g_nCurSource = 1;
        engine.nMode = MODE_FILE_ANALYSIS;
    }
    void TearDown() override {
        engine.pSink = nullptr;
        if (g_pEngine == &engine)
            g_pEngine = nullptr;
    }

    CTsAnalyzer& Analyze(const std::string& path, int limitMb = 0) {
        CTsAnalyzer& analyzer = engine.Analyzer(1);
        analyzer.strFile = path;
        analyzer.bBusy = 1;
        analyzer.bActive = 1;
        lastResult = analyzer.AnalyzeFile(limitMb);
        return analyzer;
    }

    int AlarmTotal(int item) { return engine.Alarm(item).nTotal; }

    CAnalyzerEngine engine;
    CRecordingSink sink;
    int lastResult = -1;
};
