#pragma once
// An engine set up as for a file analysis (source 1), reachable through
// g_pEngine while the test runs, for code that reads options or acts on the
// current analyser.

#include <gtest/gtest.h>

#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"

class DescriptorEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = g_pEngine;
        g_pEngine = &engine;
        g_nCurSource = 1;
        engine.nMode = MODE_FILE_ANALYSIS;
    }
    void TearDown() override { g_pEngine = m_previous == &engine ? nullptr : m_previous; }

    CTsAnalyzer& Analyzer() { return engine.Analyzer(1); }
    void SetChineseSiText(bool on) { engine.bChinaSiText = on ? 1 : 0; }

    CAnalyzerEngine engine;

private:
    CAnalyzerEngine* m_previous = nullptr;
};
