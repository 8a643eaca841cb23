#pragma once
// Waits of the GUI thread that must not freeze the window. The work runs
// on a worker thread (always joined) while the GUI thread goes on with its
// event loop: it paints, and it answers the engine's synchronous events
// that the work or other threads send meanwhile. Input waits until the
// work has ended, so that no command starts inside another one.

#include <functional>

// Runs `work` on a worker and returns once it has ended. Off the GUI
// thread (or without an application) it simply runs `work`.
void RunOffGuiThread(const std::function<void()>& work);

// A pause that gives the device and the engine's threads time for what a
// command started: `ms` through ShellSleep (which tests shorten), on a
// worker.
void ProtocolPause(int ms);
