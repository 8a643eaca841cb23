#pragma once
// The engine sink of the main frame. A synchronous event is a direct call
// on the GUI thread and a blocking queued call from any other thread, so the
// sender waits while the views read the model; posts are queued calls that
// carry values only. Once switched off, every notice is dropped at once.
//
// The alarm words and section notices of the file analysis thread are
// handed over in batches: a damaged file raises tens of thousands of alarms,
// a long one keeps tens of thousands of sections, and a round trip to the
// GUI thread for each costs more than the analysis itself. A batch goes over
// in one synchronous call before any other notice of that thread (so the
// order of everything the views see stays the order of the analysis), when
// it is full, when the core asks (flushNotices, before it reads what a view
// wrote back into a section) and when the thread ends; each alarm word
// carries the file position it was raised at. A batched section stays valid
// until then: the core deletes sections only after a notice of its own.
//
// Threads: the batch belongs to the batching thread alone; the other
// threads' words go over one by one as before.

#include <QMetaObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "core/AnalyzerEngine.h"
#include "core/EngineEvents.h"

#include "core/EngineSink.h"
#include "shell/MainFrame.h"

class CFrameSink : public IEngineSink {
public:
    explicit CFrameSink(CMainFrame& frame) : m_frame(&frame) {}

    void SwitchOff() { m_off = true; }
    bool IsOff() const { return m_off.load(); }

    // The thread whose alarm words are batched (none by default).
    void SetBatchingThread(std::thread::id id) { m_batchingThread = id; }
    void flushNotices() override {
        if (std::this_thread::get_id() == m_batchingThread.load())
            FlushAlarms();
    }
    // Hands the batch over now; on the batching thread only.
    void FlushAlarms() {
        CMainFrame* frame = m_frame;
        if (m_batch.empty())
            return;
        std::vector<BatchedAlarm> batch;
        batch.swap(m_batch);
        if (m_off || !frame)
            return;
        QMetaObject::invokeMethod(
            frame,
            [frame, &batch] {
                for (const BatchedAlarm& alarm : batch) {
                    g_nAlarmFilePosition.store(alarm.filePosition, std::memory_order_relaxed);
                    frame->OnEngineEvent(alarm.word, alarm.value);
                }
            },
            Qt::BlockingQueuedConnection);
    }

    std::intptr_t sendEvent(std::uint32_t wParam, std::intptr_t lParam) override {
        CMainFrame* frame = m_frame;
        if (m_off || !frame)
            return 0;
        if (QThread::currentThread() == frame->thread())
            return frame->OnEngineEvent(wParam, lParam);
        if (std::this_thread::get_id() == m_batchingThread.load()) {
            if (wParam >= EVT_ALARM_FLAG || wParam == EVT_SECTION_ADDED) {
                m_batch.push_back({wParam, lParam, g_nAlarmFilePosition.load(std::memory_order_relaxed)});
                if (m_batch.size() >= kAlarmBatchMax)
                    FlushAlarms();
                return 0;   // the dispatcher's answer to these is 0
            }
            FlushAlarms();
        }
        std::intptr_t result = 0;
        QMetaObject::invokeMethod(
            frame, [frame, wParam, lParam, &result] { result = frame->OnEngineEvent(wParam, lParam); },
            Qt::BlockingQueuedConnection);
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
    struct BatchedAlarm {
        std::uint32_t word;
        std::intptr_t value;
        std::int64_t filePosition;
    };
    static constexpr std::size_t kAlarmBatchMax = 4096;

    template <class Call>
    void post(Call call) {
        CMainFrame* frame = m_frame;
        if (m_off || !frame)
            return;
        if (std::this_thread::get_id() == m_batchingThread.load())
            FlushAlarms();   // a post must not overtake the alarms raised before it
        QMetaObject::invokeMethod(frame, [frame, call] { call(*frame); }, Qt::QueuedConnection);
    }

    CMainFrame* const m_frame;   // outlives the sink's use: the frame switches it off and joins first
    std::atomic<bool> m_off{false};
    std::atomic<std::thread::id> m_batchingThread{};
    std::vector<BatchedAlarm> m_batch;   // the batching thread's
};
