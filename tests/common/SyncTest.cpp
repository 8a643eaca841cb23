/*
 * Checks the counting and signalling rules of the semaphore and the two event classes, first on
 * one thread and then between threads. Waits of 0 ms serve as probes of the current state. The
 * long timeouts only keep a failing test from hanging, as a normal run is woken much earlier.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/Event.h"
#include "common/Semaphore.h"

using namespace std::chrono_literals;

TEST(Semaphore, ReleasePastTheMaximumFailsAndKeepsTheCount) {
    struct Case {
        long initial, maximum, release;
        bool ok;
        long countAfter;
    };
    // A release is all or nothing: 48 + 3 would pass 50, so the count stays 48 instead of stopping
    // at 50. Amounts of zero or less are refused too.
    const Case cases[] = {
        {0, 50, 1, true, 1},   {49, 50, 1, true, 50}, {50, 50, 1, false, 50}, {48, 50, 3, false, 48},
        {0, 2, 2, true, 2},    {0, 2, 0, false, 0},   {0, 2, -1, false, 0},  {1, 1, 1, false, 1},
    };
    for (const Case& c : cases) {
        CSemaphore sem(c.initial, c.maximum);
        // The marker -7 shows that a refused release leaves the caller's variable untouched.
        long previous = -7;
        EXPECT_EQ(sem.Release(c.release, &previous), c.ok) << c.initial << "/" << c.maximum << " +" << c.release;
        EXPECT_EQ(sem.Count(), c.countAfter);
        EXPECT_EQ(previous, c.ok ? c.initial : -7);
    }
}

TEST(Semaphore, TimedWaitTimesOutWhenEmptyAndTakesOneUnit) {
    CSemaphore sem(0, 3);
    EXPECT_FALSE(sem.Wait(20));
    ASSERT_TRUE(sem.Release(2));
    EXPECT_TRUE(sem.Wait(0));
    EXPECT_EQ(sem.Count(), 1);
    EXPECT_TRUE(sem.Wait(0));
    EXPECT_FALSE(sem.Wait(0));
}

TEST(Semaphore, ProducerAndConsumerHandOverEveryUnit) {
    // The two counts work like a ring buffer with ten slots: the producer takes a free slot and
    // adds a filled one, the consumer does the reverse. Once both are done, all ten slots must be
    // free again.
    CSemaphore filled(0, 10), free(10, 10);
    std::atomic<int> consumed{0};
    std::thread consumer([&] {
        for (int i = 0; i < 1000; ++i) {
            ASSERT_TRUE(filled.Wait(5000));
            ++consumed;
            ASSERT_TRUE(free.Release());
        }
    });
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(free.Wait(5000));
        ASSERT_TRUE(filled.Release());
    }
    consumer.join();
    EXPECT_EQ(consumed.load(), 1000);
    EXPECT_EQ(free.Count(), 10);
}

TEST(Event, AutoResetReleasesOneWaiterAndFallsBack) {
    CAutoResetEvent event(true);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));  // consumed by the first wait
    event.Set();
    event.Set();  // setting twice is still one signal
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(10));
}

TEST(Event, ManualResetStaysSignalledForEveryWaiterUntilReset) {
    CManualResetEvent event(false);
    std::atomic<int> woke{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (event.Wait(5000))
                ++woke;
        });
    // Gives the waiters time to block first; a late one still passes, because the event stays
    // signalled until Reset.
    std::this_thread::sleep_for(20ms);
    event.Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woke.load(), 4);
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, UiLockIsAnAutoResetEventInitiallySignalled) {
    // The dispatcher takes the lock by waiting and gives it back by setting.
    CAutoResetEvent lock(true);
    ASSERT_TRUE(lock.Wait(0));
    std::atomic<bool> otherGotIt{false};
    std::thread other([&] { otherGotIt = lock.Wait(2000); });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(otherGotIt.load());
    lock.Set();
    other.join();
    EXPECT_TRUE(otherGotIt.load());
    // The other thread's successful wait consumed the signal, so the lock counts as held.
    EXPECT_FALSE(lock.IsSignalled());
}
