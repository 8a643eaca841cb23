#pragma once
// Events with the semantics the engine's threads were designed around:
// an auto-reset event releases exactly one waiter and falls back to
// non-signalled; a manual-reset event stays signalled until Reset().

#include <chrono>
#include <condition_variable>
#include <mutex>

enum class EventReset { Auto, Manual };

// Timeout value meaning "wait for ever".
inline constexpr long kWaitInfinite = -1;

class CEvent {
public:
    explicit CEvent(EventReset reset = EventReset::Auto, bool initiallySignalled = false)
        : m_reset(reset), m_signalled(initiallySignalled) {}
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set() {
        {
            std::lock_guard lock(m_mutex);
            m_signalled = true;
        }
        if (m_reset == EventReset::Auto)
            m_cond.notify_one();
        else
            m_cond.notify_all();
    }

    void Reset() {
        std::lock_guard lock(m_mutex);
        m_signalled = false;
    }

    // Returns true when the event was signalled, false on time-out.
    bool Wait(long timeoutMs = kWaitInfinite) {
        std::unique_lock lock(m_mutex);
        auto ready = [this] { return m_signalled; };
        if (timeoutMs < 0)
            m_cond.wait(lock, ready);
        else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
            return false;
        if (m_reset == EventReset::Auto)
            m_signalled = false;
        return true;
    }

    bool IsSignalled() const {
        std::lock_guard lock(m_mutex);
        return m_signalled;
    }

private:
    const EventReset m_reset;
    bool m_signalled;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
};

class CAutoResetEvent : public CEvent {
public:
    explicit CAutoResetEvent(bool initiallySignalled = false)
        : CEvent(EventReset::Auto, initiallySignalled) {}
};

class CManualResetEvent : public CEvent {
public:
    explicit CManualResetEvent(bool initiallySignalled = false)
        : CEvent(EventReset::Manual, initiallySignalled) {}
};
