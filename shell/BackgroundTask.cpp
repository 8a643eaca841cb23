/*
 * Runs each job on a fresh std::thread and posts its end to the context object as a queued call.
 * That call and Finish both lead to Joined, which joins the thread and runs the callback. The
 * alive flag is shared with the posted lambda, so it can still be read after the object is gone.
 */
#include "shell/BackgroundTask.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <chrono>

CBackgroundTask::CBackgroundTask(QObject* context)
    : m_context(context), m_alive(std::make_shared<std::atomic<bool>>(true)) {}

CBackgroundTask::~CBackgroundTask() {
    *m_alive = false;
    m_done = nullptr;
    WaitForWork();
    if (m_thread.joinable())
        m_thread.join();
}

bool CBackgroundTask::Start(std::function<void()> work, std::function<void()> done) {
    if (m_busy.load())
        return false;
    if (m_thread.joinable())
        m_thread.join();
    m_busy = true;
    m_done = std::move(done);
    m_workDone = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([this, work = std::move(work), alive = m_alive, context = m_context,
                            workDone = m_workDone] {
        work();
        *workDone = true;
        if (context)
            QMetaObject::invokeMethod(
                context.data(),
                [this, alive] {
                    if (alive->load())
                        Joined();
                },
                Qt::QueuedConnection);
    });
    return true;
}

void CBackgroundTask::Joined() {
    if (!m_busy.load())
        return;   // Finish() got there first
    if (m_thread.joinable())
        m_thread.join();
    m_busy = false;
    // Taken out of the member and run with m_busy already false, so the callback can itself call
    // Start.
    std::function<void()> done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done();
}

void CBackgroundTask::WaitForWork() {
    if (!m_workDone)
        return;
    while (!m_workDone->load()) {
        // The work may be blocked in a synchronous call to this thread; without delivering it
        // here, both would wait for ever.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void CBackgroundTask::Finish() {
    if (!m_busy.load())
        return;
    WaitForWork();
    Joined();
}
