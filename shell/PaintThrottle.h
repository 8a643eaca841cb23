#pragma once
// Keeps a widget from repainting at every engine event while a file is
// analysed: the analysis hands over thousands of notices a second, and a
// repaint after each costs several times the analysis itself. The widget
// is painted at a steady rate instead, soon after each key press or mouse
// click (so the user sees the answer at once), and when the work ends.
//
// Threads: GUI thread only.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

class CPaintThrottle : public QObject {
public:
    // `busy` tells whether the work still runs; it is asked at each tick.
    // Targets are child widgets (a top-level window whose updates are off
    // is not painted again on every platform).
    CPaintThrottle(const std::vector<QWidget*>& targets, std::function<bool()> busy, int intervalMs,
                   QObject* parent = nullptr);

    void Start();
    bool Active() const { return m_timer.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Tick();
    void Stop();

    std::vector<QPointer<QWidget>> m_targets;
    std::function<bool()> m_busy;
    QTimer m_timer;
    bool m_inputPaintPending = false;
};
