#include "shell/GuiWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <thread>

#include "controls/UiServices.h"

void RunOffGuiThread(const std::function<void()>& work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    QEventLoop loop;
    std::thread worker([&] {
        work();
        // Queued: a quit that arrives before exec() starts still ends it.
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // An application that quits ends every loop: the work is still joined.
    worker.join();
    // The queued quit of a loop that had ended already must not outlive it.
    QCoreApplication::removePostedEvents(&loop);
}

void ProtocolPause(int ms) {
    if (ms <= 0)
        return;
    RunOffGuiThread([ms] { ShellSleep(ms); });
}
