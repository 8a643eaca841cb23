#pragma once
// A counting semaphore with a maximum chosen at run time, as the rings and
// the command queue need: a release that would take the count past the
// maximum fails and leaves the count unchanged, and waits can time out.
// (std::counting_semaphore has a compile-time maximum and makes an
// over-release undefined behaviour, so it cannot stand in here.)

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Event.h"

class CSemaphore {
public:
    CSemaphore(long initialCount, long maximumCount)
        : m_max(maximumCount > 0 ? maximumCount : 1),
          m_count(initialCount < 0 ? 0 : (initialCount > m_max ? m_max : initialCount)) {}
    CSemaphore(const CSemaphore&) = delete;
    CSemaphore& operator=(const CSemaphore&) = delete;

    // Adds releaseCount to the count. Fails (returns false, count unchanged)
    // when releaseCount is not positive or the count would exceed the maximum.
    bool Release(long releaseCount = 1, long* previousCount = nullptr) {
        {
            std::lock_guard lock(m_mutex);
            if (releaseCount <= 0 || releaseCount > m_max - m_count)
                return false;
            if (previousCount)
                *previousCount = m_count;
            m_count += releaseCount;
        }
        if (releaseCount == 1)
            m_cond.notify_one();
        else
            m_cond.notify_all();
        return true;
    }

    // Takes one unit. Returns true when taken, false on time-out.
    bool Wait(long timeoutMs = kWaitInfinite) {
        std::unique_lock lock(m_mutex);
        auto ready = [this] { return m_count > 0; };
        if (timeoutMs < 0)
            m_cond.wait(lock, ready);
        else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
            return false;
        --m_count;
        return true;
    }

    long Count() const {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    long Maximum() const { return m_max; }

private:
    const long m_max;
    long m_count;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
};
