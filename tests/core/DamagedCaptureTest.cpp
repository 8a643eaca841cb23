// Real captures with bytes damaged at random (fixed seeds), then cut short:
// the analysis, the report pages and the carousel extraction run to the end
// on every one. Under the sanitizers this catches any read past a length
// taken from a damaged stream and any arithmetic overflow on absurd values.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "EngineFixture.h"
#include "TestData.h"
#include "TestNames.h"
#include "TsFixtures.h"
#include "dsmcc/CarouselExtractor.h"
#include "dsmcc/CarouselService.h"

namespace {

// A path that cannot be opened yields an empty buffer rather than an error, so callers check that
// the capture is present first.
Bytes ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Works on its own copy and gives the same result for the same seed, because the output of
// std::mt19937 is fixed by the standard and no library distribution is used. A failing case can
// therefore be repeated from its four parameters alone.
Bytes Damage(Bytes data, unsigned seed, double rate, bool cut) {
    std::mt19937 rng(seed);
    // An upper bound on the changed bytes: 1,000,000 bytes at rate 0.002 get 2000 writes, but a
    // write may hit a position twice or store the value already there.
    const std::size_t flips = static_cast<std::size_t>(static_cast<double>(data.size()) * rate);
    for (std::size_t i = 0; i < flips && !data.empty(); ++i)
        data[rng() % data.size()] = static_cast<std::uint8_t>(rng());
    // The remainder lies between 0 and size - 1, so a cut removes at least one byte, may leave
    // nothing, and can end in the middle of a packet.
    if (cut && !data.empty())
        data.resize(rng() % data.size());
    return data;
}

struct DamageCase {
    const char* file;
    unsigned seed;
    double rate;
    bool cut;
};

}  // namespace

class DamagedCapture : public EngineTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedCapture, AnalysisPagesAndExtractionRunToTheEnd) {
    const DamageCase& c = GetParam();
    TSA_REQUIRE_DATA(c.file);
    TempTsFile file(Damage(ReadAll(TestDataFile(c.file)), c.seed, c.rate, c.cut));
    CTsAnalyzer& a = Analyze(file.path());
    // Damaged content is not a file error: the analysis must still return 0 and post its done
    // event exactly once.
    ASSERT_EQ(lastResult, 0);
    EXPECT_EQ(sink.countEvent(EVT_FILE_DONE), 1u);

    std::FILE* pages = std::tmpfile();
    ASSERT_NE(pages, nullptr);
    for (int page : {0, 1, 3, 5, 6})
        a.WriteReport(pages, page);
    std::fclose(pages);

    // Process id and seed keep test processes running at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("tsa-damaged-" + std::to_string(::getpid()) + "-" + std::to_string(c.seed));
    // What the extraction reports is not compared with anything; reaching the end for each
    // carousel found is the whole check.
    for (const auto& service : a.carousels) {
        CExtractReport report;
        CCarouselExtractor(*service, file.path()).ExtractCarousel(folder.string(), report);
    }
    // With the error code overload a failed clean-up does not throw, so it cannot fail the test.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

// Keep the seeds distinct, since the seed also names the extraction folder.
INSTANTIATE_TEST_SUITE_P(Seeds, DamagedCapture,
                         ::testing::Values(DamageCase{"test-108.ts", 1, 0.002, false},
                                           DamageCase{"test-108.ts", 2, 0.02, true},
                                           DamageCase{"test-206.1.ts", 3, 0.002, true},
                                           DamageCase{"test-206.1.ts", 4, 0.01, false},
                                           DamageCase{"test-038.ts", 5, 0.005, false},
                                           DamageCase{"test-025.ts", 6, 0.002, false},
                                           DamageCase{"test-186.2.ts", 7, 0.01, true},
                                           DamageCase{"test-005.pack.ts", 8, 0.05, false}),
                         [](const auto& info) {
                             // The seed makes the names unique where one capture is used twice, as
                             // GoogleTest requires.
                             return TestNameOf(info.param.file) + "_seed" + std::to_string(info.param.seed);
                         });
