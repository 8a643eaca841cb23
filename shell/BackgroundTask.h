#pragma once
// One blocking job of the GUI (a protocol sequence with its pauses, a short
// analysis) run on a thread of its own, so that the window keeps painting
// and answering; the end is handed back to the GUI thread.
//
// Threads: Start, Busy, Finish and the destructor on the GUI thread; `work`
// on the task's thread; `done` on the GUI thread (queued to the context
// object), after the task's thread has been joined. The work may send to the
// GUI thread synchronously (engine events): Finish and the destructor run
// those calls while they wait. The destructor drops a `done` not yet run.

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class CBackgroundTask {
public:
    explicit CBackgroundTask(QObject* context);
    ~CBackgroundTask();
    CBackgroundTask(const CBackgroundTask&) = delete;
    CBackgroundTask& operator=(const CBackgroundTask&) = delete;

    // False (and nothing started) while another job runs.
    bool Start(std::function<void()> work, std::function<void()> done = {});
    bool Busy() const { return m_busy.load(); }
    // Waits for the running job and runs its `done` here.
    void Finish();

private:
    void Joined();
    void WaitForWork();

    QPointer<QObject> m_context;
    std::thread m_thread;
    std::function<void()> m_done;
    std::atomic<bool> m_busy{false};
    std::shared_ptr<std::atomic<bool>> m_workDone;
    std::shared_ptr<std::atomic<bool>> m_alive;
};
