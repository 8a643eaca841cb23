// The EIT of real captures: test-038.ts carries EIT p/f (64 sections) and
// EIT schedule actual (263 sections, 573 events) of 13 services, several
// places in more than one version, and nothing else, not even a PAT. Its EIT
// PID is fed to the store directly through a section assembler, and through
// the whole file analysis; test-108.ts goes through the file analysis.

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <vector>

#include "TestData.h"
#include "core/AnalyzerEngine.h"
#include "core/RecordingSink.h"
#include "core/TsAnalyzer.h"
#include "psisi/EitStore.h"
#include "psisi/SectionAssembler.h"
#include "psisi/tables/EitSection.h"
#include "EngineFixture.h"

namespace {

class EitCaptureTest : public EngineTest {
protected:
    // Every packet of the EIT PID through an assembler that feeds the store.
    void FeedEitPid(const char* capture) {
        std::ifstream in(TestDataFile(capture), std::ios::binary);
        ASSERT_TRUE(in);
        CTsAnalyzer& analyzer = engine.Analyzer(1);
        CSectionAssembler assembler(analyzer, EIT_PID, {}, true);
        std::vector<std::uint8_t> packet(188);
        while (in.read(reinterpret_cast<char*>(packet.data()), 188)) {
            ++analyzer.nPacketTotal;
            if (packet[0] == 0x47 && ((packet[1] & 0x1F) << 8 | packet[2]) == EIT_PID)
                assembler.OnTsPacket(packet.data());
        }
    }

    struct Totals {
        int pfSections = 0, scheduleSections = 0, scheduleEvents = 0, present = 0, following = 0, services = 0;
        long versions = 0;   // accepted sections: new places and new versions
    };
    Totals Count() {
        Totals totals;
        const CEitStore& store = *engine.Analyzer(1).pEitStore;
        for (int t = 0; t < store.TransportStreamCount(); ++t)
            for (int s = 0; s < store.ServiceCount(t); ++s) {
                const CEitService& service = *store.Service(t, s);
                ++totals.services;
                totals.versions += service.nVersion;
                for (int slot = 0; slot < EIT_SLOT_COUNT; ++slot)
                    if (const CEitSubtable* subtable = service.pSubtable[static_cast<std::size_t>(slot)].get())
                        (slot == 0 ? totals.pfSections : totals.scheduleSections) += subtable->nSectionCount;
                std::lock_guard lock(*service.pMutex);
                totals.scheduleEvents += service.nScheduleCount;
                totals.present += service.pPresent != nullptr;
                totals.following += service.pFollowing != nullptr;
            }
        return totals;
    }

};

TEST_F(EitCaptureTest, Test038HoldsTheReferenceSectionsAndEvents) {
    TSA_REQUIRE_DATA("test-038.ts");
    FeedEitPid("test-038.ts");
    const Totals totals = Count();
    // 327 sections arrive for 241 places; the first version of each place
    // stays, the later ones only move the version counters.
    EXPECT_EQ(totals.versions, 64 + 263);
    EXPECT_EQ(totals.pfSections, 26);
    EXPECT_EQ(totals.scheduleSections, 215);
    EXPECT_EQ(totals.scheduleEvents, 573);
    EXPECT_EQ(totals.services, 13);
    EXPECT_EQ(totals.present, 13);
    EXPECT_EQ(totals.following, 13);
    EXPECT_EQ(engine.Alarm(ALARM_CRC).nTotal, 0);

    // The first p/f table of the reference: service 0x0101 of TS 0x0111, network 0x20CB.
    const CEitStore& store = *engine.Analyzer(1).pEitStore;
    ASSERT_EQ(store.TransportStreamCount(), 1);
    const CEitTransportStream& ts = *store.TransportStream(0);
    EXPECT_EQ(ts.original_network_id, 0x20CB);
    EXPECT_EQ(ts.transport_stream_id, 0x0111);
    EXPECT_EQ(ts.bActual.load(), 1);
    const CEitService* service = nullptr;
    for (int s = 0; s < ts.ServiceCount(); ++s)
        if (ts.Service(s)->service_id == 0x0101)
            service = ts.Service(s);
    ASSERT_NE(service, nullptr);
    std::lock_guard lock(*service->pMutex);
    ASSERT_NE(service->pPresent, nullptr);
    const CEpgEvent& present = *service->pPresent;
    EXPECT_EQ(present.event_id, 0x4B2B);
    EXPECT_EQ(present.nStartTime, 0x190000);
    EXPECT_EQ(present.StartUtcSeconds(), 1547924400);   // 2019-01-19 19:00:00 UTC
    EXPECT_EQ(present.byDurationHours, 1);
    EXPECT_EQ(present.byDurationMinutes, 10);
    EXPECT_EQ(present.byDurationSeconds, 50);
    EXPECT_EQ(present.strTitle, "(cze)Zázraky přírody");
    EXPECT_EQ(present.strShortText.rfind("(cze)Zábavná show, kde největší hvězdou je příroda sama.", 0), 0u);
    // Three extended_event_descriptors: the last one stands.
    EXPECT_EQ(present.strExtendedText.rfind("(cze)[Text]átoři vyrazili na řeku", 0), 0u) << present.strExtendedText;
    EXPECT_EQ(present.byContent, 0x30);
    EXPECT_STREQ(present.szCountry.data(), "CZE");   // rating 0 ("undefined"), but its entry is read
    EXPECT_EQ(present.byRating, 0);
}

TEST_F(EitCaptureTest, Test038ScheduleIsSortedAndFeedingItTwiceAddsNothing) {
    TSA_REQUIRE_DATA("test-038.ts");
    FeedEitPid("test-038.ts");
    FeedEitPid("test-038.ts");
    const Totals totals = Count();
    EXPECT_EQ(totals.scheduleSections, 215);
    EXPECT_EQ(totals.scheduleEvents, 573);
    // The second pass: 241 repetitions move nothing, the 86 later versions
    // move the counters again.
    EXPECT_EQ(totals.versions, 2 * (64 + 263) - 241);
    const CEitStore& store = *engine.Analyzer(1).pEitStore;
    for (int s = 0; s < store.ServiceCount(0); ++s) {
        const CEitService& service = *store.Service(0, s);
        std::lock_guard lock(*service.pMutex);
        for (const CEpgEvent* e = service.pSchedule.get(); e && e->pNext; e = e->pNext.get())
            EXPECT_LE(e->StartKey(), e->pNext->StartKey()) << "service " << service.service_id;
    }
}

TEST_F(EitCaptureTest, Test038FileAnalysisGivesTheSameStore) {
    TSA_REQUIRE_DATA("test-038.ts");
    CTsAnalyzer& analyzer = engine.Analyzer(1);
    engine.Reset();
    analyzer.strFile = TestDataFile("test-038.ts").string();
    analyzer.bBusy = 1;
    analyzer.bActive = 1;
    ASSERT_EQ(analyzer.AnalyzeFile(0), 0);
    const Totals totals = Count();
    EXPECT_EQ(totals.versions, 64 + 263);
    EXPECT_EQ(totals.pfSections, 26);
    EXPECT_EQ(totals.scheduleSections, 215);
    EXPECT_EQ(totals.scheduleEvents, 573);
    EXPECT_EQ(totals.services, 13);
}

TEST_F(EitCaptureTest, Test108FileAnalysisFillsTheStoreFromItsEitPid) {
    TSA_REQUIRE_DATA("test-108.ts");
    CTsAnalyzer& analyzer = engine.Analyzer(1);
    engine.Reset();
    analyzer.strFile = TestDataFile("test-108.ts").string();
    analyzer.bBusy = 1;
    analyzer.bActive = 1;
    ASSERT_EQ(analyzer.AnalyzeFile(0), 0);
    const CEitStore& store = *analyzer.pEitStore;
    ASSERT_GE(store.TransportStreamCount(), 1);
    int actual = 0;
    for (int t = 0; t < store.TransportStreamCount(); ++t)
        if (store.TransportStream(t)->bActual.load()) {
            ++actual;
            EXPECT_EQ(store.TransportStream(t)->transport_stream_id, 0x4800);
        }
    EXPECT_EQ(actual, 1);
    // EIT p/f only: no schedule anywhere.
    EXPECT_EQ(Count().scheduleEvents, 0);
    EXPECT_GT(Count().present, 0);
}

}  // namespace
