/*
 * Checks that a newly constructed engine starts in the paused state.
 */
#include <gtest/gtest.h>
#include "core/AnalyzerEngine.h"
TEST(Engine, Creates) { CAnalyzerEngine e; EXPECT_EQ(e.nRunState.load(), RUN_STATE_PAUSED); }
