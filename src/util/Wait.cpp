/*
 * Routes all waits through a replaceable IWaiter. The default dispatches events until the
 * deadline, and sleeps plainly when no application object exists. WaitUnless cuts a wait into
 * slices of at most kStopSliceMs, checking stop before each slice.
 */
#include "util/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr int kStopSliceMs = 20;

// Keeps the event loop running until the deadline, so windows repaint and
// the Cancel dialog answers while we wait.
class EventWaiter : public IWaiter {
public:
    void Wait(int ms) override {
        if (ms <= 0) return;
        if (!QCoreApplication::instance()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return;
        }
        QEventLoop loop;
        // The timer quits the local loop, so events keep being handled during the wait.
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    void WaitUnless(int ms, const std::function<bool()>& stop) override {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            if (stop && stop()) return;
            const qint64 left = ms - clock.elapsed();
            if (left <= 0) return;
            // For ms = 50 the slices are 20, 20 and 10 ms, with stop checked before each.
            Wait(int(std::min<qint64>(left, kStopSliceMs)));
        }
    }
};

IWaiter* g_waiter = nullptr;

IWaiter& Current() {
    static EventWaiter defaultWaiter;
    return g_waiter ? *g_waiter : static_cast<IWaiter&>(defaultWaiter);
}

}  // namespace

void WaitMs(int ms) {
    Current().Wait(ms);
}

void WaitMsUnless(int ms, const std::function<bool()>& stop) {
    Current().WaitUnless(ms, stop);
}

void SetWaiter(IWaiter* waiter) {
    g_waiter = waiter;
}
