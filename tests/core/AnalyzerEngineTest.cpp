/*
 * Covers the engine's run state, its command queue and what survives a Reset. Pause and Resume
 * change the run state, tell the sink, and queue a command word if a device is connected;
 * TakeCommand hands the words out in the order they were queued. QueueCommand also records a
 * pending sub-command, which is what makes the engine report busy. Reset clears the state of one
 * analysis but keeps the mode, connection, settings and options, and leaves the capture ring alone
 * while a playback reads it.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "EngineFixture.h"

TEST_F(EngineTest, FreshEngineDefaults) {
    // A second engine is built beside the fixture's, so the values come from its own construction
    // and not from anything the fixture has set.
    CAnalyzerEngine fresh;
    EXPECT_EQ(fresh.nRunState.load(), RUN_STATE_PAUSED);
    EXPECT_EQ(fresh.nMode.load(), MODE_IDLE);
    EXPECT_EQ(fresh.nInputKind.load(), -1);
    EXPECT_EQ(fresh.nDeviceInput.load(), -1);
    EXPECT_EQ(fresh.dwDeviceIp, 0xC8C80014u);
    EXPECT_EQ(fresh.nFrequency, 730000);
    EXPECT_EQ(fresh.nSymbolRate, 6875);
    EXPECT_EQ(fresh.dwTuning, 3u);
    EXPECT_EQ(fresh.nTunerParam, 1130000);
    EXPECT_EQ(fresh.nCaptureLimit, 20480000);
    EXPECT_EQ(fresh.byRecordMode, 1);
    EXPECT_EQ(fresh.nSiTriggersLeft, 10);
    EXPECT_EQ(fresh.nTsTriggersLeft, 10);
    EXPECT_EQ(fresh.aRecordPids[0], -1);
    EXPECT_EQ(fresh.rfStatus[12], 0xFF);
    EXPECT_EQ(fresh.rfStatus[13], 0xFF);
    EXPECT_EQ(fresh.pCaptureRing->nSlotCount, CAPTURE_RING_SLOTS);
    EXPECT_EQ(fresh.pCaptureRing->nSlotSize, LIVE_SLOT_SIZE);
    // The ring starts as a descriptor with its slot count and slot size set but no memory behind
    // it; the memory comes with Allocate.
    EXPECT_FALSE(fresh.pCaptureRing->HasMemory());
    EXPECT_TRUE(fresh.pUiLock->IsSignalled());
    EXPECT_EQ(g_nCurSource.load(), 1);
    EXPECT_TRUE(fresh.strCapturePath.ends_with("/inp_DATE_TIME.ts"));
    // Default time-outs copied into both analysers.
    EXPECT_FLOAT_EQ(fresh.Analyzer(0).aTimeout[0], 0.5f);
    EXPECT_FLOAT_EQ(fresh.Analyzer(1).aTimeout[9], -1.0f);
    EXPECT_FLOAT_EQ(fresh.Analyzer(1).aTimeout[17], 30.0f);
}

TEST_F(EngineTest, PauseAndResumeTable) {
    struct Case {
        const char* name;
        bool connected;
        std::int32_t startState;
        bool pause;  // else resume
        std::int32_t endState;
        std::size_t states;
        std::size_t queued;
    };
    // The two numbers that end each row are the state messages sent and the command words queued.
    // A call that does not change the state gives 0 and 0. A pause without a connection still
    // changes the state and tells the sink, but queues nothing.
    const Case cases[] = {
        {"pause while running, connected", true, RUN_STATE_RUNNING, true, RUN_STATE_PAUSED, 1, 1},
        {"pause while paused", true, RUN_STATE_PAUSED, true, RUN_STATE_PAUSED, 0, 0},
        {"resume while running", true, RUN_STATE_RUNNING, false, RUN_STATE_RUNNING, 0, 0},
        {"pause while disconnected", false, RUN_STATE_RUNNING, true, RUN_STATE_PAUSED, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One engine and one sink serve all the rows, so messages and words left from the row
        // before would be counted again.
        sink.clear();
        engine.cmdQueue.clear();
        engine.bConnected = c.connected;
        engine.nRunState = c.startState;
        if (c.pause)
            engine.Pause();
        else
            engine.Resume();
        EXPECT_EQ(engine.nRunState.load(), c.endState);
        EXPECT_EQ(sink.of(CRecordingSink::Kind::State).size(), c.states);
        EXPECT_EQ(engine.QueuedCommandCount(), c.queued);
    }
}

TEST_F(EngineTest, PauseTwiceKeepsTheFirstSavedStateAndResumeRestoresIt) {
    engine.bConnected = 1;
    engine.nRunState = RUN_STATE_RUNNING;
    engine.Pause();
    // The second call finds the engine paused already. If it saved the state again, it would save
    // the paused one, and Resume would then leave the engine paused.
    engine.Pause();
    EXPECT_EQ(engine.nSavedRunState, RUN_STATE_RUNNING);
    engine.Resume();
    EXPECT_EQ(engine.nRunState.load(), RUN_STATE_RUNNING);
    const auto states = sink.of(CRecordingSink::Kind::State);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].wParam, STATE_SHOW_ONLY);
    EXPECT_EQ(states[0].lParam, STATE_PAUSED);
    EXPECT_EQ(states[1].wParam, STATE_SHOW_SAVED);
    EXPECT_EQ(states[1].lParam, 0);
    // CMD_PAUSE carries the paused state, CMD_RESUME the restored one.
    std::uint32_t word = 0;
    ASSERT_TRUE(engine.TakeCommand(word, 0));
    EXPECT_EQ(word & 0xFF, static_cast<std::uint32_t>(CMD_PAUSE));
    EXPECT_EQ(word >> 24, static_cast<std::uint32_t>(RUN_STATE_PAUSED));
    ASSERT_TRUE(engine.TakeCommand(word, 0));
    EXPECT_EQ(word & 0xFF, static_cast<std::uint32_t>(CMD_RESUME));
    EXPECT_EQ(word >> 24, static_cast<std::uint32_t>(RUN_STATE_RUNNING));
}

TEST_F(EngineTest, CommandWordLayout) {
    // From the top, the word holds the run state in 8 bits, the input kind and the parameter in 4
    // bits each, the sub-command in 8 bits and the command code in the lowest 8.
    EXPECT_EQ(CommandWord(2, 4, 8, SUB_STREAM_CONTROL, CMD_START_INPUT), 0x02480101u);
    engine.nRunState = RUN_STATE_RUNNING;
    engine.nInputKind = 2;
    engine.QueueCommand(CMD_START_INPUT, SUB_FILTER_LIST_ON, 3);
    std::uint32_t word = 0;
    ASSERT_TRUE(engine.TakeCommand(word, 0));
    // QueueCommand adds the run state and input kind itself: state 0, kind 2, parameter 3,
    // sub-command 4 and code 1 make 0x00230401.
    EXPECT_EQ(word, 0x00230401u);
    EXPECT_FALSE(engine.TakeCommand(word, 10));
}

TEST_F(EngineTest, QueueIsFirstInFirstOutAndKeepsEveryWordOfTwoProducers) {
    constexpr int kPerProducer = 200;
    std::vector<std::uint32_t> taken;
    std::thread consumer([&] {
        std::uint32_t word;
        // A lost word makes TakeCommand give up and return false, which ends the loop, so the test
        // fails on the size check below and does not hang. The vector is touched by this thread
        // alone until the join.
        while (taken.size() < 2 * kPerProducer && engine.TakeCommand(word, 2000))
            taken.push_back(word);
    });
    auto produce = [&](int code) {
        for (int i = 0; i < kPerProducer; ++i) {
            // Words past the maximum are refused, so the producers hold back at 40. The check and
            // the push are separate steps: both threads can see 39 and take the queue to 41, which
            // is why the threshold must stay clear of the maximum.
            while (engine.QueuedCommandCount() >= 40)
                std::this_thread::yield();
            // The mask keeps the running number within 0 to 127, so it fits the sub-command byte;
            // number 128 is sent as 0 again. The checks below apply the same mask.
            engine.QueueCommand(code, static_cast<std::int16_t>(i & 0x7F), 0);
        }
    };
    std::thread a(produce, CMD_TUNE), b(produce, CMD_CLEAR_COUNTERS);
    a.join();
    b.join();
    consumer.join();
    ASSERT_EQ(taken.size(), 2u * kPerProducer);
    // Each producer's words arrive in the order queued, and every word is whole.
    int nextTune = 0, nextClear = 0;
    for (std::uint32_t w : taken) {
        const int code = static_cast<int>(w & 0xFF);
        const int sub = static_cast<int>((w >> 8) & 0xFF);
        if (code == CMD_TUNE)
            EXPECT_EQ(sub, nextTune++ & 0x7F);
        else if (code == CMD_CLEAR_COUNTERS)
            EXPECT_EQ(sub, nextClear++ & 0x7F);
        else
            ADD_FAILURE() << "mixed word " << std::hex << w;
    }
}

TEST_F(EngineTest, QueueRefusesWordsPastItsMaximum) {
    for (int i = 0; i < 60; ++i)
        engine.QueueCommand(CMD_TUNE);
    EXPECT_EQ(engine.QueuedCommandCount(), static_cast<std::size_t>(COMMAND_QUEUE_MAX));
    // The semaphore must count exactly the words held. If refused words raised it too, a consumer
    // would be woken for words that are not there.
    EXPECT_EQ(engine.pQueueSem->Count(), COMMAND_QUEUE_MAX);
}

TEST_F(EngineTest, ResetKeepsModeConnectionSettingsAndOptions) {
    engine.nMode = MODE_ASI_ANALYSIS;
    engine.bConnected = 1;
    engine.bChinaSiText = 1;
    engine.bDecimal = 1;
    engine.nFrequency = 474000;
    engine.nCaptureLimit = 1234;
    engine.strCapturePath = "/tmp/x_DATE.ts";
    // From here to the EntryFor call the values belong to the current analysis, and Reset has to
    // clear them; those set before it have to survive.
    engine.nSubCommand = 4;
    engine.nPendingCode = 7;
    engine.dwPidPair = 0x01000200;
    engine.bAlarmMuted = 1;
    engine.Analyzer(1).EntryFor(0x100, PID_KIND_UNKNOWN);
    engine.Reset();
    EXPECT_EQ(engine.nMode.load(), MODE_ASI_ANALYSIS);
    EXPECT_EQ(engine.bConnected.load(), 1);
    EXPECT_EQ(engine.bChinaSiText.load(), 1);
    EXPECT_EQ(engine.bDecimal.load(), 1);
    EXPECT_EQ(engine.nFrequency, 474000);
    EXPECT_EQ(engine.nCaptureLimit, 1234);
    EXPECT_EQ(engine.strCapturePath, "/tmp/x_DATE.ts");
    EXPECT_EQ(engine.nSubCommand.load(), 0);
    EXPECT_EQ(engine.nPendingCode.load(), 0);
    EXPECT_EQ(engine.dwPidPair, 0u);
    EXPECT_EQ(engine.bAlarmMuted.load(), 0);
    EXPECT_FALSE(engine.Analyzer(1).pPid[0x100]);
}

TEST_F(EngineTest, ResetKeepsTheCaptureRingWhileItIsInUse) {
    RING_BUFFER_* ring = engine.pCaptureRing.get();
    ASSERT_TRUE(ring->Allocate(LIVE_RING_SLOTS_AV, true));
    ring->CreateSemaphores(0, LIVE_RING_SLOTS_AV - 2);
    // A source of 0 marks the ring as in use, and -1 further down marks that no playback is
    // running. Replacing the ring now would pull the memory away from its reader.
    engine.nDecodeSource = 0;  // a live playback reads it
    engine.Reset();
    EXPECT_EQ(engine.pCaptureRing.get(), ring);
    EXPECT_TRUE(ring->HasMemory());
    EXPECT_EQ(engine.nDecodeSource.load(), 0);
    // Once the playback is over, Reset makes a fresh descriptor.
    engine.nDecodeSource = -1;
    engine.byCaptureState = 0;
    engine.Reset();
    // The ring is fetched from the engine again, because the raw pointer taken above no longer
    // refers to a live object once the descriptor is replaced.
    EXPECT_FALSE(engine.pCaptureRing->HasMemory());
    EXPECT_EQ(engine.pCaptureRing->nSlotCount, CAPTURE_RING_SLOTS);
}

TEST_F(EngineTest, IsEngineBusyWhileASubCommandIsPending) {
    EXPECT_FALSE(engine.IsEngineBusy());
    engine.QueueCommand(CMD_START_INPUT, SUB_FILTER_RAW_ON);
    EXPECT_TRUE(engine.IsEngineBusy());
    // If a plain word reset the sub-command to 0, the engine would look idle while the first
    // request was still waiting.
    engine.QueueCommand(CMD_TS_TRIGGER);  // a plain word keeps the pending sub-command
    EXPECT_TRUE(engine.IsEngineBusy());
    engine.nSubCommand = 0;
    EXPECT_FALSE(engine.IsEngineBusy());
}
