// Real object carousels: the golden extraction of the OpenCaster carousel,
// and the two carousels of a UK broadcast (one complete and compressed, one
// partial).

#include <gtest/gtest.h>

#include <map>

#include "CarouselFixtures.h"
#include "CarouselListing.h"
#include "Md5.h"
#include "TestData.h"
#include "core/RecordingSink.h"
#include "dsmcc/CarouselExtractor.h"

// Drives real capture files through the DSM-CC collector and checks both the module counts in
// memory and the bytes that extraction writes to disk. Most tests feed packets through
// CarouselHarness, look up the resulting CCarouselService, then run a CCarouselExtractor on it
// into a TempFolder. The extractor gets the capture's path as well as the service, so both must
// come from the same file. The last test reaches the same point through CTsAnalyzer::AnalyzeFile,
// without the harness. Expected counts and digests are tied to the capture files and change only
// with them.
TEST(CarouselCapture, OpenCasterCarouselExtractsEveryListedFile) {
    TSA_REQUIRE_DATA("opencaster-mhp-ocdir1.ts");
    CarouselHarness h(0x7D3);
    h.FeedFile(TestDataFile("opencaster-mhp-ocdir1.ts").string());
    CCarouselService& service = h.service();
    EXPECT_EQ(service.CarouselKind(), CAROUSEL_KIND_OBJECT);
    // ASSERT stops the test here, because the lines below dereference this pointer; the plain
    // counts use EXPECT so that one run shows every mismatch.
    ASSERT_NE(service.pObjectCarousel, nullptr);
    EXPECT_EQ(service.ModuleCount(), 4);
    EXPECT_EQ(service.CompleteModuleCount(), 4);
    EXPECT_EQ(h.collector().nCrcErrors, 0u);
    ASSERT_NE(service.pObjectCarousel->ServiceGateway(), nullptr);

    TempFolder out;
    CExtractReport report;
    CCarouselExtractor extractor(service, TestDataFile("opencaster-mhp-ocdir1.ts").string());
    EXPECT_EQ(extractor.ExtractCarousel(out.path(), report), EXTRACT_OK);
    // Each skipped entry is reported with its path and reason, so a wrong file count further down
    // comes with its cause.
    for (const auto& skipped : report.skipped)
        ADD_FAILURE() << "skipped " << skipped.path << ": " << skipped.reason;
    EXPECT_EQ(report.failures, 0);
    EXPECT_EQ(report.files.size(), 54u);
    EXPECT_EQ(report.bytes, 147481u);

    const auto expected = ReadListing("ref/opencaster-mhp-ocdir1.listing.txt");
    ASSERT_EQ(expected.size(), 54u);
    const auto written = ReadFolder(out.path());
    // Equal sizes here, plus every listed path being found in the loop, prove that the two sets
    // match: an extra file on disk fails the count, a missing one fails the lookup.
    EXPECT_EQ(written.size(), expected.size());
    for (const auto& [path, file] : expected) {
        SCOPED_TRACE(path);
        auto it = written.find(path);
        ASSERT_NE(it, written.end());
        EXPECT_EQ(it->second.size, file.size);
        EXPECT_EQ(it->second.md5, file.md5);
    }

    // A second extraction into the same folder gives the same files.
    CExtractReport again;
    EXPECT_EQ(extractor.ExtractCarousel(out.path(), again), EXTRACT_OK);
    EXPECT_EQ(ReadFolder(out.path()).size(), expected.size());
    // The paths now come from the disk, and at() throws for a path that is not in the listing, so
    // a stray file from the second run can't pass unnoticed.
    for (const auto& [path, file] : ReadFolder(out.path()))
        EXPECT_EQ(file.md5, expected.at(path).md5) << path;
}

// Feeds the same capture six times. The state after the first pass is the baseline, and a carousel
// that goes round again must add nothing to it.
TEST(CarouselCapture, RepeatedCarouselDoesNotGrowTheModel) {
    TSA_REQUIRE_DATA("opencaster-mhp-ocdir1.ts");
    const Bytes once = ReadWholeFile(TestDataFile("opencaster-mhp-ocdir1.ts"));
    CarouselHarness h(0x7D3);
    h.Feed(once);
    // The lambda reads the live model at each call. Its result is ordered as blocks, objects,
    // module bytes held, DSIs, DIIs and collector bytes held, and the checks below rely on
    // positions 2 and 5 of that order.
    auto sizes = [&] {
        std::size_t blocks = 0, objects = 0, pending = 0;
        for (const auto& module : h.service().pObjectCarousel->modules) {
            blocks += module->ddbSections.size();
            objects += module->Objects().size();
            pending += module->HeldBytes();
        }
        return std::vector<std::size_t>{blocks, objects, pending, h.collector().dsiList.size(),
                                        h.collector().diiList.size(), h.collector().nHeldBytes};
    };
    const auto first = sizes();
    for (int i = 0; i < 5; ++i)
        h.Feed(once);
    EXPECT_EQ(sizes(), first);
    EXPECT_EQ(first[2], 0u);   // nothing pending once the modules are whole
    EXPECT_EQ(first[5], 0u);   // and no block held
    // Without this check the sizes could also stay equal because the later passes never reached
    // the collector; a repeat count above zero shows that they did.
    EXPECT_GT(h.collector().nRepeats, 0u);
}

// Both carousels belong to one program: each PID's DSI builds a carousel
// service of its own.
TEST(CarouselCapture, TwoCarouselsOfOneProgram) {
    TSA_REQUIRE_DATA("test-206.1.ts");
    const std::string ts = TestDataFile("test-206.1.ts").string();
    // The harness starts with one service and one PID. The second PID has to be added before
    // feeding, since Feed passes over PIDs that have no collector.
    CarouselHarness h(0x1C21, 0x1100);
    h.AddPid(0x1C33);
    h.FeedFile(ts);
    ASSERT_EQ(h.analyzer.carousels.size(), 2u);
    // Services are looked up by the PID of their DSI, not by position, so the test does not depend
    // on which carousel was bound first.
    CCarouselService* partial = h.serviceOf(0x1C21);
    CCarouselService* complete = h.serviceOf(0x1C33);
    ASSERT_TRUE(partial && complete);
    EXPECT_EQ(h.collector(0x1C21).nCrcErrors + h.collector(0x1C33).nCrcErrors, 0u);

    // 0x1C33: one compressed module with the gateway and two files.
    ASSERT_EQ(complete->CarouselKind(), CAROUSEL_KIND_OBJECT);
    EXPECT_EQ(complete->ModuleCount(), 1);
    EXPECT_EQ(complete->CompleteModuleCount(), 1);
    const COcModule& module = *complete->pObjectCarousel->modules.front();
    ASSERT_NE(module.Compression(), nullptr);
    EXPECT_EQ(module.Compression()->original_size, 1710u);
    {
        TempFolder out;
        CExtractReport report;
        // Its gateway also names directories and files of modules it does not carry.
        EXPECT_EQ(CCarouselExtractor(*complete, ts).ExtractCarousel(out.path(), report), EXTRACT_INCOMPLETE);
        // Paths start with a slash and are relative to the target folder, the same form that
        // ReadFolder returns.
        const std::map<std::string, ListedFile> expected = {
            {"/boot_state.flg", {26, "ebff3055dac25c7ba34d0934b88f86c5"}},
            {"/txPopup.flg", {12, "daf197449238197344552c498b08b98f"}}};
        const auto written = ReadFolder(out.path());
        ASSERT_EQ(written.size(), expected.size());
        for (const auto& [path, file] : expected) {
            ASSERT_TRUE(written.count(path)) << path;
            EXPECT_EQ(written.at(path).size, file.size) << path;
            EXPECT_EQ(written.at(path).md5, file.md5) << path;
        }
        EXPECT_EQ(report.files.size(), 2u);
        // Every skip counts as a failure here, unlike the refused names in the HostileNames
        // scenario, which are skipped without raising the failure count.
        EXPECT_EQ(report.failures, static_cast<int>(report.skipped.size()));
        for (const auto& skipped : report.skipped)
            EXPECT_NE(skipped.reason.find("not announced"), std::string::npos) << skipped.path << ": " << skipped.reason;
    }

    // 0x1C21: 128 modules announced, 49 of them whole within the capture.
    ASSERT_EQ(partial->CarouselKind(), CAROUSEL_KIND_OBJECT);
    EXPECT_EQ(partial->ModuleCount(), 128);
    EXPECT_EQ(partial->CompleteModuleCount(), 49);
    ASSERT_NE(partial->pObjectCarousel->ServiceGateway(), nullptr);
    {
        TempFolder out;
        CExtractReport report;
        EXPECT_EQ(CCarouselExtractor(*partial, ts).ExtractCarousel(out.path(), report), EXTRACT_INCOMPLETE);
        EXPECT_GT(report.files.size(), 0u);
        int incomplete = 0;
        for (const auto& skipped : report.skipped)
            incomplete += skipped.reason.find("incomplete") != std::string::npos;
        // At least one skip must blame an incomplete module. The exact number is left open, as are
        // the other reasons.
        EXPECT_GT(incomplete, 0);
        // Every file on disk is one the report lists as written whole.
        std::map<std::string, std::uint64_t> listed;
        for (const auto& file : report.files)
            listed[file.path] = file.size;
        const auto written = ReadFolder(out.path());
        // With equal counts, checking that each file on disk is listed is enough to show that each
        // listed file is on disk too.
        EXPECT_EQ(written.size(), listed.size());
        for (const auto& [path, file] : written) {
            // The assertion comes before listed[path], which would otherwise insert a zero size
            // for an unknown path.
            ASSERT_TRUE(listed.count(path)) << path;
            EXPECT_EQ(file.size, listed[path]) << path;
        }
    }
}

// Compressed modules, none of them whole within the capture: nothing is written.
TEST(CarouselCapture, CarouselWithoutWholeModulesWritesNothing) {
    TSA_REQUIRE_DATA("test-108.ts");
    const std::string ts = TestDataFile("test-108.ts").string();
    CarouselHarness h(0xBB9, 1);
    h.FeedFile(ts);
    CCarouselService& service = h.service();
    ASSERT_EQ(service.CarouselKind(), CAROUSEL_KIND_OBJECT);
    EXPECT_EQ(service.CompleteModuleCount(), 0);
    EXPECT_GE(service.ModuleCount(), 6);
    for (const auto& module : service.pObjectCarousel->modules)
        EXPECT_NE(module->Compression(), nullptr) << module->moduleId;
    // With no whole module there is no gateway to start from, so the result below is
    // EXTRACT_NOT_FOUND. EXTRACT_INCOMPLETE is what the tests above get when a gateway exists but
    // some of its files can't be written.
    EXPECT_EQ(service.pObjectCarousel->ServiceGateway(), nullptr);
    TempFolder out;
    CExtractReport report;
    EXPECT_EQ(CCarouselExtractor(service, ts).ExtractCarousel(out.path(), report), EXTRACT_NOT_FOUND);
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

// The whole file analysis: the PMT makes the carousel service and the
// collectors, and extraction re-reads the blocks at their file offsets.
TEST(CarouselCapture, FileAnalysisFeedsTheCollectors) {
    TSA_REQUIRE_DATA("test-206.1.ts");
    CAnalyzerEngine engine;
    CRecordingSink sink;
    // The engine is published through a global for the length of the analysis, and the source
    // number is set to match the Analyzer(1) used below.
    g_pEngine = &engine;
    engine.pSink = &sink;
    g_nCurSource = 1;
    engine.nMode = MODE_FILE_ANALYSIS;
    CTsAnalyzer& a = engine.Analyzer(1);
    a.strFile = TestDataFile("test-206.1.ts").string();
    a.bBusy = 1;
    a.bActive = 1;
    ASSERT_EQ(a.AnalyzeFile(0), 0);
    // Locals are destroyed in reverse order, so the sink goes before the engine, and the global
    // outlives both. Clearing the two pointers keeps either from pointing at a dead object.
    engine.pSink = nullptr;
    g_pEngine = nullptr;

    const CCarouselService* partial = nullptr;
    // The test did not create this service, so it is found by its DSI's PID among those the
    // analysis made.
    for (const auto& service : a.carousels)
        if (service->nDsiPid == 0x1C21)
            partial = service.get();
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(partial->serviceId, 0x1100);
    EXPECT_EQ(partial->ModuleCount(), 128);
    EXPECT_GT(partial->CompleteModuleCount(), 0);
    TempFolder out;
    CExtractReport report;
    // The path must be the analysed file itself, because the offsets recorded during analysis
    // refer to it.
    EXPECT_EQ(CCarouselExtractor(*partial, a.strFile).ExtractCarousel(out.path(), report), EXTRACT_INCOMPLETE);
    EXPECT_GT(report.files.size(), 0u);
    EXPECT_EQ(ReadFolder(out.path()).size(), report.files.size());
}
