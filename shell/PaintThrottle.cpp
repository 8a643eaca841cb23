/*
 * Holds back the painting of a set of widgets while a job runs and repaints them by timer. Start
 * turns their updates off and starts the timer and an application-wide event filter; Tick paints
 * until m_busy returns false, then Stop undoes what Start did. The filter adds an early Tick after
 * user input.
 */
#include "shell/PaintThrottle.h"

#include <QCoreApplication>
#include <QEvent>

namespace {
// A paint this soon after an input event shows its answer.
constexpr int kInputPaintDelayMs = 15;
}  // namespace

CPaintThrottle::CPaintThrottle(const std::vector<QWidget*>& targets, std::function<bool()> busy, int intervalMs,
                               QObject* parent)
    : QObject(parent), m_targets(targets.begin(), targets.end()), m_busy(std::move(busy)) {
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
}

void CPaintThrottle::Start() {
    if (m_timer.isActive())
        return;
    for (const QPointer<QWidget>& target : m_targets)
        if (target)
            target->setUpdatesEnabled(false);
    m_timer.start();
    QCoreApplication::instance()->installEventFilter(this);
}

bool CPaintThrottle::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::Wheel:
        // One click can pass the filter several times on its way through the widgets; the flag
        // folds these into one paint. The event itself is never consumed here.
        if (!m_inputPaintPending) {
            m_inputPaintPending = true;
            QTimer::singleShot(kInputPaintDelayMs, this, [this] {
                m_inputPaintPending = false;
                // The work may have ended during the delay, and the widgets then paint normally
                // again.
                if (m_timer.isActive())
                    Tick();
            });
        }
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void CPaintThrottle::Tick() {
    if (!m_busy()) {
        Stop();
        return;
    }
    for (const QPointer<QWidget>& target : m_targets) {
        if (!target)
            continue;
        // A widget with updates off ignores repaint, so they are on just for this immediate paint.
        target->setUpdatesEnabled(true);
        target->repaint();
        target->setUpdatesEnabled(false);
    }
}

void CPaintThrottle::Stop() {
    m_timer.stop();
    QCoreApplication::instance()->removeEventFilter(this);
    for (const QPointer<QWidget>& target : m_targets)
        if (target)
            target->setUpdatesEnabled(true);   // schedules the final paint
}
