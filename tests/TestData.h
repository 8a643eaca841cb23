#pragma once
// Where tests find the real captures: $TSA_DATA_DIR, else the folder the
// build was configured with. Tests that need one skip when it is absent.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

inline std::filesystem::path TestDataDir() {
    if (const char* env = std::getenv("TSA_DATA_DIR"); env && *env)
        return env;
#ifdef TSA_DATA_DIR
    return TSA_DATA_DIR;
#else
    return "../shared/data";
#endif
}

inline std::filesystem::path TestDataFile(const std::string& name) { return TestDataDir() / name; }

// Skips the current test when the capture is not there.
#define TSA_REQUIRE_DATA(name)                                                                   \
    do {                                                                                         \
        if (!std::filesystem::exists(TestDataFile(name)))                                        \
            GTEST_SKIP() << "reference capture " << TestDataFile(name).string()                  \
                         << " is absent (the shared data folder is not beside this checkout)";   \
    } while (0)
