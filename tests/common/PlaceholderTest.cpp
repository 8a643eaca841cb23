/*
 * Checks that a semaphore at 0 of 1 accepts a release.
 */
#include <gtest/gtest.h>
#include "common/Semaphore.h"
TEST(Semaphore, Compiles) { CSemaphore s(0, 1); EXPECT_TRUE(s.Release()); }
