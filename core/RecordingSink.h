/*
 * Keeps engine notices in one list in arrival order and hands out copies of it. The engine's calls
 * append through sendEvent, add or showMessage; the filters of, alarms and countEvent work on such
 * copies, so a caller can go through results while other threads go on reporting. One mutex guards
 * the notices, the message texts and the event handler.
 */
#pragma once
// An engine sink that records every notice, for tests and headless runs.
// Thread-safe: any engine thread may report while another reads.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/EngineEvents.h"
#include "core/EngineSink.h"

class CRecordingSink : public IEngineSink {
public:
    enum class Kind { Event, Progress, State, FileError, Message };
    struct Notice {
        Kind kind;
        std::uint32_t wParam;
        std::intptr_t lParam;
    };

    std::intptr_t sendEvent(std::uint32_t wParam, std::intptr_t lParam) override {
        std::function<std::intptr_t(std::uint32_t, std::intptr_t)> handler;
        {
            std::lock_guard lock(m_mutex);
            m_notices.push_back({Kind::Event, wParam, lParam});
            // The handler is copied under the lock and run after its release, so it may call back
            // into the sink without deadlock; its own event is already in the list by then.
            handler = m_onEvent;
        }
        return handler ? handler(wParam, lParam) : 0;
    }
    void postProgress(std::uint32_t wParam, std::intptr_t lParam) override { add(Kind::Progress, wParam, lParam); }
    void postState(std::uint32_t wParam, std::uint32_t lParam) override { add(Kind::State, wParam, lParam); }
    void postFileError(std::uint32_t wParam, std::uint32_t lParam) override { add(Kind::FileError, wParam, lParam); }
    void showMessage(const char* text) override {
        std::lock_guard lock(m_mutex);
        m_messages.emplace_back(text ? text : "");
        // Text and notice go in under one lock, so the nth Message notice belongs to the nth entry
        // of m_messages.
        m_notices.push_back({Kind::Message, 0, 0});
    }

    // Answers synchronous events (called outside the sink's lock).
    void setEventHandler(std::function<std::intptr_t(std::uint32_t, std::intptr_t)> handler) {
        std::lock_guard lock(m_mutex);
        m_onEvent = std::move(handler);
    }

    std::vector<Notice> notices() const {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }
    std::vector<std::string> messages() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    std::vector<Notice> of(Kind kind) const {
        std::vector<Notice> out;
        for (const Notice& n : notices())
            if (n.kind == kind)
                out.push_back(n);
        return out;
    }
    std::vector<Notice> alarms() const {
        std::vector<Notice> out;
        // Takes events whose wParam is EVT_ALARM_FLAG or higher: a numeric comparison, not a bit
        // test.
        for (const Notice& n : of(Kind::Event))
            if (n.wParam >= EVT_ALARM_FLAG)
                out.push_back(n);
        return out;
    }
    std::size_t countEvent(std::uint32_t code) const {
        std::size_t count = 0;
        // The whole wParam must match, so an event whose code carries extra bits is not counted.
        for (const Notice& n : of(Kind::Event))
            count += (n.wParam == code);
        return count;
    }
    // The event handler stays installed.
    void clear() {
        std::lock_guard lock(m_mutex);
        m_notices.clear();
        m_messages.clear();
    }

private:
    void add(Kind kind, std::uint32_t wParam, std::intptr_t lParam) {
        std::lock_guard lock(m_mutex);
        m_notices.push_back({kind, wParam, lParam});
    }

    mutable std::mutex m_mutex;
    std::vector<Notice> m_notices;
    std::vector<std::string> m_messages;
    std::function<std::intptr_t(std::uint32_t, std::intptr_t)> m_onEvent;
};
