// The polls of a real-time analysis, decoded into the model, against the
// emulator's own analysis of a real capture.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DeviceFixture.h"
#include "TestNames.h"
#include "core/DevicePolls.h"
#include "psisi/EitStore.h"
#include "psisi/EpgEvent.h"
#include "psisi/SectionList.h"
#include "psisi/SiSection.h"

namespace {

class AsiAnalysisTest : public DeviceTest, public ::testing::WithParamInterface<std::uint32_t> {};

// Lets the polls fill analyzer 0, ends the link and then compares the model with the emulator's
// own view of the same stream, PID by PID. Reading after Disconnect means that no link thread is
// still writing the model, so no lock is taken.
TEST_P(AsiAnalysisTest, FillsPidsCountersAndPcrs) {
    TSA_REQUIRE_DATA("test-143.ts");
    FakeDeviceConfig config = Config("test-143.ts");
    config.version = GetParam();
    ASSERT_TRUE(StartDevice(config));
    ASSERT_EQ(link->ConnectDevice(false, address), CONNECT_OK);
    StartAsiAnalysis();
    // Two rounds of PCR polling and not one: counters that were added again with each poll would
    // show up as doubled alarm totals below.
    ASSERT_TRUE(WaitFor([&] { return device->CountRequests(DEVCMD_PCR_STATS) >= 2; }));
    ASSERT_TRUE(WaitFor([&] { return sink.countEvent(EVT_PCR_ROWS) >= 2; }));
    Disconnect();

    const CFakeStream& stream = device->Stream();
    CTsAnalyzer& a = engine.Analyzer(0);
    EXPECT_EQ(a.nPacketSize, stream.PacketSize());
    EXPECT_EQ(a.nBitrate, static_cast<std::int32_t>(stream.Bitrate()));
    EXPECT_EQ(a.nPidCount, static_cast<std::int16_t>(stream.Pids().size()));
    std::int32_t cc = 0, tei = 0;
    for (std::size_t slot = 0; slot < stream.Pids().size(); ++slot) {
        const FakePid& expected = stream.Pids()[slot];
        const CPidEntry* entry = a.pPid[expected.pid].get();
        ASSERT_NE(entry, nullptr) << "PID " << expected.pid;
        // The slot is the position in the device's PID list, and aSlotPid is the way back from
        // slot to PID; the two must agree.
        EXPECT_EQ(entry->nSlot, static_cast<std::int16_t>(slot));
        EXPECT_EQ(a.aSlotPid[slot], expected.pid);
        EXPECT_EQ(entry->Kind(), expected.kind);
        EXPECT_EQ(entry->nCcErrors, static_cast<std::int32_t>(expected.ccErrors));
        EXPECT_EQ(entry->nTeiCount, static_cast<std::int32_t>(expected.teiErrors));
        EXPECT_GT(entry->nPackets, 0);
        cc += static_cast<std::int32_t>(expected.ccErrors);
        tei += static_cast<std::int32_t>(expected.teiErrors);
    }
    // The counters become alarms once, not again with every poll.
    EXPECT_EQ(engine.Alarm(ALARM_CONTINUITY).nTotal, std::min(cc, ALARM_COUNT_CAP));
    // An alarm total stops at ALARM_COUNT_CAP, so the summed device counters are capped before the
    // comparison. The stream must hold at least one transport error, or the check would compare 0
    // with 0.
    EXPECT_EQ(engine.Alarm(ALARM_TRANSPORT).nTotal, std::min(tei, ALARM_COUNT_CAP));
    EXPECT_GT(tei, 0);

    ASSERT_FALSE(stream.Pcrs().empty());
    ASSERT_NE(a.pPcr[0], nullptr);
    EXPECT_EQ(a.pPcr[0]->nPid, stream.Pcrs()[0].pid);
    EXPECT_EQ(a.pPcr[0]->nIntervalErrors, static_cast<std::int32_t>(stream.Pcrs()[0].intervalErrors));
    EXPECT_EQ(a.pPcr[0]->nJitterAvg, 100);
    EXPECT_EQ(a.pPcr[0]->nJitter, 120);
    // Replies from DEVICE_VERSION_NEW_LAYOUT on bring their own jitter extremes, 250 and -80. In
    // the older layout the maximum follows from the jitter values polled, and as the emulator's
    // jitter is 120, so is the maximum.
    if (GetParam() >= DEVICE_VERSION_NEW_LAYOUT) {
        EXPECT_EQ(a.pPcr[0]->nJitterMax, 250);
        EXPECT_EQ(a.pPcr[0]->nJitterMin, -80);
    } else {
        EXPECT_EQ(a.pPcr[0]->nJitterMax, 120);  // kept by the program
    }
    // Repetition intervals of the PAT in either layout.
    const double pat = stream.TableInterval(1);
    EXPECT_NEAR(a.aIntervalAvg[0], pat, 0.006);
    EXPECT_GE(sink.countEvent(EVT_PID_LIST), 1u);
    EXPECT_GE(sink.countEvent(EVT_PID_RATES), 1u);
    EXPECT_GE(sink.countEvent(EVT_PCR_INSERT), 1u);
    EXPECT_GE(sink.countEvent(EVT_SECTION_INTERVALS), 1u);
    EXPECT_GE(sink.countEvent(EVT_STATUS), 1u);
    // The time-out table the device reported at the start.
    EXPECT_FLOAT_EQ(a.aTimeout[0], 0.4f);
    // Exactly one, unlike the lower bounds above: those are left open because the number of polls
    // varies, while the time-out table is announced once for the link.
    EXPECT_EQ(sink.countEvent(EVT_TIMEOUTS_CHANGED), 1u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, AsiAnalysisTest, ::testing::Values(815u, 900u), NameFromNumber{"version"});

TEST_F(DeviceTest, PcrGraphOfTheSelectedEntry) {
    TSA_REQUIRE_DATA("test-025.ts");
    ASSERT_TRUE(StartDevice(Config("test-025.ts")));
    ASSERT_EQ(link->ConnectDevice(false, address), CONNECT_OK);
    StartAsiAnalysis();
    ASSERT_TRUE(WaitFor([&] { return sink.countEvent(EVT_PCR_INSERT) >= 1; }));
    {
        std::lock_guard lock(*engine.pMutex);
        engine.nPcrGraphAnalyzer = 0;
        engine.nPcrGraphEntry = 0;
    }
    ASSERT_TRUE(WaitFor([&] { return sink.countEvent(EVT_PCR_GRAPH) >= 1; }));
    Disconnect();
    const FakePcr& expected = device->Stream().Pcrs()[0];
    const CPcrEntry& pcr = *engine.Analyzer(0).pPcr[0];
    // The index is the device's running count modulo 100: a count of 250 would give 50. The
    // histogram does not wrap, so its bucket 5 is checked against the full count.
    EXPECT_EQ(pcr.nGraphIndex, static_cast<std::int16_t>(expected.count % 100));
    EXPECT_EQ(pcr.nGraphValue, 1);
    EXPECT_EQ(pcr.aIntervalGraph[0], expected.intervalsMs[0]);
    EXPECT_EQ(pcr.aJitterGraph[0], -25);
    EXPECT_EQ(pcr.aJitterHist[5], static_cast<std::int32_t>(expected.count));
}

TEST_F(DeviceTest, RfStatusAndConstellationAfterTuning) {
    TSA_REQUIRE_DATA("test-025.ts");
    ASSERT_TRUE(StartDevice(Config("test-025.ts")));
    ASSERT_EQ(link->ConnectDevice(false, address), CONNECT_OK);
    engine.nMode = MODE_RF_ANALYSIS;
    engine.nInputKind = 4;
    // Starts with the mask at 2 and waits for 7: the RF status poll reports the lock, and the link
    // then adds the 5 of the analysis polls.
    engine.byPollEnable = 2;
    engine.nFrequency = 474000;
    engine.nSymbolRate = 6875;
    engine.QueueCommand(CMD_TUNE);
    // The lock turns the analysis polls on.
    ASSERT_TRUE(WaitFor([&] { return engine.byPollEnable.load() == 7; }));
    ASSERT_TRUE(WaitFor([&] { return sink.countEvent(EVT_CONSTELLATION) >= 2; }));
    Disconnect();

    std::uint32_t lock;
    float snr;
    std::int16_t hidden;
    std::uint16_t level;
    std::int32_t mer, evm, frequency, symbols;
    // rfStatus is the status block as raw bytes. The fields are copied out with memcpy because
    // reading through a cast pointer could break alignment and aliasing rules. The offsets and
    // widths used here fix the layout of the block, so a decoder that moves a field fails below.
    std::memcpy(&lock, &engine.rfStatus[0], 4);
    std::memcpy(&snr, &engine.rfStatus[4], 4);
    std::memcpy(&hidden, &engine.rfStatus[12], 2);
    std::memcpy(&level, &engine.rfStatus[14], 2);
    std::memcpy(&mer, &engine.rfStatus[24], 4);
    std::memcpy(&evm, &engine.rfStatus[28], 4);
    std::memcpy(&frequency, &engine.rfStatus[44], 4);
    std::memcpy(&symbols, &engine.rfStatus[48], 4);
    EXPECT_EQ(lock, 1u);
    EXPECT_FLOAT_EQ(snr, 32.5f);
    EXPECT_EQ(hidden, -1);
    EXPECT_EQ(level, 0x0150);
    EXPECT_EQ(mer, 35250);
    EXPECT_EQ(evm, 1500);
    EXPECT_EQ(frequency, 474000);
    EXPECT_EQ(symbols, 6875000);
    bool tuned = false;
    for (const auto& n : sink.of(CRecordingSink::Kind::State))
        tuned = tuned || (n.wParam == STATE_SAVE_AND_SHOW && n.lParam == STATE_TUNED);
    EXPECT_TRUE(tuned);

    std::uint16_t flag, count, first;
    std::memcpy(&flag, &engine.Analyzer(0).constellation[0], 2);
    std::memcpy(&count, &engine.Analyzer(0).constellation[2], 2);
    std::memcpy(&first, &engine.Analyzer(0).constellation[4], 2);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(count, 2048);
    // The emulator's first sample: seed 12345 advanced once.
    const std::uint32_t seed = 12345u * 1103515245u + 12345u;
    // The advanced seed is 0xD3DC167E. Bits 16 to 19 choose one of 16 levels, here 12, and bits 8
    // and 9 an offset, here 2: i = 12 * 16 + 8 + 2 - 2 = 200. Bits 20 to 23 give 13 and bits 4 and
    // 5 give 3: q = 13 * 16 + 8 + 3 - 2 = 217.
    const int i = static_cast<int>((seed >> 16) & 15) * 16 + 8 + static_cast<int>((seed >> 8) & 3) - 2;
    const int q = static_cast<int>((seed >> 20) & 15) * 16 + 8 + static_cast<int>((seed >> 4) & 3) - 2;
    // i goes into the high byte and q into the low one: 200 and 217 make 0xC8D9, compared as one
    // 16-bit value.
    EXPECT_EQ(first, static_cast<std::uint16_t>((i & 0xFF) << 8 | (q & 0xFF)));
    const auto tuner = device->Requests();
    bool sawTuner = false;
    for (const FakeRequest& r : tuner)
        if (r.command == DEVCMD_TUNER) {
            // The loop checks nothing when no tuner request was made, so the flag makes that case
            // fail. p1 and p2 are the frequency and symbol rate as the test set them in the
            // engine, without conversion.
            sawTuner = true;
            EXPECT_EQ(r.p1, 474000u);
            EXPECT_EQ(r.p2, 6875u);
            EXPECT_EQ(r.p3, 1130000u);
            EXPECT_EQ(r.p4, 3u);
        }
    EXPECT_TRUE(sawTuner);
}

// The emulator claims larger counts than its stream has. The model must end with the stream's own
// numbers, the requests must stay within the table limits, and the link must go on polling.
TEST_F(DeviceTest, OversizedCountsStayInsideTheTables) {
    TSA_REQUIRE_DATA("test-025.ts");
    ASSERT_TRUE(StartAsiAnalysisOf("test-025.ts", FakeMisbehave::OversizedCounts));
    engine.byPollEnable = 7;
    ASSERT_TRUE(WaitFor([&] { return sink.countEvent(EVT_PCR_INSERT) >= 1; }))
        << device->CountRequests(DEVCMD_PID_STATS) << " PID polls, " << device->CountRequests(DEVCMD_PCR_STATS)
        << " PCR polls, link " << link->ThreadsRunning();
    {
        std::lock_guard lock(*engine.pMutex);
        engine.nPcrGraphAnalyzer = 0;
        engine.nPcrGraphEntry = 0;
    }
    ASSERT_TRUE(WaitFor([&] { return sink.countEvent(EVT_PCR_GRAPH) >= 1 && sink.countEvent(EVT_CONSTELLATION) >= 1; }));
    ASSERT_TRUE(WaitFor([&] { return device->CountRequests(DEVCMD_PID_STATS) >= 2; }));
    // The link survives a device that claims too much.
    EXPECT_TRUE(link->ThreadsRunning());
    Disconnect();
    const CTsAnalyzer& a = engine.Analyzer(0);
    EXPECT_EQ(a.nPidCount, static_cast<std::int16_t>(device->Stream().Pids().size()));
    EXPECT_EQ(a.nPcrCount, static_cast<std::int16_t>(device->Stream().Pcrs().size()));
    // The PID requests asked for no more records than the PID space holds.
    for (const FakeRequest& r : device->Requests()) {
        if (r.command == DEVCMD_PID_STATS) {
            // p1 of the PID request and p2 of the PCR request are the numbers of records asked
            // for; a count taken over unchecked from the device would appear here.
            EXPECT_LE(r.p1, static_cast<std::uint32_t>(PID_COUNT));
        } else if (r.command == DEVCMD_PCR_STATS) {
            EXPECT_LE(r.p2, static_cast<std::uint32_t>(PCR_ENTRY_MAX));
        }
    }
    for (const FakePid& p : device->Stream().Pids()) {
        // The entry exists although its slot number lay beyond the table: the record is kept and
        // nSlot is -1, which means no slot.
        ASSERT_NE(a.pPid[p.pid], nullptr);
        EXPECT_EQ(a.pPid[p.pid]->nSlot, -1);  // slots beyond the table are not taken
    }
    EXPECT_LT(a.pPcr[0]->nGraphIndex, PCR_GRAPH_SIZE);
    EXPECT_GE(a.pPcr[0]->nGraphIndex, 0);
    std::uint16_t count;
    std::memcpy(&count, &a.constellation[2], 2);
    EXPECT_EQ(count, 2048);
}

TEST_F(DeviceTest, ClearCountersAndWriteTimeouts) {
    TSA_REQUIRE_DATA("test-143.ts");
    ASSERT_TRUE(StartDevice(Config("test-143.ts")));
    ASSERT_EQ(link->ConnectDevice(false, address), CONNECT_OK);
    StartAsiAnalysis();
    ASSERT_TRUE(WaitFor([&] { return engine.Alarm(ALARM_TRANSPORT).Total() > 0; }));
    engine.Analyzer(0).aTimeout[3] = 7.5f;
    engine.bAlarmMuted = 1;
    engine.QueueCommand(CMD_CLEAR_COUNTERS);
    // The queue is first in, first out, so once the 18 time-outs have arrived the clear before
    // them has been carried out as well; no separate wait is needed for it.
    engine.QueueCommand(CMD_WRITE_TIMEOUTS);
    ASSERT_TRUE(WaitFor([&] { return device->WrittenTimeouts().size() == 18; }));
    Disconnect();
    for (const FakeRequest& r : device->Requests()) {
        if (r.command == DEVCMD_RESET_COUNTERS) {
            EXPECT_EQ(r.x, 1);
            EXPECT_EQ(r.p1, 6u);
        }
    }
    EXPECT_EQ(device->CountRequests(DEVCMD_RESET_COUNTERS), 1u);
    EXPECT_EQ(engine.bAlarmMuted.load(), 0);
    const std::vector<float> written = device->WrittenTimeouts();
    EXPECT_FLOAT_EQ(written[0], 0.4f);
    // The table is written as a whole: the changed entry 3 goes out together with entries the test
    // left alone, such as 0.4 and -1.0.
    EXPECT_FLOAT_EQ(written[3], 7.5f);
    EXPECT_FLOAT_EQ(written[9], -1.0f);
}

TEST_F(DeviceTest, SiCaptureFillsTheTriggerBuffer) {
    TSA_REQUIRE_DATA("test-025.ts");
    ASSERT_TRUE(StartDevice(Config("test-025.ts")));
    ASSERT_EQ(link->ConnectDevice(false, address), CONNECT_OK);
    engine.QueueCommand(CMD_SI_CAPTURE);
    ASSERT_TRUE(WaitFor([&] { return sink.countEvent(EVT_SI_CAPTURE_DONE) == 1; }));
    EXPECT_EQ(engine.bySiBufferState.load(), 1);
    EXPECT_EQ(engine.nSiTriggersLeft, 9);
    const auto& file = device->Stream().Bytes();
    // Samples the buffer at its start, at 1034000 and at 2067999. The emulator repeats its file to
    // fill the capture, so an offset past the end of the file is taken modulo its size.
    for (std::size_t at : {std::size_t{0}, std::size_t{1034000}, std::size_t{2067999}})
        EXPECT_EQ(engine.siBuffer[at], file[at % file.size()]) << at;
    // None left: the flags are cleared and nothing is asked of the device.
    engine.nSiTriggersLeft = 0;
    engine.dwSiTriggerFlags = 0x100;
    engine.bySiBufferState = 0;
    engine.QueueCommand(CMD_SI_CAPTURE);
    // The cleared flags are the sign that the word was carried out. Without this wait the count of
    // one capture request would also hold for a word still in the queue.
    ASSERT_TRUE(WaitFor([&] { return engine.dwSiTriggerFlags.load() == 0; }));
    Disconnect();
    EXPECT_EQ(device->CountRequests(DEVCMD_SI_CAPTURE), 1u);
}

TEST_F(DeviceTest, ShortSiCaptureIsNoCapture) {
    TSA_REQUIRE_DATA("test-025.ts");
    FakeDeviceConfig config = Config("test-025.ts");
    config.misbehave = FakeMisbehave::CloseMidReply;
    config.misbehaveCommand = DEVCMD_SI_CAPTURE;
    ASSERT_TRUE(StartDevice(config));
    ASSERT_EQ(link->ConnectDevice(false, address), CONNECT_OK);
    engine.QueueCommand(CMD_SI_CAPTURE);
    // The cut reply ends the link, so there is no Disconnect. Buffer state 0 and the missing event
    // must agree: part of a capture is not offered as a capture.
    ASSERT_TRUE(WaitLinkEnd());
    EXPECT_EQ(engine.bySiBufferState.load(), 0);
    EXPECT_EQ(sink.countEvent(EVT_SI_CAPTURE_DONE), 0u);
}

// Calls ExecuteDeviceCommand on the test's own thread with no link made, so each result and its
// effect on the engine can be checked right after the call.
TEST_F(DeviceTest, StepResultsOfCommandWords) {
    // No device needed: these words send nothing.
    g_nCurSource = 1;
    struct Case {
        std::uint32_t word;
        int expected;
    };
    // The two resume words differ in the second argument alone: with 0 the step ends in
    // STEP_STOPPED, with 2 in STEP_DONE.
    const Case cases[] = {
        {CommandWord(RUN_STATE_PAUSED, 2, 0, 0, CMD_PAUSE), STEP_PAUSED},
        {CommandWord(RUN_STATE_RUNNING, 0, 0, 0, CMD_RESUME), STEP_STOPPED},
        {CommandWord(RUN_STATE_RUNNING, 2, 0, 0, CMD_RESUME), STEP_DONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(link->ExecuteDeviceCommand(c.word), c.expected) << std::hex << c.word;

    engine.nTsTriggersLeft = 0;
    engine.dwTsTriggerHits = 0x84;
    // With no trigger left the word clears the recorded hits and raises no event; with 2 left it
    // uses one and raises one. The event count of 1 at the end covers both calls, and both return
    // STEP_STOPPED.
    EXPECT_EQ(link->ExecuteDeviceCommand(CommandWord(0, 0, 0, 0, CMD_TS_TRIGGER)), STEP_STOPPED);
    EXPECT_EQ(engine.dwTsTriggerHits.load(), 0u);
    engine.nTsTriggersLeft = 2;
    EXPECT_EQ(link->ExecuteDeviceCommand(CommandWord(0, 0, 0, 0, CMD_TS_TRIGGER)), STEP_STOPPED);
    EXPECT_EQ(engine.nTsTriggersLeft, 1);
    EXPECT_EQ(sink.countEvent(EVT_TS_TRIGGER), 1u);

    // A disconnected mode outranks the word: a resume with the 2 that gave STEP_DONE above now
    // gives STEP_DISCONNECT.
    engine.nMode = MODE_DISCONNECTED;
    EXPECT_EQ(link->ExecuteDeviceCommand(CommandWord(0, 2, 0, 0, CMD_RESUME)), STEP_DISCONNECT);
}

// Works on a bare engine without a link. Counts that have a Sent copy start with the same value in
// both, and the copies are checked after the reset, since a copy left at 9 would no longer match a
// count that restarted at 0.
TEST(DeviceCounters, ResetClearsCountsAndPublishedCopies) {
    CAnalyzerEngine engine;
    g_pEngine = &engine;
    CTsAnalyzer& a = engine.Analyzer(0);
    a.nSyncLossCount = 4;
    a.aTimeoutCount[0] = a.aTimeoutCountSent[0] = 9;
    a.aTableIdErrors[2] = a.aTableIdErrorsSent[2] = 3;
    a.nShortIntervalSum = 12;
    a.pPid[0x100] = std::make_unique<CPidEntry>(a, 0x100, 0, 18);
    a.pPid[0x100]->nCcErrors = 5;
    a.pPid[0x100]->nRowImage = 2;
    ResetDeviceCounters(engine, a);
    EXPECT_EQ(a.nSyncLossCount, 0);
    EXPECT_EQ(a.aTimeoutCountSent[0], 0);
    EXPECT_EQ(a.aTableIdErrorsSent[2], 0);
    EXPECT_EQ(a.nShortIntervalSum, 0);
    EXPECT_EQ(a.pPid[0x100]->nCcErrors, 0);
    EXPECT_EQ(a.pPid[0x100]->nRowImage, 9);
    g_pEngine = nullptr;
}

}  // namespace

namespace {

// Table types count from 1 and the list array from 0, hence type - 1. A list that was not created
// counts as empty.
int ListLength(const CTsAnalyzer& a, int type) {
    const auto& list = a.pSectionList[type - 1];
    int n = 0;
    for (const CSiSection* s = list ? list->Head() : nullptr; s; s = s->pNext.get())
        ++n;
    return n;
}

TEST_F(DeviceTest, SectionStoreMirrorsIntoTheListsAndStopsSections) {
    TSA_REQUIRE_DATA("test-025.ts");
    ASSERT_TRUE(StartDevice(Config("test-025.ts")));
    const auto pat = device->SectionRecordIds(TABLE_TYPE_PAT);
    const auto pmt = device->SectionRecordIds(TABLE_TYPE_PMT);
    const auto sdt = device->SectionRecordIds(TABLE_TYPE_SDT_ACTUAL);
    ASSERT_EQ(pat.size(), 1u);
    ASSERT_FALSE(pmt.empty());
    ASSERT_FALSE(sdt.empty());
    ASSERT_EQ(link->ConnectDevice(false, address), CONNECT_OK);
    StartAsiAnalysis();
    CTsAnalyzer& a = engine.Analyzer(0);
    ASSERT_TRUE(WaitFor([&] { return sink.countEvent(EVT_SERVICE_LIST) >= 1; }));
    // A few more polls: the lists are not fetched again.
    const std::size_t polls = device->CountRequests(DEVCMD_SECTIONS);
    // Lets more than 20 further section polls pass before the totals are read. A list fetched
    // twice would raise the number of EVT_SECTION_ADDED above one per section.
    ASSERT_TRUE(WaitFor([&] { return device->CountRequests(DEVCMD_SECTIONS) > polls + 20; }));
    EXPECT_EQ(ListLength(a, TABLE_TYPE_PAT), 1);
    EXPECT_EQ(ListLength(a, TABLE_TYPE_PMT), static_cast<int>(pmt.size()));
    EXPECT_EQ(ListLength(a, TABLE_TYPE_SDT_ACTUAL), static_cast<int>(sdt.size()));
    EXPECT_EQ(a.pSectionList[TABLE_TYPE_PAT - 1]->nRecordId, static_cast<std::int32_t>(pat.back()));
    EXPECT_EQ(a.pSectionList[TABLE_TYPE_PAT - 1]->Head()->nRecordId, static_cast<std::int32_t>(pat[0]));
    EXPECT_EQ(sink.countEvent(EVT_SECTION_ADDED), pat.size() + pmt.size() + sdt.size());
    EXPECT_GE(sink.countEvent(EVT_PROGRAMS), 1u);
    // The program's PCR PID comes from the device's PMT list (test-025: 0x0100).
    ASSERT_EQ(a.nPmtCount, 1);
    EXPECT_EQ(a.ProgramPcrPid(1), 0x0100);
    std::size_t wholeFetches = 0;
    for (const FakeRequest& r : device->Requests())
        wholeFetches += r.command == DEVCMD_SECTIONS && r.p1 == TABLE_TYPE_PAT && r.p2 == 1;
    EXPECT_EQ(wholeFetches, 1u);

    // The device reports the PAT stopped: it leaves the list with its events and alarm.
    device->StopSection(pat[0]);
    ASSERT_TRUE(WaitFor([&] { return sink.countEvent(EVT_SECTION_STOPPED) == 1; }));
    Disconnect();
    EXPECT_EQ(sink.countEvent(EVT_SECTION_REMOVED), 1u);
    EXPECT_EQ(ListLength(a, TABLE_TYPE_PAT), 0);
    EXPECT_EQ(engine.Alarm(ALARM_PAT).pCause[0]->nCount, 1);
    for (const auto& n : sink.of(CRecordingSink::Kind::Event)) {
        if (n.wParam == EVT_SECTION_STOPPED) {
            EXPECT_EQ(static_cast<std::uint32_t>(n.lParam), pat[0]);
        }
    }
}

}  // namespace

namespace {

// Analyses the file with analyzer 1 in the program itself, then lets the device mirror fill
// analyzer 0 from an emulator running the same file, and compares the two stores.
TEST_F(DeviceTest, EitStoreMirrorBuildsTheSameEpgAsTheFile) {
    TSA_REQUIRE_DATA("test-038.ts");
    // The program's own analysis of the file, for comparison.
    engine.nMode = MODE_FILE_ANALYSIS;
    CTsAnalyzer& file = engine.Analyzer(1);
    file.strFile = TestDataFile("test-038.ts").string();
    file.bBusy = 1;
    file.bActive = 1;
    ASSERT_EQ(file.AnalyzeFile(0), 0);
    const CEitStore& expected = *file.pEitStore;
    ASSERT_GT(expected.TransportStreamCount(), 0);

    ASSERT_TRUE(StartDevice(Config("test-038.ts")));
    ASSERT_EQ(link->ConnectDevice(false, address), CONNECT_OK);
    StartAsiAnalysis();
    int withSchedule = 0;
    for (int t = 0; t < expected.TransportStreamCount(); ++t)
        for (int s = 0; s < expected.ServiceCount(t); ++s)
            withSchedule += expected.Service(t, s)->nScheduleCount > 0;
    // The wait below asks for as many schedule events as there are services with a schedule; with
    // none it would be met at once.
    ASSERT_GT(withSchedule, 0);
    ASSERT_TRUE(WaitFor([&] { return sink.countEvent(EVT_EPG_SCHEDULE) >= static_cast<std::size_t>(withSchedule); }, 30000));
    // Until the second mirror has begun: the first one is complete.
    auto mirrors = [&] {
        std::size_t n = 0;
        // Selector 0 is the question a mirror opens with, so the number of such requests is the
        // number of mirrors begun.
        for (const FakeRequest& r : device->Requests())
            n += r.command == DEVCMD_EIT_STORE && r.p1 == 0;
        return n;
    };
    ASSERT_TRUE(WaitFor([&] { return mirrors() >= 2; }, 30000));
    Disconnect();
    // The second mirror skipped the unchanged services: only the first one fetched sections.
    std::size_t fetched = 0;
    // Selector 5 fetches one section. The total is compared with the sections the emulator holds,
    // so one left out or fetched twice would upset it.
    for (const FakeRequest& r : device->Requests())
        fetched += r.command == DEVCMD_EIT_STORE && r.p1 == 5;
    std::size_t stored = 0;
    for (const FakeEitStream& ts : device->EitStore())
        for (const FakeEitService& s : ts.services)
            for (const FakeEitSlot& slot : s.slots)
                for (const FakeSection* section : slot.sections)
                    stored += section != nullptr;
    EXPECT_EQ(fetched, stored);

    const CEitStore& mirror = *engine.Analyzer(0).pEitStore;
    ASSERT_EQ(mirror.TransportStreamCount(), expected.TransportStreamCount());
    for (int t = 0; t < expected.TransportStreamCount(); ++t) {
        const CEitTransportStream& want = *expected.TransportStream(t);
        const CEitTransportStream* got = nullptr;
        // Streams and services are matched by their ids and not by index, as the two stores need
        // not have found them in the same order. A transport stream is identified by its own id
        // together with the original network id.
        for (int m = 0; m < mirror.TransportStreamCount(); ++m)
            if (mirror.TransportStream(m)->transport_stream_id == want.transport_stream_id &&
                mirror.TransportStream(m)->original_network_id == want.original_network_id)
                got = mirror.TransportStream(m);
        ASSERT_NE(got, nullptr) << "transport stream " << want.transport_stream_id;
        ASSERT_EQ(got->ServiceCount(), want.ServiceCount());
        for (int s = 0; s < want.ServiceCount(); ++s) {
            const CEitService& w = *want.Service(s);
            const CEitService* g = nullptr;
            for (int m = 0; m < got->ServiceCount(); ++m)
                if (got->Service(m)->service_id == w.service_id)
                    g = got->Service(m);
            ASSERT_NE(g, nullptr) << "service " << w.service_id;
            EXPECT_EQ(g->nScheduleCount, w.nScheduleCount) << "service " << w.service_id;
            EXPECT_EQ(g->pPresent != nullptr, w.pPresent != nullptr) << "service " << w.service_id;
            EXPECT_EQ(g->pFollowing != nullptr, w.pFollowing != nullptr) << "service " << w.service_id;
            // The device holds the newest p/f version (the file analysis keeps the first one).
            for (const FakeEitStream& ts : device->EitStore())
                for (const FakeEitService& fs : ts.services)
                    if (ts.tsid == want.transport_stream_id && fs.serviceId == w.service_id && g->pPresent) {
                        const FakeSection* present = fs.slots[0].sections[0];
                        ASSERT_NE(present, nullptr);
                        ASSERT_GE(present->bytes.size(), 16u);
                        // An EIT section has 14 bytes before its first event, and the event begins
                        // with its 16-bit id, high byte first: bytes 0x12 and 0x34 are event
                        // 0x1234. Hence the 16 bytes asked for above.
                        EXPECT_EQ(g->pPresent->event_id, present->bytes[14] << 8 | present->bytes[15]);
                        EXPECT_FALSE(g->pPresent->strTitle.empty());
                    }
        }
    }
    // Record ids carry the table type and a running number.
    EXPECT_GT(mirror.nRecordCounter, 0);
}

}  // namespace

namespace {

// Counts the EIT store requests by their selector p1. The tests use 0 for the opening question of
// a mirror, 1 for the question that follows an accepted answer and 5 for a section fetch.
std::size_t EitStoreQueries(const CFakeDevice& device, std::uint32_t selector) {
    std::size_t n = 0;
    for (const FakeRequest& r : device.Requests())
        n += r.command == DEVCMD_EIT_STORE && r.p1 == selector;
    return n;
}

TEST_F(DeviceTest, EitStoreOfImpossibleShapeIsReplaced) {
    TSA_REQUIRE_DATA("test-038.ts");
    ASSERT_TRUE(StartAsiAnalysisOf("test-038.ts", FakeMisbehave::OversizedCounts));
    const CEitStore* first = engine.Analyzer(0).pEitStore.get();
    ASSERT_TRUE(WaitFor([&] { return EitStoreQueries(*device, 0) >= 2; }, 30000));
    EXPECT_TRUE(link->ThreadsRunning());
    Disconnect();
    // Each answer of 500 transport streams made the store start afresh, never beyond the first question.
    EXPECT_EQ(EitStoreQueries(*device, 1), 0u);
    EXPECT_EQ(engine.Analyzer(0).pEitStore->TransportStreamCount(), 0);
    (void)first;
}

TEST_F(DeviceTest, PausedRefreshStopsSectionPollAndMirror) {
    TSA_REQUIRE_DATA("test-038.ts");
    ASSERT_TRUE(StartDevice(Config("test-038.ts")));
    g_nPollCount = 0;   // not the count an earlier link left
    ASSERT_EQ(link->ConnectDevice(false, address), CONNECT_OK);
    // Set before the polls start; set later, a section request could already be on its way and the
    // count of 0 would fail.
    engine.Analyzer(0).bRefreshPaused = 1;
    StartAsiAnalysis();
    // Long enough for the mirror's first turn (after 80 steps).
    ASSERT_TRUE(WaitFor([&] { return g_nPollCount.load() > 120; }, 30000));
    Disconnect();
    EXPECT_EQ(device->CountRequests(DEVCMD_SECTIONS), 0u);
    EXPECT_EQ(device->CountRequests(DEVCMD_EIT_STORE), 0u);
    // Proof that polling did run: without it the two zeros above could come from an idle link.
    EXPECT_GT(device->CountRequests(DEVCMD_PID_STATS), 0u);
}

}  // namespace

namespace {

TEST_F(DeviceTest, MirrorStopsWhenAnInterleavedStepResetsTheEngine) {
    TSA_REQUIRE_DATA("test-038.ts");
    ASSERT_TRUE(StartDevice(Config("test-038.ts")));
    ASSERT_EQ(link->ConnectDevice(false, address), CONNECT_OK);
    StartAsiAnalysis();
    ASSERT_TRUE(WaitFor([&] { return EitStoreQueries(*device, 5) > 6; }, 30000));
    // Stopping the input resets the engine from inside the mirror's own step.
    const std::size_t before = EitStoreQueries(*device, 5);
    engine.nInputKind = 0;
    engine.QueueCommand(CMD_START_INPUT);
    // The control thread resets the model before it asks the device anything else.
    auto resetDone = [&] {
        const auto requests = device->Requests();
        auto stop = std::find_if(requests.begin(), requests.end(),
                                 [](const FakeRequest& r) { return r.command == DEVCMD_INPUT && r.p1 == 0 && r.p2 == 0; });
        // The stop request is sent before the model is reset, so it alone proves nothing. A
        // further request after it does, because the control thread gets to that one once the
        // reset is done.
        return stop != requests.end() && stop + 1 != requests.end();
    };
    ASSERT_TRUE(WaitFor(resetDone, 10000));
    const std::size_t atReset = EitStoreQueries(*device, 5);
    // The mirror let go of the old store: the next fetches come only with a new mirror
    // after another 80 steps, so right after the reset there are at most a few.
    EXPECT_LT(atReset - before, 200u);
    EXPECT_TRUE(link->ThreadsRunning());
    Disconnect();
    EXPECT_EQ(engine.Analyzer(0).pEitStore->TransportStreamCount(), 0);
}

}  // namespace

namespace {

TEST_F(DeviceTest, MirrorFetchesChangedSectionsAndCountsTheirCrcErrors) {
    TSA_REQUIRE_DATA("test-038.ts");
    ASSERT_TRUE(StartDevice(Config("test-038.ts")));
    ASSERT_FALSE(device->EitStore().empty());
    ASSERT_FALSE(device->EitStore()[0].services.empty());
    const FakeEitService& target = device->EitStore()[0].services[0];
    int slot = 0;
    // Looks for the first slot, 0 to 16, whose section 0 exists. The bound is tested first so that
    // slot 17 is not read, and the assertion after the loop catches a service without such a
    // section.
    while (slot < 17 && !target.slots[static_cast<std::size_t>(slot)].sections[0])
        ++slot;
    ASSERT_LT(slot, 17);
    ASSERT_EQ(link->ConnectDevice(false, address), CONNECT_OK);
    StartAsiAnalysis();
    ASSERT_TRUE(WaitFor([&] { return EitStoreQueries(*device, 0) >= 2; }, 30000));
    const std::size_t fetchedFirst = EitStoreQueries(*device, 5);
    auto crcCount = [&] { return engine.Alarm(ALARM_CRC).CauseCount(7); };

    // The device counted 250 CRC errors on the section: they come with its new version.
    device->ChangeEitSection(0, 0, slot, 0, 250);
    ASSERT_TRUE(WaitFor([&] { return crcCount() == 250; }, 30000));
    // The counter wraps at 256: from 250 to 4 are 10 more.
    device->ChangeEitSection(0, 0, slot, 0, 4);
    // The step is taken modulo 256: (4 - 250) & 0xFF = 10, and 250 + 10 = 260. A plain difference
    // would be -246.
    ASSERT_TRUE(WaitFor([&] { return crcCount() == 260; }, 30000));
    Disconnect();
    // Only the changed section was fetched again (once per change).
    EXPECT_EQ(EitStoreQueries(*device, 5), fetchedFirst + 2);
}

}  // namespace

namespace {

TEST_F(DeviceTest, Tr101290ReplyBeyondTheLimitsChangesNothing) {
    TSA_REQUIRE_DATA("test-025.ts");
    // Every second reply claims 9,000 PIDs and 60 PCR PIDs, with time-out,
    // table_id and short-interval counters and an incomplete program state.
    ASSERT_TRUE(StartAsiAnalysisOf("test-025.ts", FakeMisbehave::OversizedTr101290));
    ASSERT_TRUE(WaitFor([&] {
        return device->CountRequests(DEVCMD_TR101290) >= 6 && device->CountRequests(DEVCMD_PCR_STATS) >= 3;
    }, 30000));
    EXPECT_TRUE(link->ThreadsRunning());
    Disconnect();

    const CFakeStream& stream = device->Stream();
    const CTsAnalyzer& a = engine.Analyzer(0);
    EXPECT_EQ(a.nPidCount, static_cast<std::int16_t>(stream.Pids().size()));
    EXPECT_EQ(a.nPcrCount, static_cast<std::int16_t>(stream.Pcrs().size()));
    EXPECT_EQ(a.nDeviceStreamValue, 7);
    // No phantom PCR PIDs: the PCR table holds what the stream has.
    for (int slot = 0; slot < PCR_ENTRY_MAX; ++slot)
        EXPECT_EQ(a.pPcr[slot] != nullptr, slot < static_cast<int>(stream.Pcrs().size())) << "PCR slot " << slot;
    for (const FakeRequest& r : device->Requests()) {
        if (r.command == DEVCMD_PID_STATS) {
            // The model read after the end shows its last state; the requests show the counts the
            // link worked with at the time of each poll. A count taken from a refused reply, 9000
            // or 60, would appear here.
            EXPECT_EQ(r.p1, stream.Pids().size());
        } else if (r.command == DEVCMD_PCR_STATS) {
            EXPECT_EQ(r.p2, stream.Pcrs().size());
        }
    }
    // None of the refused counters became an alarm.
    for (int item : {ALARM_PAT, ALARM_PMT, ALARM_CAT, ALARM_NIT_ACTUAL, ALARM_SDT_ACTUAL, ALARM_SI_INTERVAL,
                     ALARM_TDT, ALARM_EIT_ACTUAL, ALARM_RST, ALARM_PMT_INCOMPLETE})
        EXPECT_EQ(engine.Alarm(item).nTotal, 0) << engine.Alarm(item).strName;
    for (int t = 0; t < TIMEOUT_TYPES; ++t)
        EXPECT_EQ(a.aTimeoutCount[t], 0) << "table type " << t + 1;
}

TEST_F(DeviceTest, EitStoreOfTooManyTransportStreamsKeepsTheRepliesInStep) {
    TSA_REQUIRE_DATA("test-038.ts");
    ASSERT_TRUE(StartAsiAnalysisOf("test-038.ts", FakeMisbehave::ManyTransportStreams));
    ASSERT_TRUE(WaitFor([&] { return EitStoreQueries(*device, 0) >= 2; }, 30000));
    // Replies read after a refused store still decode: each TR 101 290
    // reply of the right type and the PID statistics keep coming.
    const std::size_t intervals = sink.countEvent(EVT_SECTION_INTERVALS);
    const std::size_t rates = sink.countEvent(EVT_PID_RATES);
    // The base was taken after the first refusals. A refused answer left partly unread would shift
    // the replies behind it, and the interval and rate events would stop growing.
    ASSERT_TRUE(WaitFor([&] {
        return EitStoreQueries(*device, 0) >= 4 && sink.countEvent(EVT_SECTION_INTERVALS) >= intervals + 3 &&
               sink.countEvent(EVT_PID_RATES) >= rates + 2;
    }, 30000));
    EXPECT_TRUE(link->ThreadsRunning());
    Disconnect();
    for (const auto& n : sink.of(CRecordingSink::Kind::Event))
        EXPECT_FALSE(n.wParam == EVT_CONNECTION && n.lParam == 0) << "the link was lost";
    EXPECT_EQ(EitStoreQueries(*device, 1), 0u);
    EXPECT_EQ(engine.Analyzer(0).pEitStore->TransportStreamCount(), 0);
    EXPECT_EQ(engine.Analyzer(0).nPidCount, static_cast<std::int16_t>(device->Stream().Pids().size()));
}

TEST_F(DeviceTest, EpgStopIsJudgedFromTheCountAtTheFirstMirror) {
    TSA_REQUIRE_DATA("test-038.ts");
    // Transmission counters that pass 0 (mod 256) at the first check; two
    // sections, one present/following and one of a schedule, stop being sent.
    FakeDeviceConfig config = Config("test-038.ts");
    config.misbehave = FakeMisbehave::TransmissionWrap;
    ASSERT_TRUE(StartDevice(config));
    const auto& store = device->EitStore();
    ASSERT_FALSE(store.empty());
    std::vector<std::intptr_t> stopped;
    for (std::size_t i = 0; i < store[0].services.size() && stopped.size() < 2; ++i) {
        const FakeEitService& s = store[0].services[i];
        // The first section taken is the present/following one in slot 0, the second a schedule
        // one from slots 1 to 16. The inner loop ends with its first find, so the two come from
        // different services.
        const bool wantPf = stopped.empty();
        for (int slot = wantPf ? 0 : 1; slot < (wantPf ? 1 : 17); ++slot)
            if (s.slots[static_cast<std::size_t>(slot)].sections[0]) {
                device->FreezeEitTransmissions(0, static_cast<int>(i), slot, 0);
                // The key is built like the alarm's lParam, service index from bit 16 and slot
                // from bit 8: service 2, slot 3 gives 0x20300. Stream and section are 0 and add
                // nothing.
                stopped.push_back(static_cast<std::intptr_t>(i) << 16 | slot << 8);
                break;
            }
    }
    ASSERT_EQ(stopped.size(), 2u);
    ASSERT_EQ(link->ConnectDevice(false, address), CONNECT_OK);
    StartAsiAnalysis();
    // Past the p/f checks of the 5th and 10th mirror and the schedule check of the 15th.
    ASSERT_TRUE(WaitFor([&] { return EitStoreQueries(*device, 0) >= 17; }, 60000));
    Disconnect();
    std::vector<std::intptr_t> flagged;
    // AlarmWord gets the quotient and remainder of the alarm number by ALARM_MAX_ITEMS and 0 for
    // the rest. The mask drops the low 16 bits of what was received, so the match depends on the
    // alarm alone.
    const auto epgStopped = AlarmWord(ALARM_EPG_STOPPED / ALARM_MAX_ITEMS, ALARM_EPG_STOPPED % ALARM_MAX_ITEMS, 0, 0);
    for (const auto& n : sink.alarms())
        if ((n.wParam & 0xFFFF0000u) == epgStopped)
            flagged.push_back(n.lParam);
    ASSERT_FALSE(flagged.empty());
    // The two loops together make the sets equal: nothing was flagged that was still being sent,
    // and both frozen sections were flagged. An alarm raised more than once does no harm.
    for (std::intptr_t value : flagged)
        EXPECT_TRUE(std::find(stopped.begin(), stopped.end(), value) != stopped.end()) << std::hex << value;
    for (std::intptr_t value : stopped)
        EXPECT_TRUE(std::find(flagged.begin(), flagged.end(), value) != flagged.end()) << std::hex << value;
}

}  // namespace

namespace {

TEST_F(DeviceTest, StopPollingHoldsAgainstAPollUnderWay) {
    TSA_REQUIRE_DATA("test-025.ts");
    ASSERT_TRUE(StartDevice(Config("test-025.ts")));
    ASSERT_EQ(link->ConnectDevice(false, address), CONNECT_OK);
    engine.nMode = MODE_RF_ANALYSIS;
    engine.nInputKind = 4;
    engine.byPollEnable = 2;
    engine.nRunState = RUN_STATE_RUNNING;
    engine.QueueCommand(CMD_TUNE);
    ASSERT_TRUE(WaitFor([&] { return engine.byPollEnable.load() == 7 && device->CountRequests(DEVCMD_PID_STATS) >= 1; }));
    // An RF poll is under way when the polls go off: on its lock it would
    // switch the analysis polls on again.
    device->HoldReplies(DEVCMD_RF_STATUS);
    // A reply is held once the emulator has the request, so the link is waiting inside an RF poll
    // when StopPolling is called.
    ASSERT_TRUE(WaitFor([&] { return device->ReplyHeld(); }));
    int stopped = -2;
    std::thread stopper([&] { stopped = link->StopPolling(); });
    // The mask has to reach 0 while the reply is still held. Releasing earlier could let the poll
    // finish before the stop, and the test would miss the case.
    ASSERT_TRUE(WaitFor([&] { return engine.byPollEnable.load() == 0; }));
    device->ReleaseReplies();
    stopper.join();
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(engine.byPollEnable.load(), 0);
    // Three more poll cycles: nothing is asked of the device any more.
    const std::size_t before = device->Requests().size();
    const std::int32_t steps = g_nPollCount.load();
    // g_nPollCount goes on counting with the polls off, which makes it a clock for the control
    // thread: 30 steps must pass without a new request, where a sleep would show nothing about the
    // thread.
    ASSERT_TRUE(WaitFor([&] { return g_nPollCount.load() >= steps + 30; }));
    EXPECT_EQ(device->Requests().size(), before);
    EXPECT_EQ(engine.byPollEnable.load(), 0);
    Disconnect();
}

}  // namespace

namespace {

// The counter of one section at each walk of its slot after the walk that
// mirrored it (the base), and what each walk judges. A section sent three
// times a second passes 256 transmissions in about 85 s, which the walks of
// a long mirror can span.
TEST(EitTransmissionCheck, StoppedOnlyWhenTheCounterStoodStillSinceTheLastCheck) {
    struct Walk {
        int count;
        bool check;
        bool stopped;
    };
    struct Case {
        const char* what;
        int base;
        std::vector<Walk> walks;
    } cases[] = {
        {"moved at a walk between checks, back at the base value (mod 256) at the check", 10,
         {{100, false, false}, {10, true, false}}},
        {"moved only at walks between two checks", 10,
         {{60, true, false}, {140, false, false}, {60, false, false}, {60, true, false}}},
        {"two checks a wrap apart, with a walk between", 10,
         {{10, true, true}, {200, false, false}, {10, true, false}}},
        {"stood still from the base on", 10, {{10, false, false}, {10, true, true}, {10, true, true}}},
        {"passes 0 between checks", 250, {{4, true, false}, {4, true, true}}},
        {"stops after moving", 10, {{30, true, false}, {30, false, false}, {30, true, true}}},
        {"moves again after a stop", 10, {{10, true, true}, {11, true, false}}},
        {"walks without a check never judge", 10, {{10, false, false}, {10, false, false}}},
    };
    CEitStore store;
    CEitTransportStream ts(store);
    CEitService service(ts);
    for (const Case& c : cases) {
        // A fresh subtable for each case keeps the state of one from reaching the next. The base
        // is stored first; the walks then build on one another, so their order matters.
        CEitSubtable sub(service, TABLE_TYPE_EIT_SCHEDULE_NEAR);
        constexpr std::size_t j = 7;
        TakeEitTransmissionBase(sub, j, static_cast<std::uint8_t>(c.base));
        for (std::size_t n = 0; n < c.walks.size(); ++n) {
            const Walk& w = c.walks[n];
            // In the case of two checks a wrap apart, the base is 10 and the check at 10 says
            // stopped. The walk at 200 records a movement without judging, so the next check,
            // again at 10, says not stopped although the value equals that of the last check.
            EXPECT_EQ(EitSectionStopped(sub, j, static_cast<std::uint8_t>(w.count), w.check), w.stopped)
                << c.what << ", walk " << n + 1;
        }
    }
}

}  // namespace

namespace {

// The mirror gives the control thread a step of its own after every even
// section it fetches, and that step takes the stop's own word; the stop must
// still wait until the mirror has let go of the EIT store. Once the stop has
// returned, nothing more is asked of the device (the polls and the mirror
// are what write the model).
long MirroredSections(const CEitStore& store) {
    // Takes no lock, so it may be called when nothing writes the store, as after StopPolling has
    // returned. Empty subtable and section places are skipped.
    long n = 0;
    for (int c = 0; c < store.TransportStreamCount(); ++c)
        for (int i = 0; i < store.ServiceCount(c); ++i)
            for (const auto& sub : store.TransportStream(c)->Service(i)->pSubtable)
                if (sub)
                    for (const auto& section : sub->pSection)
                        n += section != nullptr;
    return n;
}

TEST_F(DeviceTest, StopPollingWaitsForAMirrorUnderWay) {
    TSA_REQUIRE_DATA("test-038.ts");
    ASSERT_TRUE(StartDevice(Config("test-038.ts")));
    ASSERT_EQ(link->ConnectDevice(false, address), CONNECT_OK);
    StartAsiAnalysis();
    // Matches fetches of sections with an even number, taken from the low 16 bits of p4. After
    // these the control thread takes a step inside the mirror, and so the stop's word.
    auto evenSectionFetch = [](const FakeRequest& r) {
        return r.command == DEVCMD_EIT_STORE && r.p1 == 5 && (r.p4 & 0xFFFF) % 2 == 0;
    };
    int stops = 0, askedAfterTheStop = 0;
    for (int round = 0; round < 12; ++round) {
        // The stop of the round before left the mask at 0, so each round switches the polls on
        // again.
        engine.byPollEnable = 5;
        device->HoldReplies(evenSectionFetch);
        // When no such fetch comes within 20 s the replies are released and the rounds end; the
        // count of 12 at the bottom then reports it.
        if (!WaitFor([&] { return device->ReplyHeld(); }, 20000)) {
            device->ReleaseReplies();
            break;
        }
        // The stop's word is queued while the mirror waits for its section.
        int stopped = -2;
        std::thread stopper([&] { stopped = link->StopPolling(); });
        // Keeps the reply held until the stop's word shows in the engine; the second condition
        // ends the wait if the stop has already returned.
        EXPECT_TRUE(WaitFor([&] { return engine.IsEngineBusy() || stopped != -2; }));
        device->ReleaseReplies();
        stopper.join();
        ASSERT_EQ(stopped, 0);
        ++stops;
        // Read as the driver reads the store to print it.
        const std::size_t atReturn = device->Requests().size();
        // Requests and stored sections are both noted: the one tells whether the device is still
        // asked, the other whether the store is still written. The 60 ms give a late step time to
        // show.
        const long sectionsAtReturn = MirroredSections(*engine.Analyzer(0).pEitStore);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        if (device->Requests().size() != atReturn)
            ++askedAfterTheStop;
        EXPECT_EQ(MirroredSections(*engine.Analyzer(0).pEitStore), sectionsAtReturn);
    }
    EXPECT_EQ(stops, 12);
    EXPECT_EQ(askedAfterTheStop, 0) << "of " << stops << " stops inside a mirror";
    EXPECT_TRUE(link->ThreadsRunning());
    Disconnect();
}

}  // namespace
