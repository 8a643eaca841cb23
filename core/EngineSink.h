#pragma once
// Where the engine's notices go. The shell implements it; tests and the
// whole-file driver install their own.
//
// sendEvent is synchronous: it returns once the user interface has handled
// the event, and the model it reads cannot change meanwhile because its only
// writer is the waiting sender. The post* calls return at once and carry
// values only, never pointers into the model.

#include <cstdint>

class IEngineSink {
public:
    virtual ~IEngineSink() = default;
    // wParam: an event code or a packed alarm word; lParam by code (for
    // EVT_PAT_CHANGED and EVT_SECTION_ADDED a pointer valid for the call).
    virtual std::intptr_t sendEvent(std::uint32_t wParam, std::intptr_t lParam) = 0;
    // A notice that needs no answer and whose handler may as well read the
    // model at the sender's next hand-over (its next event, post or flush)
    // as now: the lParam holds values only, and nothing the handler reads
    // goes away before that. A sink may hold it back until then.
    virtual void sendNotice(std::uint32_t wParam, std::intptr_t lParam) { sendEvent(wParam, lParam); }
    virtual void postProgress(std::uint32_t wParam, std::intptr_t lParam) = 0;
    virtual void postState(std::uint32_t wParam, std::uint32_t lParam) = 0;
    virtual void postFileError(std::uint32_t wParam, std::uint32_t lParam) = 0;
    // A message box of the engine ("文件读错误" and the like).
    virtual void showMessage(const char* /*text*/) {}
    // A sink may hold back notices of the calling thread that need no answer
    // and hand them over in order before its next one; this hands them over
    // now (before the model is read for what the views wrote back).
    virtual void flushNotices() {}
    // The same, but the sender need not wait for the user interface until
    // awaitHandOver: meanwhile it changes nothing the held notices tell (it
    // may read its file). The default hands over at once.
    virtual void beginHandOver() { flushNotices(); }
    virtual void awaitHandOver() {}
};
