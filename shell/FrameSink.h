#pragma once
// The engine sink of the main frame. A synchronous event is a direct call
// on the GUI thread and a queued call from any other thread that the sender
// waits for, so that it waits while the views read the model; posts are
// queued calls that carry values only. Once switched off, every notice is
// dropped at once.
//
// The alarm words, section notices and other notices (sendNotice) of the
// file analysis thread are handed over in batches: a damaged file raises
// tens of thousands of alarms, a long one keeps tens of thousands of
// sections, every chunk ends with a handful of notices, and a round trip to
// the GUI thread for each costs more than the analysis itself. A batch goes
// over in one synchronous call together with the next event of that thread
// or before its next post (so the order of everything the views see stays
// the order of the analysis), when it is full, when the core asks
// (flushNotices: at each chunk's end, and before it reads what a view wrote
// back into a section) and when the thread ends; each alarm word carries the
// file position it was raised at. A batched section stays valid until then:
// the core deletes sections only after a notice of its own.
//
// A stream change's reset wipes what the notices held before it would show
// before the window could show any of it: they give way to it. The alarm
// words held with them go over first only while the alarm sounds are on.
//
// At a chunk's end the batch goes over without the thread waiting at once
// (beginHandOver): the analysis reads its next chunk meanwhile and waits in
// awaitHandOver, or at its next notice, before it changes the model again.
//
// Threads: the batch belongs to the batching thread alone; the other
// threads' words go over one by one as before.

#include <QMetaObject>
#include <QString>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "core/AnalyzerEngine.h"
#include "core/EngineEvents.h"

#include "core/EngineSink.h"
#include "shell/MainFrame.h"

class CFrameSink : public IEngineSink {
public:
    explicit CFrameSink(CMainFrame& frame) : m_frame(&frame) {}

    // On the GUI thread: events that still wait for the UI lock go too, and
    // their senders go on.
    void SwitchOff() {
        m_off = true;
        m_frame->DropWaitingEvents();
    }
    bool IsOff() const { return m_off.load(); }
    // Synchronous calls from other threads so far (each a round trip), and
    // the time those threads waited in them.
    int RoundTrips() const { return m_nRoundTrips.load(); }
    double RoundTripSeconds() const { return static_cast<double>(m_nWaitNs.load()) * 1e-9; }

    // The thread whose notices are batched (none by default).
    void SetBatchingThread(std::thread::id id) { m_batchingThread = id; }
    void flushNotices() override {
        if (std::this_thread::get_id() == m_batchingThread.load())
            FlushHeld();
    }
    // Hands the batch over now; on the batching thread only.
    void FlushHeld() { HandOver(nullptr); }

    void beginHandOver() override {
        if (std::this_thread::get_id() != m_batchingThread.load())
            return;
        AwaitHandOver();
        CMainFrame* frame = m_frame;
        if (m_batch.empty())
            return;
        auto batch = std::make_shared<std::vector<HeldNotice>>();
        batch->swap(m_batch);
        if (m_off || !frame)
            return;
        m_handOver = Queue([frame, batch](const std::shared_ptr<void>& sender) { Deliver(*frame, *batch, sender); });
    }
    void awaitHandOver() override {
        if (std::this_thread::get_id() == m_batchingThread.load())
            AwaitHandOver();
    }

    void sendNotice(std::uint32_t wParam, std::intptr_t lParam) override {
        if (!m_off && std::this_thread::get_id() == m_batchingThread.load()) {
            Hold(wParam, lParam);
            return;
        }
        sendEvent(wParam, lParam);
    }

    std::intptr_t sendEvent(std::uint32_t wParam, std::intptr_t lParam) override {
        CMainFrame* frame = m_frame;
        if (m_off || !frame || !CMainFrame::ViewsTake(wParam))
            return 0;
        if (QThread::currentThread() == frame->thread())
            return frame->OnEngineEvent(wParam, lParam);
        if (std::this_thread::get_id() == m_batchingThread.load()) {
            AwaitHandOver();
            if (wParam >= EVT_ALARM_FLAG || wParam == EVT_SECTION_ADDED) {
                Hold(wParam, lParam);
                return 0;   // the dispatcher's answer to these is 0
            }
            if (!m_batch.empty()) {
                // The batch and this event go over in one call.
                const HeldNotice event{wParam, lParam, g_nAlarmFilePosition.load(std::memory_order_relaxed)};
                return HandOver(&event);
            }
        }
        std::intptr_t result = 0;
        RoundTrip([frame, wParam, lParam, &result](const std::shared_ptr<void>& sender) {
            result = frame->OnEngineEvent(wParam, lParam, g_nAlarmFilePosition.load(), sender, &result);
        });
        return result;
    }
    void postProgress(std::uint32_t wParam, std::intptr_t lParam) override {
        post([wParam, lParam](CMainFrame& f) { f.OnEngineProgress(wParam, lParam); });
    }
    void postState(std::uint32_t wParam, std::uint32_t lParam) override {
        post([wParam, lParam](CMainFrame& f) { f.OnEngineState(wParam, lParam); });
    }
    void postFileError(std::uint32_t wParam, std::uint32_t lParam) override {
        post([wParam, lParam](CMainFrame& f) { f.OnFileErrorMessage(wParam, lParam); });
    }
    void showMessage(const char* text) override {
        const QString copy = QString::fromUtf8(text ? text : "");
        post([copy](CMainFrame& f) { f.OnEngineMessage(copy); });
    }

private:
    struct HeldNotice {
        std::uint32_t word;
        std::intptr_t value;
        std::int64_t filePosition;
    };
    static constexpr std::size_t kHeldMax = 4096;

    void Hold(std::uint32_t wParam, std::intptr_t lParam) {
        AwaitHandOver();
        m_batch.push_back({wParam, lParam, g_nAlarmFilePosition.load(std::memory_order_relaxed)});
        if (m_batch.size() >= kHeldMax)
            FlushHeld();
    }

    // Hands the batch over in one synchronous call, followed by `last` when
    // there is one; the answer is last's.
    std::intptr_t HandOver(const HeldNotice* last) {
        AwaitHandOver();
        CMainFrame* frame = m_frame;
        if (m_batch.empty() && !last)
            return 0;
        std::vector<HeldNotice> batch;
        batch.swap(m_batch);
        if (m_off || !frame)
            return 0;
        if (last && last->word == EVT_RESET_ALL) {
            // The reset wipes what the held notices would show before the
            // window could show any of it (it follows them in this call):
            // the alarm list and the log start again with it too. Only an
            // alarm's sound would tell of it: with the sounds on, the alarm
            // words go over first.
            const bool sounds = frame->Engine().bAlarmSound.load() != 0;
            batch.erase(std::remove_if(batch.begin(), batch.end(),
                                       [sounds](const HeldNotice& held) { return !sounds || held.word < EVT_ALARM_FLAG; }),
                        batch.end());
        }
        std::intptr_t result = 0;
        RoundTrip([frame, &batch, last, &result](const std::shared_ptr<void>& sender) {
            Deliver(*frame, batch, sender);
            if (last)
                result = frame->OnEngineEvent(last->word, last->value, last->filePosition, sender, &result);
        });
        return result;
    }

    // `sender` stays with every notice that must wait for the UI lock, so
    // that the sending thread waits until the last one has been dispatched.
    static void Deliver(CMainFrame& frame, const std::vector<HeldNotice>& held, const std::shared_ptr<void>& sender) {
        for (const HeldNotice& notice : held)
            frame.OnEngineEvent(notice.word, notice.value, notice.filePosition, sender, nullptr);
    }

    // Tells the end of a hand-over when the call has run or was dropped
    // unrun (the frame went): the posted call owns it, and so does an event
    // of the call that waits for the UI lock.
    struct CTold {
        explicit CTold(std::shared_ptr<std::atomic<int>> flag) : done(std::move(flag)) {}
        CTold(const CTold&) = delete;
        CTold& operator=(const CTold&) = delete;
        ~CTold() {
            done->store(1, std::memory_order_release);
            done->notify_one();
        }
        std::shared_ptr<std::atomic<int>> done;
    };

    // Queues `call` on the GUI thread; the flag tells when it has run and
    // every event of it has been dispatched. The call gets what it keeps to
    // hold the flag back.
    template <class Call>
    std::shared_ptr<std::atomic<int>> Queue(Call call) {
        auto done = std::make_shared<std::atomic<int>>(0);
        QMetaObject::invokeMethod(
            m_frame,
            [call = std::move(call), told = std::make_shared<CTold>(done)]() mutable {
                call(std::shared_ptr<void>(told));
            },
            Qt::QueuedConnection);
        return done;
    }

    // Waits for the hand-over begun last, if any.
    void AwaitHandOver() {
        if (!m_handOver)
            return;
        Wait(*m_handOver);
        m_handOver.reset();
    }

    // Waits for a queued call, counting the round trip and its time. A
    // hand-over takes the views a fraction of a millisecond: the sender
    // watches for its end that long before it sleeps, so that it goes on at
    // once on the core (and with the caches) it had, not after a wake-up by
    // the scheduler. One core alone never watches.
    void Wait(std::atomic<int>& done) {
        static const bool watch = std::thread::hardware_concurrency() > 1;
        const auto start = std::chrono::steady_clock::now();
        if (watch)
            while (done.load(std::memory_order_acquire) == 0 &&
                   std::chrono::steady_clock::now() - start < std::chrono::microseconds(kWatchMicroseconds)) {
            }
        while (done.load(std::memory_order_acquire) == 0)
            done.wait(0, std::memory_order_acquire);
        m_nWaitNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        ++m_nRoundTrips;
    }
    static constexpr int kWatchMicroseconds = 1000;

    // Runs `call` on the GUI thread and waits for it and the events it
    // dispatches (or for the call to be dropped unrun, when the frame goes).
    template <class Call>
    void RoundTrip(Call call) {
        Wait(*Queue(std::move(call)));
    }

    template <class Call>
    void post(Call call) {
        CMainFrame* frame = m_frame;
        if (m_off || !frame)
            return;
        // A post must not overtake the alarms raised before it; it queues up
        // behind a batch on its way already.
        if (std::this_thread::get_id() == m_batchingThread.load() && !m_batch.empty())
            FlushHeld();
        QMetaObject::invokeMethod(frame, [frame, call] { call(*frame); }, Qt::QueuedConnection);
    }

    CMainFrame* const m_frame;   // outlives the sink's use: the frame switches it off and joins first
    std::atomic<bool> m_off{false};
    std::atomic<std::thread::id> m_batchingThread{};
    std::vector<HeldNotice> m_batch;   // the batching thread's
    std::shared_ptr<std::atomic<int>> m_handOver;   // of the batch on its way, the batching thread's
    std::atomic<int> m_nRoundTrips{0};
    std::atomic<long long> m_nWaitNs{0};
};
