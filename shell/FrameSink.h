#pragma once
// The engine sink of the main frame. A synchronous event is a direct call
// on the GUI thread and a blocking queued call from any other thread, so the
// sender waits while the views read the model; posts are queued calls that
// carry values only. Once switched off, every notice is dropped at once.

#include <QMetaObject>
#include <QString>
#include <QThread>
#include <atomic>

#include "core/EngineSink.h"
#include "shell/MainFrame.h"

class CFrameSink : public IEngineSink {
public:
    explicit CFrameSink(CMainFrame& frame) : m_frame(&frame) {}

    void SwitchOff() { m_off = true; }
    bool IsOff() const { return m_off.load(); }

    std::intptr_t sendEvent(std::uint32_t wParam, std::intptr_t lParam) override {
        CMainFrame* frame = m_frame;
        if (m_off || !frame)
            return 0;
        if (QThread::currentThread() == frame->thread())
            return frame->OnEngineEvent(wParam, lParam);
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
    template <class Call>
    void post(Call call) {
        CMainFrame* frame = m_frame;
        if (m_off || !frame)
            return;
        QMetaObject::invokeMethod(frame, [frame, call] { call(*frame); }, Qt::QueuedConnection);
    }

    CMainFrame* const m_frame;   // outlives the sink's use: the frame switches it off and joins first
    std::atomic<bool> m_off{false};
};
