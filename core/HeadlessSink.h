#pragma once
// The sink of a headless run: answers the engine's synchronous events the
// way the shell does when no window needs refreshing, and keeps the
// messages and file errors for the caller to print.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/AnalyzerEngine.h"
#include "core/EngineSink.h"

class CHeadlessSink : public IEngineSink {
public:
    explicit CHeadlessSink(CAnalyzerEngine& engine) : m_engine(engine) {}

    std::intptr_t sendEvent(std::uint32_t wParam, std::intptr_t /*lParam*/) override {
        // Alarm words are dropped while the user has muted them, as the
        // dispatcher does; everything else needs no answer without views.
        if (wParam >= EVT_ALARM_FLAG && m_engine.bAlarmMuted.load())
            return 0;
        return 0;
    }
    void postProgress(std::uint32_t, std::intptr_t) override {}
    void postState(std::uint32_t, std::uint32_t) override {}
    void postFileError(std::uint32_t, std::uint32_t) override { ++m_fileErrors; }
    void showMessage(const char* text) override {
        std::lock_guard lock(m_mutex);
        m_messages.emplace_back(text ? text : "");
    }

    int FileErrors() const { return m_fileErrors.load(); }
    std::vector<std::string> Messages() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    CAnalyzerEngine& m_engine;
    std::atomic<int> m_fileErrors{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
};
