// The window's paint throttle during a file analysis: no paint at each
// notice, a steady paint rate, a paint soon after the user's input, and
// painting as usual once the work has ended.

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QWidget>
#include <atomic>
#include <gtest/gtest.h>

#include "shell/PaintThrottle.h"

namespace {

class CCountingWidget : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

void RunFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

TEST(PaintThrottle, PaintsAtItsRateAfterInputAndWhenTheWorkEnds) {
    QWidget window;
    window.resize(200, 100);
    auto* child = new CCountingWidget(&window);
    child->resize(200, 100);
    window.show();
    RunFor(50);
    bool busy = true;
    CPaintThrottle throttle({child}, [&busy] { return busy; }, 100);
    throttle.Start();
    EXPECT_FALSE(child->updatesEnabled());
    const int before = child->paints;
    for (int i = 0; i < 50; ++i) {   // notices that each ask for a paint
        child->update();
        QApplication::processEvents();
    }
    EXPECT_EQ(child->paints, before) << "no paint at each notice";
    RunFor(450);
    const int ticks = child->paints - before;
    EXPECT_GE(ticks, 2);
    EXPECT_LE(ticks, 6);

    // A click is answered with a paint well within 100 ms.
    const int beforeClick = child->paints;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(child, &press);
    RunFor(40);
    EXPECT_GT(child->paints, beforeClick);

    busy = false;
    RunFor(150);
    EXPECT_FALSE(throttle.Active());
    EXPECT_TRUE(child->updatesEnabled());
    const int after = child->paints;
    child->update();
    RunFor(20);
    EXPECT_GT(child->paints, after) << "painting as usual once the work has ended";
}
